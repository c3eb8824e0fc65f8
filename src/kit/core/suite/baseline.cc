/*
 * Keeps a finished run as a directory that is built under a temporary name beside its destination
 * and then renamed into place. Copies of the run's files, its outcome and a TOML file of facts
 * about it go in first; a failure on the way removes the temporary directory and comes back as a
 * sentence. Reading goes the other way and starts from the TOML file: without one that parses, the
 * baseline counts as absent and its outcome is not read.
 */
#include "kit/core/suite/baseline.h"

#include <stdlib.h>
#include <toml++/toml.h>

#include <ctime>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "kit/core/files/path_in.h"
#include "kit/core/files/staged_file.h"
#include "kit/core/runs/run_series.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;

// The name of the run's record file inside a run directory ("fort.16").
std::string record_file_name(const std::string& directory) {
  return fs::path(run_record_path(directory)).filename().string();
}

// A fresh directory beside `target` (".NAME.XXXXXX"), or "" when it cannot
// be made.
std::string staging_beside(const std::string& target, std::error_code& ec) {
  // Being a sibling of the target lets the later renames stay within one file system. For
  // base/caseA the pattern is base/.caseA.XXXXXX, and mkdtemp replaces the X's in place.
  const fs::path t(target);
  std::string name = ".";
  name.append(t.filename().string()).append(".XXXXXX");
  std::string pattern = (t.parent_path() / name).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ec = std::error_code(errno, std::generic_category());
    return "";
  }
  return pattern;
}

}  // namespace

std::string baseline_directory(const SuiteBuild& build, const SuiteCase& kase) {
  return path_in(build.baselines, kase.name);
}

bool baseline_exists(const std::string& directory) {
  std::error_code ec;
  // A lookup that fails with an error also gives false.
  return fs::exists(directory, ec);
}

BaselineInfo read_baseline(const std::string& directory) {
  BaselineInfo info;
  info.directory = directory;
  // parse_file throws parse_error for a file it cannot open as well as for bad TOML, so both leave
  // `present` false.
  try {
    const toml::table t = toml::parse_file(path_in(directory, kBaselineFile));
    info.present = true;
    info.build = t["build"].value_or(std::string());
    info.made = t["made"].value_or(std::string());
    info.host = t["host"].value_or(std::string());
  } catch (const toml::parse_error&) {
    return info;
  }
  info.outcome = read_outcome(directory);
  return info;
}

std::string store_baseline(const RunOrder& order, const RunOutcome& o, const std::string& directory,
                           const std::string& made_at) {
  if (!o.ran || !o.error.empty())
    return "the run of " + order.build + " on " + order.kase + " did not run: " + o.error;
  if (o.timed_out)
    return "the run of " + order.build + " on " + order.kase + " did not end within its time limit";
  std::error_code ec;
  fs::create_directories(fs::path(directory).parent_path(), ec);
  if (ec) return "cannot create " + fs::path(directory).parent_path().string() + ": " + ec.message();
  const std::string staging = staging_beside(directory, ec);
  if (ec) return "cannot create a directory beside " + directory + ": " + ec.message();
  auto fail = [&](std::string why) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return why;
  };
  const std::string record = record_file_name(order.directory);
  for (const std::string& name : {std::string(kListingFile), std::string(kReportFile), record}) {
    const fs::path from = fs::path(order.directory) / name;
    // Only the record file may be absent; a missing listing or report makes copy_file fail and
    // refuses the baseline.
    if (name == record && !fs::exists(from, ec)) continue;  // a run that failed before its first record
    fs::copy_file(from, fs::path(staging) / name, ec);
    if (ec) return fail("cannot copy " + from.string() + ": " + ec.message());
  }
  if (std::string why = write_outcome(staging, o); !why.empty()) return fail(why);
  toml::array command;
  for (const std::string& word : order.command) command.push_back(word);
  const toml::table about{{"build", order.build},   {"case", order.kase}, {"command", command},
                          {"inputs", order.inputs}, {"host", o.host},    {"made", made_at}};
  std::ostringstream text;
  text << about << "\n";
  if (std::string why = write_file_replacing(path_in(staging, kBaselineFile), text.str()); !why.empty()) {
    return fail(why);
  }
  // The old baseline moves aside first, so `directory` never holds a mixture.
  std::string old;
  // The old baseline becomes `old` inside a fresh directory of its own, where nothing else has
  // that name yet.
  if (fs::exists(directory, ec)) {
    old = staging_beside(directory, ec);
    if (!ec) fs::rename(directory, fs::path(old) / "old", ec);
    if (ec) return fail("cannot move the old baseline " + directory + " aside: " + ec.message());
  }
  fs::rename(staging, directory, ec);
  if (ec) {
    // A second error code, so that putting the old baseline back does not overwrite the reason
    // reported below.
    std::error_code back;
    if (!old.empty()) fs::rename(fs::path(old) / "old", directory, back);
    return fail("cannot put the baseline in place at " + directory + ": " + ec.message());
  }
  // The new baseline is already in place, so a failure to remove the old one is not reported.
  if (!old.empty()) fs::remove_all(old, ec);
  return "";
}

std::string utc_now_text() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  // The text takes 20 characters and its terminator.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

}  // namespace sstwalk::kit

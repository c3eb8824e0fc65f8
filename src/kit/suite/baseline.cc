/*
 * Keeps finished runs as baseline directories and reads them back. Both store functions take the
 * same path: begin_baseline refuses an unfit run and makes a hidden staging directory beside the
 * target, the files are written there, and put_baseline_in_place renames the whole into place. A
 * full baseline copies the run's output files; a fingerprint baseline keeps their digests, a
 * fingerprint when the run exited with status 0, and the report when it is short. read_baseline
 * parses kBaselineFile first and goes on to the outcome only when that succeeds.
 */
#include "kit/suite/baseline.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <toml++/toml.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "kit/core/files/path_in.h"
#include "kit/core/files/staged_file.h"
#include "kit/core/fingerprint/fingerprint.h"
#include "kit/core/runs/run_series.h"
#include "kit/suite/provenance_toml.h"
#include "kit/suite/toml_text.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;

// The name of the run's record file inside a run directory ("fort.16").
std::string record_file_name(const std::string& directory) {
  // Only the last component is kept, so the same name can be joined to the run's directory and to
  // the staging one.
  return fs::path(run_record_path(directory)).filename().string();
}

// A fresh directory beside `target` (".NAME.XXXXXX"), or "" when it cannot
// be made.
std::string staging_beside(const std::string& target, std::error_code& ec) {
  const fs::path t(target);
  std::string name = ".";
  // For a target "base/c1" the pattern is "base/.c1.XXXXXX". mkdtemp overwrites the six X's in
  // place, so `pattern` afterwards holds the name of the directory made. The parent must exist
  // already.
  name.append(t.filename().string()).append(".XXXXXX");
  std::string pattern = (t.parent_path() / name).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ec = std::error_code(errno, std::generic_category());
    return "";
  }
  return pattern;
}

// Refuses a run that is no baseline, else makes the staging directory the
// baseline is written in beside `directory`; "" or why not.
std::string begin_baseline(const RunOrder& order, const RunOutcome& o, const std::string& directory,
                           std::string& staging) {
  // A run whose program ended with a failure status passes both checks: a failure can be a case's
  // baseline too.
  if (!o.ran || !o.error.empty())
    return "the run of " + order.build + " on " + order.kase + " did not run: " + o.error;
  if (o.timed_out)
    return "the run of " + order.build + " on " + order.kase + " did not end within its time limit";
  std::error_code ec;
  // mkdtemp makes only the last directory of a path, so the parents have to be there before
  // staging_beside is called.
  fs::create_directories(fs::path(directory).parent_path(), ec);
  if (ec) return "cannot create " + fs::path(directory).parent_path().string() + ": " + ec.message();
  staging = staging_beside(directory, ec);
  // `staging` is "" here, so the callers can return at once with nothing to remove.
  if (ec) return "cannot create a directory beside " + directory + ": " + ec.message();
  return "";
}

// Puts the whole baseline written in `staging` in place of `directory`;
// "" or why not, the staging directory removed then and the old baseline kept.
std::string put_baseline_in_place(const std::string& staging, const std::string& directory) {
  std::error_code ec;
  auto fail = [&](std::string why) {
    // Cleanup has an error code of its own that is dropped: the caller gets the reason of the
    // first failure.
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return why;
  };
  // The old baseline moves aside first, so `directory` never holds a mixture.
  std::string old;
  if (fs::exists(directory, ec)) {
    old = staging_beside(directory, ec);
    // The old baseline goes to the unused name "old" inside a fresh directory, so the rename
    // cannot meet an existing entry.
    if (!ec) fs::rename(directory, fs::path(old) / "old", ec);
    if (ec) return fail("cannot move the old baseline " + directory + " aside: " + ec.message());
  }
  // A directory cannot be renamed onto one that holds files, so `directory` must be free by now.
  // Staging beside it lets this be a plain rename instead of a copy.
  fs::rename(staging, directory, ec);
  if (ec) {
    std::error_code back;
    // `back` is separate so that `ec` still holds why the new baseline could not be put in place,
    // which the message below reports.
    if (!old.empty()) fs::rename(fs::path(old) / "old", directory, back);
    return fail("cannot put the baseline in place at " + directory + ": " + ec.message());
  }
  // The new baseline already stands, so a failure to delete the old one is not turned into an
  // error.
  if (!old.empty()) fs::remove_all(old, ec);
  return "";
}

// The [outputs] entry of a file: its size and digest.
toml::table output_table(const FileDigest& d) {
  // TOML integers are signed 64-bit, hence the cast; read_output refuses a negative size on the
  // way back.
  return toml::table{{"bytes", static_cast<int64_t>(d.bytes)}, {"sha256", digest_hex(d.digest)}};
}

// An [outputs] entry read back; false when it is there but not {bytes, sha256}.
bool read_output(const toml::table& outputs, std::string_view name, std::optional<FileDigest>& into) {
  const toml::node* node = outputs.get(name);
  // A missing entry is valid and leaves `into` unset: the run wrote no such file.
  if (node == nullptr) return true;
  const toml::table* t = node->as_table();
  if (t == nullptr) return false;
  // value_exact does not convert: a size written as the string "12" or the float 12.0 is refused.
  const std::optional<int64_t> bytes = (*t)["bytes"].value_exact<int64_t>();
  const std::optional<std::string> hex = (*t)["sha256"].value_exact<std::string>();
  FileDigest d;
  if (!bytes || *bytes < 0 || !hex || !digest_from_hex(*hex, d.digest)) return false;
  d.bytes = static_cast<uint64_t>(*bytes);
  // Assigned only after both values have passed, so a refused entry never leaves half a digest
  // behind.
  into = d;
  return true;
}

}  // namespace

std::string baseline_directory(const SuiteBuild& build, const SuiteCase& kase) {
  return path_in(build.baselines, kase.name);
}

std::string blessed_directory(const SuiteBuild& build, const SuiteCase& kase) {
  return path_in(path_in(path_in(build.baselines, kBlessedFolder), build.name), kase.name);
}

std::string baseline_for(const SuiteBuild& build, const SuiteCase& kase) {
  std::string blessed = blessed_directory(build, kase);
  return baseline_exists(blessed) ? blessed : baseline_directory(build, kase);
}

bool baseline_exists(const std::string& directory) {
  std::error_code ec;
  // The error code is not looked at: a lookup that fails counts as no baseline.
  return fs::exists(directory, ec);
}

BaselineInfo read_baseline(const std::string& directory) {
  BaselineInfo info;
  info.directory = directory;
  const std::string path = path_in(directory, kBaselineFile);
  const TomlText file = read_toml_text(path, kMaxRunFileBytes);
  if (file.error) return info;
  try {
    const toml::table t = toml::parse(std::string_view(file.text), std::string_view(path));
    // Valid TOML is enough to be present; a missing build, made or host key just leaves that field
    // empty.
    info.present = true;
    info.build = t["build"].value_or(std::string());
    info.made = t["made"].value_or(std::string());
    info.host = t["host"].value_or(std::string());
    info.provenance = provenance_in(t);
    if (t["kind"].value_or(std::string()) == "fingerprint") {
      info.kind = BaselineKind::fingerprint;
      // A fingerprint baseline without an [outputs] table is read as one with an empty table, so
      // all three digests stay unset.
      const toml::table none;
      const toml::table* outputs = t["outputs"].as_table();
      if (outputs == nullptr) outputs = &none;
      if (!read_output(*outputs, "records", info.records) ||
          !read_output(*outputs, "listing", info.listing) || !read_output(*outputs, "report", info.report)) {
        // The fields read so far stay filled in, so callers have to go by `present`.
        info.present = false;
        return info;
      }
    }
  } catch (const toml::parse_error&) {
    return info;
  }
  info.outcome = read_outcome(directory);
  return info;
}

// What kBaselineFile says of every baseline: which build made it, with
// which command, on which inputs, where, when, and the run's provenance.
toml::table baseline_about(const RunOrder& order, const RunOutcome& o, const std::string& made_at) {
  toml::array command;
  for (const std::string& word : order.command) command.push_back(word);
  // The host comes from the run's outcome, not from the machine storing it, and `made_at` is
  // written just as the caller gave it.
  toml::table about{{"build", order.build},   {"case", order.kase}, {"command", command},
                    {"inputs", order.inputs}, {"host", o.host},    {"made", made_at}};
  if (o.provenance.present) about.insert(kProvenanceTable, provenance_table(o.provenance));
  return about;
}

// Both store functions call this as their last write, when everything else is already in
// `staging`.
std::string write_baseline_file(const std::string& staging, const toml::table& about) {
  std::ostringstream text;
  text << about << "\n";
  return write_file_replacing(path_in(staging, kBaselineFile), text.str());
}

std::string store_baseline(const RunOrder& order, const RunOutcome& o, const std::string& directory,
                           const std::string& made_at) {
  std::string staging;
  if (std::string why = begin_baseline(order, o, directory, staging); !why.empty()) return why;
  std::error_code ec;
  auto fail = [&](std::string why) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return why;
  };
  const std::string record = record_file_name(order.directory);
  // The listing and the report are required: if either is missing, copy_file fails and the whole
  // store is given up. Only the record file may be absent.
  for (const std::string& name : {std::string(kListingFile), std::string(kReportFile), record}) {
    const fs::path from = fs::path(order.directory) / name;
    if (name == record && !fs::exists(from, ec)) continue;  // a run that failed before its first record
    fs::copy_file(from, fs::path(staging) / name, ec);
    if (ec) return fail("cannot copy " + from.string() + ": " + ec.message());
  }
  if (std::string why = write_outcome(staging, o); !why.empty()) return fail(why);
  if (std::string why = write_baseline_file(staging, baseline_about(order, o, made_at)); !why.empty()) {
    return fail(why);
  }
  return put_baseline_in_place(staging, directory);
}

std::string store_fingerprint_baseline(const RunOrder& order, const RunOutcome& o,
                                       const std::string& directory, const std::string& made_at) {
  std::string staging;
  if (std::string why = begin_baseline(order, o, directory, staging); !why.empty()) return why;
  auto fail = [&](std::string why) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return why;
  };
  const std::string records = run_record_path(order.directory);
  const std::string listing = path_in(order.directory, kListingFile);
  const std::string report = path_in(order.directory, kReportFile);
  // Index k means the same file in `files`, `kept` and `names`: 0 the records, 1 the listing, 2
  // the report. Keep the three arrays in step.
  const std::string* files[3] = {&records, &listing, &report};
  std::optional<FileDigest> kept[3];
  for (size_t k = 0; k < 3; ++k) {
    // A missing file gives nullopt and is accepted; a file that exists but cannot be read stops
    // the store.
    kept[k] = output_digest(*files[k]);
    if (kept[k] && !kept[k]->ok()) return fail("cannot read " + kept[k]->error);
  }
  // Only a complete run's outputs are compared through the fingerprint; a
  // failed run's are compared byte for byte, by their digests.
  if (o.signal == 0 && o.status == 0) {
    const MadeFingerprint made = fingerprint_run(order.directory);
    if (!made.ok()) {
      return fail("cannot keep the run of " + order.build + " on " + order.kase +
                  " as a fingerprint: " + made.error);
    }
    const std::string print = fingerprint_file_text(made.print);
    if (std::string why = write_file_replacing(path_in(staging, kFingerprintFile), print); !why.empty()) {
      return fail(why);
    }
  }
  // A report of 4096 bytes is copied, one of 4097 is not; either way its digest goes into
  // [outputs].
  if (kept[2] && kept[2]->bytes <= kKeptReportBytes) {
    std::error_code ec;
    fs::copy_file(report, path_in(staging, kReportFile), ec);
    if (ec) return fail("cannot copy " + report + ": " + ec.message());
  }
  if (std::string why = write_outcome(staging, o); !why.empty()) return fail(why);
  toml::table outputs;
  const char* names[3] = {"records", "listing", "report"};
  for (size_t k = 0; k < 3; ++k) {
    // No key is written for a missing file, which read_output reads back as unset.
    if (kept[k]) outputs.insert(names[k], output_table(*kept[k]));
  }
  toml::table about = baseline_about(order, o, made_at);
  // This key is what tells read_baseline the kind; store_baseline writes none, so its baselines
  // read back as full.
  about.insert("kind", "fingerprint");
  about.insert("outputs", outputs);
  if (std::string why = write_baseline_file(staging, about); !why.empty()) return fail(why);
  return put_baseline_in_place(staging, directory);
}

std::optional<FileDigest> output_digest(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link still counts as an entry. Errors other than
  // ENOENT fall through to sha256_file, whose result reports them.
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
  return sha256_file(path);
}

bool same_output(const std::optional<FileDigest>& kept, const std::optional<FileDigest>& run) {
  // With one side missing this is false, with both missing true. Below, a digest that failed to
  // read equals nothing, not even another failed one.
  if (!kept || !run) return !kept && !run;
  return kept->ok() && run->ok() && kept->bytes == run->bytes && kept->digest == run->digest;
}

}  // namespace sstwalk::kit

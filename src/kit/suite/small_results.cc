/*
 * Shrinks a finished run's directory to the few files a later judgement needs, and reads back the
 * digests that stand in for what was deleted. keep_small hashes the listing and the inputs, writes
 * the digests file and only then deletes, so a failure before that write costs the run nothing.
 * small_listing_digest tells from the disk alone whether a directory is small, and keep_small asks
 * it first.
 */
#include "kit/suite/small_results.h"

#include <sys/stat.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "kit/core/files/digest.h"
#include "kit/core/files/path_in.h"
#include "kit/core/runs/run_series.h"
#include "kit/suite/toml_text.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;

using Digests = std::vector<std::pair<std::string, std::string>>;

// The digest of every regular file under `from` (links followed, as the
// run's copies are made), named by its path under the inputs.
std::string digest_inputs(const fs::path& from, const std::string& prefix, Digests& out) {
  // A directory that cannot be opened yields an end iterator: the loop is skipped and ec is
  // reported after it.
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(from, ec)) {
    const std::string name = prefix + entry.path().filename().string();
    std::error_code e;
    // The status is that of a link's target; a dangling link is neither file nor directory and
    // falls through both branches.
    const fs::file_status st = entry.status(e);
    if (fs::is_regular_file(st)) {
      std::string error;
      const std::string digest = sha256_file_hex(entry.path().string(), error);
      if (digest.empty()) return error;
      out.emplace_back(name, digest);
    } else if (fs::is_directory(st)) {
      if (std::string why = digest_inputs(entry.path(), name + "/", out); !why.empty()) return why;
    }
  }
  if (ec) return "cannot read " + from.string() + ": " + ec.message();
  return "";
}

// Upper-case digits are refused.
bool hex_digest(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

RunDigests read_digests(const std::string& directory) {
  RunDigests d;
  const std::string path = path_in(directory, kDigestsFile);
  const TomlText file = read_toml_text(path, kMaxRunFileBytes);
  if (file.error) {
    d.error = path + ": " + file.error->message;
    return d;
  }
  // A missing or non-string value becomes an empty string here; for the listing, the check at the
  // end turns that into an error, while an input's digest is passed on unchecked.
  try {
    const toml::table t = toml::parse(std::string_view(file.text), std::string_view(path));
    d.listing = t["listing"].value_or(std::string());
    if (const toml::table* inputs = t["inputs"].as_table()) {
      for (const auto& [name, digest] : *inputs) {
        d.inputs.emplace_back(std::string(name.str()), digest.value_or(std::string()));
      }
    }
  } catch (const toml::parse_error& e) {
    d.error = path + ": " + std::string(e.description());
    return d;
  }
  std::sort(d.inputs.begin(), d.inputs.end());
  if (!hex_digest(d.listing)) d.error = path + ": no listing digest";
  return d;
}

std::string small_listing_digest(const std::string& directory) {
  struct stat st {};
  // Only ENOENT proves the listing absent. A listing that is there, even as a dangling link, or
  // any other lstat failure counts as not small.
  if (::lstat(path_in(directory, kListingFile).c_str(), &st) == 0 || errno != ENOENT) return "";
  const RunDigests d = read_digests(directory);
  return d.error.empty() ? d.listing : "";
}

std::string keep_small(const RunOrder& order) {
  const std::string& directory = order.directory;
  // A small directory has no listing left to hash, so a second call must return here.
  if (!small_listing_digest(directory).empty()) return "";
  std::string error;
  const std::string listing = sha256_file_hex(path_in(directory, kListingFile), error);
  if (listing.empty()) return error;
  Digests inputs;
  if (std::string why = digest_inputs(order.inputs, "", inputs); !why.empty()) return why;
  std::sort(inputs.begin(), inputs.end());
  toml::table by_path;
  for (const auto& [name, digest] : inputs) by_path.insert(name, digest);
  std::ostringstream text;
  text << toml::table{{"listing", listing}, {"inputs", by_path}} << "\n";
  // This is the limit read_digests reads with, so a file too big to read back is refused while the
  // listing still exists.
  if (text.str().size() > kMaxRunFileBytes) {
    return "the digests of the " + std::to_string(inputs.size()) + " inputs in " + order.inputs +
           " are more than a run's file may hold";
  }
  if (std::string why = write_run_file(directory, kDigestsFile, text.str()); !why.empty()) return why;

  // The digests file has to be in this list, or the loop below would delete what was just written.
  const std::string kept[] = {fs::path(run_record_path(directory)).filename().string(),
                              std::string(kReportFile), std::string(kOutcomeFile), std::string(kVerdictFile),
                              std::string(kDigestsFile)};
  // Paths are gathered first because removing entries during the iteration leaves it unspecified
  // what the iterator still visits.
  std::vector<fs::path> gone;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, ec)) {
    const std::string name = entry.path().filename().string();
    if (std::find(std::begin(kept), std::end(kept), name) == std::end(kept)) gone.push_back(entry.path());
  }
  if (ec) return "cannot read " + directory + ": " + ec.message();
  for (const fs::path& path : gone) {
    fs::remove_all(path, ec);  // a link is removed, not followed
    if (ec) return "cannot remove " + path.string() + ": " + ec.message();
  }
  return "";
}

}  // namespace sstwalk::kit

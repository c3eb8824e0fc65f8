// Small results: a run judged OK keeps what a later judgement and a reader
// of its results need, and no more.
//
// A small run's directory RESULTS/BUILD/CASE holds its record file,
// kReportFile, kOutcomeFile (how it ended, what made it, what it cost),
// kVerdictFile and kDigestsFile: the SHA-256 of its listing and of each of
// the case's inputs it was given copies of. Its listing, its copies of the
// inputs and whatever else it created are gone. For the example inputs that
// is some 1.6 MB (the record file) instead of some 50 MB.
//
// kDigestsFile (TOML):
//   listing = "64 hex digits"          # the run's kListingFile
//   [inputs]
//   "monthly_sst01.bin" = "64 hex digits"   # by the path under the case's inputs
//
// Contract:
//   - keep_small(order): makes order.directory small. The digests are of the
//     run's listing and of the case's inputs (order.inputs) as they are
//     then, each regular file under it (links followed, as the run's copies
//     were made; a dangling link has none), by its path under it. It writes
//     kDigestsFile first (staged, a link there removed first) and then
//     removes every other entry (a link as the link, a directory with all it
//     holds, never following a link). A directory that is small already
//     is left as it is. Returns "" or one sentence (a file that cannot be
//     read, digests too many for kMaxRunFileBytes, an entry that cannot be
//     removed); the run then keeps its listing and whatever was not yet
//     removed.
//   - small_listing_digest(directory): the listing's digest kDigestsFile
//     records, when the directory is small (kDigestsFile can be read,
//     bounded by kMaxRunFileBytes through kit/suite/toml_text.h, and holds
//     one, and kListingFile is absent); "" otherwise.
//   - read_digests(directory): everything kDigestsFile records, or `error`.
//
// Example: after keep_small, RESULTS/gcc/example holds fort.16, report.txt,
//   run.toml, verdict.txt and digests.toml, whose [inputs] has 25 entries.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kit/suite/run_files.h"

namespace sstwalk::kit {

struct RunDigests {
  std::string listing;
  std::vector<std::pair<std::string, std::string>> inputs;  // path under the inputs, digest; in byte order
  std::string error;
};

std::string keep_small(const RunOrder& order);
std::string small_listing_digest(const std::string& directory);
RunDigests read_digests(const std::string& directory);

}  // namespace sstwalk::kit

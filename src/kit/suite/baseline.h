// Stored baselines: one run of a case kept as the one every build is compared
// with (or a build's own, when the suite file gives it a baselines directory).
//
// A baseline of case CASE is the directory BASELINES/CASE (baseline_directory)
// holding the run's kListingFile, kReportFile, its record file when it wrote
// one, its kOutcomeFile (with the run's wall time and peak memory), and
// kBaselineFile: which build made it, its command, the case's inputs, the
// host, when (UTC, ISO 8601), and the run's [provenance] table
// (kit/suite/provenance.h: the program and its digest, sstkit's version,
// the processor, when the run started).
//
// A build may have a baseline of its own for a case, blessed from one of its
// runs (kit/suite/bless.h): BASELINES/_blessed/BUILD/CASE
// (blessed_directory), a baseline like the others, in the build's baselines
// directory. Only that build looks there; no case or build name begins with
// '_' (safe_name), so the folder never meets a case's baseline.
//
// Contract:
//   - read_baseline(directory): `present` when kBaselineFile is there (a
//     TOML file of at most kMaxRunFileBytes); then the outcome and the
//     maker's facts from the files, `provenance` from kBaselineFile's
//     [provenance] table (not `present` when it has none).
//   - store_baseline(order, outcome, directory, made_at) copies the run's
//     output files out of order.directory into a new directory beside
//     `directory`, writes kBaselineFile and kOutcomeFile there and only then
//     puts it in place of `directory` (the old one, if any, is removed after),
//     so a baseline is always whole. Returns "" or one sentence naming the
//     path and the system's reason; the old baseline is kept then. Refusing
//     to overwrite is the caller's choice (baseline_exists).
//   - A run that did not start or was stopped at its time limit is no
//     baseline: store_baseline refuses it with the reason.
//   - store_fingerprint_baseline(order, outcome, directory, made_at) stores
//     the run's fingerprint baseline so (staged, put in place whole, the
//     same refusals). A run that completed but whose outputs cannot be
//     fingerprinted (no record file, no record, a listing that is not one)
//     is refused with fingerprint_run's sentence; after a failure the
//     outputs are kept by their digests alone, so a run that failed before
//     its first record is a fingerprint baseline too.
//   - read_baseline also reads the kind (`kind`: 'fingerprint', or none for
//     a full baseline) and a fingerprint baseline's [outputs]; an entry that
//     is not {bytes = a non-negative integer, sha256 = 64 lowercase hex
//     digits} makes the baseline not `present`, as a baseline.toml that is
//     not TOML does.
//   - output_digest(path): the size and SHA-256 of a run's output file;
//     nullopt when there is no entry of that name; `error` set when it
//     cannot be read (a FIFO or a device too, unread). same_output(kept,
//     run): both none, or both read with the same size and digest.
//   - baseline_for(build, case): the baseline the build's runs of the case
//     are judged against: its blessed one when blessed_directory exists,
//     else baseline_directory. One look at the disk; a blessed directory
//     that is not a whole baseline is still the one named (the run is then
//     FAILED for want of a baseline there), never passed over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/files/digest.h"
#include "kit/suite/run_files.h"

namespace sstwalk::kit {

enum class BaselineKind : uint8_t { full, fingerprint };

// The fingerprint file of a fingerprint baseline.
inline constexpr std::string_view kFingerprintFile = "fingerprint.json";
// A fingerprint baseline keeps a report of at most this many bytes as it is;
// a longer one by its digest (sstwalk's failure reports are some 200 bytes).
inline constexpr uint64_t kKeptReportBytes = 4096;

struct BaselineInfo {
  bool present = false;
  std::string directory;
  std::string build, made, host;
  RunProvenance provenance;
  RunOutcome outcome;
  BaselineKind kind = BaselineKind::full;
  // A fingerprint baseline's outputs by size and digest; none: the run wrote no such file.
  std::optional<FileDigest> records, listing, report;
};

// The folder of the blessed baselines inside a baselines directory.
inline constexpr std::string_view kBlessedFolder = "_blessed";

std::string baseline_directory(const SuiteBuild& build, const SuiteCase& kase);
std::string blessed_directory(const SuiteBuild& build, const SuiteCase& kase);
std::string baseline_for(const SuiteBuild& build, const SuiteCase& kase);
bool baseline_exists(const std::string& directory);
BaselineInfo read_baseline(const std::string& directory);
std::string store_baseline(const RunOrder& order, const RunOutcome& outcome, const std::string& directory,
                           const std::string& made_at);
std::string store_fingerprint_baseline(const RunOrder& order, const RunOutcome& outcome,
                                       const std::string& directory, const std::string& made_at);

std::optional<FileDigest> output_digest(const std::string& path);
bool same_output(const std::optional<FileDigest>& kept, const std::optional<FileDigest>& run);

}  // namespace sstwalk::kit

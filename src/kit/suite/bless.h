// Blessing a run: one build's last run of a case made the baseline that
// build is judged against from then on (`sstkit suite bless`), and the trail
// of every blessing (`sstkit suite history`).
//
// A blessed baseline is stored in the build's baselines directory as
// BASELINES/_blessed/BUILD/CASE (blessed_directory, kit/suite/baseline.h),
// which only that build looks in; every other build's baseline of the case
// stays where and what it was. It stays the build's baseline until the build
// is blessed again: make_baselines (`suite baseline`) stores the shared
// baselines only. Each blessing is appended to the trail of
// that baselines directory, BASELINES/_history.toml (kHistoryFile), one
// [[blessing]] table each, oldest first:
//   [[blessing]]
//   when = '2024-05-02T09:14:03Z'          # UTC, ISO 8601
//   build = 'arm-port'
//   case = 'example'
//   reason = 'new vectoriser; the 1 ulp drift was checked by hand'  # as given
//   results = '/s/results/arm-port/example'                    # the run blessed
//   baseline = '/s/baselines/_blessed/arm-port/example'        # where it is now
//   sha256 = '...'                         # baseline_digest of the new baseline
//   command = [ '/opt/port/run-sst.sh', '--fast' ]  # the build's, in the suite file
//   ended = '2024-05-02T08:50:41Z'         # when the run wrote its kOutcomeFile
//   [blessing.run]                         # the run's kOutcomeFile: every key,
//   host = 'node7'                         #   each value as its text (strings
//   status = '0'                           #   as they are, other values as
//   ...                                    #   TOML writes them)
//   [blessing.replaced]                    # the baseline the build was judged
//   directory = '/s/baselines/example'     #   against before; no table when
//   sha256 = '...'                         #   there was none
//
// Contract of baseline_digest(directory, error): the SHA-256 (lowercase hex)
//   of the text made of one line "HEX  NAME\n" per entry of the directory, in
//   the byte order of the names, HEX being the SHA-256 of the file NAME: the
//   lines sha256sum prints, so that
//     cd DIR && LC_ALL=C sha256sum $(LC_ALL=C ls -A) | sha256sum
//   gives the same digest. Every entry must be a regular file (no link, no
//   folder) whose name holds no line feed and no backslash; else, or when a
//   file cannot be read, "" and `error` names the entry and why. Files are
//   read in bounded pieces (sha256_file_hex, kit/core/files/digest.h).
//
// Contract of bless_run(suite, build, kase, reason, when):
//   The caller holds the results lock (ResultsLock, kit/suite/run_files.h).
//   Checks in this order; the first that fails decides (`fault`, and `error`
//   one sentence naming what is wrong), and nothing is changed then (but for
//   the baselines directory and an empty trail, from the trail's check on):
//     unknown_build, unknown_case   no build or case of that name in the suite;
//     no_reason                     the reason is empty or only white space;
//     reason_not_text               the reason is not UTF-8 text;
//     no_run                        RESULTS/BUILD/CASE is missing, a symbolic link
//                                   or no directory (the build never ran there);
//     run_not_ended                 it holds no readable kOutcomeFile, or the run
//                                   did not start (read_outcome's error);
//     run_timed_out                 it was stopped at its time limit;
//     run_kept_small                it was judged OK and kept small
//                                   (kit/suite/small_results.h): its listing is
//                                   gone, so it cannot be a baseline; make it
//                                   again with --keep all;
//     unreadable_baseline           the baseline it would replace (baseline_for)
//                                   cannot be digested;
//     trail                         the trail cannot be opened, locked (it waits
//                                   at most kTrailLockSeconds for another
//                                   blessing), read, or would pass kMaxHistoryBytes
//                                   or a bound of toml_bounds (kit/suite/toml_text.h)
//                                   with the entry: it must then be moved aside,
//                                   and a new trail begins;
//     cannot_store                  store_baseline's sentence: the run is copied to
//                                   blessed_directory beside it and put in place
//                                   whole; the old blessed baseline is kept then.
//   Then the entry is appended to the trail in one write under its lock
//   (flock on the file itself; a short write is cut back off), so that the
//   trail always reads back. cannot_record: the baseline was stored but the
//   entry could not be written; the sentence says both.
//   `when` is the blessing's time, also the stored baseline's `made`.
//
// Contract of read_history(suite, build, kase):
//   The trails of the suite's builds' baselines directories (of the build
//   named `build` alone when it is not empty), each once, in the order of the
//   builds; a trail that does not exist holds no blessing. Each is read under
//   a shared lock on the file, at most kMaxHistoryBytes, bounded by
//   toml_text.h before it is parsed. The blessings of `build` on `kase`
//   (either empty: any), oldest first (by `when`; those of one time in the
//   order of the trails and of the file). Refused (`error`, "FILE:LINE:COLUMN:
//   ..." or "FILE: ..."): a trail that cannot be read, passes a bound, is not
//   TOML, or holds a blessing without when, build, case, reason, results,
//   baseline and sha256 as strings (command an array of strings, run a table,
//   replaced a table of directory and sha256, each when given; every sha256
//   64 lowercase hex digits). Keys it does
//   not know are passed over, so that later trails still read. Nothing is
//   written.
//
// Example: after `sstkit suite bless suite.toml --build arm-port --case
//   example --reason "..."`, `suite run` judges arm-port's next run of
//   example against /s/baselines/_blessed/arm-port/example, every other
//   build's against /s/baselines/example as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/suite/suite_file.h"

namespace sstwalk::kit {

inline constexpr std::string_view kHistoryFile = "_history.toml";
// A blessing is some hundred bytes (more with a long command): 16 MiB holds
// tens of thousands, read back in well under a second.
inline constexpr size_t kMaxHistoryBytes = size_t{16} << 20;
// Another blessing holds the trail's lock for the time of one write.
inline constexpr double kTrailLockSeconds = 10.0;

struct ReplacedBaseline {
  std::string directory;
  std::string sha256;
};

struct Blessing {
  std::string when;
  std::string build, kase;
  std::string reason;
  std::string results;   // the run's directory
  std::string baseline;  // the blessed baseline's directory
  std::string sha256;    // baseline_digest of the blessed baseline
  std::vector<std::string> command;
  std::string ended;                                     // when the run wrote its outcome
  std::vector<std::pair<std::string, std::string>> run;  // its kOutcomeFile, key by key
  std::optional<ReplacedBaseline> replaced;
};

enum class BlessFault : uint8_t {
  none,
  unknown_build,
  unknown_case,
  no_reason,
  reason_not_text,
  no_run,
  run_not_ended,
  run_timed_out,
  run_kept_small,
  unreadable_baseline,
  trail,
  cannot_store,
  cannot_record,
};

// "unknown_build", ... as the enumerators are spelt ("none" for none).
std::string_view bless_fault_name(BlessFault fault);

struct BlessResult {
  Blessing blessing;  // filled as far as the checks went
  std::string trail;  // the trail written to (once the build is known)
  BlessFault fault = BlessFault::none;
  std::string error;
};

std::string baseline_digest(const std::string& directory, std::string& error);

// The build or case of that name, or nullptr.
const SuiteBuild* find_build(const Suite& suite, std::string_view name);
const SuiteCase* find_case(const Suite& suite, std::string_view name);

// BASELINES/_history.toml of the build's baselines directory.
std::string history_path(const SuiteBuild& build);

BlessResult bless_run(const Suite& suite, std::string_view build, std::string_view kase,
                      const std::string& reason, const std::string& when);

struct HistoryRead {
  std::vector<std::string> trails;  // the trails looked at, in order
  std::vector<Blessing> blessings;
  std::string error;
};

HistoryRead read_history(const Suite& suite, std::string_view build, std::string_view kase);

}  // namespace sstwalk::kit

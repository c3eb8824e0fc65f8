// A run's fingerprint: a file of a few KB that stands for the run, so that a
// site can keep or send it instead of the run and still tell an identical
// run from a different one, and name the block of steps where they part.
//
// The file is one JSON document (docs/json/fingerprint-file.schema.json):
//   format "sstkit-fingerprint", version 1, block_steps 960 (one model day of
//   90 s steps: block k, counted from 0, holds steps 960k + 1 to 960(k + 1),
//   and a whole run of 132480 steps has 138 blocks), digest "sha256", and
//   - records, the run's record file: `file` (its path as read), `bytes`,
//     `count` (records at sstwalk's 12-byte stride, whole or damaged, as
//     compare counts them), `status` in the kit's words for a run
//     (kit/core/runs/run_series.h): "whole"; "damaged", some record does not
//     hold the length 4 before and after its value (`damaged` of them, the
//     first named in `first_damaged`); "incomplete", the file ends inside its
//     last record (`cut`: index, offset, the bytes present), and `blocks`, the
//     digest of each block's bytes (12 x 960 of them; the last block runs to
//     the end of the file, a cut record's bytes included);
//   - listing, null when the run has none: `file`, `bytes`, `steps` (the whole
//     steps it holds, read statement by statement with the listing's value
//     reader as compare reads it, in sstwalk's layout or another, at most
//     132480), `layout` ("sstwalk" or "other"), `header`, the digest of the
//     bytes before step 1 (the grid size and the echoed start-time value: the
//     listing's header, as compare calls it), `blocks`, the digest of the
//     bytes of each block's steps, and `tail` {bytes, sha256}: the bytes after
//     the last whole step, none after a run that ended normally; a statement
//     cut short, or a failure report written into the same file, after one
//     that did not.
// Digests are of bytes, so two fingerprints agree where the files agree byte
// for byte: a listing in another layout differs from sstwalk's even where its
// values agree.
//
// Contract:
//   - fingerprint_run(run, listing): `run` is a record file or a run
//     directory (kit/core/runs/run_series.h); `listing` the listing, or empty
//     for the directory's listing.txt when there is one (a record file alone
//     has none). The record file is read as compare reads it: a file that
//     cannot be read is `unreadable`, one that is no run's record file (or
//     holds no record) `not_a_run`; a listing that cannot be read is
//     `listing_unreadable`, one whose first statement is not sstwalk's grid
//     size `not_a_listing`; `error` then says why in one sentence naming the
//     file, and nothing else is set. Otherwise `print` is the fingerprint,
//     `damaged` the run's damaged records named (the first kKeptDamaged), and
//     `problems` one sentence for each thing that makes the run other than
//     whole: damaged or cut records (damaged_run_words, incomplete_run_words),
//     a listing that stops at another step than the record file, bytes other
//     than blanks and line ends after the listing's last whole step.
//     Memory follows the run's samples and two read windows, never the files.
//   - fingerprint_file_text(print) is the file's text: the document indented
//     by 2, ending in a line feed; under 64 KB for any run.
//   - read_fingerprint(path) reads a fingerprint file back: at most
//     kFingerprintFileBytes, parsed and checked key by key against the format
//     (every key present, no other, each of its type, the counts consistent
//     with each other and with the digests' number). A file that cannot be
//     read is `unreadable`; a JSON document of another format, or none, or
//     one that breaks the format is `not_a_fingerprint`; a fingerprint of a
//     newer version is `newer_version`, and the sentence says which version
//     this sstkit reads. parse_fingerprint(text, path) is the same on a text.
//   - looks_like_fingerprint(path): whether the file is, by its content, a
//     JSON document (a regular file whose first byte past blanks is "{"),
//     which a run's record file never is; it is then read as a fingerprint.
//   - fault_name(fault): "unreadable", "not_a_run", "listing_unreadable",
//     "not_a_listing", "not_a_fingerprint", "newer_version" (the commands put
//     their own name before it: "compare.not_a_fingerprint").
//
// Example: the example run's directory gives a fingerprint of 132480 whole
//   records in 138 blocks and a listing of 132480 steps in sstwalk's layout
//   with an empty tail; its file holds about 20 KB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/files/digest.h"
#include "kit/core/runs/run_series.h"

namespace sstwalk::kit {

inline constexpr std::string_view kFingerprintFormat = "sstkit-fingerprint";
inline constexpr int kFingerprintVersion = 1;
inline constexpr int32_t kBlockSteps = 960;
// The record bytes of a block: 960 records of 12 bytes.
inline constexpr uint64_t kBlockRecordBytes = 12 * static_cast<uint64_t>(kBlockSteps);
// No fingerprint file is longer; a longer file is refused unread.
inline constexpr uint64_t kFingerprintFileBytes = uint64_t{1} << 20;

enum class RecordStatus : uint8_t { whole, damaged, incomplete };
std::string_view status_name(RecordStatus status);  // "whole", "damaged", "incomplete"

struct RecordsPrint {
  std::string file;
  uint64_t bytes = 0;
  uint64_t count = 0;
  RecordStatus status = RecordStatus::whole;
  uint64_t damaged = 0;
  std::optional<DamagedRecord> first_damaged;
  std::optional<CutRecord> cut;
  std::vector<Sha256Digest> blocks;
};

struct ListingPrint {
  std::string file;
  uint64_t bytes = 0;
  int32_t steps = 0;
  bool own_layout = true;
  Sha256Digest header{};
  std::vector<Sha256Digest> blocks;
  uint64_t tail_bytes = 0;
  Sha256Digest tail{};
};

struct Fingerprint {
  RecordsPrint records;
  std::optional<ListingPrint> listing;
};

enum class FingerprintFault : uint8_t {
  none, unreadable, not_a_run, listing_unreadable, not_a_listing, not_a_fingerprint, newer_version
};
std::string_view fault_name(FingerprintFault fault);

struct MadeFingerprint {
  Fingerprint print;
  std::vector<DamagedRecord> damaged;
  std::vector<std::string> problems;
  FingerprintFault fault = FingerprintFault::none;
  std::string error;

  bool ok() const { return fault == FingerprintFault::none; }
};

struct ReadFingerprint {
  Fingerprint print;
  FingerprintFault fault = FingerprintFault::none;
  std::string error;

  bool ok() const { return fault == FingerprintFault::none; }
};

MadeFingerprint fingerprint_run(const std::string& run, const std::string& listing = "");
std::string fingerprint_file_text(const Fingerprint& print);
ReadFingerprint read_fingerprint(const std::string& path);
ReadFingerprint parse_fingerprint(std::string_view text, const std::string& path);
bool looks_like_fingerprint(const std::string& path);

// The steps of block k (from 0): 960k + 1 to 960(k + 1).
constexpr int32_t block_first_step(size_t k) { return static_cast<int32_t>(k) * kBlockSteps + 1; }
constexpr int32_t block_last_step(size_t k) { return static_cast<int32_t>(k + 1) * kBlockSteps; }

}  // namespace sstwalk::kit

// The sample series of one sstwalk run, read from its record file.
//
// sstwalk writes one record per step: the length 4, the sample, the length 4
// again (12 bytes), so the record of step k lies at byte 12 x (k - 1) whatever
// happened to the records before it.
//
// Contract of read_run_records(path):
//   - run_record_path(path): `path` itself for a file; for a directory, the
//     run's record file in it (sstwalk's default name for unit 16, fort.16).
//   - A file that is a whole chain of sstwalk's sample records gives every
//     sample: samples[k - 1] is the sample of step k.
//   - A run damaged in places, as ports and disks leave them (a flipped
//     marker byte, a record overwritten, a run killed in the middle of a
//     record), is still read record by record at the 12-byte stride: each
//     step whose record does not hold the length 4 before and after its value
//     is damaged (its sample is a quiet NaN, `damaged_step` marks it, and
//     `damaged` names the first kKeptDamaged of them: index, offset, what is
//     wrong); a last record the file ends inside is `cut`, with how many of
//     its bytes are there. Such a file is read this way when at least half of
//     its 12-byte records are whole.
//   - Otherwise the file is not a run's record file: `error` says why in the
//     user's terms, naming the file, and `structural` is true: the first fault
//     of the file read with sstwalk's framing ("not a whole record file: the
//     file ends inside the payload of record 17 at byte 200", a trailer that
//     does not match its header, "record 5 at byte 48 holds 8 bytes, not one
//     4-byte sample"), or more records than the 132480 steps of a run.
//     A file that cannot be read at all gives `error` with `structural` false.
//   - Memory follows the run (at most 132480 samples), never the file: the
//     reading stops once the file holds more records than a run has.
//   - An empty file is a run of no steps.
//
// incomplete_run_words and damaged_run_words are the kit's sentences for a
// run that is not whole, whoever tells it (load_run, a fingerprint).
//
// load_run(path) is the same for the commands that take only whole runs
// (export, plot): a damaged or cut run is an error there, named as such ("an
// incomplete run: 999 whole records (steps 1 to 999), and the file ends 4 of
// 12 bytes into record 1000").
//
// Nothing is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sstwalk::kit {

// Damaged records named one by one; the count says how many there are.
inline constexpr size_t kKeptDamaged = 100;

struct DamagedRecord {
  uint64_t index = 0;   // 1-based: the step whose record it is
  uint64_t offset = 0;  // of its header
  std::string what;     // "its header says 67108868 bytes, not 4"
};

struct CutRecord {
  uint64_t index = 0;    // the record the file ends inside
  uint64_t offset = 0;   // of its header
  uint64_t present = 0;  // its bytes that are there, 1 to 11
};

struct RunRecords {
  std::string path;                   // the record file read
  std::vector<float> samples;         // step k at index k - 1
  std::vector<uint8_t> damaged_step;  // 1 at the index of a damaged step; empty when none is
  std::vector<DamagedRecord> damaged; // the first kKeptDamaged
  uint64_t damaged_count = 0;
  std::optional<CutRecord> cut;
  std::string error;                  // empty when the run was read
  bool structural = false;

  bool ok() const { return error.empty(); }
  bool whole() const { return damaged_count == 0 && !cut; }
  bool is_damaged(size_t step) const {
    return !damaged_step.empty() && damaged_step[step - 1] != 0;
  }
};

struct RunSeries {
  std::string path;           // the record file read
  std::vector<float> samples; // step k at index k - 1
  std::string error;          // empty when the run was read
  bool structural = false;

  bool ok() const { return error.empty(); }
};

std::string run_record_path(const std::string& path);
RunRecords read_run_records(const std::string& path);
RunSeries load_run(const std::string& path);
// load_run of records already read: the whole run, or the error naming why not.
RunSeries whole_run(RunRecords records);

// The sentence for a cut last record: "an incomplete run: ...".
std::string incomplete_run_words(uint64_t whole_records, const CutRecord& cut);
// The sentence for damaged records, from the first of them: "a damaged run:
// record 5 at byte 48: its header says ... (3 records are damaged)".
std::string damaged_run_words(uint64_t damaged_count, const DamagedRecord& first);

// The name of a run's listing in its directory, as the example script and
// the suite leave it.
inline constexpr std::string_view kRunListingName = "listing.txt";

}  // namespace sstwalk::kit

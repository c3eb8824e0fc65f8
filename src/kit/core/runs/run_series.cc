/*
 * Reads a run's samples in up to two passes over one open file. The first follows the chain of
 * record markers and accepts only a consistent file of single samples. If it finds a fault, the
 * second takes the file as fixed 12-byte slots, so damage in one slot does not shift the later
 * ones. When that is refused too, the fault of the first pass becomes the error. load_run narrows
 * the result further by turning damage or a cut end into an error.
 */
#include "kit/core/runs/run_series.h"

#include <sys/stat.h>

#include <cstring>
#include <limits>

#include "app/program_io.h"
#include "app/step_plan.h"
#include "io/unit_table.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/files/path_in.h"
#include "kit/core/records/framing.h"
#include "kit/core/records/record_walk.h"

namespace sstwalk::kit {
namespace {

// sstwalk's record of one sample: its two markers and the value.
constexpr uint64_t kMarkerBytes = 4;
constexpr uint64_t kSampleBytes = sizeof(float);
constexpr uint64_t kSampleRecordBytes = 2 * kMarkerBytes + kSampleBytes;

// The first fault of a file read with sstwalk's framing, or the whole run.
struct WalkReading {
  bool whole = false;          // a consistent chain of at most kStepCount sample records
  std::vector<float> samples;  // when whole
  std::string fault;           // the first fault, else empty
};

WalkReading walk_samples(const ByteSource& source, const std::string& path) {
  WalkReading out;
  RecordWalk walk(source, kSstwalkFraming);
  Record r;
  while (walk.next(r)) {
    if (r.length != kSampleBytes || r.subrecord_count != 1) {
      out.fault = path + ": record " + std::to_string(r.index) + " at byte " +
                  std::to_string(r.offset) + " holds " + std::to_string(r.length) +
                  " bytes, not one 4-byte sample";
      return out;
    }
    if (!walk.consistent()) break;
    // Tested before the sample is added, so exactly kStepCount records pass and one more ends the
    // walk, which bounds the memory whatever the file's size.
    if (out.samples.size() == static_cast<size_t>(kStepCount)) {
      out.fault = path + ": the file holds more than the " + std::to_string(kStepCount) +
                  " records of a run";
      return out;
    }
    std::byte bits[kSampleBytes];
    if (!source.read(r.offset + kMarkerBytes, sizeof bits, bits)) break;
    float value = 0.0f;
    std::memcpy(&value, bits, sizeof value);
    out.samples.push_back(value);
  }
  if (!walk.read_error().empty()) {
    out.fault = path + ": " + walk.read_error();
  } else if (!walk.consistent()) {
    out.fault = path + ": not a whole record file: " + walk.problem();
  } else {
    out.whole = true;
  }
  return out;
}

// The low 31 bits are the length and the top bit is the continuation flag: the word 0x80000004
// gives "says 4 bytes with the continuation flag set, not 4".
std::string marker_words(const char* which, uint32_t word) {
  std::string out = std::string("its ") + which + " says " +
                    std::to_string(word & 0x7FFFFFFFu) + " bytes";
  if ((word & 0x80000000u) != 0) out += " with the continuation flag set";
  return out + ", not 4";
}

// The records at the 12-byte stride: false when too few of them are whole
// for the file to be read as a damaged run.
bool read_at_stride(const ByteSource& source, RunRecords& run) {
  // A file of 100 bytes has 8 slots and a rest of 4; the limit on slots comes before the
  // allocations below.
  const uint64_t slots = source.size() / kSampleRecordBytes;
  const uint64_t rest = source.size() % kSampleRecordBytes;
  if (slots > static_cast<uint64_t>(kStepCount)) return false;
  // Slots start as NaN and only a whole record overwrites its slot, so a damaged step keeps the
  // NaN.
  run.samples.assign(slots, std::numeric_limits<float>::quiet_NaN());
  run.damaged_step.assign(slots, 0);
  // Decides whether the reading is accepted at the end: 5 whole slots of 10 are enough, 4 of 10
  // are not.
  uint64_t whole = 0;
  for (uint64_t k = 0; k < slots; ++k) {
    unsigned char raw[kSampleRecordBytes];
    if (!source.read(k * kSampleRecordBytes, sizeof raw, reinterpret_cast<std::byte*>(raw))) {
      return false;
    }
    uint32_t header = 0, trailer = 0;
    std::memcpy(&header, raw, 4);
    std::memcpy(&trailer, raw + 8, 4);
    if (header == kSampleBytes && trailer == kSampleBytes) {
      std::memcpy(&run.samples[k], raw + 4, sizeof(float));
      ++whole;
      continue;
    }
    run.damaged_step[k] = 1;
    ++run.damaged_count;
    // Only the descriptions are capped; damaged_count and damaged_step still cover the later ones.
    if (run.damaged.size() < kKeptDamaged) {
      std::string what = header != kSampleBytes ? marker_words("header", header)
                                                : marker_words("trailer", trailer);
      if (header != kSampleBytes && trailer != kSampleBytes) {
        what += ", and " + marker_words("trailer", trailer);
      }
      run.damaged.push_back({k + 1, k * kSampleRecordBytes, std::move(what)});
    }
  }
  // For a file of 100 bytes this is record 9 at byte 96 with 4 bytes present.
  if (rest > 0) run.cut = CutRecord{slots + 1, slots * kSampleRecordBytes, rest};
  if (run.damaged_count == 0) run.damaged_step.clear();
  // A run killed inside its first record is a run that reached no step.
  return (whole > 0 && 2 * whole >= slots) || (slots == 0 && rest > 0);
}

}  // namespace

// When stat fails the path comes back unchanged, so a missing file is left for the opening to
// report.
std::string run_record_path(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return path_in(path, unit_fallback_name(kSampleUnit));
  }
  return path;
}

std::string incomplete_run_words(uint64_t whole_records, const CutRecord& cut) {
  std::string out = "an incomplete run: " + std::to_string(whole_records) +
                    (whole_records == 1 ? " whole record" : " whole records");
  if (whole_records > 0) {
    out += whole_records == 1 ? " (step 1)" : " (steps 1 to " + std::to_string(whole_records) + ")";
  }
  return out + ", and the file ends " + std::to_string(cut.present) + " of " +
         std::to_string(kSampleRecordBytes) + " bytes into record " + std::to_string(cut.index) +
         " (the run was stopped, or is still being written)";
}

RunRecords read_run_records(const std::string& path) {
  RunRecords run;
  run.path = run_record_path(path);
  const FileSource::Opened file = FileSource::open(run.path);
  if (!file.source) {
    run.error = run.path + ": " + file.error;
    return run;
  }
  WalkReading walked = walk_samples(*file.source, run.path);
  if (walked.whole) {
    run.samples = std::move(walked.samples);
    return run;
  }
  if (read_at_stride(*file.source, run)) return run;
  // read_at_stride may have filled in samples and damage before refusing, so everything is reset
  // and the path set anew.
  run = RunRecords{};
  run.path = run_record_path(path);
  run.error = walked.fault;
  run.structural = true;
  return run;
}

RunSeries load_run(const std::string& path) {
  RunRecords records = read_run_records(path);
  RunSeries run;
  run.path = records.path;
  run.error = records.error;
  run.structural = records.structural;
  // Here the file was read but is not whole. Damage is named before a cut, so a file with both
  // reports only the damage; front() exists because the first damaged record is under the cap.
  if (records.ok() && !records.whole()) {
    run.structural = true;
    if (records.damaged_count > 0) {
      const DamagedRecord& d = records.damaged.front();
      run.error = run.path + ": a damaged run: record " + std::to_string(d.index) + " at byte " +
                  std::to_string(d.offset) + ": " + d.what;
      if (records.damaged_count > 1) {
        run.error += " (" + std::to_string(records.damaged_count) + " records are damaged)";
      }
    } else {
      run.error = run.path + ": " + incomplete_run_words(records.samples.size(), *records.cut);
    }
    return run;
  }
  run.samples = std::move(records.samples);
  return run;
}

}  // namespace sstwalk::kit

/*
 * Reads a run's samples in two passes: a strict walk along the record chain, then, when that finds
 * a fault, a second reading at fixed 12-byte slots that keeps the steps still framed correctly.
 * The strict pass's fault sentence is held back and used only if the slot reading rejects the file
 * too. Both passes share one opened source and fill a RunRecords, which whole_run then reduces to
 * a plain series or to a single error for callers that accept no gaps.
 */
#include "kit/core/runs/run_series.h"

#include <sys/stat.h>

#include <cstring>
#include <limits>

#include "app/program_io.h"
#include "app/step_plan.h"
#include "io/unit_table.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/files/file_kind.h"
#include "kit/core/files/path_in.h"
#include "kit/core/records/framing.h"
#include "kit/core/records/record_walk.h"

namespace sstwalk::kit {
namespace {

// sstwalk's record of one sample: the value in one sub-record of its framing.
constexpr uint64_t kSampleBytes = sizeof(float);
// Both markers count: 4 + 4 + 4 = 12 bytes, which is also the stride of the second reading.
constexpr uint64_t kSampleRecordBytes = framed_bytes(kSstwalkFraming, kSampleBytes);

// The first fault of a file read with sstwalk's framing, or the whole run.
struct WalkReading {
  bool whole = false;          // a consistent chain of at most kStepCount sample records
  std::vector<float> samples;  // when whole
  std::string fault;           // the first fault, else empty
};

// Stops at the first fault; samples gathered before it stay in `samples`, so the caller has to
// test `whole` before using them.
WalkReading walk_samples(const ByteSource& source, const std::string& path) {
  WalkReading out;
  RecordWalk walk(source, kSstwalkFraming);
  Record r;
  while (walk.next(r)) {
    // The sub-record count matters as well as the length: 4 bytes split over two sub-records would
    // not lie together, and the single read below takes them from the first one.
    if (r.length != kSampleBytes || r.subrecord_count != 1) {
      out.fault = path + ": record " + std::to_string(r.index) + " at byte " +
                  std::to_string(r.offset) + " holds " + std::to_string(r.length) +
                  " bytes, not one 4-byte sample";
      return out;
    }
    if (!walk.consistent()) break;
    // Tested before the value is stored, so a full run of 132480 passes and the next record is the
    // one refused.
    if (out.samples.size() == static_cast<size_t>(kStepCount)) {
      out.fault = path + ": the file holds more than the " + std::to_string(kStepCount) +
                  " records of a run";
      return out;
    }
    std::byte bits[kSampleBytes];
    if (!source.read(r.subrecords.front().payload_offset(kSstwalkFraming), sizeof bits, bits)) {
      out.fault = path + ": " + source.error();
      return out;
    }
    float value = 0.0f;
    std::memcpy(&value, bits, sizeof value);
    out.samples.push_back(value);
  }
  // A failed read is told first, so that it is not reported as a fault in the file's layout.
  if (!walk.read_error().empty()) {
    out.fault = path + ": " + walk.read_error();
  } else if (!walk.consistent()) {
    out.fault = path + ": not a whole record file: " + walk.problem();
  } else {
    out.whole = true;
  }
  return out;
}

// Whether a marker can frame a sample's record: 4 bytes, the sub-record flag clear.
bool frames_a_sample(const Marker& marker) { return marker.length == kSampleBytes && !marker.flag; }

std::string marker_words(const char* which, const Marker& marker) {
  std::string out = std::string("its ") + which + " says " + std::to_string(marker.length) + " bytes";
  if (marker.flag) out += " with the continuation flag set";
  return out + ", not " + std::to_string(kSampleBytes);
}

// The records at the 12-byte stride: false when too few of them are whole
// for the file to be read as a damaged run.
bool read_at_stride(const ByteSource& source, RunRecords& run) {
  // A file of 200 bytes gives 16 slots and a rest of 8.
  const uint64_t slots = source.size() / kSampleRecordBytes;
  const uint64_t rest = source.size() % kSampleRecordBytes;
  if (slots > static_cast<uint64_t>(kStepCount)) return false;
  // Each slot starts as NaN and is overwritten only when both its markers hold, so a damaged step
  // needs no further handling of its sample.
  run.samples.assign(slots, std::numeric_limits<float>::quiet_NaN());
  run.damaged_step.assign(slots, 0);
  const auto payload_at = static_cast<size_t>(kSstwalkFraming.marker_bytes);
  const size_t trailer_at = payload_at + kSampleBytes;
  uint64_t whole = 0;
  for (uint64_t k = 0; k < slots; ++k) {
    std::byte raw[kSampleRecordBytes];
    // A failed read empties the partial results but returns true: the caller then hands back this
    // error with `structural` still false, instead of replacing it with a framing fault.
    if (!source.read(k * kSampleRecordBytes, sizeof raw, raw)) {
      run.samples.clear();
      run.damaged_step.clear();
      run.damaged.clear();
      run.damaged_count = 0;
      run.error = run.path + ": " + source.error();
      return true;
    }
    const Marker header = decode_marker(raw, kSstwalkFraming);
    const Marker trailer = decode_marker(raw + trailer_at, kSstwalkFraming);
    const bool header_ok = frames_a_sample(header);
    const bool trailer_ok = frames_a_sample(trailer);
    if (header_ok && trailer_ok) {
      std::memcpy(&run.samples[k], raw + payload_at, sizeof(float));
      ++whole;
      continue;
    }
    run.damaged_step[k] = 1;
    ++run.damaged_count;
    // Only the descriptions are capped; damaged_count goes on counting past them.
    if (run.damaged.size() < kKeptDamaged) {
      std::string what = !header_ok ? marker_words("header", header)
                                    : marker_words("trailer", trailer);
      if (!header_ok && !trailer_ok) {
        what += ", and " + marker_words("trailer", trailer);
      }
      run.damaged.push_back({k + 1, k * kSampleRecordBytes, std::move(what)});
    }
  }
  // With 28 bytes there are 2 slots and a rest of 4, so the cut is record 3 at byte 24 with 4
  // bytes present.
  if (rest > 0) run.cut = CutRecord{slots + 1, slots * kSampleRecordBytes, rest};
  if (run.damaged_count == 0) run.damaged_step.clear();
  // A run killed inside its first record is a run that reached no step.
  return (whole > 0 && 2 * whole >= slots) || (slots == 0 && rest > 0);
}

}  // namespace

// When stat fails the path comes back unchanged, so a missing file is reported by the open that
// follows.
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

std::string damaged_run_words(uint64_t damaged_count, const DamagedRecord& first) {
  std::string out = "a damaged run: record " + std::to_string(first.index) + " at byte " +
                    std::to_string(first.offset) + ": " + first.what;
  if (damaged_count > 1) out += " (" + std::to_string(damaged_count) + " records are damaged)";
  return out;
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
  // At least half of the slots must be whole: 2 of 3 pass (4 >= 3), 1 of 3 does not (2 < 3).
  if (read_at_stride(*file.source, run)) return run;
  // The rejected slot reading has already filled samples, damage and perhaps a cut; starting
  // afresh keeps them out of the error result.
  run = RunRecords{};
  run.path = run_record_path(path);
  // If the content is recognised as another kind of file, that sentence replaces the framing
  // fault.
  const std::string other = other_kind_words(sniff_file_kind(*file.source));
  run.error = other.empty() ? walked.fault : run.path + ": " + other;
  run.structural = true;
  return run;
}

RunSeries load_run(const std::string& path) { return whole_run(read_run_records(path)); }

RunSeries whole_run(RunRecords records) {
  RunSeries run;
  run.path = records.path;
  run.error = records.error;
  run.structural = records.structural;
  if (records.ok() && !records.whole()) {
    run.structural = true;
    if (records.damaged_count > 0) {
      // Damage is named before a cut when a run has both. A nonzero count means the first damaged
      // record was kept, so front() exists.
      run.error = run.path + ": " + damaged_run_words(records.damaged_count, records.damaged.front());
    } else {
      // Reached only with no damaged record, so a cut is present and each sample counts as a whole
      // record.
      run.error = run.path + ": " + incomplete_run_words(records.samples.size(), *records.cut);
    }
    return run;
  }
  run.samples = std::move(records.samples);
  return run;
}

}  // namespace sstwalk::kit

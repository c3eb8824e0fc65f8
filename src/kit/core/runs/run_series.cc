#include "kit/core/runs/run_series.h"

#include <sys/stat.h>

#include <cstring>

#include "kit/core/records/framing.h"
#include "kit/core/files/path_in.h"

namespace sstwalk::kit {
namespace {

// sstwalk's record of one sample: the length 4 before and after the value.
constexpr size_t kSampleRecordBytes = 12;

// The samples of a file that is nothing but sstwalk's 12-byte records, read
// without building the parser's record lists; false when any record is not
// one (the parser then says what is wrong).
bool read_plain_samples(std::span<const std::byte> bytes, std::vector<float>& samples) {
  if (bytes.size() % kSampleRecordBytes != 0) return false;
  static constexpr unsigned char kMarker[4] = {4, 0, 0, 0};
  const size_t n = bytes.size() / kSampleRecordBytes;
  for (size_t k = 0; k < n; ++k) {
    const std::byte* r = bytes.data() + k * kSampleRecordBytes;
    if (std::memcmp(r, kMarker, 4) != 0 || std::memcmp(r + 8, kMarker, 4) != 0) return false;
  }
  samples.resize(n);
  for (size_t k = 0; k < n; ++k) {
    std::memcpy(&samples[k], bytes.data() + k * kSampleRecordBytes + 4, sizeof(float));
  }
  return true;
}

}  // namespace

std::string run_record_path(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return path_in(path, "fort.16");
  }
  return path;
}

RunSeries load_run(const std::string& path) {
  RunSeries run;
  run.path = run_record_path(path);
  const FileBytes file = map_file(run.path);
  if (!file.ok()) {
    run.error = run.path + ": " + file.error;
    return run;
  }
  const std::span<const std::byte> bytes = file.bytes();
  if (read_plain_samples(bytes, run.samples)) return run;
  const ParseResult parse = parse_records(bytes, kSstwalkFraming);
  if (!parse.consistent) {
    run.error = run.path + ": not a whole record file: " + parse.problem;
    run.structural = true;
    return run;
  }
  run.samples.resize(parse.records.size());
  for (size_t k = 0; k < parse.records.size(); ++k) {
    const Record& r = parse.records[k];
    if (r.length != sizeof(float) || r.subrecord_count != 1) {
      run.error = run.path + ": record " + std::to_string(r.index) + " at byte " +
                  std::to_string(r.offset) + " holds " + std::to_string(r.length) +
                  " bytes, not one 4-byte sample";
      run.structural = true;
      run.samples.clear();
      return run;
    }
    std::memcpy(&run.samples[k], bytes.data() + r.offset + 4, sizeof(float));
  }
  return run;
}

}  // namespace sstwalk::kit

#include "kit/core/runs/run_series.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "kit/core/files/byte_source.h"
#include "kit/core/files/path_in.h"
#include "kit/core/records/record_walk.h"

namespace sstwalk::kit {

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
  const FileSource::Opened file = FileSource::open(run.path);
  if (!file.source) {
    run.error = run.path + ": " + file.error;
    return run;
  }
  const ByteSource& source = *file.source;
  RecordWalk walk(source, kSstwalkFraming);
  Record r;
  std::optional<std::string> not_a_sample;  // the first record that is not one sample
  while (walk.next(r)) {
    if (not_a_sample) continue;
    if (r.length != sizeof(float) || r.subrecord_count != 1) {
      not_a_sample = run.path + ": record " + std::to_string(r.index) + " at byte " +
                     std::to_string(r.offset) + " holds " + std::to_string(r.length) +
                     " bytes, not one 4-byte sample";
      run.samples.clear();
      continue;
    }
    float value = 0.0f;
    std::byte bits[sizeof(float)];
    if (!source.read(r.subrecords[0].payload_offset(kSstwalkFraming), sizeof bits, bits)) break;
    std::memcpy(&value, bits, sizeof value);
    run.samples.push_back(value);
  }
  if (!walk.read_error().empty()) {
    run.error = run.path + ": " + walk.read_error();
    run.samples.clear();
    return run;
  }
  if (!walk.consistent()) {
    run.error = run.path + ": not a whole record file: " + walk.problem();
    run.structural = true;
    run.samples.clear();
    return run;
  }
  if (not_a_sample) {
    run.error = *not_a_sample;
    run.structural = true;
  }
  return run;
}

}  // namespace sstwalk::kit

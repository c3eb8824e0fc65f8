/*
 * Loads a run's samples by resolving the path, mapping the file, parsing its record framing and
 * copying one float out of each record. A failure comes back in `error`; `structural` is set as
 * well when the file could be mapped but its records are not one sample each.
 */
#include "kit/run_series.h"

#include <sys/stat.h>

#include <cstring>

#include "kit/framing.h"

namespace sstwalk::kit {

std::string run_record_path(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return path + (path.empty() || path.back() == '/' ? "" : "/") + "fort.16";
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
      // Drops the samples already copied, so a failed load does not pass on part of a run.
      run.samples.clear();
      return run;
    }
    // Steps over the 4-byte length header: a record at byte 12 has its sample at byte 16.
    std::memcpy(&run.samples[k], bytes.data() + r.offset + 4, sizeof(float));
  }
  return run;
}

}  // namespace sstwalk::kit

// The sample series of one sstwalk run, read from its record file.
//
// Contract:
//   - run_record_path(path): `path` itself for a file; for a directory, the
//     run's record file "fort.16" in it.
//   - load_run(path) reads the record file (a directory is taken as a run's
//     working directory, as above), parses it with sstwalk's framing
//     (little-endian, 4-byte markers), record by record, and returns the samples, value k - 1
//     being the sample of step k.
//   - It fails (ok() false, `error` one sentence in the user's terms, naming
//     the file) when the file cannot be read, is cut ("the file ends inside
//     the payload of record 17 at byte 200"), is misframed (a trailer that
//     does not match its header, or sub-record flags), or holds a record that
//     is not one 4-byte sample ("record 5 holds 8 bytes, not one 4-byte
//     sample"). `structural` is true for the faults of the file's content
//     (cut, misframed, wrong record size) and false when it cannot be read.
//   - An empty file is a run of no steps. More than 132480 records are
//     returned as they are; the caller decides what a count means.
//   - Nothing is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>


namespace sstwalk::kit {

struct RunSeries {
  std::string path;           // the record file read
  std::vector<float> samples; // step k at index k - 1
  std::string error;          // empty when the run was read
  bool structural = false;

  bool ok() const { return error.empty(); }
};

std::string run_record_path(const std::string& path);
RunSeries load_run(const std::string& path);

}  // namespace sstwalk::kit

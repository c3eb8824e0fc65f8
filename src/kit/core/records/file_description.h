// What a file is as records: the description `sstkit inspect` renders.
//
// Contract of describe_file(path, source, i, j):
//   - `framing` is the first framing of kAllFramings under which the file is
//     a consistent chain with at least one record (detect_framing); when none
//     is, the one that gets furthest: the most whole records before its first
//     fault, then whether its first header announces no more than the file
//     holds, sstwalk's own framing on a tie.
//   - `summary` is the walk under that framing (kit/core/records/record_walk.h):
//     counts, cut, first problem, and the records it keeps, each described
//     here with the statistics of its values as 32-bit reals in the file's
//     byte order and, for a payload of at least one field (318708 bytes), the
//     value at grid point (i, j).
//   - `looks_like` says what the bytes look like when the file is not a
//     whole chain of records (kit/core/files/file_kind.h); an empty file is
//     none: it holds no record.
//   - `sstwalk_read` is what sstwalk's monthly read makes of the file
//     (kit/core/records/monthly_read.h), its field not kept.
//   - Memory follows the kept records, never the file: payloads are read in
//     pieces.
//
// Example: an example monthly file gives framing little/4, one record of
//   318708 bytes with its statistics and its value at (30, 30), and a
//   monthly read that loads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/files/byte_source.h"
#include "kit/core/files/file_kind.h"
#include "kit/core/records/monthly_read.h"
#include "kit/core/records/record_walk.h"
#include "kit/core/values/value_stats.h"

namespace sstwalk::kit {

struct RecordDescription {
  Record record;
  ValueStats stats;
  std::optional<float> at;  // the value at the grid point, for a field-sized payload
};

struct FileDescription {
  std::string path;
  uint64_t size = 0;
  RecordSummary summary;  // its records are described in `first` and `last`
  std::vector<RecordDescription> first, last;
  std::optional<FileKind> looks_like;  // when not a consistent chain
  MonthlyRead sstwalk_read;
  int i = 0, j = 0;  // the grid point of `at`
  std::string read_error;  // the file could not be read to its end

  // A whole chain of at least one record: an empty file holds no record.
  bool whole_chain() const { return summary.consistent && summary.record_count > 0; }
  std::string problem() const {
    return size == 0 ? "the file is empty: it holds no record" : summary.problem;
  }
};

FileDescription describe_file(const std::string& path, const ByteSource& source, int i, int j);

}  // namespace sstwalk::kit

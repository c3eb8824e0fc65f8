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
//   - A file that is not a whole chain of records is one of: empty (it holds
//     no record); another kind of file (netCDF, HDF5, text:
//     kit/core/files/file_kind.h), described as that kind and never in
//     record terms; a record file cut short (is_cut_short in
//     kit/core/records/record_walk.h: `cut_short`, and the cut is its
//     problem); or binary data that is not a record file. `looks_like` is
//     the sniffed kind, except for a record file cut short, and
//     looks_like_words() the phrase the reports give for all four.
//   - problem(): empty for a whole chain; else one sentence: the empty
//     file's, "this is a netCDF file (classic format), not a record file:
//     sstkit import ..." for another kind, else the walk's problem.
//   - `sstwalk_read` is what sstwalk's monthly read makes of the file
//     (kit/core/records/monthly_read.h), its field not kept.
//   - Memory follows the kept records, never the file: payloads are read in
//     pieces. A payload that cannot be read again after the walk (the file
//     shrank meanwhile) sets `read_error`, never statistics of part of it.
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
  std::string read_error;   // its payload could not be read again (the file changed)
};

struct FileDescription {
  std::string path;
  uint64_t size = 0;
  RecordSummary summary;  // its records are described in `first` and `last`
  std::vector<RecordDescription> first, last;
  std::optional<FileKind> looks_like;  // when not a whole chain nor cut short
  bool cut_short = false;              // a record file whose last record is cut
  MonthlyRead sstwalk_read;
  int i = 0, j = 0;  // the grid point of `at`
  std::string read_error;  // the file could not be read to its end

  // A whole chain of at least one record: an empty file holds no record.
  bool whole_chain() const { return summary.consistent && summary.record_count > 0; }
  // Another kind of file (netCDF, HDF5, text), not records at all.
  bool other_kind() const {
    return looks_like && *looks_like != FileKind::other && *looks_like != FileKind::empty;
  }
  std::string problem() const;
  // What the file looks like when it is not a whole chain ("a record file
  // cut short", "a netCDF file (classic format)", ...); empty when it is.
  std::string looks_like_words() const;
};

FileDescription describe_file(const std::string& path, const ByteSource& source, int i, int j);

}  // namespace sstwalk::kit

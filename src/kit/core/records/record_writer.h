// Records written in sstwalk's layout: the kit's one record writer.
//
// Layout: little-endian, 4-byte markers; a record of more than
// kMaxSubrecordPayload (2147483639) payload bytes is a chain of sub-records
// of at most that many bytes each, the header flag on all but the last, the
// trailer flag on all but the first, exactly as sstwalk's own record writer
// (io/record_file.h) lays them out.
//
// Contract of RecordWriter(sink):
//   - `sink` takes the bytes in order and returns false when it cannot
//     (a failing write; errno then says why for a file).
//   - begin(length) starts a record of `length` payload bytes; add(piece)
//     gives the next payload bytes, in any number of pieces; end() closes it.
//     Each returns false once the sink has failed, or when the pieces do not
//     add up to `length` (more than announced, or fewer at end()).
//   - `subrecord_limit` is the most payload bytes of one sub-record:
//     kMaxSubrecordPayload, smaller only in tests of the splitting.
//   - file_sink(file) writes to a stdio stream; record_bytes(payload) is one
//     whole record in memory.
//
// Example: record_bytes of the 4 bytes 00 80 8E 43 (285.0f) is
//   04 00 00 00 00 80 8E 43 04 00 00 00.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

#include "io/record_file.h"

namespace sstwalk::kit {

using ByteSink = std::function<bool(std::span<const std::byte>)>;

ByteSink file_sink(std::FILE* file);

class RecordWriter {
 public:
  explicit RecordWriter(ByteSink sink, uint64_t subrecord_limit = kMaxSubrecordPayload)
      : sink_(std::move(sink)), limit_(subrecord_limit) {}

  bool begin(uint64_t length);
  bool add(std::span<const std::byte> piece);
  bool end();

 private:
  bool marker(uint64_t length, bool flag);
  bool open_subrecord();

  ByteSink sink_;
  uint64_t limit_;
  bool ok_ = true;
  uint64_t length_ = 0;     // of the record
  uint64_t written_ = 0;    // payload bytes written so far
  uint64_t sub_left_ = 0;   // of the current sub-record
  uint64_t sub_length_ = 0;
  bool sub_open_ = false;
  bool first_sub_ = true;
};

std::string record_bytes(std::span<const std::byte> payload);

}  // namespace sstwalk::kit

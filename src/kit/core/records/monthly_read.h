// What sstwalk's load of one monthly field makes of a file.
//
// sstwalk reads each monthly file with one record statement of 79677 32-bit
// reals (318708 bytes) through its record reader: little-endian, 4-byte
// markers, every trailer it reaches checked against its header. This runs
// that very read (read_record_outcome of the I/O layer) over the file,
// without a unit, without a report and without ending the process, and puts
// how it ends in the user's terms. It reads what sstwalk reads: the first
// record, nothing after it.
//
// Contract of predict_monthly_read(file, size) (`file` open for reading at
// its start, `size` its length in bytes), and of predict_monthly_read(source)
// for a file or bytes (kit/core/files/byte_source.h):
//   - `code` is 0 when the field loads (its first 318708 payload bytes are
//     the field), else the code sstwalk reports at its read (217, 219, or the
//     system's error number).
//   - `header_length` / `header_flag`: the first header as sstwalk reads it
//     (valid when the file holds at least 4 bytes).
//   - `offset` is where the statement failed: the byte where the missing
//     part begins (217), or the offset of the trailer that did not match or
//     of the short record's trailer (219).
//   - `why` is one sentence in the user's terms ("the record holds 318704
//     bytes, fewer than the 318708 of one field").
//   - `short_record`: the 219 is the record holding fewer than 318708 bytes
//     (else a trailer that does not match); `record_length` is then that
//     record's payload length over all its sub-records.
//   - When the field loads: `field` holds the 318708 bytes sstwalk loads, in
//     file order (79677 little-endian reals, first index fastest; the first
//     payload bytes of record 1, sub-records joined), `record_length` the
//     first record's payload length over all its sub-records and
//     `record_end` the offset just past its last trailer (where a second
//     record would begin). Otherwise `field` is empty.
//
// Example: 318716 bytes framed 318708 / payload / 318708 load (code 0, field
//   the 318708 payload bytes, record_length 318708, record_end 318716); the
//   same payload framed by 8-byte markers fails with 219 at offset 318712,
//   where the reader takes the last value of the field for the trailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "kit/core/files/byte_source.h"

namespace sstwalk::kit {

struct MonthlyRead {
  int32_t code = 0;
  uint64_t header_length = 0;
  bool header_flag = false;
  uint64_t offset = 0;
  std::string why;
  bool short_record = false;
  uint64_t record_length = 0;
  uint64_t record_end = 0;
  int64_t next_record = 0;       // unit 43's next_record after the read (for its report)
  std::vector<std::byte> field;  // kFieldBytes when code is 0, else empty
};

MonthlyRead predict_monthly_read(std::FILE* file, uint64_t size);
MonthlyRead predict_monthly_read(const ByteSource& source);

}  // namespace sstwalk::kit

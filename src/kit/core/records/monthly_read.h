// What sstwalk's load of one monthly field makes of a file's bytes.
//
// sstwalk reads each monthly file with one record statement of 79677 32-bit
// reals (318708 bytes) through its own record reader: little-endian, 4-byte
// markers. This follows the same steps over the bytes, without a stream and
// without ending the process, and says how the statement ends:
//   1. the 4-byte header: fewer than 4 bytes left is end of file (217). Its
//      low 31 bits are the sub-record's length, its top bit says that another
//      sub-record of the same record follows;
//   2. the payload: a record shorter than 318708 bytes with no continuation
//      fails with 219 once the reader has gone to its trailer (reading the
//      trailer needs it to be there: a file that ends first is 217); with a
//      continuation the reader takes what the sub-record holds, reads its
//      trailer (which must match) and the next header, and goes on there;
//      bytes missing from the file are 217;
//   3. the end of the statement: the trailer of the sub-record the read
//      stopped in is read (end of file: 217) and must carry the header's
//      length (else 219); every further sub-record of the record is walked
//      the same way, header then trailer.
// The trailer comparisons are what catch a file framed with 8-byte markers:
// its first 4 bytes read as a plausible header, and the trailer the reader
// then meets is a data value.
//
// Contract of predict_monthly_read(bytes):
//   - `code` is 0 when the field loads (its first 318708 payload bytes are
//     the field), else 217 or 219, the code sstwalk reports at its read.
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
//   - Pure: looks only at the bytes.
//
// Example: 318716 bytes framed 318708 / payload / 318708 load (code 0, field
//   the 318708 payload bytes, record_length 318708, record_end 318716); the
//   same payload framed by 8-byte markers fails with 219 at offset 318712,
//   where the reader takes the last value of the field for the trailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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
  std::vector<std::byte> field;  // kFieldBytes when code is 0, else empty
};

MonthlyRead predict_monthly_read(std::span<const std::byte> bytes);

}  // namespace sstwalk::kit

// The header of a netCDF classic file (CDF-1 "classic", CDF-2 "64-bit
// offset", CDF-5 "64-bit data"), read by the kit itself and checked against
// the file's size before the netCDF library sees the file.
//
// Layout, big-endian throughout: "CDF" and the version byte 1, 2 or 5; the
// record count (all ones: streaming, the count left to the file's size); then
// three lists, the dimensions, the global attributes and the variables, each
// a tag word (10, 12, 11) and a count, or a zero tag and a zero count when
// the list is absent. Counts, lengths and sizes are 4 bytes (8 in CDF-5); a
// variable's data offset is 4 bytes in CDF-1 and 8 in CDF-2 and CDF-5; tags
// and types are 4 bytes in all three.
//   name       its length, its bytes, padding to a multiple of 4
//   dimension  name, length (0: the record dimension, at most one)
//   attribute  name, type, count, the values padded to a multiple of 4
//   variable   name, count and dimension ids, its attributes (a list as
//              above), type, size, data offset
// Types: byte 1, char 2, short 3, int 4, float 5, double 6 (1, 1, 2, 4, 4, 8
// bytes), and in CDF-5 also ubyte 7, ushort 8, uint 9, int64 10, uint64 11.
// A fixed-size variable's data is the product of its dimensions' lengths
// times its type's size, from its offset on; a record variable's (its first
// dimension the record dimension) is that much per record, each record of
// all record variables one after another, every variable's share padded to a
// multiple of 4 unless it is the only record variable.
//
// Contract of check_classic_header(source):
//   - Reads the header through `source` (kit/core/files/byte_source.h) and
//     checks, before anything is taken from it: every count against the bytes
//     left in the file (a list of N entries needs at least N times the size
//     of its smallest entry; an attribute of N values N times its type's
//     size), at most kMaxListEntries entries in a list, every type, every
//     dimension id, the record dimension only first, each variable's size
//     against 64 bits, and each variable's data: after the header and, for
//     the records the header counts, inside the file.
//   - `error` is one sentence saying what is wrong and where, in the user's
//     terms: "the header lists 1073741824 dimensions at byte 12, which would
//     take at least 8589934592 bytes; the file holds 639". When only the data
//     is short (the header is whole and sound but the file ends before its
//     variables' data does, as a copy or a write cut off leaves it), `cut` is
//     set and the sentence says how much is missing: "the file is cut short:
//     its variables' data runs to byte 3824636, but the file ends at byte
//     1000, so 3823636 bytes (99.97 %) are missing, from variable sst (its
//     data from byte 296) on".
//   - `version` is the version byte (1, 2, 5), valid when the file begins
//     with "CDF" and one of them; a file that does not is an error too.
//   - Memory stays bounded whatever the counts say: nothing is allocated by a
//     count read from the file, a name is kept to its first
//     kKeptNameBytes bytes, and a list longer than kMaxListEntries is refused.
//   - Nothing is written; the source is only read.
//
// Example: a 64-bit offset file as sstkit fields writes it passes (version 2);
//   the same file cut to its first 1000 bytes is `cut`, 7649084 bytes
//   missing from variable time on.
#pragma once

#include <cstdint>
#include <string>

#include "kit/core/files/byte_source.h"

namespace sstwalk::kit {

// Dimensions, attributes of one list, or variables a header may hold; the
// netCDF library's own limits on dimensions and variables are of this order.
inline constexpr uint64_t kMaxListEntries = 65536;
// Bytes of a name kept for the sentences.
inline constexpr size_t kKeptNameBytes = 64;

struct ClassicHeaderCheck {
  int version = 0;
  bool cut = false;
  uint64_t missing = 0;   // when cut
  uint64_t data_end = 0;  // where the variables' data ends, by the header
  std::string error;      // empty when the header is sound and the data whole

  bool ok() const { return error.empty(); }
};

ClassicHeaderCheck check_classic_header(const ByteSource& source);

}  // namespace sstwalk::kit

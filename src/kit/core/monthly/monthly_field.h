// One monthly SST field read from its file, for pictures of it.
//
// Contract:
//   - load_monthly_field(path) reads the file, finds its framing (detect_framing:
//     sstwalk's own little-endian 4-byte markers first, then the other three)
//     and takes the first record's payload (PayloadReader, sub-records
//     joined). Its first 79677 reals, in the framing's byte order, are the
//     227 x 351 field, first index fastest; a longer record's further bytes
//     are not used (as sstwalk loads it), nor are further records.
//   - It fails (ok() false, `error` one sentence naming the file) when the
//     file cannot be read, is empty, parses under no framing ("not a record
//     file: " and the problem under sstwalk's framing), or its first record
//     holds fewer than 318708 bytes ("record 1 holds 8 bytes, fewer than the
//     318708 of a 227 x 351 field").
//   - Nothing is written.
//
// Example: monthly_sst01.bin as make-example-inputs writes it (one record of
//   318708 bytes) gives 79677 values, framing little-endian 4-byte, and
//   values[6612] is the value at (30, 30).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/core/records/framing.h"

namespace sstwalk::kit {

struct MonthlyField {
  std::string path;
  std::vector<float> values;  // 79677, or empty on failure
  Framing framing;
  uint64_t record_bytes = 0;  // payload length of the record read
  std::string error;

  bool ok() const { return error.empty(); }
};

MonthlyField load_monthly_field(const std::string& path);

}  // namespace sstwalk::kit

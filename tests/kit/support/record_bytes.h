// Test support: record files built byte by byte, for fixtures sstkit reads.
//
//   - marker(v, bytes, big): a record marker of 4 or 8 bytes holding v, in
//     little- or big-endian order.
//   - sample_records(samples), sample_records_of_bits(bits): a run's record
//     file as sstwalk writes it, one record of 4 bytes per sample (4, the
//     value's bits, 4; all little-endian).
//   - reversed_words(bytes): every whole 32-bit word in the other byte
//     order; of a little-endian record file of 4-byte values, the same
//     records framed big-endian.
//   - names_in(directory): the names of the directory's entries, sorted.
//
// Example: sample_records({270.0f}) is 04 00 00 00 00 00 87 43 04 00 00 00;
//   marker(318708, 4, true) is 00 04 DC F4.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sstwalk::testing {

std::string marker(uint64_t v, int bytes, bool big);

std::string sample_records(const std::vector<float>& samples);
std::string sample_records_of_bits(const std::vector<uint32_t>& bits);

std::string reversed_words(std::string bytes);

std::vector<std::string> names_in(const std::string& directory);

}  // namespace sstwalk::testing

/*
 * Builds record files in memory as byte strings. Float samples become bit patterns, and each
 * pattern is framed by two length markers, so NaN payloads survive unchanged.
 */
#include "kit/support/record_bytes.h"

#include <algorithm>
#include <bit>
#include <filesystem>

namespace sstwalk::testing {

std::string marker(uint64_t v, int bytes, bool big) {
  std::string s(static_cast<size_t>(bytes), '\0');
  for (int k = 0; k < bytes; ++k) {
    // Byte k counts from the low end: of 318708 (0x0004DCF4), k = 0 takes F4 and puts it first, or
    // last when big.
    s[static_cast<size_t>(big ? bytes - 1 - k : k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
  }
  return s;
}

std::string sample_records_of_bits(const std::vector<uint32_t>& bits) {
  std::string out;
  out.reserve(bits.size() * 12);
  const std::string length = marker(4, 4, false);
  for (const uint32_t b : bits) out += length + marker(b, 4, false) + length;
  return out;
}

std::string sample_records(const std::vector<float>& samples) {
  std::vector<uint32_t> bits(samples.size());
  std::transform(samples.begin(), samples.end(), bits.begin(),
                 [](float x) { return std::bit_cast<uint32_t>(x); });
  return sample_records_of_bits(bits);
}

std::string reversed_words(std::string bytes) {
  // One to three bytes left over at the end stay as they are.
  for (size_t k = 0; k + 4 <= bytes.size(); k += 4) {
    std::swap(bytes[k], bytes[k + 3]);
    std::swap(bytes[k + 1], bytes[k + 2]);
  }
  return bytes;
}

std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace sstwalk::testing

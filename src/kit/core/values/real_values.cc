/*
 * Formats 32-bit reals as text and maps them to ordered integers, whose difference gives the ulp
 * distance.
 */
#include "kit/core/values/real_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace sstwalk::kit {

std::string bits_hex(uint32_t bits) {
  // Ten characters and the terminating null.
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", bits);
  return text;
}

std::string bits_hex(float x) { return bits_hex(float_bits(x)); }

std::string shortest_text(float x) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, x);
  // to_chars writes no terminating null, so the end pointer sets the length.
  return std::string(text, result.ptr);
}

int64_t real_place(float x) {
  const uint32_t bits = float_bits(x);
  const int64_t magnitude = bits & 0x7FFFFFFFu;
  return (bits & 0x80000000u) != 0 ? -magnitude : magnitude;
}

float real_of_place(int64_t place) {
  const uint32_t magnitude = static_cast<uint32_t>(place < 0 ? -place : place);
  return std::bit_cast<float>(place < 0 ? magnitude | 0x80000000u : magnitude);
}

uint64_t ulp_distance(float a, float b) {
  // Places reach 0x7FFFFFFF either side of zero, so their difference needs more than 32 bits.
  const int64_t d = real_place(a) - real_place(b);
  return static_cast<uint64_t>(d < 0 ? -d : d);
}

}  // namespace sstwalk::kit

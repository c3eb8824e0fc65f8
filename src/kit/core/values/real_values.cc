/*
 * Formats binary32 values as text and counts the representable steps between two of them.
 */
#include "kit/core/values/real_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace sstwalk::kit {

std::string bits_hex(uint32_t bits) {
  // Two characters of prefix, eight digits and the terminating NUL fill the 11 bytes exactly.
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", bits);
  return text;
}

std::string bits_hex(float x) { return bits_hex(float_bits(x)); }

std::string shortest_text(float x) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, x);
  return std::string(text, result.ptr);
}

uint64_t ulp_distance(float a, float b) {
  // Bit patterns mapped onto a line that is ordered like the values.
  auto place = [](float x) {
    const uint32_t bits = float_bits(x);
    const int64_t magnitude = bits & 0x7FFFFFFFu;
    // Both zeros land on 0 and -min_subnormal on -1, so differences stay right across zero.
    return (bits & 0x80000000u) != 0 ? -magnitude : magnitude;
  };
  const int64_t d = place(a) - place(b);
  return static_cast<uint64_t>(d < 0 ? -d : d);
}

}  // namespace sstwalk::kit

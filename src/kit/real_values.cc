#include "kit/real_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace sstwalk::kit {

std::string bits_hex(uint32_t bits) {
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

nlohmann::json json_real(float x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  // The shortest text's value as a double, so the JSON number reads as "290.1"
  // rather than the binary32 value widened to 17 digits.
  return std::stod(shortest_text(x));
}

uint64_t ulp_distance(float a, float b) {
  // Bit patterns mapped onto a line that is ordered like the values.
  auto place = [](float x) {
    const uint32_t bits = float_bits(x);
    const int64_t magnitude = bits & 0x7FFFFFFFu;
    return (bits & 0x80000000u) != 0 ? -magnitude : magnitude;
  };
  const int64_t d = place(a) - place(b);
  return static_cast<uint64_t>(d < 0 ? -d : d);
}

}  // namespace sstwalk::kit

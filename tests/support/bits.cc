/*
 * Reinterprets the same 32 bits as float or integer without converting the value, and prints them
 * zero-padded to eight uppercase digits.
 */
#include "support/bits.h"

#include <bit>
#include <cstdio>

namespace sstwalk::testing {

float from_bits(uint32_t bits) { return std::bit_cast<float>(bits); }

uint32_t bits_of(float value) { return std::bit_cast<uint32_t>(value); }

std::string hex(uint32_t bits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(bits));
  return text;
}

}  // namespace sstwalk::testing

// Test support: the bit patterns of 32-bit reals, the one set of helpers the
// tests share.
//
//   from_bits(0x43870000) == 270.0f;  bits_of(270.0f) == 0x43870000;
//   hex(0x43878830) == "0x43878830" (as test messages show a pattern).
#pragma once

#include <cstdint>
#include <string>

namespace sstwalk::testing {

float from_bits(uint32_t bits);
uint32_t bits_of(float value);
std::string hex(uint32_t bits);

}  // namespace sstwalk::testing

// How the kit writes 32-bit reals: bit patterns, shortest text, ulp distance.
//
// Contract:
//   - bits_hex(x): "0x" and the 8 upper-case hex digits of x's bit pattern
//     (285.0f -> "0x438E8000", -0.0f -> "0x80000000").
//   - shortest_text(x): the shortest decimal text that reads back to the same
//     bits (std::to_chars): 285.0f -> "285", 0.1f -> "0.1"; NaN -> "nan",
//     infinities "inf" / "-inf".
//   - real_place(x): x's place on a line of integers ordered like the
//     values: the magnitude of its bit pattern, negated when the sign bit is
//     set (+0 and -0 are both place 0; 1.0f is 0x3F800000, -1.0f its
//     negation); real_of_place(place) gives the real back (place 0 gives
//     +0). NaNs have places beyond the infinities' and mean nothing there.
//   - ulp_distance(a, b): how many binary32 values lie between a and b, plus
//     one when they differ, counted across zero (+0 and -0 are the same
//     place): 1.0f and nextafter(1.0f, 2) -> 1, -min_subnormal and
//     +min_subnormal -> 2. Neither may be NaN.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

namespace sstwalk::kit {

inline uint32_t float_bits(float x) { return std::bit_cast<uint32_t>(x); }

std::string bits_hex(float x);
std::string bits_hex(uint32_t bits);
std::string shortest_text(float x);
int64_t real_place(float x);
float real_of_place(int64_t place);
uint64_t ulp_distance(float a, float b);

}  // namespace sstwalk::kit

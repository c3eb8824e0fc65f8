// Integer text: the listing text of a 32-bit signed integer item.
//
// format_integer writes exactly kIntegerFieldWidth (12) characters, no
// terminating zero: the decimal digits of the magnitude without leading zeros
// ("0" for zero), "-" directly before them for a negative value, the whole
// right-justified with blanks on the left. -2147483648 is written with its
// ten digits although it has no 32-bit positive counterpart. A 32-bit integer
// needs at most 11 characters, so the field never overflows.
//
// Examples: 0 -> "           0", -1 -> "          -1",
//           -2147483648 -> " -2147483648".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sstwalk {

// Width of the field of every integer item.
inline constexpr int kIntegerFieldWidth = 12;

// Most digits a 32-bit magnitude has ("2147483648").
inline constexpr int kIntegerDigitsMax = 10;

// "00" "01" ... "99": decimal text is made two digits at a time, from the
// pair of v (0 to 99) at &kDigitPairs[2 * v].
inline constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// The two characters of v, 0 <= v <= 99.
inline const char* digit_pair(uint32_t v) { return &kDigitPairs[2 * v]; }

// Writes the decimal digits of |value| (no sign, no leading zeros; "0" for
// zero) to `digits`, which must hold kIntegerDigitsMax characters, and
// returns how many were written. No terminating zero.
int conv_int(int32_t value, char* digits);

// Writes the kIntegerFieldWidth-character text of `value` to `out`: the same
// text as conv_int's digits placed by put_buf (field_text.h), made in place
// from the right, two digits at a time.
void format_integer(int32_t value, char* out);

}  // namespace sstwalk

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

#include <cstdint>

namespace sstwalk {

// Width of the field of every integer item.
inline constexpr int kIntegerFieldWidth = 12;

// Most digits a 32-bit magnitude has ("2147483648").
inline constexpr int kIntegerDigitsMax = 10;

// Writes the decimal digits of |value| (no sign, no leading zeros; "0" for
// zero) to `digits`, which must hold kIntegerDigitsMax characters, and
// returns how many were written. No terminating zero.
int conv_int(int32_t value, char* digits);

// Writes the kIntegerFieldWidth-character text of `value` to `out`.
void format_integer(int32_t value, char* out);

}  // namespace sstwalk

// Real text: the exact listing text of a 32-bit real item.
//
// format_real_general writes exactly kRealFieldWidth (15) characters, no
// terminating zero. The value is widened to a double (exact) and written
//  - in fixed-point form, 7 significant digits right-justified in 11
//    characters followed by 4 blanks, when its magnitude rounded to 8
//    significant digits lies in [0.1, 10 000 000), and for zero of either
//    sign ("   0.000000    ", never a sign);
//  - otherwise in exponent form, d.dddddddE+xx (8 significant digits, two
//    exponent digits), right-justified in 15 characters;
//  - NaN of either sign as "NaN", infinities as "Inf" / "-Inf",
//    right-justified in 15 characters.
// Digits come from the exact value of the float, rounded half away from zero:
// one digit more than kept is produced by truncation, and 5 or more in it
// rounds the kept digits up. Neither the rounding mode nor any other part of
// the floating-point environment is read or changed (NaN and infinity are
// recognised from the bits, before widening).
//
// Examples: 0.5 -> "  0.5000000    ", -11.0 -> "  -11.00000    ",
//           0.12890625 (an exact tie) -> "  0.1289063    ",
//           1.0E+7 -> "  1.0000000E+07", NaN -> "            NaN".
//
// The pieces below are the steps of that conversion and may be used alone.
// Their digits live in one digit buffer per thread (the program has one
// thread, so one buffer per process), which starts with room for
// kDigitBufferInitial characters and is replaced by one of needed size plus
// kDigitBufferSlack when a conversion needs more; it is never shrunk, so once
// large enough no conversion allocates. A DigitResult or ExactDigits points
// into that buffer and stays valid until the next conversion on the same
// thread.
#pragma once

#include <cstddef>

namespace sstwalk {

// Field of a 32-bit real item, and its parts.
inline constexpr int kRealFieldWidth = 15;
inline constexpr int kRealDigits = 7;           // d: digits after the point in exponent form
inline constexpr int kRealExponentDigits = 2;   // e: digits of the exponent
inline constexpr int kRealFixedTrailingBlanks = kRealExponentDigits + 2;
inline constexpr int kRealFixedFieldWidth = kRealFieldWidth - kRealFixedTrailingBlanks;

// Range of magnitudes that exact_digits converts itself: [2^-63, 2^64).
inline constexpr double kExactDigitsMin = 0x1p-63;
inline constexpr double kExactDigitsLimit = 0x1p64;

// Sizes of the per-thread digit buffer.
inline constexpr std::size_t kDigitBufferInitial = 64;
inline constexpr std::size_t kDigitBufferSlack = 32;

// Widest field conv_f and conv_e fill (their texts are built in a local
// buffer of this size plus one).
inline constexpr int kConvTextMax = 64;

// Digit result: the value is 0.D1D2D3... x 10^decpt, so decpt counts the
// digits before the decimal point (0 for 0.1 <= |x| < 1, negative below).
struct DigitResult {
  const char* digits;  // `count` ASCII digits, not terminated
  int count;
  int decpt;
  bool negative;       // sign bit of the value (set for -0.0 as well)
};

// How exact_digits counts the digits it was asked for.
enum class DigitMode {
  kSignificant,  // from the first non-zero digit on
  kAfterPoint,   // every digit after the decimal point
};

// Exact (truncated) digits of a magnitude.
struct ExactDigits {
  const char* digits;      // `count` ASCII digits, not terminated
  int count;
  int decpt;               // kSignificant: as in DigitResult;
                           // kAfterPoint: digits of the integer part (0 if none)
  bool remainder_nonzero;  // something non-zero lies beyond the last digit
};

// Exact decimal digits of `magnitude`, which must satisfy
// kExactDigitsMin <= magnitude < kExactDigitsLimit; n >= 0.
// The integer part is written two digits at a time; the fraction is held
// exactly in two words (116 bits) and multiplied by 100 per step, so the
// digits are truncated, never rounded. Digits are produced a pair at a time
// (at least one fraction pair) until at least n of them count in `mode`:
//  - kSignificant: digits start at the first non-zero digit, decpt is the
//    count of integer digits, or minus the count of leading zero fraction
//    digits for a pure fraction;
//  - kAfterPoint: digits are those of the integer part (none when it is 0)
//    followed by the fraction digits; every fraction digit counts.
// Example: exact_digits(0.125, 1, kSignificant) -> "12", decpt 0,
//          remainder_nonzero true ("5" is left).
ExactDigits exact_digits(double magnitude, int n, DigitMode mode);

// |value| rounded half away from zero to n >= 1 significant digits: exactly
// n digits; a carry out of the first digit gives "10...0" and raises decpt.
// `value` must be finite. Zero gives n zeros with decpt 1. Magnitudes outside
// [2^-63, 2^64) take their digits from the C library's correctly rounded
// "%.*e" conversion with n + 1 digits, repeated with 20 more when the last
// digit comes out as 5, so that the digit deciding the rounding is exact.
// Example: significant_digits(0x1p-12, 8) -> "24414063", decpt -3.
DigitResult significant_digits(double value, int n);

// |value| rounded half away from zero to n >= 0 digits after the point:
// the integer digits (none below 1, decpt 0) and n digits after the point.
// A carry out of the first digit gives "10...0" and raises decpt by one, the
// digit string keeping its length (its missing last zero is implied).
// `value` must be zero (n + 1 zeros, decpt 1) or have a magnitude in
// [2^-63, 2^64).
// Example: fixed_digits(15.0, 5) -> "1500000", decpt 2.
DigitResult fixed_digits(double value, int n);

// Fixed-point text of `r` with `frac_digits` digits after the point, put
// into `width` <= kConvTextMax characters by put_buf: "0." and the digits
// after the point for decpt <= 0, else the decpt digits before the point,
// "." and the digits after it (the text ends with "." when frac_digits is 0).
// Digits missing from r are written as "0". A negative value gets "-" unless
// every digit written is 0.
// Example: {"1500000", decpt 2}, width 11, 5 digits -> "   15.00000".
void conv_f(const DigitResult& r, int width, int frac_digits, char* out);

// Exponent-form text of `r`: its first digit, ".", `frac_digits` more digits,
// "E", the sign and exactly `exp_digits` digits of decpt - 1, "-" before a
// negative value, put into `width` <= kConvTextMax characters by put_buf.
// An exponent that needs more digits fills the field with "*".
// Example: {"10000000", decpt 8}, width 15, 7, 2 -> "  1.0000000E+07".
void conv_e(const DigitResult& r, int width, int frac_digits, int exp_digits,
            char* out);

// Writes the kRealFieldWidth-character text of `value` to `out`: the text
// of format_real_short when it has one, else that of format_real_exact.
void format_real_general(float value, char* out);

// The short path. For zero, and for magnitudes whose scaled value
// |value| * 10^q (q the places kept) has its integer part and remainder
// within 64 bits (every finite value from about 10^-5 up to 2^64, normal
// numbers only), writes the text and returns true; otherwise writes nothing
// and returns false. The digits come from one exact 64-bit product (or
// quotient) per rounding: the same exact digits as the two-word path, so the
// same text.
// Example: format_real_short(0.5f, out) -> true, "  0.5000000    ";
//          format_real_short(1.0e-30f, out) -> false.
bool format_real_short(float value, char* out);

// The two-word path for every value: significant_digits, fixed_digits,
// conv_f and conv_e as described above, the C library's conversion outside
// exact_digits' range. Always the same text as format_real_general; kept
// whole as the path the short one falls back to (and tests force it).
void format_real_exact(float value, char* out);

// Current size of the calling thread's digit buffer (for tests of its growth).
std::size_t digit_buffer_size();

}  // namespace sstwalk

#include "io/real_text.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "io/field_text.h"
#include "io/integer_text.h"

namespace sstwalk {
namespace {

// The binary32 layout: 1 sign bit, 8 exponent bits (all ones for NaN and
// infinity), 23 fraction bits.
struct Binary32 {
  uint32_t bits;
  explicit Binary32(float v) : bits(std::bit_cast<uint32_t>(v)) {}
  bool sign() const { return (bits >> 31) != 0; }
  uint32_t biased_exponent() const { return (bits >> 23) & 0xFFu; }
  uint32_t fraction() const { return bits & 0x7FFFFFu; }
  bool is_finite() const { return biased_exponent() != 0xFFu; }
  bool is_nan() const { return !is_finite() && fraction() != 0; }
};

// The binary64 layout: 1 sign bit, 11 exponent bits (bias 1023), 52
// fraction bits with an implicit leading 1 for normal numbers.
struct Binary64 {
  static constexpr int kFractionBits = 52;
  static constexpr int kExponentBias = 1023;
  uint64_t bits;
  explicit Binary64(double v) : bits(std::bit_cast<uint64_t>(v)) {}
  bool sign() const { return (bits >> 63) != 0; }
  int biased_exponent() const { return static_cast<int>((bits >> 52) & 0x7FFu); }
  uint64_t fraction() const { return bits & ((uint64_t{1} << kFractionBits) - 1); }
  bool is_zero() const { return (bits << 1) == 0; }
  double magnitude() const { return std::bit_cast<double>(bits & ~(uint64_t{1} << 63)); }
  // 2^-63 <= |v| < 2^64, the range exact_digits handles.
  bool in_exact_range() const {
    const int e = biased_exponent();
    return e >= kExponentBias - 63 && e < kExponentBias + 64;
  }
};

// Digit buffer of the calling thread: starts as the inline array and is
// replaced by a heap block of needed + kDigitBufferSlack when too small.
struct DigitBuffer {
  char initial[kDigitBufferInitial];
  std::unique_ptr<char[]> grown;
  std::size_t size = kDigitBufferInitial;

  char* reserve(std::size_t needed) {
    if (needed > size) {
      size = needed + kDigitBufferSlack;
      grown = std::make_unique_for_overwrite<char[]>(size);
    }
    return grown ? grown.get() : initial;
  }
};

thread_local DigitBuffer digit_buffer;

// Most decimal digits of an integer below 2^64.
constexpr int kUint64DigitsMax = 20;

// Writes the digits of `v` without leading zeros into the space that ends
// at `end` and returns where they start; nothing is written for 0.
char* write_integer_digits(uint64_t v, char* end) {
  char* p = end;
  while (v >= 10000) {
    const uint64_t q = v / 10000;
    const auto r = static_cast<uint32_t>(v - q * 10000);
    v = q;
    p -= 4;
    std::memcpy(p, digit_pair(r / 100), 2);
    std::memcpy(p + 2, digit_pair(r % 100), 2);
  }
  auto w = static_cast<uint32_t>(v);
  if (w >= 100) {
    p -= 2;
    std::memcpy(p, digit_pair(w % 100), 2);
    w /= 100;
  }
  if (w >= 10) {
    p -= 2;
    std::memcpy(p, digit_pair(w), 2);
  } else if (w > 0) {
    *--p = static_cast<char>('0' + w);  // the first pair's leading "0" dropped
  }
  return p;
}

// A fraction of kFractionBits bits held exactly in two words: `hi` carries
// the top 52 bits (weights 2^-1 .. 2^-52), `lo` the next 64.
struct Fraction116 {
  static constexpr int kFractionBits = 116;
  static constexpr int kHighBits = 52;
  static constexpr uint64_t kHighMask = (uint64_t{1} << kHighBits) - 1;
  uint64_t hi = 0;
  uint64_t lo = 0;

  bool is_zero() const { return (hi | lo) == 0; }

  // Multiplies by 100 as 4F + 32F + 64F with carry between the words and
  // returns the integer part that comes out (0 to 99).
  uint32_t times_100() {
    const uint64_t hi4 = (hi << 2) | (lo >> 62), lo4 = lo << 2;
    const uint64_t hi32 = (hi << 5) | (lo >> 59), lo32 = lo << 5;
    const uint64_t hi64 = (hi << 6) | (lo >> 58), lo64 = lo << 6;
    const uint64_t sum = lo4 + lo32;
    uint64_t carry = sum < lo4 ? 1 : 0;
    const uint64_t sum2 = sum + lo64;
    carry += sum2 < sum ? 1 : 0;
    const uint64_t top = hi4 + hi32 + hi64 + carry;
    lo = sum2;
    hi = top & kHighMask;
    return static_cast<uint32_t>(top >> kHighBits);
  }
};

// Rounds the digit string at `digits` to its first `kept` digits by the digit
// at digits[kept] (which must exist): 5 or more adds one unit in the last
// kept place. A carry out of the first digit leaves "10...0" and raises
// decpt. Returns the count of digits of the result (kept, or 1 when kept is
// 0 and the carry made a new digit).
int round_half_away(char* digits, int kept, int& decpt) {
  if (digits[kept] < '5') return kept;
  int i = kept - 1;
  while (i >= 0 && digits[i] == '9') digits[i--] = '0';
  if (i >= 0) {
    ++digits[i];
    return kept;
  }
  digits[0] = '1';
  ++decpt;
  return kept == 0 ? 1 : kept;
}

// Zero's digits: `count` zeros with decpt 1, as the platform writes 0e+00.
DigitResult zero_digits(int count, bool negative) {
  char* buf = digit_buffer.reserve(static_cast<std::size_t>(count));
  std::memset(buf, '0', static_cast<std::size_t>(count));
  return {buf, count, 1, negative};
}

// Significant digits from the C library's correctly rounded conversion, for
// magnitudes outside the exact range: n + 1 digits, or n + 21 when the
// (rounded) last one is 5, so that the digit after the first n is exact.
DigitResult platform_significant_digits(double magnitude, int n, bool negative) {
  // "d" mark "dd...d" "e" sign exponent: the mark is the locale's decimal
  // point, which may take more than one byte; 16 more than the digits covers
  // it with room to spare.
  constexpr int kConversionOverhead = 16;
  constexpr int kTieRepeatDigits = 20;
  int precision = n;
  for (;;) {
    const std::size_t size = static_cast<std::size_t>(precision) + 1 + kConversionOverhead;
    char* buf = digit_buffer.reserve(size);
    std::snprintf(buf, size, "%.*e", precision, magnitude);
    // Compact the digits in place, dropping the decimal mark.
    int count = 0;
    const char* p = buf;
    for (; *p != 'e' && *p != 'E' && *p != '\0'; ++p) {
      if (*p >= '0' && *p <= '9') buf[count++] = *p;
    }
    int exponent = 0;
    if (*p != '\0') {
      ++p;
      const bool exp_negative = *p == '-';
      if (*p == '-' || *p == '+') ++p;
      for (; *p >= '0' && *p <= '9'; ++p) exponent = exponent * 10 + (*p - '0');
      if (exp_negative) exponent = -exponent;
    }
    assert(count == precision + 1);
    if (buf[precision] == '5' && precision == n) {
      precision = n + kTieRepeatDigits;
      continue;
    }
    int decpt = exponent + 1;
    const int kept = round_half_away(buf, n, decpt);
    return {buf, kept, decpt, negative};
  }
}

// Writes digits [from, from + count) of `r` to `out`, "0" for positions
// outside the digit string (before its start or after its end); returns count.
int copy_digits(const DigitResult& r, int from, int count, char* out) {
  for (int i = 0; i < count; ++i) {
    const int k = from + i;
    out[i] = k >= 0 && k < r.count ? r.digits[k] : '0';
  }
  return count;
}

// ---- The short path: the texts of most floats from one 64-bit product ----
//
// A finite non-zero float is exactly m * 2^e with m < 2^24. Rounding its
// magnitude to q places after the point (q < 0: to 10^-q) is rounding the
// exact number m * 2^e * 10^q to an integer; when that number's integer part
// and its remainder can be held in 64 bits, one multiply and one shift (or
// one division) give both, exactly. The digits that come out are the same
// exact digits, rounded half away from zero, that the two-word path gives;
// anything the 64 bits cannot hold is left to that path.

// 10^0 .. 10^19, every power of ten below 2^64.
constexpr std::array<uint64_t, 20> kPowersOf10 = [] {
  std::array<uint64_t, 20> t{};
  uint64_t p = 1;
  for (uint64_t& v : t) {
    v = p;
    p *= 10;
  }
  return t;
}();

// The largest factor each power of ten can multiply without leaving 64 bits.
constexpr std::array<uint64_t, 20> kLargestFactor = [] {
  std::array<uint64_t, 20> t{};
  for (std::size_t q = 0; q < t.size(); ++q) t[q] = UINT64_MAX / kPowersOf10[q];
  return t;
}();

constexpr uint64_t k10To7 = 10000000;
constexpr uint64_t k10To8 = 100000000;

// m * 2^e * 10^q as its integer part and whether the rest is at least one
// half; false when that does not fit in 64 bits (then nothing is set).
bool scaled_magnitude(uint64_t m, int e, int q, uint64_t& whole, bool& half_or_more) {
  if (q >= 0) {
    if (q >= static_cast<int>(kPowersOf10.size())) return false;
    if (m > kLargestFactor[static_cast<std::size_t>(q)]) return false;
    const uint64_t n = m * kPowersOf10[static_cast<std::size_t>(q)];
    if (e >= 0) {
      if (e >= 64 || n > (UINT64_MAX >> e)) return false;
      whole = n << e;
      half_or_more = false;
      return true;
    }
    const int k = -e;
    if (k >= 64) return false;
    whole = n >> k;
    half_or_more = ((n >> (k - 1)) & 1) != 0;  // the bit of weight one half
    return true;
  }
  // q < 0: only whole numbers (e >= 0) are divided here.
  const int t = -q;
  if (e < 0 || t >= static_cast<int>(kPowersOf10.size())) return false;
  if (e >= 64 || m > (UINT64_MAX >> e)) return false;
  const uint64_t n = m << e;
  const uint64_t d = kPowersOf10[static_cast<std::size_t>(t)];
  whole = n / d;
  const uint64_t rest = n - whole * d;
  half_or_more = rest >= d - rest;
  return true;
}

// Writes the 8 decimal digits of v < 10^8, leading zeros included.
void write_8_digits(uint32_t v, char* out) {
  const uint32_t hi = v / 10000, lo = v % 10000;
  std::memcpy(out, digit_pair(hi / 100), 2);
  std::memcpy(out + 2, digit_pair(hi % 100), 2);
  std::memcpy(out + 4, digit_pair(lo / 100), 2);
  std::memcpy(out + 6, digit_pair(lo % 100), 2);
}

// Writes the 7 digits at digits[1..8) to out[0..8) with "." after the
// first `point` of them, 1 <= point <= 7.
void put_point_after(const char* digits, int point, char* out) {
  if constexpr (std::endian::native == std::endian::little) {
    // As one word: the digits shifted down a byte (byte i is digit i + 1),
    // the bytes from `point` on moved up one to make room for the point.
    uint64_t v;
    std::memcpy(&v, digits, 8);
    v >>= 8;
    const unsigned shift = 8 * static_cast<unsigned>(point);
    const uint64_t low = v & ((uint64_t{1} << shift) - 1);
    const uint64_t text = low | (uint64_t{'.'} << shift) | ((v - low) << 8);
    std::memcpy(out, &text, 8);
  } else {
    const auto n = static_cast<std::size_t>(point);
    std::memcpy(out, digits + 1, n);
    out[n] = '.';
    std::memcpy(out + n + 1, digits + 1 + n, 7 - n);
  }
}

// The magnitude |x| = m * 2^e scaled to 8 digits before the point: the
// decade d (10^(d-1) <= |x| < 10^d), the integer part `truncated` of
// |x| * 10^(8-d), which lies in [10^7, 10^8) exactly for that d, and whether
// its fraction is one half or more. `guess` is the decade or one below it;
// when its scaling does not fit, the decade above (one place fewer) is tried
// before giving up.
struct Scaled8 {
  uint32_t truncated = 0;
  bool half_or_more = false;
  int decade = 0;

  // The 8 significant digits rounded (significant_digits(|x|, 8)) and their
  // decpt: a round-up to 10^8 is the carry into a new leading digit
  // ("10000000", decpt d + 1).
  bool carries() const { return half_or_more && truncated == k10To8 - 1; }
  uint32_t digits() const {
    return carries() ? static_cast<uint32_t>(k10To7) : truncated + (half_or_more ? 1 : 0);
  }
  int decpt() const { return carries() ? decade + 1 : decade; }

  // The 7 significant digits rounded from the exact value (not from the 8
  // above: no double rounding), 10^(decpt - 1) <= them * 10^(decpt - 7):
  // the 8 truncated digits without their last, rounded up when the last is
  // 5 or more (the fraction below it only adds to a digit that already
  // decides). After a carry the value is 10^decpt, whose 7 digits are
  // 1000000. May be 10^7 (a value less than half a unit of the seventh digit
  // below 10^decpt without carrying in the eighth), which no 7 digits hold.
  uint32_t digits_7() const {
    if (carries()) return static_cast<uint32_t>(k10To7 / 10);
    return truncated / 10 + (truncated % 10 >= 5 ? 1 : 0);
  }
};

bool scale_to_8_digits(uint64_t m, int e, int guess, Scaled8& out) {
  int d = guess;
  for (int tries = 0; tries < 3; ++tries) {
    uint64_t whole = 0;
    bool up = false;
    if (!scaled_magnitude(m, e, 8 - d, whole, up)) {
      if (tries != 0) return false;
      ++d;
      continue;
    }
    if (whole < k10To7) {
      --d;
    } else if (whole >= k10To8) {
      ++d;
    } else {
      out.truncated = static_cast<uint32_t>(whole);
      out.half_or_more = up;
      out.decade = d;
      return true;
    }
  }
  return false;
}

}  // namespace

ExactDigits exact_digits(double magnitude, int n, DigitMode mode) {
  const Binary64 b(magnitude);
  assert(!b.sign() && b.in_exact_range() && n >= 0);
  const uint64_t mantissa = b.fraction() | (uint64_t{1} << Binary64::kFractionBits);
  // magnitude = mantissa * 2^shift, with -115 <= shift <= 11 in this range.
  const int shift = b.biased_exponent() - Binary64::kExponentBias - Binary64::kFractionBits;

  uint64_t integer = 0;
  Fraction116 fraction;
  if (shift >= 0) {
    integer = mantissa << shift;
  } else {
    const int fraction_bits = -shift;  // bits below the point: weights 2^-1 .. 2^shift
    uint64_t fbits = mantissa;
    if (fraction_bits < 64) {
      integer = mantissa >> fraction_bits;
      fbits = mantissa & ((uint64_t{1} << fraction_bits) - 1);
    }
    // Align the lowest fraction bit (weight 2^shift) at 2^-116.
    const int align = Fraction116::kFractionBits - fraction_bits;  // 1 .. 115
    if (align >= 64) {
      fraction.hi = fbits << (align - 64);
    } else {
      fraction.lo = fbits << align;
      fraction.hi = fbits >> (64 - align);
    }
  }

  char* buf = digit_buffer.reserve(static_cast<std::size_t>(kUint64DigitsMax + n + 2));
  // The integer digits are built at the end of `tmp` and copied as a fixed
  // block (the buffer always has room for kUint64DigitsMax of them).
  char tmp[2 * kUint64DigitsMax];
  const char* int_start = write_integer_digits(integer, tmp + kUint64DigitsMax);
  const int int_digits = static_cast<int>(tmp + kUint64DigitsMax - int_start);
  std::memcpy(buf, int_start, kUint64DigitsMax);

  // Fraction digits, a pair per step, until at least n count. A pure
  // fraction in significant mode first drops its leading zero digits.
  int count = int_digits;  // digits stored
  int counted = mode == DigitMode::kSignificant ? int_digits : 0;
  int decpt = int_digits;
  if (mode == DigitMode::kSignificant && int_digits == 0) {
    uint32_t pair = fraction.times_100();
    for (; pair == 0; pair = fraction.times_100()) decpt -= 2;
    if (pair < 10) {
      --decpt;
      buf[count++] = static_cast<char>('0' + pair);
    } else {
      std::memcpy(buf + count, digit_pair(pair), 2);
      count += 2;
    }
    counted = count;
  } else {
    std::memcpy(buf + count, digit_pair(fraction.times_100()), 2);
    count += 2;
    counted += 2;
  }
  while (counted < n) {
    std::memcpy(buf + count, digit_pair(fraction.times_100()), 2);
    count += 2;
    counted += 2;
  }
  return {buf, count, decpt, !fraction.is_zero()};
}

DigitResult significant_digits(double value, int n) {
  assert(n >= 1);
  const Binary64 b(value);
  if (b.is_zero()) return zero_digits(n, b.sign());
  if (!b.in_exact_range()) return platform_significant_digits(b.magnitude(), n, b.sign());
  const ExactDigits e = exact_digits(b.magnitude(), n + 1, DigitMode::kSignificant);
  char* digits = const_cast<char*>(e.digits);  // the digit buffer itself
  int decpt = e.decpt;
  const int kept = round_half_away(digits, n, decpt);
  return {digits, kept, decpt, b.sign()};
}

DigitResult fixed_digits(double value, int n) {
  assert(n >= 0);
  const Binary64 b(value);
  if (b.is_zero()) return zero_digits(n + 1, b.sign());
  assert(b.in_exact_range());
  const ExactDigits e = exact_digits(b.magnitude(), n + 1, DigitMode::kAfterPoint);
  char* digits = const_cast<char*>(e.digits);  // the digit buffer itself
  int decpt = e.decpt;
  const int kept = round_half_away(digits, e.decpt + n, decpt);
  return {digits, kept, decpt, b.sign()};
}

void conv_f(const DigitResult& r, int width, int frac_digits, char* out) {
  assert(width <= kConvTextMax && frac_digits >= 0);
  const int int_len = r.decpt > 0 ? r.decpt : 1;
  const int len = int_len + 1 + frac_digits;
  // A text longer than this cannot fit the widest field even without its "0".
  if (len > kConvTextMax + 1) {
    std::memset(out, kFieldOverflowFill, static_cast<std::size_t>(width));
    return;
  }
  char text[kConvTextMax + 1];
  int pos = 0;
  if (r.decpt > 0) {
    pos = copy_digits(r, 0, r.decpt, text);
  } else {
    text[pos++] = '0';
  }
  text[pos++] = '.';
  copy_digits(r, r.decpt, frac_digits, text + pos);
  // The digits written are those of r up to the last place after the point.
  const int written = r.decpt + frac_digits < r.count ? r.decpt + frac_digits : r.count;
  bool any_nonzero = false;
  for (int i = 0; i < written && !any_nonzero; ++i) any_nonzero = r.digits[i] != '0';
  put_buf(width, text, len, r.negative && any_nonzero ? '-' : kNoSign, out);
}

void conv_e(const DigitResult& r, int width, int frac_digits, int exp_digits,
            char* out) {
  assert(width <= kConvTextMax && frac_digits >= 0 && exp_digits >= 1);
  const int len = 1 + 1 + frac_digits + 2 + exp_digits;
  const int exponent = r.decpt - 1;
  const int exp_magnitude = exponent < 0 ? -exponent : exponent;
  int exp_limit = 1;  // 10^exp_digits, saturated above any possible exponent
  for (int i = 0; i < exp_digits && exp_limit <= exp_magnitude; ++i) exp_limit *= 10;
  if (len > kConvTextMax + 1 || exp_magnitude >= exp_limit) {
    std::memset(out, kFieldOverflowFill, static_cast<std::size_t>(width));
    return;
  }
  char text[kConvTextMax + 1];
  copy_digits(r, 0, 1, text);
  text[1] = '.';
  int pos = 2 + copy_digits(r, 1, frac_digits, text + 2);
  text[pos++] = 'E';
  text[pos++] = exponent < 0 ? '-' : '+';
  int e = exp_magnitude;
  for (int i = exp_digits - 1; i >= 0; --i) {
    text[pos + i] = static_cast<char>('0' + e % 10);
    e /= 10;
  }
  put_buf(width, text, len, r.negative ? '-' : kNoSign, out);
}

bool format_real_short(float value, char* out) {
  const Binary32 bits(value);
  const uint32_t biased = bits.biased_exponent();
  if (biased == 0 || biased == 0xFFu) {
    // Zero of either sign: the fixed-point form with 6 digits, never a sign.
    if (bits.fraction() != 0 || biased != 0) return false;  // subnormal, NaN, infinity
    std::memcpy(out, "   0.000000    ", kRealFieldWidth);
    return true;
  }
  const uint64_t m = bits.fraction() | (uint32_t{1} << 23);
  const int e = static_cast<int>(biased) - 150;  // |value| = m * 2^e
  // 2^b <= |value| < 2^(b+1), so the decade d (10^(d-1) <= |value| < 10^d)
  // is floor(b * log10(2)) + 1 or one more (78913 / 2^18 gives that floor
  // for every binary exponent of a float). The smaller is tried first; it
  // is the decade of most values the run prints (days, offsets, weights).
  const int b = static_cast<int>(biased) - 127;
  const int guess = ((b * 78913) >> 18) + 1;
  Scaled8 scaled;
  if (!scale_to_8_digits(m, e, guess, scaled)) return false;
  const int decpt = scaled.decpt();
  const bool negative = bits.sign();

  if (decpt >= 0 && decpt <= kRealDigits) {
    // Fixed point: 7 - decpt digits after the point, that is 7 significant
    // digits. Seven digits, the first non-zero; a round-up to 10^7 is left
    // to the two-word path.
    const uint32_t rounded = scaled.digits_7();
    if (rounded >= k10To7) return false;
    char digits[8];
    write_8_digits(rounded, digits);  // digits[0] is '0'
    // The text ends at the right of the 11 characters: below 1 "0." and the
    // 7 digits, else decpt digits, ".", and the rest; "-" directly before it.
    // At most 10 characters, so at least one blank leads.
    std::memset(out, ' ', kRealFieldWidth);
    char* p = out + kRealFixedFieldWidth - (kRealDigits + 1);  // 7 digits and the point
    if (decpt == 0) {
      p[-1] = '0';
      p[0] = '.';
      std::memcpy(p + 1, digits + 1, kRealDigits);
      --p;
    } else {
      put_point_after(digits, decpt, p);
    }
    if (negative) p[-1] = '-';
    return true;
  }

  // Exponent form: d.dddddddE+xx from the 8 digits.
  const int exponent = decpt - 1;
  const int exp_magnitude = exponent < 0 ? -exponent : exponent;
  if (exp_magnitude >= 100) return false;
  char digits[8];
  write_8_digits(scaled.digits(), digits);
  char* p = out;
  *p++ = ' ';
  *p++ = negative ? '-' : ' ';
  *p++ = digits[0];
  *p++ = '.';
  std::memcpy(p, digits + 1, 7);
  p += 7;
  *p++ = 'E';
  *p++ = exponent < 0 ? '-' : '+';
  std::memcpy(p, digit_pair(static_cast<uint32_t>(exp_magnitude)), 2);
  return true;
}

// Kept out of format_real_general, so that the short path's frame stays small
// (the two-word path needs a large one and many saved registers).
[[gnu::noinline]] void format_real_exact(float value, char* out) {
  const Binary32 bits(value);
  if (!bits.is_finite()) {
    // Recognised before widening, so a signalling NaN raises nothing.
    if (bits.is_nan()) {
      put_buf(kRealFieldWidth, "NaN", 3, kNoSign, out);
    } else {
      put_buf(kRealFieldWidth, "Inf", 3, bits.sign() ? '-' : kNoSign, out);
    }
    return;
  }
  const double x = value;  // exact
  int decpt = 1;           // zero takes the fixed-point form with 6 digits
  DigitResult sig{};
  if (x != 0.0) {
    sig = significant_digits(x, kRealDigits + 1);
    decpt = sig.decpt;
  }
  if (decpt >= 0 && decpt <= kRealDigits) {
    const int frac_digits = kRealDigits - decpt;
    const DigitResult fixed = fixed_digits(x, frac_digits);
    conv_f(fixed, kRealFixedFieldWidth, frac_digits, out);
    std::memset(out + kRealFixedFieldWidth, ' ', kRealFixedTrailingBlanks);
  } else {
    conv_e(sig, kRealFieldWidth, kRealDigits, kRealExponentDigits, out);
  }
}

void format_real_general(float value, char* out) {
  if (!format_real_short(value, out)) format_real_exact(value, out);
}

std::size_t digit_buffer_size() { return digit_buffer.size; }

}  // namespace sstwalk

#include "io/real_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "io/field_text.h"
#include "support/real_text_reference.h"
#include "support/bits.h"

namespace sstwalk {
namespace {


// Text written by one of the real-text formatters; also checks that nothing
// is written past the 15 characters.
std::string field_text(void (*format)(float, char*), float value) {
  char out[kRealFieldWidth + 4];
  std::memset(out, '#', sizeof out);
  format(value, out);
  for (std::size_t i = kRealFieldWidth; i < sizeof out; ++i) {
    if (out[i] != '#') return "wrote past the field";
  }
  return std::string(out, kRealFieldWidth);
}

// format_real_general, and format_real_exact (the two-word path forced).
std::string text_of(float value) { return field_text(format_real_general, value); }

using testing::bits_of;
using testing::from_bits;
using testing::hex;

std::string digits_of(const DigitResult& r) { return std::string(r.digits, r.count); }

struct TextCase {
  float value;
  const char* text;
  const char* what;
};

std::string exact_text_of(float value);

// Each case through format_real_general and through the two-word path forced.
void expect_texts(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    EXPECT_EQ(text_of(c.value), c.text) << c.what << " (" << hex(bits_of(c.value)) << ")";
    EXPECT_EQ(exact_text_of(c.value), c.text)
        << c.what << " (" << hex(bits_of(c.value)) << "), two-word path";
  }
}

TEST(FormatRealGeneral, FixedPointForm) {
  expect_texts({
      {0.5f, "  0.5000000    ", "one half"},
      {15.0f, "   15.00000    ", "a day of the month"},
      {1.0f, "   1.000000    ", "one"},
      {0.0f, "   0.000000    ", "zero"},
      {-0.0f, "   0.000000    ", "negative zero has no sign"},
      {-11.0f, "  -11.00000    ", "negative, two integer digits"},
      {-23.0f, "  -23.00000    ", "negative, two integer digits"},
      {15.0f / 31.0f, "  0.4838710    ", "eighth decimal 5: rounded up"},
      {16.0f / 31.0f, "  0.5161290    ", "eighth decimal 1: kept"},
      {2.0f / 3.0f, "  0.6666667    ", "two thirds"},
      {123456.7f, "   123456.7    ", "six integer digits"},
      {1234.5677f, "   1234.568    ", "four integer digits"},
      {9999999.0f, "   9999999.    ", "no digits after the point"},
      {0.1f, "  0.1000000    ", "smallest value of the fixed-point form"},
      {-0.1f, " -0.1000000    ", "longest fixed-point text"},
      {from_bits(0x3F779B47), "  0.9672131    ", "a weight"},
      {0.99999994f, "  0.9999999    ", "largest float below one"},
  });
}

TEST(FormatRealGeneral, ExponentForm) {
  expect_texts({
      {1.0e7f, "  1.0000000E+07", "smallest value above the fixed-point range"},
      {1.0e8f, "  1.0000000E+08", "large"},
      {-1.0e8f, " -1.0000000E+08", "negative gets one leading blank"},
      {0.001f, "  1.0000000E-03", "float nearest 0.001"},
      {0.05f, "  5.0000001E-02", "the float's exact value, not 0.05"},
      {std::nextafter(0.1f, 0.0f), "  9.9999994E-02", "float just below 0.1"},
      {FLT_MAX, "  3.4028235E+38", "largest finite"},
      {-FLT_MAX, " -3.4028235E+38", "most negative finite"},
      {std::numeric_limits<float>::denorm_min(), "  1.4012985E-45", "smallest subnormal"},
      {FLT_MIN, "  1.1754944E-38", "smallest normal"},
      {from_bits(0x3D064B90), "  3.2786906E-02", "a weight below 0.1"},
      {1.0e-12f, "  1.0000000E-12", "8-digit rounding carries into a new digit"},
      {1.0e20f, "  1.0000000E+20", "above 2^64: C library digits"},
      // Either side of the ends of the exact range [2^-63, 2^64); outside
      // it the digits come from the C library.
      {from_bits(0x1FFFFFFF), "  1.0842021E-19", "just below 2^-63"},
      {from_bits(0x20000000), "  1.0842022E-19", "2^-63"},
      {from_bits(0x1F800000), "  5.4210109E-20", "2^-64"},
      {from_bits(0x5F7FFFFF), "  1.8446743E+19", "just below 2^64"},
      {from_bits(0x5F800000), "  1.8446744E+19", "2^64"},
  });
}

TEST(FormatRealGeneral, ExactTiesRoundAwayFromZero) {
  // Each tie sits beside the floats one step either side of it.
  const float tie_fixed = 0.12890625f;           // 33/256: eighth decimal is the last, 5
  const float tie_exp = std::ldexp(1.0f, -12);  // 0.000244140625: ninth digit is the last, 5
  const float tie_int = 1234567.5f;              // one decimal, 5, with no digits kept after the point
  expect_texts({
      {tie_fixed, "  0.1289063    ", "fixed tie"},
      {-tie_fixed, " -0.1289063    ", "fixed tie, negative"},
      {std::nextafter(tie_fixed, 0.0f), "  0.1289062    ", "just below the fixed tie"},
      {std::nextafter(tie_fixed, 1.0f), "  0.1289063    ", "just above the fixed tie"},
      {tie_exp, "  2.4414063E-04", "exponent tie"},
      {-tie_exp, " -2.4414063E-04", "exponent tie, negative"},
      {std::nextafter(tie_exp, 0.0f), "  2.4414061E-04", "just below the exponent tie"},
      {std::nextafter(tie_exp, 1.0f), "  2.4414065E-04", "just above the exponent tie"},
      {3 * tie_exp, "  7.3242188E-04", "exponent tie 0.000732421875"},
      {tie_int, "   1234568.    ", "tie at the point"},
      {-tie_int, "  -1234568.    ", "tie at the point, negative"},
      {std::nextafter(tie_int, 0.0f), "   1234567.    ", "just below the tie at the point"},
  });
}

TEST(FormatRealGeneral, SpecialValues) {
  struct Case {
    uint32_t bits;
    const char* text;
  };
  const Case cases[] = {
      {0x7FC00000, "            NaN"},  // quiet NaN
      {0xFFC00000, "            NaN"},  // negative quiet NaN: still no sign
      {0x7F800001, "            NaN"},  // signalling NaN, smallest payload
      {0xFFBFFFFF, "            NaN"},  // negative signalling NaN, largest payload
      {0x7FFFFFFF, "            NaN"},
      {0xFFFFFFFF, "            NaN"},
      {0x7F800000, "            Inf"},
      {0xFF800000, "           -Inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(from_bits(c.bits)), c.text) << hex(c.bits);
}

TEST(ExactDigits, CountsDigitsByMode) {
  struct Case {
    double magnitude;
    int n;
    DigitMode mode;
    const char* digits;
    int decpt;
    bool remainder_nonzero;
  };
  const DigitMode sig = DigitMode::kSignificant;
  const DigitMode after = DigitMode::kAfterPoint;
  const Case cases[] = {
      {0.125, 1, sig, "12", 0, true},       // stops at the first pair reaching n
      {0.125, 3, sig, "1250", 0, false},    // nothing remains
      {0.0625, 1, sig, "6", -1, true},      // the pair "06": its 0 does not count
      {0.001953125, 2, sig, "19", -2, true},
      {0.001953125, 2, after, "00", 0, true},    // every fraction digit counts
      {0.001953125, 3, after, "0019", 0, true},
      {123.0, 1, sig, "12300", 3, false},   // at least one fraction pair
      {123.0, 2, after, "12300", 3, false},
      {1.5, 3, after, "15000", 1, false},
      {0x1p-63, 5, sig, "108420", -18, true},  // smallest magnitude handled here
      {0x1p-63, 4, after, "0000", 0, true},
      {18446744073709549568.0, 3, sig, "1844674407370954956800", 20, false},  // largest
      {1.0 + 0x1p-52, 20, after, "100000000000000022204", 1, true},  // lowest fraction bit
  };
  for (const Case& c : cases) {
    const ExactDigits e = exact_digits(c.magnitude, c.n, c.mode);
    EXPECT_EQ(std::string(e.digits, e.count), c.digits) << c.magnitude << " n=" << c.n;
    EXPECT_EQ(e.decpt, c.decpt) << c.magnitude << " n=" << c.n;
    EXPECT_EQ(e.remainder_nonzero, c.remainder_nonzero) << c.magnitude << " n=" << c.n;
  }
}

TEST(SignificantDigits, RoundsHalfAwayFromZero) {
  struct Case {
    double value;
    int n;
    const char* digits;
    int decpt;
    bool negative;
  };
  const Case cases[] = {
      {0x1p-12, 8, "24414063", -3, false},    // exact tie
      {-2.5, 1, "3", 1, true},                // exact tie, negative
      {0.5, 1, "5", 0, false},
      {9.5, 1, "1", 2, false},                // carry into a new leading digit
      {0.95, 1, "9", 0, false},               // the double is 0.94999...: kept
      {1.0 / 3.0, 8, "33333333", 0, false},
      {0.0, 3, "000", 1, false},
      {-0.0, 3, "000", 1, true},
      {0x1p-63, 8, "10842022", -18, false},   // lower end of the exact range
      {std::nextafter(0x1p-63, 0.0), 8, "10842022", -18, false},  // C library digits
      // C library digits: 9 digits read "...85" though the exact ninth is 4,
      // so the conversion is repeated with more digits.
      {1.2345678459e20, 8, "12345678", 21, false},
      {-1.2345678459e-25, 8, "12345678", -24, true},
      {1.23456785000001e20, 8, "12345679", 21, false},  // ninth digit 5, more follows
      {9.9999999999e30, 8, "10000000", 32, false},      // carry in the C library's digits
      {1e300, 8, "10000000", 301, false},
  };
  for (const Case& c : cases) {
    const DigitResult r = significant_digits(c.value, c.n);
    EXPECT_EQ(digits_of(r), c.digits) << c.value;
    EXPECT_EQ(r.decpt, c.decpt) << c.value;
    EXPECT_EQ(r.negative, c.negative) << c.value;
  }
}

TEST(FixedDigits, RoundsHalfAwayFromZero) {
  struct Case {
    double value;
    int n;
    const char* digits;
    int decpt;
  };
  const Case cases[] = {
      {15.0, 5, "1500000", 2},
      {0.0, 6, "0000000", 1},
      {0.12890625, 7, "1289063", 0},    // exact tie
      {-0.12890625, 7, "1289063", 0},
      {0.05, 1, "1", 0},                 // 0.05000000000000000277: up
      {0.95, 1, "9", 0},                 // 0.94999999999999995559: down
      {9.9999999, 6, "1000000", 2},      // carry out of the first digit
      {0.7, 0, "1", 1},                  // no digits kept, carry makes one
      {0.4, 0, "", 0},
      {123456.703125, 1, "1234567", 6},
      {1234567.5, 0, "1234568", 7},
  };
  for (const Case& c : cases) {
    const DigitResult r = fixed_digits(c.value, c.n);
    EXPECT_EQ(digits_of(r), c.digits) << c.value;
    EXPECT_EQ(r.decpt, c.decpt) << c.value;
    EXPECT_EQ(r.negative, std::signbit(c.value)) << c.value;
  }
}

// Exact decimal expansion of a double by the C library (800 digits are
// enough for every double): digits without leading zeros, 0.D x 10^exp.
struct Expansion {
  std::string digits;
  int exponent;
};
Expansion printf_expansion(double v) {
  std::vector<char> buf(1000);
  std::snprintf(buf.data(), buf.size(), "%.800e", std::fabs(v));
  Expansion x;
  const char* p = buf.data();
  for (; *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') x.digits += *p;
  x.exponent = std::atoi(p + 1) + 1;
  return x;
}

// Rounds the first `keep` digits of an expansion half away from zero.
Expansion round_expansion(Expansion x, int keep) {
  x.digits.resize(static_cast<std::size_t>(keep) + 1, '0');
  const bool up = x.digits[keep] >= '5';
  x.digits.resize(keep);
  if (up) {
    int i = keep - 1;
    while (i >= 0 && x.digits[i] == '9') x.digits[i--] = '0';
    if (i >= 0) {
      ++x.digits[i];
    } else {
      if (keep == 0) x.digits = "1";
      x.digits[0] = '1';
      ++x.exponent;
    }
  }
  return x;
}

TEST(SignificantDigits, DoublesMatchTheirExactExpansion) {
  // Random doubles across and beyond the exact range, so that fraction bits
  // deep in the low word and the C library path are both exercised.
  std::mt19937_64 rng(20071115);
  int failures = 0;
  for (int i = 0; i < 20000 && failures < 10; ++i) {
    const int exponent = static_cast<int>(rng() % 200) - 100;
    const double v = std::ldexp(1.0 + static_cast<double>(rng() >> 12) * 0x1p-52, exponent);
    const int n = 1 + static_cast<int>(rng() % 30);
    const Expansion want = round_expansion(printf_expansion(v), n);
    const DigitResult got = significant_digits(v, n);
    if (digits_of(got) != want.digits || got.decpt != want.exponent) {
      ++failures;
      ADD_FAILURE() << std::hexfloat << v << " n=" << n << ": got " << digits_of(got) << " e"
                    << got.decpt << ", want " << want.digits << " e" << want.exponent;
    }
  }
}

TEST(FixedDigits, DoublesMatchTheirExactExpansion) {
  std::mt19937_64 rng(20080401);
  int failures = 0;
  for (int i = 0; i < 20000 && failures < 10; ++i) {
    const int exponent = static_cast<int>(rng() % 127) - 63;  // [2^-63, 2^64)
    const double v = std::ldexp(1.0 + static_cast<double>(rng() >> 12) * 0x1p-52, exponent);
    const int n = static_cast<int>(rng() % 25);
    // Positional digits: the integer digits (none below 1) then the fraction.
    Expansion x = printf_expansion(v);
    if (x.exponent < 0) {
      x.digits.insert(0, static_cast<std::size_t>(-x.exponent), '0');
      x.exponent = 0;
    }
    const Expansion want = round_expansion(x, x.exponent + n);
    const DigitResult got = fixed_digits(v, n);
    if (digits_of(got) != want.digits || got.decpt != want.exponent) {
      ++failures;
      ADD_FAILURE() << std::hexfloat << v << " n=" << n << ": got " << digits_of(got) << " e"
                    << got.decpt << ", want " << want.digits << " e" << want.exponent;
    }
  }
}

TEST(ConvF, LaysOutFixedPointText) {
  struct Case {
    DigitResult r;
    int width;
    int frac_digits;
    const char* text;
  };
  const Case cases[] = {
      {{"1500000", 7, 2, false}, 11, 5, "   15.00000"},
      {{"1500000", 7, 2, true}, 11, 5, "  -15.00000"},
      {{"0000000", 7, 1, true}, 11, 6, "   0.000000"},  // all zeros: no sign
      {{"1289063", 7, 0, true}, 11, 7, " -0.1289063"},
      {{"9999999", 7, 7, false}, 11, 0, "   9999999."},
      {{"15", 2, 2, false}, 11, 5, "   15.00000"},     // missing digits are zeros
      {{"5", 1, -1, false}, 11, 3, "      0.050"},     // below 0.1
      {{"1289063", 7, 0, true}, 9, 7, "-.1289063"},    // leading "0" dropped to fit
      {{"1289063", 7, 0, true}, 8, 7, "********"},     // still too long
  };
  for (const Case& c : cases) {
    char out[kConvTextMax];
    conv_f(c.r, c.width, c.frac_digits, out);
    EXPECT_EQ(std::string(out, c.width), c.text) << digits_of(c.r);
  }
}

TEST(ConvE, LaysOutExponentText) {
  struct Case {
    DigitResult r;
    int width;
    int exp_digits;
    const char* text;
  };
  const Case cases[] = {
      {{"10000000", 8, 8, false}, 15, 2, "  1.0000000E+07"},
      {{"10000000", 8, 9, true}, 15, 2, " -1.0000000E+08"},
      {{"14012985", 8, -44, false}, 15, 2, "  1.4012985E-45"},
      {{"50000001", 8, -1, false}, 15, 2, "  5.0000001E-02"},
      {{"12", 2, 1, false}, 15, 2, "  1.2000000E+00"},   // missing digits are zeros
      {{"1", 1, 101, false}, 15, 2, "***************"},  // exponent 100 needs 3 digits
      {{"1", 1, 101, false}, 15, 3, " 1.0000000E+100"},
      {{"1", 1, -98, true}, 15, 2, " -1.0000000E-99"},
      {{"1", 1, -99, true}, 15, 2, "***************"},
  };
  for (const Case& c : cases) {
    char out[kConvTextMax];
    conv_e(c.r, c.width, kRealDigits, c.exp_digits, out);
    EXPECT_EQ(std::string(out, c.width), c.text) << digits_of(c.r) << " e" << c.r.decpt;
  }
}

TEST(PutBuf, FieldRules) {
  struct Case {
    int width;
    const char* text;
    char sign;
    const char* field;
  };
  const Case cases[] = {
      {12, "42", '-', "         -42"},
      {5, "0.5", kNoSign, "  0.5"},
      {3, "0.5", kNoSign, "0.5"},    // exact fit
      {3, "0.5", '-', "-.5"},        // one too long: the "0" goes
      {2, "0.5", '-', "**"},         // still too long
      {2, "123", kNoSign, "**"},     // no "0." to drop
      {3, "1.5", '-', "***"},
      {3, "", '-', "  -"},
      {0, "", kNoSign, ""},
  };
  for (const Case& c : cases) {
    char out[16];
    std::memset(out, '#', sizeof out);
    put_buf(c.width, c.text, static_cast<int>(std::strlen(c.text)), c.sign, out);
    EXPECT_EQ(std::string(out, c.width), c.field) << '"' << c.text << '"';
    EXPECT_EQ(out[c.width], '#') << "wrote past the field for \"" << c.text << '"';
  }
}

TEST(DigitBuffer, StartsAt64AndGrowsOnlyWhenNeeded) {
  // A fresh thread has a fresh buffer.
  std::thread([] {
    EXPECT_EQ(digit_buffer_size(), kDigitBufferInitial);
    for (uint32_t bits : {0x00000001u, 0x3F800000u, 0x7F7FFFFFu, 0x1F000000u, 0x5F800000u}) {
      (void)text_of(from_bits(bits));
    }
    EXPECT_EQ(digit_buffer_size(), kDigitBufferInitial) << "32-bit texts fit in 64 characters";

    const Expansion third = round_expansion(printf_expansion(1.0 / 3.0), 200);
    EXPECT_EQ(digits_of(significant_digits(1.0 / 3.0, 200)), third.digits);
    const std::size_t grown = digit_buffer_size();
    EXPECT_GT(grown, std::size_t{200} + kDigitBufferSlack);
    EXPECT_EQ(digits_of(significant_digits(1.0 / 3.0, 200)), third.digits);
    EXPECT_EQ(digit_buffer_size(), grown) << "a second conversion of the same size reallocated";

    const Expansion tiny = round_expansion(printf_expansion(1e-300), 300);
    EXPECT_EQ(digits_of(significant_digits(1e-300, 300)), tiny.digits);  // C library path
    EXPECT_GT(digit_buffer_size(), grown);
    EXPECT_EQ(text_of(0.5f), "  0.5000000    ") << "the grown buffer still serves";
  }).join();
}

TEST(RealTextReference, ExactDecimalAgreesWithTheCLibrary) {
  // The reference's big-integer expansion against "%.120e", which is exact
  // for every float, so the sweep below compares against a checked oracle.
  std::mt19937 rng(31);
  for (int i = 0; i < 20000; ++i) {
    const uint32_t bits = rng() & 0x7FFFFFFFu;
    if (bits == 0 || (bits >> 23) == 0xFF) continue;
    const reference::ExactDecimal d = reference::exact_decimal(bits);
    Expansion x = printf_expansion(from_bits(bits));
    while (!x.digits.empty() && x.digits.back() == '0') x.digits.pop_back();
    ASSERT_EQ(d.digits, x.digits) << hex(bits);
    ASSERT_EQ(d.exponent, x.exponent) << hex(bits);
  }
}

// Float patterns for the sampled sweep: every binary exponent with random
// mantissas, powers of ten and their neighbours, exact ties and the floats
// next to them, subnormals, NaN payloads and infinities, all in both signs.
std::vector<uint32_t> sweep_patterns() {
  std::vector<uint32_t> p;
  std::mt19937 rng(12345);
  for (uint32_t biased = 0; biased <= 0xFF; ++biased) {
    for (uint32_t m : {0x000000u, 0x000001u, 0x400000u, 0x7FFFFEu, 0x7FFFFFu}) {
      p.push_back(biased << 23 | m);
    }
    for (int i = 0; i < 300; ++i) p.push_back(biased << 23 | (rng() & 0x7FFFFFu));
  }
  auto with_neighbours = [&p](float v) {
    const uint32_t b = bits_of(v);
    for (uint32_t d = 0; d <= 2; ++d) {
      p.push_back(b + d);
      p.push_back(b - d);
    }
  };
  for (int k = -45; k <= 38; ++k) {
    char s[16];
    std::snprintf(s, sizeof s, "1e%d", k);
    with_neighbours(std::strtof(s, nullptr));  // nearest float to 10^k
  }
  with_neighbours(std::ldexp(1.0f, -63));
  with_neighbours(std::ldexp(1.0f, 64));
  // Fixed-point ties: odd / 2^(f+1) has exactly f + 1 decimals, the last 5,
  // for decpt 0 .. 7 (f = 7 - decpt).
  for (int decpt = 0; decpt <= 7; ++decpt) {
    const int f = kRealDigits - decpt;
    const double lo = std::pow(10.0, decpt - 1), hi = std::pow(10.0, decpt);
    const double scale = std::ldexp(1.0, f + 1);
    const auto first = static_cast<uint64_t>(lo * scale) | 1;
    const auto last = std::min(static_cast<uint64_t>(hi * scale), uint64_t{1} << 24);
    const uint64_t stride = std::max<uint64_t>(2, ((last - first) / 400) | 1) & ~uint64_t{1};
    for (uint64_t a = first; a < last; a += stride) {
      const float v = static_cast<float>(static_cast<double>(a) / scale);
      if (static_cast<double>(v) * scale == static_cast<double>(a)) with_neighbours(v);
    }
  }
  // Exponent-form ties: odd * 2^-b whose exact value has exactly 9
  // significant digits (odd * 5^b in [10^8, 10^9)).
  for (int b = 10; b <= 12; ++b) {
    const double five_b = std::pow(5.0, b);
    for (uint64_t a = 1; static_cast<double>(a) * five_b < 1e9; a += 2) {
      if (static_cast<double>(a) * five_b >= 1e8) {
        with_neighbours(std::ldexp(static_cast<float>(a), -b));
      }
    }
  }
  for (uint32_t nan : {0x7F800001u, 0x7FA00000u, 0x7FC00000u, 0x7FC00001u, 0x7FFFFFFFu}) {
    p.push_back(nan);
  }
  const std::size_t count = p.size();
  for (std::size_t i = 0; i < count; ++i) p.push_back(p[i] ^ 0x80000000u);
  return p;
}

std::string exact_text_of(float value) { return field_text(format_real_exact, value); }

TEST(FormatRealGeneral, SampledSweepMatchesReference) {
  const std::vector<uint32_t> patterns = sweep_patterns();
  ASSERT_GT(patterns.size(), 150000u);
  int mismatches = 0;
  std::string report;
  for (uint32_t bits : patterns) {
    const std::string want = reference::real_text(bits);
    // The general text (mostly the short path) and the two-word path forced.
    for (const auto& [path, got] : {std::pair{"general", text_of(from_bits(bits))},
                                    std::pair{"exact", exact_text_of(from_bits(bits))}}) {
      if (got != want && ++mismatches <= 20) {
        report += hex(bits) + " " + path + ": got \"" + got + "\" want \"" + want + "\"\n";
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << report;
}

// The short path against the two-word path, densely: 4096 patterns spread
// over every binary exponent from 2^-20 to 2^70 (both ends beyond the short
// path's range, so its refusals are crossed too), both signs, plus every
// pattern next to each power of two in that range. Wherever the short path
// gives a text it must be the two-word path's; inside [1e-5, 2^64) it must
// give one, as its contract says.
TEST(FormatRealShort, AgreesWithTheExactPathAndCoversItsRange) {
  std::vector<uint32_t> patterns;
  for (uint32_t biased = 127 - 20; biased <= 127 + 70; ++biased) {
    for (uint32_t m = 0; m < (1u << 23); m += (1u << 23) / 4096 + 1) patterns.push_back(biased << 23 | m);
    for (uint32_t m : {0x000001u, 0x000002u, 0x7FFFFEu, 0x7FFFFFu}) patterns.push_back(biased << 23 | m);
  }
  patterns.push_back(0x00000000u);  // zero
  const std::size_t count = patterns.size();
  for (std::size_t i = 0; i < count; ++i) patterns.push_back(patterns[i] ^ 0x80000000u);

  int mismatches = 0, refused_in_range = 0, given = 0;
  std::string report;
  for (uint32_t bits : patterns) {
    const float v = from_bits(bits);
    char out[kRealFieldWidth + 4];
    std::memset(out, '#', sizeof out);
    const bool short_text = format_real_short(v, out);
    const float magnitude = std::fabs(v);
    if (!short_text) {
      if (magnitude >= 1e-5f && magnitude < 0x1p64f && ++refused_in_range <= 10) {
        report += hex(bits) + ": refused inside the short path's range\n";
      }
      continue;
    }
    ++given;
    const std::string got(out, kRealFieldWidth + 4);
    const std::string want = exact_text_of(v) + "####";
    if (got != want && ++mismatches <= 20) {
      report += hex(bits) + ": short \"" + got + "\" exact \"" + want + "\"\n";
    }
  }
  EXPECT_EQ(mismatches, 0) << report;
  EXPECT_EQ(refused_in_range, 0) << report;
  EXPECT_GT(given, 500000);
  // Zero, subnormals, NaN, infinities and magnitudes far outside go to the
  // two-word path.
  char out[kRealFieldWidth];
  for (uint32_t bits : {0x00000001u, 0x007FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00000u,
                        0x0DA24260u /* 1e-30 */, 0x7F7FFFFFu, 0x5F800000u /* 2^64 */}) {
    EXPECT_FALSE(format_real_short(from_bits(bits), out)) << hex(bits);
  }
  EXPECT_TRUE(format_real_short(0.0f, out));
  EXPECT_EQ(std::string(out, kRealFieldWidth), "   0.000000    ");
}

}  // namespace
}  // namespace sstwalk

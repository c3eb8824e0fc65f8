#include "io/integer_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace sstwalk {
namespace {

TEST(FormatInteger, RightJustifiedInTwelve) {
  struct Case {
    int32_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "           0"},
      {1, "           1"},
      {-1, "          -1"},
      {9, "           9"},
      {10, "          10"},
      {-10, "         -10"},
      {100, "         100"},   // interior zeros kept
      {2007, "        2007"},
      {-999999999, "  -999999999"},
      {1000000000, "  1000000000"},
      {INT_MAX, "  2147483647"},
      {INT_MIN + 1, " -2147483647"},
      {INT_MIN, " -2147483648"},  // no positive counterpart
  };
  for (const Case& c : cases) {
    char out[kIntegerFieldWidth + 4];
    std::memset(out, '#', sizeof out);
    format_integer(c.value, out);
    EXPECT_EQ(std::string(out, kIntegerFieldWidth), c.text) << c.value;
    EXPECT_EQ(std::string(out + kIntegerFieldWidth, 4), "####") << "wrote past the field";
  }
}

TEST(ConvInt, MagnitudeDigitsOnly) {
  struct Case {
    int32_t value;
    const char* digits;
  };
  const Case cases[] = {
      {0, "0"}, {-7, "7"}, {123456789, "123456789"}, {INT_MIN, "2147483648"},
  };
  for (const Case& c : cases) {
    char digits[kIntegerDigitsMax];
    const int n = conv_int(c.value, digits);
    EXPECT_EQ(std::string(digits, n), c.digits) << c.value;
  }
}

// format_integer makes its field in place, two digits at a time; the C
// library's "%12d" is an independent reference for the same field. Every
// value up to six digits of either sign, the neighbours of every power of ten
// and a stride through the whole range.
TEST(FormatInteger, EqualsDigitsPlacedInTheField) {
  std::vector<int32_t> values;
  for (int32_t v = -999999; v <= 999999; ++v) values.push_back(v);
  for (int64_t p = 1; p <= 1000000000; p *= 10) {
    for (int64_t v : {p - 1, p, p + 1, -p + 1, -p, -p - 1}) values.push_back(static_cast<int32_t>(v));
  }
  for (int64_t v = INT_MIN; v <= INT_MAX; v += 65537) values.push_back(static_cast<int32_t>(v));
  values.insert(values.end(), {INT_MIN, INT_MIN + 1, INT_MAX - 1, INT_MAX});
  int failures = 0;
  for (int32_t v : values) {
    char want[kIntegerFieldWidth + 1];
    std::snprintf(want, sizeof want, "%12d", static_cast<int>(v));
    char got[kIntegerFieldWidth];
    format_integer(v, got);
    if (std::memcmp(got, want, sizeof got) != 0 && ++failures <= 10) {
      ADD_FAILURE() << v << ": got \"" << std::string(got, sizeof got) << "\" want \"" << want
                    << "\"";
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace sstwalk

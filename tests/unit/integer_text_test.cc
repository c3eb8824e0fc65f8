#include "io/integer_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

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

}  // namespace
}  // namespace sstwalk

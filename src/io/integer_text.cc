#include "io/integer_text.h"

#include <cstring>

namespace sstwalk {
namespace {

// The magnitude in unsigned arithmetic, so that -2147483648 has one.
uint32_t magnitude_of(int32_t value) {
  return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

// Writes the digits of `v` without leading zeros ("0" for 0) into the space
// that ends at `end` and returns where they start.
char* write_digits_backwards(uint32_t v, char* end) {
  char* p = end;
  while (v >= 100) {
    p -= 2;
    std::memcpy(p, digit_pair(v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    p -= 2;
    std::memcpy(p, digit_pair(v), 2);
  } else {
    *--p = static_cast<char>('0' + v);
  }
  return p;
}

}  // namespace

int conv_int(int32_t value, char* digits) {
  char text[kIntegerDigitsMax];
  const char* start = write_digits_backwards(magnitude_of(value), text + kIntegerDigitsMax);
  const int count = static_cast<int>(text + kIntegerDigitsMax - start);
  std::memcpy(digits, start, static_cast<std::size_t>(count));
  return count;
}

void format_integer(int32_t value, char* out) {
  // At most 11 characters (sign and ten digits) in the field of 12: the
  // field never overflows, and at least one blank leads. The field is
  // blanked whole first (one fixed-size store), then the text is put over
  // its right end.
  std::memset(out, ' ', kIntegerFieldWidth);
  char* p = write_digits_backwards(magnitude_of(value), out + kIntegerFieldWidth);
  if (value < 0) p[-1] = '-';
}

}  // namespace sstwalk

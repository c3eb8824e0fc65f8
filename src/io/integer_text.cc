#include "io/integer_text.h"

#include "io/field_text.h"

namespace sstwalk {

int conv_int(int32_t value, char* digits) {
  // The magnitude is taken in unsigned arithmetic so that -2147483648 has one.
  uint32_t magnitude =
      value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char reversed[kIntegerDigitsMax];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  return count;
}

void format_integer(int32_t value, char* out) {
  char digits[kIntegerDigitsMax];
  const int count = conv_int(value, digits);
  put_buf(kIntegerFieldWidth, digits, count, value < 0 ? '-' : kNoSign, out);
}

}  // namespace sstwalk

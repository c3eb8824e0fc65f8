/*
 * Fits an optional sign and a text into a fixed-width field, testing the length again after
 * shortening.
 */
#include "io/field_text.h"

#include <cstring>

namespace sstwalk {

void put_buf(int width, const char* text, int len, char sign, char* out) {
  const int sign_len = sign == kNoSign ? 0 : 1;
  if (sign_len + len > width && len >= 2 && text[0] == '0' && text[1] == '.') {
    ++text;  // "0.5" may be written ".5" when the field is short
    --len;
  }
  // With width 3, "0.25" has become ".25" and fits unsigned; with '-' it needs 4, giving "***".
  if (sign_len + len > width) {
    std::memset(out, kFieldOverflowFill, static_cast<std::size_t>(width));
    return;
  }
  const int pad = width - sign_len - len;
  std::memset(out, ' ', static_cast<std::size_t>(pad));
  char* p = out + pad;
  if (sign_len != 0) *p++ = sign;
  std::memcpy(p, text, static_cast<std::size_t>(len));
}

}  // namespace sstwalk

#include "io/internal_write.h"

#include <cstring>

#include "io/failure.h"
#include "io/message_texts.h"
#include "io/statement_context.h"
#include "io/unit_table.h"

namespace sstwalk {
namespace {

constexpr int kMaxDigits = 12;

}  // namespace

void write_internal_integer(char* variable, int32_t variable_length, int32_t value,
                            int32_t width, int32_t min_digits) {
  start_statement_context(kInternalUnit, 0, nullptr, kInternalWriteStatement);
  if (width > variable_length || width < 1) fail(kPastEndOfRecord);
  // Digits of the magnitude, least significant first; -2147483648 has no
  // positive counterpart, so work on the unsigned magnitude.
  char digits[kMaxDigits];
  int n = 0;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (min_digits == 0 && value == 0) n = 0;  // Iw.0 writes zero as blanks
  int count = n > min_digits ? n : min_digits;
  int length = count + (value < 0 ? 1 : 0);
  std::memset(variable, ' ', static_cast<size_t>(variable_length));
  if (length > width) {
    std::memset(variable, '*', static_cast<size_t>(width));
    return;
  }
  char* p = variable + width;
  for (int i = 0; i < count; ++i) *--p = i < n ? digits[i] : '0';
  if (value < 0) *--p = '-';
}

}  // namespace sstwalk

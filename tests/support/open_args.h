// Test support: an OPEN statement with named specifiers, absent by default.
#pragma once

#include <cstdint>

#include "io/statement.h"

namespace sstwalk::testing {

struct OpenArgs {
  int32_t unit = 10;
  OptionalText access, action, blank, delim, file, form, pad, position;
  int64_t record_length = 0;
  OptionalText status, dispose;
};

inline int open_with(const OpenArgs& a) {
  return open_unit(a.unit, a.access, a.action, a.blank, a.delim, a.file, a.form, a.pad,
                   a.position, a.record_length, a.status, a.dispose);
}

}  // namespace sstwalk::testing

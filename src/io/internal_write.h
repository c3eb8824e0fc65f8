// Formatted write of one integer into an internal file (a character variable),
// with the edit form (Iw.m): the value right-justified in w characters with at
// least m digits, zero-padded on the left; the rest of the variable is filled
// with blanks. A value that does not fit in w characters fills them with "*".
// Example: value 7, w 2, m 2 into a two-character variable gives "07".
//
// Runs as its own statement ("formatted write" on the internal unit -99): a
// field wider than the variable ends the run with code 219.
#pragma once

#include <cstdint>

namespace sstwalk {

// Statement text of an internal write in failure reports.
inline constexpr const char* kInternalWriteStatement = "formatted write";

void write_internal_integer(char* variable, int32_t variable_length, int32_t value,
                            int32_t width, int32_t min_digits);

}  // namespace sstwalk

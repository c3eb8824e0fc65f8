// Field text: one item's text placed in a fixed-width listing field.
//
// put_buf puts an optional sign and a text right-justified into a field of
// `width` characters, blanks on the left. It writes exactly `width`
// characters to `out` and no terminating zero.
//
// When the sign and the text together are longer than the field, a text that
// begins with "0." first loses that leading "0"; if it still does not fit,
// the whole field is filled with '*'. Nothing else can fail.
//
// Example: put_buf(12, "42", 2, '-', out) writes "         -42".
#pragma once

namespace sstwalk {

// Passed as `sign` when the text gets no sign character.
inline constexpr char kNoSign = '\0';

// Character that fills a field whose text cannot fit.
inline constexpr char kFieldOverflowFill = '*';

// Writes exactly `width` characters to `out`: `sign` (unless kNoSign)
// directly followed by the `len` characters of `text`, right-justified with
// blanks on the left, under the overflow rule above. Requires width >= 0 and
// len >= 0; `text` need not be terminated.
void put_buf(int width, const char* text, int len, char sign, char* out);

}  // namespace sstwalk

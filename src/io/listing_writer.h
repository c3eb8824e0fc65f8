// The listing writer: one output statement (an ordered list of integer, real
// and character items) turned into text lines on a unit, with no layout given
// by the caller.
//
// Layout of a line: one leading blank; integers right-justified in 12
// characters, reals in 15 (real_text.h); character items as they are; one
// separator blank between items, except between two character items, which
// are joined. A piece (separator or item text) that would bring the line past
// kLineLimit (79) characters, leading blank included, ends the line first and
// starts the next with its own leading blank; a piece that starts a line is
// written whole however long. Every statement starts a new line and ends its
// last one with "\n".
//
//   begin_statement(6); put_integer(227); put_integer(351); end_statement();
//   -> "          227          351\n"
//
// Each piece, blank and newline is one write to the unit's stream; the writer
// keeps no line of its own and never flushes. The usual item (its blank and
// its text, and a line end before it) is stored straight into the free part
// of the stream's output buffer when it all fits there and the stream calls
// are the C library's own, as the library's putc would store it; everything
// else goes through fwrite and fputc piece by piece. Either way the stream
// receives the same bytes and hands its buffer to the system at the same
// points. A write the stream does not take in full ends the run with the
// system's error number (statement text "list-directed write"), or, for a
// statement with a status request (io/statement.h), ends that statement: its
// remaining items and its end_statement write nothing. Statements
// may nest; a nested statement on the same unit continues the enclosing
// statement's line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sstwalk {

// Statement text of a listing statement in failure reports.
inline constexpr const char* kListingWriteStatement = "list-directed write";

// Longest line, leading blank included, newline excluded.
inline constexpr int32_t kLineLimit = 79;

// The line rule: a piece of `length` characters goes on a line that already
// holds `count` characters (its leading blank included) when the line stays
// within kLineLimit; otherwise the line ends before the piece. A piece that
// starts a line goes there whatever its length.
constexpr bool piece_fits(int32_t count, int32_t length) { return count + length <= kLineLimit; }

// Initial size of the shared item text buffer `conv_bufp` (numbers and
// delimited character items are made in it); an item needing n
// characters with n not below its size replaces it by one of n + 128.
inline constexpr std::size_t kConvBufInitialSize = 96;
inline constexpr std::size_t kConvBufGrowth = 128;

// Size of conv_bufp now (for tests of its growth).
std::size_t conv_buf_size();

// Depth of the statement stack (0 between statements).
std::size_t listing_statement_depth();

}  // namespace sstwalk

// Free-form value input: the ValueReader behind begin_input, read_items and
// end_input (declared in io/statement.h).
//
// A free-form read takes values from the text lines of a formatted sequential
// connection. Values are separated by blanks, tabs, commas, semicolons or line
// ends and stand in no fixed columns. The statement
//   begin_input(8); read_items(ItemKind::int32, 1, 0, &value); end_input();
// reads the first value of the next line(s) of unit 8 into a 32-bit integer
// and leaves the unit at the line after the one that held the value.
//
// Lines. read_record takes the bytes of one line from the stream, one fgetc
// at a time through system_calls(), up to a line feed (not stored) or the end
// of the file. A carriage return is an ordinary byte of the line. The line is
// held in one process-wide buffer followed by a "\n" end marker; the buffer
// starts as a fixed area of kLineBufferInitial (256) bytes and, whenever the
// line has filled it and another byte is about to be taken, grows to
// byte_cnt + kLineBufferGrowth (128) bytes. It is never shrunk. Every line
// read or skipped adds 1 to the connection's next_record, so a failure report
// quotes "record = N" for the N-th line of the statement's file.
//
// Values, as tokens:
//   42, +0042, 4294967338        integers; magnitude up to 2147483647 is a
//                                32-bit token, up to the 64-bit range a 64-bit
//                                one, beyond that failure 231
//   2.5, 1e3, 1d3, 1+2, 5-1      reals (the exponent letter may be left out
//                                when a sign follows the digits); converted to
//                                the nearest double, correctly rounded, with
//                                "." as decimal mark whatever the locale
//   3*42, 3*, -1*7               repeat counts (a non-zero 32-bit integer
//                                directly followed by "*"); "3*" alone is r
//                                null values; a negative count repeats forever
//   , (a second comma)  /        null value (the item keeps its value); slash
//                                (this and every later item keep theirs)
//   T, .true., F, Tuesday        logicals (-1 and 0)
//   inf, -Infinity, nan(7ff)     infinities and NaN (payload in hexadecimal)
//   (2.5, 1)                     complex pair
//   'it''s', "a"                 quoted text, possibly over several lines
// A number must be followed by a line end, blank, tab, carriage return, ",",
// "/", ";", ")", "*" or zero byte ("42abc" is failure 231).
//
// Storing into a 32-bit integer item: a 32-bit token as it is, a 64-bit one
// by its low 32 bits, a real (and the first part of a complex pair) truncated
// toward zero, with -2147483648 for infinities, NaN and values outside the
// 32-bit range; a logical as -1 or 0; quoted text is failure 231.
//
// Failures (codes named in io/message_texts.h) end the run through fail
// (io/failure.h) with status 127: 217 end of file before a value, 225 a byte
// that cannot start a value or a broken word, pair or text, 231 a malformed
// number or text for an integer item, 210 no memory to grow a buffer, and the
// system's error number for a stream read error; a statement with a status
// request (io/statement.h) is ended by the failure instead. Example for "42abc" on unit 8, line 28:
//   RTERR-F-231/list-directed read/unit=8/error on data conversion.
//    File name = tempo_init_sst.txt    formatted, sequential access   record = 1
//    In source file sstwalk, at line number 28
//
// The statement state is process-wide. A statement begun while another is in
// progress saves the running one (state, current line and text, failure
// context) and gives it back at its end_input. The source position in that
// context is already the inner statement's, since set_source_position comes
// before begin_input.
//
// The reader's state and its token step, for the tests and fuzzers that
// drive it one step at a time, are in io/value_reader_hooks.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "io/statement.h"
#include "io/unit_table.h"

namespace sstwalk {

// Statement text of a free-form read in failure reports.
inline constexpr const char* kValueReadStatement = "list-directed read";

// Line buffer: fixed area, and the slack added when a line fills it.
inline constexpr uint32_t kLineBufferInitial = 256;
inline constexpr uint32_t kLineBufferGrowth = 128;

// Text buffer (quoted text, and the text of a real being converted): fixed
// area, and the slack added beyond the length needed when it grows.
inline constexpr uint32_t kTextBufferInitial = 256;
inline constexpr uint32_t kTextBufferGrowth = 128;

// The one value stored for a real outside the 32-bit range, an infinity or a
// NaN.
inline constexpr int32_t kInt32OutOfRange = INT32_MIN;

// What the program's free-form read statement makes of a text, as a value:
// the one 32-bit integer item, with begin_input / read_items / end_input's
// own code, over the given bytes instead of unit 8's file.
struct FreeFormIntegerRead {
  int32_t code = 0;      // 0, or the failure code the statement would report (217, 225, 231, 210, an errno)
  int32_t value = 0;     // what the item holds afterwards (initial_value when nothing is assigned)
  bool assigned = false; // false after a slash or a null value
  int64_t lines = 0;     // lines the statement took: the N of "record = N" in its report
  int64_t next_record = kFirstRecordNumber;  // the connection's next_record afterwards
  uint32_t line = 0;     // 1-based line and column of the token that failed, or of the value read
  uint32_t column = 0;
};

// Runs the statement over `text` as if it were the whole file of a unit just
// connected, with the item holding `initial_value` before the read. Touches
// neither the unit table nor the failure context, reports nothing and never
// ends the process. Called while an input statement is running, it saves
// that statement and gives it back, as a nested statement does. Holds the I/O
// lock while it runs, so threads may call it at once.
// Examples: "  42\n" -> code 0, value 42, assigned, lines 1, line 1 column 3;
// "42abc" -> code 231, value initial_value, lines 1, line 1 column 1;
// "\n\n" -> code 217, lines 3 (the failing third line read), line 3 column 1;
// "/" -> code 0, value initial_value, not assigned.
FreeFormIntegerRead read_free_form_integer(std::string_view text, int32_t initial_value);

// The same over a stream open for reading at its start (a file, as sstwalk's
// unit 8 reads it); the stream is left open.
FreeFormIntegerRead read_free_form_integer(FILE* stream, int32_t initial_value);

// The 32-bit integer stored for a real: truncated toward zero, or
// kInt32OutOfRange for NaN, infinities and values outside the 32-bit range.
int32_t int32_of_real(double value);

}  // namespace sstwalk

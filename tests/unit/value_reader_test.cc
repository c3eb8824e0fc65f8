// Free-form reads of unit 8 ("tempo_init_sst.txt"), each run in a child
// process: the unit table and the statement state are process-wide, and a
// failure ends the process with status 127.
#include "io/value_reader.h"
#include "io/value_reader_hooks.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "io/statement.h"
#include "io/system_calls.h"
#include "support/child_process.h"
#include "support/statement_bracket.h"

namespace sstwalk {
namespace {

using sstwalk::testing::ChildResult;
using sstwalk::testing::read_file;
using sstwalk::testing::run_in_child;
using sstwalk::testing::TempDir;
using sstwalk::testing::write_file;

// A relative name: the tests create the file in a TempDir and hand that directory to run_in_child,
// and the OPEN in the child then names it without a path.
constexpr const char* kFileName = "tempo_init_sst.txt";
// Put into an item before a read, so that an item left alone by a null value or a slash can be
// told from one that was stored. No case in the tables may store this number.
constexpr int32_t kSentinel = 0x5A5A5A5A;
constexpr int32_t kOpenLine = 27;
constexpr int32_t kReadLine = 28;

// Connects unit 8 in the calling process. The tests call it inside the child and before the first
// begin_input(8), since units are process-wide.
void open_start_time_file() {
  testing::statement(kOpenLine, [] {
    open_unit(8, {}, {}, {}, {}, text_of(kFileName), text_of("FORMATTED"), {}, {}, 0, {}, {});
  });
}

// One free-form statement on unit 8 at line 28; a count below 0 makes no
// read_items call at all.
void read_statement(int32_t count, int64_t stride, int32_t* items) {
  testing::statement(kReadLine, [&] {
    begin_input(8);
    // Count 0 still calls read_items, while -1 goes straight from begin_input to end_input. The
    // sequence cases expect both to use up one line.
    if (count >= 0) read_items(ItemKind::int32, count, stride, items);
    end_input();
  });
}

// The message texts are repeated here by hand, so a changed wording in the reader fails the
// comparison. A code missing from the list gives "?".
const char* code_text(int32_t code) {
  switch (code) {
    case 210: return "dynamic memory allocation failed";
    case 217: return "attempt to read past end of file";
    case 225: return "lexical error-- unknown token type";
    case 231: return "error on data conversion";
    default: return "?";
  }
}

// The 28 is spelled out in the text and has to change together with kReadLine. The record is the
// line number in the file, from 1.
std::string location_lines(int record) {
  return " File name = tempo_init_sst.txt    formatted, sequential access   record = " +
         std::to_string(record) + "\n In source file sstwalk, at line number 28\n";
}

// The whole of stderr for a failure found by the reader itself. report(217, 2) starts with
// "RTERR-F-217/list-directed read/unit=8/attempt to read past end of file." and goes on with the
// two location lines.
std::string report(int32_t code, int record) {
  return "RTERR-F-" + std::to_string(code) + "/list-directed read/unit=8/" + code_text(code) +
         ".\n" + location_lines(record);
}

// The form for errors of the host's stdio: an extra first line with the system's text, and no code
// after "RTERR-F-". strerror supplies the text, so the expectation follows the C library in use.
std::string system_report(int error, int record) {
  return std::string("RTERR/stdio: ") + std::strerror(error) +
         "\nRTERR-F-/list-directed read/unit=8/error code returned by host stdio - " +
         std::to_string(error) + ".\n" + location_lines(record);
}

// Prints "-" for an item that kept its value, which keeps the expected rows of the sequence cases
// short.
std::string shown(int32_t v) { return v == kSentinel ? "-" : std::to_string(v); }

// ---------------------------------------------------------------------------
// The inputs of the start-time file and what becomes of the integer.

struct EdgeCase {
  const char* what;
  std::string content;   // the file; unless `exact`, also tried with a final "\n"
  int32_t value = 0;     // stored value (kSentinel: keeps its value) when code is 0
  // When this is not 0 the read ends the process, so `value` is not looked at.
  int32_t code = 0;      // failure code, 0 for none
  // The line at which the failure is met. " \n\t\n;\n" holds three lines without a value, so the
  // end of file is met at record 4.
  int record = 1;        // "record = " of the report
  // Set where a further line feed would change the result: an empty file fails at record 1, but
  // "\n" fails at record 2.
  bool exact = false;
  bool missing = false;  // no file at all: the OPEN creates it empty
};

// Longer than the initial 256-byte line buffer, so this case also passes through its growth. It
// has to stay above kEdgeCases, whose initializer uses it: objects in one source file are
// initialized in order of definition.
const std::string kBlanks1000(1000, ' ');

// Integers too wide for 32 bits but not for 64 keep their low word: 4294967338 is 2^32 + 42 and
// stores 42, and -2^63 stores 0. Reals are truncated toward zero instead, so "5-1", which is 5e-1
// or 0.5, stores 0. A logical stores -1 or 0, and a complex pair its real part. "42abc" fails with
// 231 as a bad conversion, "abc" with 225 as no token at all.
const EdgeCase kEdgeCases[] = {
    {"plain integer", "42", 42},
    {"blanks, sign and leading zeros", "  +0042", 42},
    {"negative, comma after", "-7,8", -7},
    {"second value on the line unread (blank)", "42 99", 42},
    {"second value on the line unread (comma)", "42,99", 42},
    {"rest of the line is never scanned", "42 abc", 42},
    {"empty, blank, tab and semicolon lines skipped", "\n  \t \n;;;\n42", 42},
    {"leading semicolon", ";42", 42},
    {"empty file", "", 0, 217, 1, true},
    {"missing file is created empty", "", 0, 217, 1, true, true},
    {"single empty line", "\n", 0, 217, 2, true},
    {"blank lines only", " \n\t\n;\n", 0, 217, 4, true},
    {"blank line without a line feed", "   ", 0, 217, 2, true},
    {"comma alone is a null value", ",", kSentinel},
    {"comma before any value is a null value", " , 5", kSentinel},
    {"slash", "/", kSentinel},
    {"repeat count", "3*42", 42},
    {"repeat count at the line end", "3*", kSentinel},
    {"repeat count followed by a blank", "3* 42", kSentinel},
    {"zero is no repeat count", "0*42", 0},
    {"value and star", "42*", kSentinel},
    {"real truncated", "2.9", 2},
    {"negative real truncated toward zero", "-2.9", -2},
    {"exponent e", "1e3", 1000},
    {"exponent E", "1E3", 1000},
    {"exponent d", "1d3", 1000},
    {"letter-less positive exponent", "1+2", 100},
    {"letter-less negative exponent", "5-1", 0},
    {"real above the 32-bit range", "3e10", kInt32OutOfRange},
    {"largest 32-bit integer", "2147483647", 2147483647},
    {"one above is a 64-bit token", "2147483648", kInt32OutOfRange},
    {"most negative 32-bit integer", "-2147483648", kInt32OutOfRange},
    {"low word of a 64-bit integer", "4294967338", 42},
    {"most negative 64-bit integer", "-9223372036854775808", 0},
    {"above the 64-bit range", "9223372036854775808", 0, 231},
    {"below the 64-bit range", "-9223372036854775809", 0, 231},
    {"twenty nines", "99999999999999999999", 0, 231},
    {"T", "T", -1},
    {".true.", ".true.", -1},
    {"Tuesday", "Tuesday", -1},
    {"F", "F", 0},
    {".false.", ".false.", 0},
    {"inf", "inf", kInt32OutOfRange},
    {"-Infinity", "-Infinity", kInt32OutOfRange},
    {"NaN", "NaN", kInt32OutOfRange},
    {"info", "info", 0, 225},
    {"complex pair", "(2.5, 1)", 2},
    {"quoted text", "'42'", 0, 231},
    {"digits followed by letters", "42abc", 0, 231},
    {"a date", "2007-11-15", 0, 231},
    {"hexadecimal", "0x1F", 0, 231},
    {"sign alone", "+", 0, 231},
    {"word", "abc", 0, 225},
    {"hash", "#1", 0, 225},
    {"star first", "*5", 0, 225},
    {"closing parenthesis", ")", 0, 225},
    {"carriage return before the line feed", "42\r\n", 42, 0, 1, true},
    {"first line only a carriage return", "\r\n42\n", 0, 225, 1, true},
    {"byte-order mark", "\xEF\xBB\xBF"
                        "42",
     0, 225},
    {"1000 blanks before the value", kBlanks1000 + "42", 42},
};

TEST(ValueReader, StartTimeFileInputs) {
  for (const EdgeCase& c : kEdgeCases) {
    std::vector<std::string> contents{c.content};
    // The same result is expected with and without the line feed: the end of the file has to end a
    // value just as the end of a line does.
    if (!c.exact) contents.push_back(c.content + "\n");
    for (const std::string& content : contents) {
      // The second round is told from the first only by its extra byte, so the trace compares the
      // sizes.
      SCOPED_TRACE(std::string(c.what) + (content.size() > c.content.size() ? " (with line feed)"
                                                                           : ""));
      // A new directory for each round; a file left by an earlier one would spoil the case in
      // which the file must be missing.
      TempDir dir;
      if (!c.missing) write_file(dir.file(kFileName), content);
      ChildResult r = run_in_child(
          [] {
            open_start_time_file();
            int32_t value = kSentinel;
            // With a single item the stride has no effect, so 0 will do.
            read_statement(1, 0, &value);
            // The plain number, not shown(): a kept value appears as 1515870810, the decimal form
            // of kSentinel, and that is what to_string(c.value) gives below.
            std::printf("%d", value);
          },
          dir.path());
      if (c.code == 0) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, std::to_string(c.value));
      } else {
        EXPECT_EQ(r.status, 127);
        EXPECT_EQ(r.err, report(c.code, c.record));
        // The process ends inside read_statement, so the printf after it is not reached.
        EXPECT_EQ(r.out, "");
      }
      if (c.missing) {
        // The OPEN itself has to have created the file, and the failed read must leave it empty.
        EXPECT_EQ(read_file(dir.file(kFileName)), "");
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Token forms, looked at directly: the first token of the file.

std::string describe_token() {
  // Describes what the last get_token left in the shared input state, so it has to run before
  // another call changes that state.
  const InputState& s = input_state();
  const TokenValue& v = s.tknval;
  char buffer[160];
  std::string d;
  switch (s.tkntyp) {
    case TokenType::none: d = "none"; break;
    // get_token only records a failure in scan_err and returns, which is why these cases can print
    // it and still exit with status 0.
    case TokenType::failure: d = "failure " + std::to_string(s.scan_err); break;
    case TokenType::null_value: d = "null"; break;
    case TokenType::slash: d = "slash"; break;
    // Built from pointer and length, so the result does not depend on a terminating zero byte.
    case TokenType::quoted_text: d = "text [" + std::string(v.text, v.text_length) + "]"; break;
    case TokenType::value:
      switch (v.type) {
        case ValueType::int32: d = "int32 " + std::to_string(v.int32); break;
        case ValueType::int64: d = "int64 " + std::to_string(v.int64); break;
        case ValueType::logical: d = "logical " + std::to_string(v.logical); break;
        case ValueType::real:
          // A NaN is shown by its bits, since %a would not reliably show the payload: "nan(7ff)"
          // must give 7ff8000000000000 with 7ff in its low bits.
          if (std::isnan(v.real)) {
            std::snprintf(buffer, sizeof buffer, "real nan(%llx)",
                          static_cast<unsigned long long>(std::bit_cast<uint64_t>(v.real)));
          } else {
            // Hexadecimal form shows the double exactly, so an error of one unit in the last place
            // fails the comparison.
            std::snprintf(buffer, sizeof buffer, "real %a", v.real);
          }
          d = buffer;
          break;
        case ValueType::complex:
          std::snprintf(buffer, sizeof buffer, "complex %a %a", v.real, v.imag);
          d = buffer;
          break;
        default: d = "value of no type"; break;
      }
      break;
  }
  // What is left after this token: "2*5" shows 1 and "3*" shows 2. A negative count moves away
  // from zero, so "-1*5" shows -2. Zero is left out, as for a value without a count.
  if (s.repeat_cnt != 0) d += " repeat " + std::to_string(s.repeat_cnt);
  return d;
}

struct TokenCase {
  std::string content;
  const char* token;
};

// Only the first token counts, so what follows it may be anything the scanner leaves alone: in
// "2147483648*5" the number does not fit a 32-bit repeat count and becomes a value of its own.
// Strings with a zero byte are built with a length, because a plain literal would end there.
const TokenCase kTokenCases[] = {
    // Reals: correctly rounded, "." as decimal mark.
    {"0.1", "real 0x1.999999999999ap-4"},
    {"9007199254740993.0", "real 0x1p+53"},  // a tie, to even
    {"9007199254740993.0000000000000000000001", "real 0x1.0000000000001p+53"},
    {"2.5D+1", "real 0x1.9p+4"},
    {"1+2", "real 0x1.9p+6"},
    {"5-1", "real 0x1p-1"},
    {"1.5-1", "real 0x1.3333333333333p-3"},
    {"1.5e", "real 0x1.8p+0"},
    {"1.5e+ 7", "real 0x1.8p+0"},
    {".5", "real 0x1p-1"},
    {"5.", "real 0x1.4p+2"},
    {"-.5e1", "real -0x1.4p+2"},
    {"1e400", "real inf"},
    {"1e-400", "real 0x0p+0"},
    {"E5", "failure 231"},
    {".e2", "failure 231"},
    {"1e+x", "failure 231"},
    {"1+", "failure 231"},
    // Integers.
    {"007", "int32 7"},
    {"1e", "int32 1"},
    {"-2147483647", "int32 -2147483647"},
    {"2147483648", "int64 2147483648"},
    {"-9223372036854775808", "int64 -9223372036854775808"},
    {"12;", "int32 12"},
    {"12)", "int32 12"},
    {std::string("1\0", 2), "int32 1"},
    // Repeat counts.
    {"2*5", "int32 5 repeat 1"},
    {"-1*5", "int32 5 repeat -2"},
    {"3*", "null repeat 2"},
    {"3*,4", "null repeat 2"},
    {"3*/", "null repeat 2"},
    {"2*'a'", "text [a] repeat 1"},
    {"0*42", "int32 0"},
    {"2147483648*5", "int64 2147483648"},
    {"2.0*5", "real 0x1p+1"},
    // Separators.
    {"/", "slash"},
    {" ,5", "null"},
    // Logicals.
    {".T.", "logical -1"},
    {"f", "logical 0"},
    {"false/", "logical 0"},
    // Infinity and NaN words.
    {"INF", "real inf"},
    {"+inf", "real inf"},
    {"-INFINITY", "real -inf"},
    {"infinit", "failure 225"},
    {"inf\r", "failure 225"},
    {"nan", "real nan(7ff8000000000000)"},
    {"NaN,", "real nan(7ff8000000000000)"},
    {"nan(7ff)", "real nan(7ff80000000007ff)"},
    {"nan()", "real nan(7ff8000000000000)"},
    {"nan(xyz)", "failure 225"},
    {"nan(1", "failure 225"},
    {"nanx", "failure 225"},
    {"+nan", "failure 231"},
    // Complex pairs.
    {"(2.5, 1)", "complex 0x1.4p+1 0x1p+0"},
    {"(1.5,\n -2\n)", "complex 0x1.8p+0 -0x1p+1"},
    {"( T , .f. )", "complex -0x1p+0 0x0p+0"},
    {"(T,F)", "complex -0x1p+0 0x0p+0"},
    {"(1 2)", "failure 225"},
    {"(1,)", "failure 225"},
    {"(,1)", "failure 225"},
    {"(1,'a')", "failure 225"},
    {"(1,/)", "failure 225"},
    {"(1,2", "failure 225"},
    {"(1x,2)", "failure 231"},
    // Quoted text.
    {"'it''s'", "text [it's]"},
    {"\"say \"\"hi\"\"\"", "text [say \"hi\"]"},
    {"\"it's\"", "text [it's]"},
    {"'ab\ncd'", "text [abcd]"},
    {"'a\n\nb'", "text [ab]"},
    {"''", "text []"},
    {"'abc", "failure 225"},
    {"'abc\n", "failure 225"},
    // Bytes that cannot start a value.
    {"\x80", "failure 225"},
    {std::string("\0", 1), "failure 225"},
    {"\f1", "failure 225"},
    {"", "failure 217"},
};

TEST(ValueReader, TokenForms) {
  for (const TokenCase& c : kTokenCases) {
    // PrintToString escapes control bytes, which would otherwise garble the trace.
    SCOPED_TRACE(::testing::PrintToString(c.content));
    TempDir dir;
    write_file(dir.file(kFileName), c.content);
    ChildResult r = run_in_child(
        [] {
          open_start_time_file();
          begin_input(8);
          // Called without read_items, so nothing is stored or converted to int32 and the token
          // can be seen in its own type.
          get_token();
          std::fputs(describe_token().c_str(), stdout);
        },
        dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.token);
  }
}

// Storing reals at the edges of the 32-bit range.
TEST(ValueReader, RealToInt32) {
  struct Case {
    double value;
    int32_t stored;
  };
  // The fraction is dropped before the range counts: 2147483647.9 still gives 2147483647 and
  // -2147483648.9 gives -2147483648, while 2147483648.0 and -2147483649.0 are out of range.
  const Case cases[] = {
      {2147483647.9, 2147483647},
      {2147483648.0, kInt32OutOfRange},
      {-2147483648.9, -2147483648},
      {-2147483649.0, kInt32OutOfRange},
      {-0.9, 0},
      {0.0, 0},
      {std::nan(""), kInt32OutOfRange},
      {-std::nan(""), kInt32OutOfRange},
      {HUGE_VAL, kInt32OutOfRange},
      {-HUGE_VAL, kInt32OutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(int32_of_real(c.value), c.stored);
  }
}

// ---------------------------------------------------------------------------
// Several items and statements: repeats, nulls, slashes, stride, and where the
// unit stands after each statement.

struct Statement {
  int32_t count;       // below 0: no read_items call
  // In bytes, from one item to the next: 4 fills neighbouring int32 slots, 8 leaves one free
  // between them, 0 writes the same slot again.
  int64_t stride = 4;
};

struct SequenceCase {
  const char* what;
  std::string content;
  std::vector<Statement> statements;
  // A statement that fails adds no row, because the process ends before its items are printed.
  std::string out;  // per statement, the six item slots ("-": kept)
  // Empty means that the child must exit with status 0, otherwise with 127.
  std::string err;
};

// In "2*5 9, ,1" the repeat fills two items, the first comma only ends the 9, the second one has
// no value before it and skips an item, and 1 goes to the fifth. In "5,\n,6" the new line counts
// as a comma, so the comma that opens it makes the second item null.
const SequenceCase kSequenceCases[] = {
    {"each statement starts at the next line", "1 2 3\n4 5\n", {{1}, {1}},
     "1 - - - - -\n4 - - - - -\n", ""},
    {"a statement without items skips one line", "1\n2\n3", {{-1}, {1}},
     "- - - - - -\n2 - - - - -\n", ""},
    {"count 0 also skips one line", "1\n2\n3", {{0}, {1}},
     "- - - - - -\n2 - - - - -\n", ""},
    {"last line without line feed, then end of file", "1\n2", {{1}, {1}, {1}},
     "1 - - - - -\n2 - - - - -\n", report(217, 3)},
    {"skipping past the end of file", "1\n", {{-1}, {-1}}, "- - - - - -\n", report(217, 2)},
    {"repeat count then a value", "3*7 8\n", {{4}}, "7 7 7 8 - -\n", ""},
    {"repeats, a comma pair and a value", "2*5 9, ,1\n", {{5}}, "5 5 9 - 1 -\n", ""},
    {"negative repeat fills every item", "-1*6 9\n", {{6}}, "6 6 6 6 6 6\n", ""},
    {"null repeat", "2* 8\n", {{3}}, "- - 8 - - -\n", ""},
    {"repeats left over are dropped", "3*\n9\n", {{2}, {1}}, "- - - - - -\n9 - - - - -\n", ""},
    {"slash keeps this and later items", "4 / 5\n6\n", {{3}, {1}},
     "4 - - - - -\n6 - - - - -\n", ""},
    {"items over several lines", "1\n\n2 3\n", {{3}}, "1 2 3 - - -\n", ""},
    {"adjacent commas", "1,,3\n", {{3}}, "1 - 3 - - -\n", ""},
    {"line start counts as a comma", ",5\n", {{2}}, "- 5 - - - -\n", ""},
    {"trailing comma, then a comma on the next line", "5,\n,6\n", {{3}},
     "5 - 6 - - -\n", ""},
    {"stride of two items", "1 2 3\n", {{3, 8}}, "1 - 2 - 3 -\n", ""},
    {"stride 0 overwrites", "1 2\n", {{2, 0}}, "2 - - - - -\n", ""},
    {"failure at the second item", "1 x\n", {{2}}, "", report(225, 1)},
};

TEST(ValueReader, StatementSequences) {
  for (const SequenceCase& c : kSequenceCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file(kFileName), c.content);
    ChildResult r = run_in_child(
        [&c] {
          open_start_time_file();
          for (const Statement& st : c.statements) {
            // Six slots bound the table: a statement may not reach past 24 bytes. Six items at
            // stride 4 just fit, and three at stride 8 end at byte 20.
            int32_t items[6];
            for (int32_t& v : items) v = kSentinel;
            read_statement(st.count, st.stride, items);
            for (int k = 0; k < 6; ++k) std::printf("%s%s", k ? " " : "", shown(items[k]).c_str());
            std::printf("\n");
          }
        },
        dir.path());
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 127);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// A statement begun inside another one gives the outer one back its line,
// its position in it and its unit in the failure context. (The source
// position is the last one handed over: the inner statement sets it before
// its begin_input.)
TEST(ValueReader, NestedStatementRestoresTheOuterOne) {
  TempDir dir;
  write_file(dir.file(kFileName), "1 2\n");
  write_file(dir.file("other.txt"), "7 8\n");
  ChildResult r = run_in_child(
      [] {
        open_start_time_file();
        open_unit(9, {}, {}, {}, {}, text_of("other.txt"), {}, {}, {}, 0, {}, {});
        int32_t a = kSentinel, b = kSentinel, inner = kSentinel, c = kSentinel;
        testing::StatementBracket outer(kReadLine);
        begin_input(8);
        read_items(ItemKind::int32, 1, 0, &a);
        testing::statement(29, [&] {
          begin_input(9);
          read_items(ItemKind::int32, 1, 0, &inner);
          end_input();
        });
        // Must give 2: the outer statement goes on behind the 1 it has read, although unit 9 was
        // read in between.
        read_items(ItemKind::int32, 1, 0, &b);
        std::printf("%d %d %d\n", a, inner, b);
        read_items(ItemKind::int32, 1, 0, &c);  // past the end of unit 8
      },
      dir.path());
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.out, "1 7 2\n");
  std::string expected = report(217, 2);
  // rfind picks the last "28", which is the source line number at the end of the report.
  expected.replace(expected.rfind("28"), 2, "29");
  EXPECT_EQ(r.err, expected);
}

// ---------------------------------------------------------------------------
// The line buffer: fixed 256 bytes, grown to byte_cnt + 128 when a line fills
// it, never shrunk.

TEST(ValueReader, LineBufferGrowth) {
  struct Case {
    size_t blanks;      // before "42" on line 1; line 2 is "7"
    // One number serves both checks, since the short second line must not shrink the buffer.
    uint32_t capacity;  // after line 1, and still after line 2
  };
  // The length of the line without its line feed decides: 253 + 2 = 255 bytes stay in 256, 254 + 2
  // = 256 fill it and give 256 + 128 = 384. In the same way 383 bytes stay in 384 and 384 bytes
  // give 512. For 5002 bytes the steps of 128 pass 4992 and stop at 5120.
  const Case cases[] = {
      {0, 256}, {253, 256}, {254, 384}, {255, 384}, {381, 384}, {382, 512}, {5000, 5120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blanks);
    TempDir dir;
    write_file(dir.file(kFileName), std::string(c.blanks, ' ') + "42\n7\n");
    ChildResult r = run_in_child(
        [] {
          open_start_time_file();
          std::printf("%u ", line_buffer_capacity());
          int32_t first = kSentinel, second = kSentinel;
          read_statement(1, 0, &first);
          std::printf("%d %u ", first, line_buffer_capacity());
          read_statement(1, 0, &second);
          std::printf("%d %u", second, line_buffer_capacity());
        },
        dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "256 42 " + std::to_string(c.capacity) + " 7 " + std::to_string(c.capacity));
  }
}

// Values all along a line many times the fixed area: the bytes read before
// each growth are kept.
TEST(ValueReader, ManyValuesOnOneLongLine) {
  constexpr int kCount = 2000;
  std::string line;
  // Six digits and one separator make 7 bytes for each value. The values all differ, so bytes lost
  // or moved by a growth show up as wrong items, and the mix of commas and blanks exercises both
  // separators.
  for (int k = 0; k < kCount; ++k) line += std::to_string(100000 + k) + (k % 3 ? " " : ",");
  TempDir dir;
  write_file(dir.file(kFileName), line);  // no final line feed
  ChildResult r = run_in_child(
      [] {
        open_start_time_file();
        std::vector<int32_t> items(kCount, kSentinel);
        read_statement(kCount, 4, items.data());
        int wrong = 0;
        for (int k = 0; k < kCount; ++k) wrong += items[k] != 100000 + k;
        std::printf("%d wrong, capacity %u", wrong, line_buffer_capacity());
      },
      dir.path());
  EXPECT_EQ(r.status, 0);
  // 14000 bytes: 256 + 128 * 108 is the first capacity above it.
  ASSERT_EQ(line.size(), 14000u);
  EXPECT_EQ(r.out, "0 wrong, capacity 14080");
}

// ---------------------------------------------------------------------------
// Read errors: injected through the seam at the n-th byte taken, and a real
// one (the file is a directory).

int g_bytes_before_failure = 0;

// Stands in for the fgetc entry of system_calls(). With the counter at n it passes n bytes through
// and fails on the next call; afterwards the counter is negative and reading goes on. The failure
// shows only in EOF and errno, as the stream's own error flag stays clear.
int failing_fgetc(FILE* stream) {
  if (g_bytes_before_failure-- == 0) {
    errno = EIO;
    return EOF;
  }
  return fgetc_unlocked(stream);
}

TEST(ValueReader, ReadErrors) {
  struct Case {
    const char* what;
    std::string content;
    bool directory;         // the file is a directory instead
    // -1 leaves the real fgetc in place. In "'ab\ncd'" five bytes are the quote, a, b, the line
    // feed and c, so the failure comes at the d, on record 2.
    int fail_at;            // bytes taken before the failing one
    std::vector<int32_t> counts;
    std::string out;
    int error;
    int record;
  };
  const Case cases[] = {
      {"first byte of the file", "42\n", false, 0, {1}, "", EIO, 1},
      {"inside the number", "42\n", false, 1, {1}, "", EIO, 1},
      {"first byte of the second statement's line", "1\n42\n", false, 2, {1, 1}, "1\n", EIO, 2},
      {"while skipping a line", "1\n", false, 0, {-1}, "", EIO, 1},
      {"inside quoted text on its second line", "'ab\ncd'\n", false, 5, {1}, "", EIO, 2},
      {"inside a complex pair on its second line", "(1,\n2)\n", false, 4, {1}, "", EIO, 2},
      {"file is a directory", "", true, -1, {1}, "", EISDIR, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.directory) {
      // The OPEN is expected to succeed on a directory; the error, EISDIR, comes only with the
      // first read.
      ASSERT_EQ(mkdir(dir.file(kFileName).c_str(), 0777), 0);
    } else {
      write_file(dir.file(kFileName), c.content);
    }
    ChildResult r = run_in_child(
        [&c] {
          open_start_time_file();
          if (c.fail_at >= 0) {
            // Set in the child after the OPEN, so the count starts with the first byte the READ
            // takes and the test process keeps its own fgetc.
            g_bytes_before_failure = c.fail_at;
            system_calls().fgetc = failing_fgetc;
          }
          for (int32_t count : c.counts) {
            int32_t value = kSentinel;
            read_statement(count, 0, &value);
            std::printf("%s\n", shown(value).c_str());
          }
        },
        dir.path());
    EXPECT_EQ(r.status, 127);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, system_report(c.error, c.record));
  }
}

// ---------------------------------------------------------------------------
// No memory to grow the line buffer (one long line) or the text buffer (quoted
// text over many short lines): code 210.

TEST(ValueReader, OutOfMemoryWhileGrowing) {
#ifdef SSTWALK_SANITIZED
  GTEST_SKIP() << "AddressSanitizer's allocator cannot run under an address-space limit";
#endif
#ifdef SSTWALK_UNDER_EMULATOR
  GTEST_SKIP() << "qemu-user keeps an address-space limit from the process it runs";
#endif
  // The headroom has to be well below kData: there must be room for the small allocations of a
  // read, but not for a buffer that holds 32 MiB.
  constexpr size_t kHeadroom = size_t{8} << 20;
  constexpr size_t kData = size_t{32} << 20;
  struct Case {
    const char* what;
    std::string content;
    std::optional<int> record;  // known only for the single line
  };
  // Lines of about 100 bytes fit the initial line buffer, so here only the quoted text, which runs
  // on over the line ends, keeps growing.
  std::string text_lines = "'";
  while (text_lines.size() < kData) text_lines += std::string(99, 'a') + "\n";
  const Case cases[] = {
      {"line buffer", std::string(kData, ' ') + "42\n", 1},
      {"text buffer", text_lines + "'\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file(kFileName), c.content);
    ChildResult r = run_in_child(
        [] {
          open_start_time_file();
          // The first number in statm is the size of the whole address space in pages, the
          // quantity that RLIMIT_AS limits.
          long pages = 0;
          FILE* statm = std::fopen("/proc/self/statm", "r");
          testing::child_check(statm != nullptr && std::fscanf(statm, "%ld", &pages) == 1, "the process size is read from /proc/self/statm");
          std::fclose(statm);
          rlimit limit{};
          // Measured and set after the OPEN, so what the process already uses is covered and only
          // further growth meets the limit.
          limit.rlim_cur = limit.rlim_max =
              static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + kHeadroom;
          testing::child_check(setrlimit(RLIMIT_AS, &limit) == 0, "the address-space limit is set");
          int32_t value = kSentinel;
          read_statement(1, 0, &value);
        },
        dir.path());
    EXPECT_EQ(r.status, 127);
    const std::string head =
        "RTERR-F-210/list-directed read/unit=8/dynamic memory allocation failed.\n";
    // The single line fails at record 1. For the quoted text the record depends on which growth
    // step is refused, so only the parts around the number are compared.
    if (c.record) {
      EXPECT_EQ(r.err, head + location_lines(*c.record));
    } else {
      EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
      EXPECT_NE(r.err.find(" In source file sstwalk, at line number 28\n"), std::string::npos)
          << r.err;
      // Many short lines have to be read before memory runs out, so a failure still at record 1
      // would mean that it came too early.
      EXPECT_EQ(r.err.find("record = 1\n"), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace sstwalk

// read_free_form_integer against the built sstwalk: for each start-time file
// of the table, what the function says (code, value, record count) must be
// what the binary does with the same file (its report's code and record
// number, or the value it echoes), and the token position must be the one
// the table gives.
//
// The binary's unit 16 is sent into a missing directory, so that a run whose
// read succeeds stops at its first record write, right after the echo.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "io/value_reader.h"
#include "support/child_process.h"
#include "support/monthly_inputs.h"

namespace sstwalk {
namespace {

using testing::ChildResult;
using testing::TempDir;

// The value the program's item holds before its read.
constexpr int32_t kStartValue = 0;

struct Row {
  const char* what;
  std::string text;
  int32_t code;      // expected failure code, 0 for none
  int64_t lines;     // lines the statement takes
  uint32_t line;     // of the token that failed or of the value read
  uint32_t column;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"plain integer", "42\n", 0, 1, 1, 1},
      {"blanks, sign and leading zeros", "  +0042\n", 0, 1, 1, 3},
      {"negative, comma after", "-7,8", 0, 1, 1, 1},
      {"separator lines skipped", "\n  \t \n;;;\n42", 0, 4, 4, 1},
      {"leading semicolon", ";42", 0, 1, 1, 2},
      {"empty file", "", 217, 1, 1, 1},
      {"one empty line", "\n", 217, 2, 2, 1},
      {"separator lines only", " \n\t\n;\n", 217, 4, 4, 1},
      {"comma alone: null value", ",", 0, 1, 1, 1},
      {"comma before a value: null value", " , 5", 0, 1, 1, 2},
      {"slash", "/", 0, 1, 1, 1},
      {"repeat count", "3*42", 0, 1, 1, 3},
      {"repeat count at the line end", "3*", 0, 1, 1, 1},
      {"zero is no repeat count", "0*42", 0, 1, 1, 1},
      {"real truncated", "  -2.9", 0, 1, 1, 3},
      {"letter-less exponent", "1+2", 0, 1, 1, 1},
      {"real above the 32-bit range", "3e10", 0, 1, 1, 1},
      {"low word of a 64-bit integer", "4294967338", 0, 1, 1, 1},
      {"above the 64-bit range", "9223372036854775808", 231, 1, 1, 1},
      {"logical", "Tuesday", 0, 1, 1, 1},
      {"infinity", "-Infinity", 0, 1, 1, 1},
      {"broken infinity word", " info", 225, 1, 1, 2},
      {"complex pair over two lines", "(2.5,\n 1)", 0, 2, 1, 1},
      {"quoted text", "'42'", 231, 1, 1, 1},
      {"end of file inside quoted text", "'abc\n", 225, 2, 1, 1},
      {"digits followed by letters", "42abc", 231, 1, 1, 1},
      {"a date", "2007-11-15", 231, 1, 1, 1},
      {"a letter after blanks", "  x", 225, 1, 1, 3},
      {"a bad byte on the third line", "\n\n  #1", 225, 3, 3, 3},
      {"carriage return before the line feed", "42\r\n", 0, 1, 1, 1},
      {"first line a carriage return only", "\r\n42\n", 225, 1, 1, 1},
      {"byte-order mark", "\xEF\xBB\xBF" "42", 225, 1, 1, 1},
      {"1000 blanks before the value", std::string(1000, ' ').append("42"), 0, 1, 1, 1001},
  };
  return table;
}

// What the binary did with a start-time file.
struct BinaryRead {
  bool failed = false;  // the read statement (line 28) reported
  int32_t code = 0;
  int64_t record = 0;   // of the report
  int32_t echoed = 0;   // the value echoed, when the read succeeded
};

// The number that follows `key` in `text`, or -1.
long long number_after(const std::string& text, const std::string& key) {
  size_t at = text.find(key);
  if (at == std::string::npos) return -1;
  at += key.size();
  size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == at) return -1;
  return std::stoll(text.substr(at, end - at));
}

BinaryRead run_binary(const std::string& text) {
  TempDir dir;
  testing::write_monthly_files(dir.path(), [](int, int) { return 280.0f; });
  testing::write_file(dir.file("tempo_init_sst.txt"), text);
  const ChildResult r = testing::run_program(SSTWALK_BINARY, {}, dir.path(),
                                             {"FOR016=missing/samples.bin", "LANG"});
  BinaryRead b;
  EXPECT_EQ(r.status, 127) << "stderr:\n" << r.err;
  if (r.err.find("at line number 28\n") != std::string::npos) {
    b.failed = true;
    b.code = static_cast<int32_t>(r.err.compare(0, 9, "RTERR-F-/") == 0
                                      ? number_after(r.err, "host stdio - ")
                                      : number_after(r.err, "RTERR-F-"));
    b.record = number_after(r.err, " record = ");
    return b;
  }
  EXPECT_NE(r.err.find("at line number 149\n"), std::string::npos)
      << "the run did not stop at the first record write:\n" << r.err;
  const std::vector<std::string> lines = testing::split_lines(r.out);
  if (lines.size() < 2) {
    ADD_FAILURE() << "no echo line in the listing:\n" << r.out;
  } else {
    b.echoed = static_cast<int32_t>(std::stol(lines[1]));
  }
  return b;
}

TEST(FreeFormRead, AgreesWithTheProgramsStatement) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    const FreeFormIntegerRead got = read_free_form_integer(row.text, kStartValue);
    EXPECT_EQ(got.code, row.code);
    EXPECT_EQ(got.lines, row.lines);
    EXPECT_EQ(got.line, row.line);
    EXPECT_EQ(got.column, row.column);
    if (got.code != 0) {
      EXPECT_FALSE(got.assigned);
      EXPECT_EQ(got.value, kStartValue);
    }

    const BinaryRead b = run_binary(row.text);
    EXPECT_EQ(b.failed, got.code != 0);
    if (b.failed) {
      EXPECT_EQ(b.code, got.code) << "the binary's report code";
      EXPECT_EQ(b.record, got.lines) << "the binary's record number";
    } else {
      EXPECT_EQ(b.echoed, got.value) << "the binary's echo";
    }
  }
}

// Nothing assigned keeps the initial value; the function keeps no state from
// one call to the next.
TEST(FreeFormRead, NullAndSlashKeepTheInitialValue) {
  struct Case {
    const char* text;
    bool assigned;
    int32_t value;
  } cases[] = {{",", false, 77}, {"/", false, 77}, {"3* 42", false, 77}, {"3*42", true, 42},
               {".false.", true, 0}, {"42*", false, 77}};
  for (const Case& c : cases) {
    const FreeFormIntegerRead got = read_free_form_integer(c.text, 77);
    EXPECT_EQ(got.code, 0) << c.text;
    EXPECT_EQ(got.assigned, c.assigned) << c.text;
    EXPECT_EQ(got.value, c.value) << c.text;
  }
}

}  // namespace
}  // namespace sstwalk

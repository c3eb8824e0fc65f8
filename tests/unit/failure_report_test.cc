// The fatal report, line by line, in each of its forms; the message texts;
// nothing already produced is lost at the stop; the non-fatal path.
#include "io/failure.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "io/message_texts.h"
#include "io/unit_table.h"
#include "support/child_process.h"
#include "support/open_args.h"
#include "support/statement_bracket.h"

namespace sstwalk {
namespace {

using testing::ChildResult;
using testing::read_file;
using testing::run_in_child;
using testing::TempDir;

TEST(MessageText, CodesAndRanges) {
  // Removes any setting inherited from the surroundings, since LANG selects the language of the
  // texts.
  unsetenv("LANG");
  struct Case {
    int32_t code;
    const char* text;
  } cases[] = {
      {0, " "},
      {2, "No such file or directory"},
      {28, "No space left on device"},
      {200, "xxx"},
      {201, "illegal value for specifier"},
      {217, "attempt to read past end of file"},
      {225, "lexical error-- unknown token type"},
      {231, "error on data conversion"},
      {250, "error in format - number missing after '.', '-', or '+'"},
      {256, "POS can only be specified for a 'STREAM' file"},
      {257, "get_iostat_msg: iostat value 257 is out of range"},
      {-4, "get_iostat_msg: iostat value -4 is out of range"},
  };
  // Codes below 200 give the host's error text, with 0 as a single blank; 200 to 256 come from the
  // library's own table; anything else, negative codes included, gets a text that names the value.
  for (const Case& c : cases) EXPECT_STREQ(message_text(c.code), c.text) << c.code;
}

TEST(MessageText, JapaneseTextsUnderLangJapan) {
  // This changes the test process itself, so the variable is removed again at the end. The checks
  // in between are EXPECT, not ASSERT, so a failure can't leave the test before that.
  setenv("LANG", "japan", 1);
  // 217 in EUC-JP: "ファイルの終わりを越えて読もうとしました" begins with katakana fa (A5 D5).
  const char* t217 = message_text(217);
  EXPECT_EQ(static_cast<unsigned char>(t217[0]), 0xA5);
  EXPECT_EQ(static_cast<unsigned char>(t217[1]), 0xD5);
  for (int32_t code = 200; code <= 254; ++code) {
    EXPECT_STREQ(message_text(code), kanjitxt(code)) << code;
    // EXPECT_STREQ accepts two null pointers as equal, so this line is what proves that a Japanese
    // text exists for the code.
    EXPECT_STRNE(kanjitxt(code), nullptr);
  }
  EXPECT_STREQ(message_text(255), "illegal asynchronous I/O operation");
  EXPECT_STREQ(message_text(256), "POS can only be specified for a 'STREAM' file");
  EXPECT_STREQ(message_text(2), "No such file or directory");
  setenv("LANG", "ja_JP.eucJP", 1);  // only the exact word selects Japanese
  EXPECT_STREQ(message_text(217), "attempt to read past end of file");
  unsetenv("LANG");
}

// Every byte of a Japanese text is a valid EUC-JP sequence: ASCII, or a
// two-byte JIS X 0208 character (both bytes in A1..FE).
TEST(MessageText, JapaneseTextsAreEucJp) {
  for (int32_t code = 200; code <= 254; ++code) {
    // Unsigned bytes are needed for the comparisons below: where char is signed, A1 to FE would be
    // negative and count as ASCII.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(kanjitxt(code));
    while (*p != 0) {
      if (*p < 0x80) {
        ++p;
        continue;
      }
      // A lead byte cut off at the end of the text is followed by the terminator 0, which fails
      // the range check. The ASSERT then leaves the test before the step of two could jump over
      // the terminator.
      ASSERT_TRUE(p[0] >= 0xA1 && p[0] <= 0xFE && p[1] >= 0xA1 && p[1] <= 0xFE) << code;
      p += 2;
    }
  }
}

// Report forms, each from a failure raised in a child.
TEST(FatalReport, Forms) {
  // The name has 23 characters, so 233 blanks follow it, and the report has to print all of them.
  std::string padded = "nodir/monthly_sst01.bin";
  padded.resize(256, ' ');
  // Each body runs in a child and must end in a fatal report; err is the complete standard error
  // expected from it.
  struct Case {
    const char* what;
    std::function<void()> body;
    std::string err;
  } cases[] = {
      {"system error on OPEN quotes the file text with its trailing blanks",
       [&] {
         testing::statement(18, [&] {
           // The directory nodir doesn't exist in the fresh temporary directory, so the open fails
           // with the host's error 2.
           testing::open_with({.unit = 43, .access = text_of("sequential"),
                               .file = OptionalText{padded.data(), 256},
                               .form = text_of("unformatted")});
         });
       },
       "RTERR/stdio: No such file or directory\n"
       "RTERR-F-/OPEN/unit=43/error code returned by host stdio - 2.\n"
       " File name = " + padded + "\n"
       " In source file sstwalk, at line number 18\n"},
      {"code 200 or above on a connected unit",
       [] {
         testing::statement(19, [] {
           testing::open_with({.unit = 43, .file = text_of("m.bin"), .form = text_of("UNFORMATTED")});
           // Flags 0 and no status variable leave the statement without any way to catch an error,
           // so report_failure ends the program. The last argument is the name printed in the
           // headline.
           start_statement_context(43, 0, nullptr, "unformatted read");
           report_failure(217);
         });
       },
       "RTERR-F-217/unformatted read/unit=43/attempt to read past end of file.\n"
       " File name = m.bin    unformatted, sequential access   record = 0\n"
       " In source file sstwalk, at line number 19\n"},
      {"internal file",
       [] {
         testing::statement(16, [] {
           start_statement_context(kInternalUnit, 0, nullptr, "formatted write");
           report_failure(220);
         });
       },
       "RTERR-F-220/formatted write/internal file/write after last internal record.\n"
       " In source file sstwalk, at line number 16\n"},
      {"unit not connected, not an OPEN: no file line",
       [] {
         testing::statement(149, [] {
           start_statement_context(16, 0, nullptr, "unformatted write");
           // A failed host call is imitated by setting errno and passing the same number. A code
           // below 200 gives two headlines, the host's text first.
           errno = 13;
           report_failure(13);
         });
       },
       "RTERR/stdio: Permission denied\n"
       "RTERR-F-/unformatted write/unit=16/error code returned by host stdio - 13.\n"
       " In source file sstwalk, at line number 149\n"},
      {"standard output's record",
       [] {
         testing::statement(14, [] {
           start_statement_context(6, 0, nullptr, "list-directed write");
           // This readies unit 6 for a formatted write, and the report then has a file line with
           // record = 1, where the unit just opened in the m.bin case still shows record = 0.
           prepare_transfer(6, Form::formatted, Direction::write, nullptr);
           errno = 28;
           report_failure(28);
         });
       },
       "RTERR/stdio: No space left on device\n"
       "RTERR-F-/list-directed write/unit=6/error code returned by host stdio - 28.\n"
       " File name = stdout     formatted, sequential access   record = 1\n"
       " In source file sstwalk, at line number 14\n"},
      {"code above 256",
       [] {
         testing::statement(13, [] {
           start_statement_context(43, 0, nullptr, "REWIND");
           // The number still appears in the headline; only the text is replaced by the out of
           // range message.
           report_failure(300);
         });
       },
       "RTERR-F-300/REWIND/unit=43/get_iostat_msg: iostat value 300 is out of range.\n"
       " In source file sstwalk, at line number 13\n"},
      {"Japanese headline, other lines unchanged",
       [] {
         setenv("LANG", "japan", 1);
         testing::statement(28, [] {
           start_statement_context(8, 0, nullptr, "list-directed read");
           report_failure(231);
         });
       },
       std::string("RTERR-F-231/list-directed read/unit=8/") + kanjitxt(231) + ".\n" +
           " In source file sstwalk, at line number 28\n"},
      {"code 255 under japan prints English",
       [] {
         setenv("LANG", "japan", 1);
         testing::statement(28, [] {
           // 255 has no Japanese text, so even with LANG set to japan the headline stays English.
           start_statement_context(8, 0, nullptr, "list-directed read");
           report_failure(255);
         });
       },
       "RTERR-F-255/list-directed read/unit=8/illegal asynchronous I/O operation.\n"
       " In source file sstwalk, at line number 28\n"},
  };
  for (const Case& c : cases) {
    // A new directory for each case, so that a file such as m.bin can't carry over into the next
    // one.
    TempDir dir;
    ChildResult r = run_in_child(
        [&] {
          // Cleared before the body runs, so that the cases start from English and the Japanese
          // ones set LANG themselves; the other order would undo their setting.
          unsetenv("LANG");
          c.body();
        },
        dir.path());
    EXPECT_EQ(r.status, 127) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    // The report belongs on standard error alone; nothing of it may reach standard output.
    EXPECT_TRUE(r.out.empty()) << c.what;
  }
}

// What the run wrote before a failure reaches its files: standard output
// (a file here, so fully buffered) and every connected unit.
TEST(FatalReport, NothingAlreadyProducedIsLost) {
  TempDir dir;
  ChildResult r = run_in_child(
      [] {
        // With this variable unset, unit 16 gets the default name fort.16, which is read back
        // below.
        unsetenv("FOR016");
        testing::statement(14, [] {
          start_statement_context(6, 0, nullptr, "list-directed write");
          prepare_transfer(6, Form::formatted, Direction::write, nullptr);
          std::fputs("          227          351\n", stdout);
        });
        testing::statement(149, [] {
          start_statement_context(16, 0, nullptr, "unformatted write");
          UnitRecord* rec = prepare_transfer(16, Form::unformatted, Direction::write, nullptr);
          // Written straight to the unit's stream, without record lengths, and not flushed here:
          // the bytes reach the file only if the stop writes the buffers out.
          std::fputs("record bytes", rec->stream);
        });
        testing::statement(19, [] {
          // The failure is on unit 43, which was never connected, so the stop has to save the
          // output of units other than the failing one.
          start_statement_context(43, 0, nullptr, "unformatted read");
          report_failure(217);
        });
      },
      dir.path());
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.out, "          227          351\n");
  EXPECT_EQ(read_file(dir.file("fort.16")), "record bytes");
  EXPECT_EQ(r.err,
            "RTERR-F-217/unformatted read/unit=43/attempt to read past end of file.\n"
            " In source file sstwalk, at line number 19\n");
}

// The stop skips the program-end handlers: a failure after runtime_start
// still ends with 127 and runs no closing.
TEST(FatalReport, StopSkipsProgramEnd) {
  ChildResult r = run_in_child([] {
    runtime_start();
    // An ordinary exit would run this handler, and its text would then turn up in r.err.
    std::atexit([] { std::fputs("handler ran", stderr); });
    testing::statement(1, [] {
      start_statement_context(43, 0, nullptr, "REWIND");
      report_failure(212);
    });
  });
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.err.find("handler ran"), std::string::npos);
}

TEST(NonFatal, StatusVariableMessageAndResults) {
  // The TempDir made in the last argument lives until this whole statement ends, and so through
  // the child's run.
  ChildResult r = run_in_child([] {
    // Starts at 99 so that the check for 0 proves that start_statement_context stores it.
    int32_t iostat = 99;
    char message[40];
    testing::statement(1, [&] {
      start_statement_context(8, kIostatRequest | kIomsgRequest, &iostat, "list-directed read");
      testing::child_check(iostat == 0, "the status variable is 0 at the start of the statement");
      // The buffer gets no terminating zero to rely on, so the check compares a fixed 30
      // characters: 24 of text and 6 of the blank padding.
      set_message_variable(message, sizeof message);
      testing::child_check(report_failure(231) == 1 && iostat == 231, "an error returns 1 and stores its code");
      testing::child_check(std::strncmp(message, "error on data conversion      ", 30) == 0, "the message variable holds the text, blank-padded");
      testing::child_check(statement_context().error_seen, "error seen is set");
    });
    testing::statement(2, [&] {
      // Unit 8 has to be connected before the next check, which looks the unit up and reads its
      // at_end mark. The connection also lasts into statement 4, whose report therefore names
      // t.txt.
      testing::open_with({.unit = 8, .file = text_of("t.txt")});
      start_statement_context(8, kIostatRequest, &iostat, "list-directed read");
      // End of file is told apart from an error twice: the result is 2 instead of 1, and the
      // status variable gets -1, not the code 217.
      testing::child_check(report_failure(217) == 2 && iostat == -1 && find_unit(8)->at_end, "end of file returns 2, stores -1 and marks the unit at its end");
      testing::child_check(statement_context().end_seen, "end seen is set");
    });
    testing::statement(3, [&] {
      // A branch flag is enough without a status variable. The condition may arrive as a failure
      // with code 219 or through report_end_of_record, with the same result 3.
      start_statement_context(8, kEorBranch, nullptr, "unformatted read");
      testing::child_check(report_failure(219) == 3, "219 under an end-of-record branch returns 3");
      testing::child_check(report_end_of_record(218) == 3, "end of record returns 3");
    });
    // An end-of-file branch alone does not catch errors.
    testing::statement(4, [&] {
      start_statement_context(8, kEndBranch, nullptr, "list-directed read");
      testing::child_check(report_end_of_file(217) == 2, "an end-of-file branch catches end of file");
      // Not covered by the end-of-file branch, so this call ends the child with the report
      // expected below; no check placed after it would run.
      report_failure(231);
    });
  }, TempDir().path());
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.err,
            "RTERR-F-231/list-directed read/unit=8/error on data conversion.\n"
            " File name = t.txt    formatted, sequential access   record = 0\n"
            " In source file sstwalk, at line number 4\n");
}

}  // namespace
}  // namespace sstwalk

// The listing writer: line layout, separators, breaks at 79 characters,
// nested statements, delimiters, and a failing write.
#include "io/listing_writer.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "io/statement.h"
#include "io/system_calls.h"
#include "support/bits.h"
#include "support/child_process.h"
#include "support/hand_over_log.h"
#include "support/open_args.h"
#include "support/statement_bracket.h"

namespace sstwalk {
namespace {

using testing::ChildResult;
using testing::from_bits;
using testing::run_in_child;

// A type of its own for character items, so that a braced table entry picks the variant
// alternative by type: 12 is an integer, 15.0f a real, T("MA") a character item.
struct Text {
  std::string s;
};
using Item = std::variant<int32_t, float, Text>;
using Statement = std::vector<Item>;

// The variant holds one alternative at a time, so one of the three tests matches. Text goes with
// an explicit length, which lets an item of length 0 reach the writer too.
void put(const Item& item) {
  if (auto* i = std::get_if<int32_t>(&item)) put_integer(*i);
  if (auto* r = std::get_if<float>(&item)) put_real(*r);
  if (auto* t = std::get_if<Text>(&item)) put_text(t->s.data(), static_cast<int32_t>(t->s.size()));
}

// One whole write: begin, a put per item in list order, end. The 95 given to the bracket is the
// source line number that the error report of the failing-write test must show.
void write_statement(int32_t unit, const Statement& items) {
  testing::statement(95, [&] {
    begin_statement(unit);
    for (const Item& item : items) put(item);
    end_statement();
  });
}

// The statements run in a child process so that what unit 6 writes to standard output can be
// captured, and so that the writer's state from one case does not carry into the next.
std::string listing_of(const std::vector<Statement>& statements) {
  ChildResult r = run_in_child([&] {
    for (const Statement& s : statements) write_statement(6, s);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

Text T(std::string s) { return Text{std::move(s)}; }

// A line opens with a blank and an integer takes 12 characters after its separator. In the third
// case the items up to DAY fill 69 characters; the separator makes 70 and the 15-character real
// would make 85, past 79. So the line ends after the separator, and the real follows the next
// line's own opening blank.
TEST(ListingWriter, WorkedExamples) {
  struct Case {
    const char* what;
    std::vector<Statement> statements;
    std::string listing;
  } cases[] = {
      {"grid size", {{227, 351}}, "          227          351\n"},
      {"raw months", {{T("MA2"), 12, T("MB"), 13}}, " MA2           12 MB           13\n"},
      {"a real that does not fit starts the next line",
       {{T("MA"), 12, T("MB"), 1, T("YR"), 2007, T("MON"), 11, T("DAY"), 15.0f}},
       " MA           12 MB            1 YR         2007 MON           11 DAY \n"
       "    15.00000    \n"},
      {"77 characters on one line",
       {{T("IMES="), 12, T("IMES2="), 1, T("FA"), 0.516129017f, T("FB"), 0.483870953f}},
       " IMES=           12 IMES2=            1 FA   0.5161290     FB   0.4838710    \n"},
      {"character items are joined", {{T("AB"), T("CD"), 5}}, " ABCD            5\n"},
      {"no items", {{}}, " \n"},
      {"the first time step",
       {{T("MA2"), 10, T("MB"), 11},
        {T("MA"), 10, T("MB"), 11, T("YR"), 2007, T("MON"), 11, T("DAY"), 15.0f},
        {T("NTSD="), 1},
        {T("IMESS"), 10, T("IMESSS"), 11, T("INITSST"), 11, T("CALC"), -1.0f},
        {T("IMES="), 10, T("IMES2="), 11, T("FA"), from_bits(0x3D064B90), T("FB"), from_bits(0x3F779B47)}},
       " MA2           10 MB           11\n"
       " MA           10 MB           11 YR         2007 MON           11 DAY \n"
       "    15.00000    \n"
       " NTSD=            1\n"
       " IMESS           10 IMESSS           11 INITSST           11 CALC \n"
       "   -1.000000    \n"
       " IMES=           10 IMES2=           11 FA   3.2786906E-02 FB   0.9672131    \n"},
      {"integer texts",
       {{0}, {-1}, {INT_MAX}, {INT_MIN}},
       "            0\n           -1\n   2147483647\n  -2147483648\n"},
      {"every statement starts a new line", {{1}, {T("x")}}, "            1\n x\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(listing_of(c.statements), c.listing) << c.what;
}

TEST(ListingWriter, LineLimitLayout) {
  // The lengths sit around the limit of 79. Opening blank, 65 characters, separator and a
  // 12-character integer make exactly 79; with 66 they make 80 and the integer moves. With 78 the
  // line is already full, so even the separator has to go to the next line, after that line's
  // opening blank.
  const std::string t65(65, 'a'), t66(66, 'b'), t78(78, 'c'), t100(100, 'd');
  struct Case {
    const char* what;
    Statement items;
    std::string listing;
  } cases[] = {
      {"a piece bringing the line to exactly 79 stays", {T(t65), 7},
       " " + t65 + "            7\n"},
      {"one more character moves the piece; the separator stays behind", {T(t66), 7},
       " " + t66 + " \n            7\n"},
      {"after a full line the separator starts the next: two blanks", {T(t78), 7},
       " " + t78 + "\n             7\n"},
      {"an over-long item at the start of a line is written whole", {T(t100), 7},
       " " + t100 + "\n             7\n"},
      {"an over-long item after other items moves to a new line whole", {7, T(t100)},
       "            7 \n " + t100 + "\n"},
      {"a character item of length 0 at the start", {T("")}, " \n"},
      {"a character item of length 0 after an integer gets its separator", {7, T("")},
       "            7 \n"},
      {"an empty character item joins the next one", {T(""), T("x"), 1}, " x            1\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(listing_of({c.items}), c.listing) << c.what;
}

// The inner begin and end must neither start a line nor finish one: the outer item 3 follows the
// inner 2 on the same line, and the single newline comes from the outermost end.
TEST(ListingWriter, NestedStatementContinuesTheEnclosingLine) {
  ChildResult r = run_in_child([] {
    testing::statement(1, [] {
      begin_statement(6);
      put_integer(1);
      testing::statement(2, [] {
        begin_statement(6);
        put_text("in", 2);
        put_integer(2);
        end_statement();
      });
      put_integer(3);
      end_statement();
    });
    // A failed expectation inside the child would not count in the parent, so the check is
    // reported through the exit status, which the parent compares with 0.
    if (listing_statement_depth() != 0) std::_Exit(3);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "            1 in            2            3\n");
}

TEST(ListingWriter, DelimitersOnAnotherUnit) {
  testing::TempDir dir;
  ChildResult r = run_in_child(
      [] {
        testing::statement(1, [] {
          testing::open_with({.unit = 10, .delim = text_of("APOSTROPHE"), .file = text_of("d.txt")});
        });
        // The apostrophe inside the first item is doubled. Delimited items get a separator between
        // them, unlike the undelimited AB and CD above, which are joined.
        write_statement(10, {T("it's"), T("ok"), 5});
      },
      dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::read_file(dir.file("d.txt")), " 'it''s' 'ok'            5\n");
}

// conv_bufp holds the text of numbers and of delimited character items.
TEST(ListingWriter, ItemTextBufferGrowsToNeedPlus128) {
  testing::TempDir dir;
  ChildResult r = run_in_child(
      [] {
        testing::statement(1, [] {
          testing::open_with({.unit = 10, .delim = text_of("QUOTE"), .file = text_of("q.txt")});
        });
        write_statement(10, {1});
        // Each check has its own exit status, 3 to 6, so a failure shows which step changed the
        // size unexpectedly.
        if (conv_buf_size() != kConvBufInitialSize) std::_Exit(3);
        write_statement(10, {T(std::string(93, 'x'))});  // 95 characters quoted: fits
        if (conv_buf_size() != kConvBufInitialSize) std::_Exit(4);
        write_statement(10, {T(std::string(94, 'x'))});  // 96: replaced by 96 + 128
        // The new size is counted from the need, 94 characters plus two quotes, and not from the
        // old size.
        if (conv_buf_size() != 96 + kConvBufGrowth) std::_Exit(5);
        // Unit 6 has no delimiter here, so these 500 characters must bypass the buffer; had they
        // been built in it, its size would have changed.
        write_statement(6, {T(std::string(500, 'y'))});  // undelimited: written as it is
        if (conv_buf_size() != 96 + kConvBufGrowth) std::_Exit(6);
      },
      dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(" ") + std::string(500, 'y') + "\n");
}

// Each piece, blank and newline is one write to the stream: a one-character
// piece through fputc, a longer one through fwrite.
std::string g_writes;
// Logs the bytes in brackets, then forwards the call and returns the real count, so the writer
// sees an ordinary successful write.
size_t logging_fwrite(const void* p, size_t size, size_t n, FILE* f) {
  g_writes.push_back('[');
  g_writes.append(static_cast<const char*>(p), size * n);
  g_writes.push_back(']');
  return ::fwrite_unlocked(p, size, n, f);
}
int logging_fputc(int c, FILE* f) {
  g_writes.push_back('<');
  g_writes.push_back(static_cast<char>(c));
  g_writes.push_back('>');
  return ::fputc_unlocked(c, f);
}

TEST(ListingWriter, EachPieceIsOneWrite) {
  ChildResult r = run_in_child([] {
    system_calls().fwrite = logging_fwrite;
    system_calls().fputc = logging_fputc;
    write_statement(6, {227, 351, T("x")});
    // The log lives in the child's memory and standard output carries the listing itself, so the
    // log travels back through standard error.
    std::fputs(g_writes.c_str(), stderr);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "< >[         227]< >[         351]< ><x><\n>");
}

// The usual item goes straight into the stream's free buffer; with the
// stream calls replaced by plain forwarders every piece goes through the C
// library one by one instead. Standard output is made a stream whose every
// hand-over of its buffer to the "system" is logged (its size and bytes),
// under four kinds of buffering; both ways must log the same hand-overs.
TEST(ListingWriter, DirectStoresHandOverTheSameBuffersAsPieceByPiece) {
  const std::string t40(40, 'w'), t78(78, 'c'), t100(100, 'd');
  // Line breaks of every kind, joined and empty character items, and
  // statements of many lengths, so that the buffer fills at many offsets.
  std::vector<Statement> statements;
  for (int i = 0; i < 60; ++i) {
    statements.push_back({T("MA"), i, T("MB"), -i, T("YR"), 2007, T("MON"), 11, T("DAY"),
                          static_cast<float>(i) + 0.5f});
    statements.push_back({T("NTSD="), i * 997});
    // The prefix length runs through 0 to 40. The real is in fixed-point form down to 1/10 and in
    // exponent form from 1/11 on, so both number layouts meet varying offsets.
    statements.push_back({T(t40.substr(0, static_cast<std::size_t>(i % 41))), T("x"), T(""), 1.0f / static_cast<float>(i + 1)});
    if (i % 7 == 0) statements.push_back({T(t78), 7, T(t100), T(""), 8});
    if (i % 11 == 0) statements.push_back({});
  }
  for (const testing::Buffering& b : testing::kBufferings) {
    std::string handed[2];
    for (int forwarded = 0; forwarded < 2; ++forwarded) {
      ChildResult r = run_in_child([&] {
        stdout = testing::open_hand_over_log(b);
        // Run 0 leaves the call table alone and takes the direct stores; run 1 installs the
        // forwarders, which sends each piece through the C library.
        if (forwarded != 0) {
          system_calls().fwrite = testing::forward_fwrite;
          system_calls().fputc = testing::forward_fputc;
        }
        for (const Statement& st : statements) write_statement(6, st);
        // The last, partly filled buffer must be handed over before the log is read, or the tail
        // of the output would be missing from the comparison.
        std::fflush(stdout);
        std::fputs(testing::hand_overs().c_str(), stderr);
      });
      EXPECT_EQ(r.status, 0) << b.what;
      handed[forwarded] = r.err;
    }
    // Two empty or very short logs would also compare equal, so the log must first be shown to
    // have a substantial size.
    EXPECT_GT(handed[0].size(), 8000u) << b.what;
    EXPECT_EQ(handed[0], handed[1]) << b.what;
  }
}

// Behaves like a device with no room left: no items taken and errno set, which is how stdio
// reports a failed write. The character version below returns EOF for the same purpose.
size_t full_device(const void*, size_t, size_t, FILE*) {
  errno = ENOSPC;
  return 0;
}
int full_device_char(int, FILE*) {
  errno = ENOSPC;
  return EOF;
}

TEST(ListingWriter, WriteNotTakenInFullEndsTheRun) {
  ChildResult r = run_in_child([] {
    // This statement must come before the calls are replaced: its line has to survive in the
    // output, and it makes the failing statement record 2 in the report.
    write_statement(6, {1});
    system_calls().fwrite = full_device;
    system_calls().fputc = full_device_char;
    write_statement(6, {2});
  });
  // The run ends inside the second statement, with the writer's own status and not a normal return
  // from the child. The 28 in the report is the value of ENOSPC on Linux.
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.out, "            1\n");
  EXPECT_EQ(r.err,
            "RTERR/stdio: No space left on device\n"
            "RTERR-F-/list-directed write/unit=6/error code returned by host stdio - 28.\n"
            " File name = stdout     formatted, sequential access   record = 2\n"
            " In source file sstwalk, at line number 95\n");
}

}  // namespace
}  // namespace sstwalk

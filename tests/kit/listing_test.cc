// The listing reader: the place of every kind of line, the statement parser
// on sstwalk's own lines and on broken ones, and the check of a listing
// against the step plan on a listing of step 1 with one value changed.
#include "kit/core/listing/listing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/listing/listing_diff.h"
#include "kit/core/listing/listing_values.h"
#include "support/child_process.h"

namespace sstwalk::kit {
namespace {

using testing::TempDir;
using testing::write_file;

// sstwalk's listing of step 1, after the two header lines.
const std::vector<std::string> kStep1 = {
    " MA2           10 MB           11",
    " MA           10 MB           11 YR         2007 MON           11 DAY ",
    "    15.00000    ",
    " NTSD=            1",
    " IMESS           10 IMESSS           11 INITSST           11 CALC ",
    "   -1.000000    ",
    " IMES=           10 IMES2=           11 FA   3.2786906E-02 FB   0.9672131    ",
};
// Each integer is right-aligned in 13 columns: 10 blanks and three digits twice here, 12 blanks
// and the 0 in the line below. Neither header line carries a label.
const std::string kGrid = "          227          351";
const std::string kEcho = "            0";

// Each line gets its newline, the last one too, so a listing built here ends in a whole line. The
// row without a last newline gets its text by dropping one byte from this result.
std::string listing_of(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::vector<std::string> step1_listing() {
  std::vector<std::string> all = {kGrid, kEcho};
  all.insert(all.end(), kStep1.begin(), kStep1.end());
  return all;
}

TEST(ListingPlace, EveryKindOfLine) {
  struct Row {
    int64_t line;
    int32_t step;
    std::string_view statement;
    int part, parts;
  } rows[] = {
      {1, 0, "grid size", 1, 1}, {2, 0, "echo", 1, 1},  {3, 1, "95", 1, 1},
      {4, 1, "106", 1, 2},       {5, 1, "106", 2, 2},   {6, 1, "110", 1, 1},
      {7, 1, "123", 1, 2},       {8, 1, "123", 2, 2},   {9, 1, "151", 1, 1},
      {10, 2, "95", 1, 1},       {927362, 132480, "151", 1, 1},
  };
  for (const Row& r : rows) {
    const LinePlace p = listing_line_place(r.line);
    EXPECT_EQ(p.step, r.step) << r.line;
    EXPECT_EQ(statement_name(p.statement), r.statement) << r.line;
    EXPECT_EQ(p.part, r.part) << r.line;
    EXPECT_EQ(p.parts, r.parts) << r.line;
    // statement_first_line is the inverse of the place, but only for a statement's first line. The
    // second lines of 106 and 123 are left out, and so is the header, which has no step.
    if (p.part == 1 && p.step > 0) {
      EXPECT_EQ(statement_first_line(p.step, p.statement), r.line);
    }
  }
  EXPECT_EQ(listing_line_count(132480), 927362);
  // The bytes of a whole run's listing, as sstwalk wrote it.
  EXPECT_EQ(listing_byte_count(132480), 40273961);
}

TEST(ListingLines, ViewsIntoTheTextAndAnUnterminatedLastLine) {
  const std::string text = "a\n\nbc";
  ListingLines lines(text);
  std::string_view l;
  std::vector<std::string> got;
  while (lines.next(l)) {
    // Both ends of the view must lie within text, which shows that next() hands out pieces of the
    // caller's buffer and not copies. The text therefore has to outlive the lines taken from it.
    EXPECT_GE(l.data(), text.data());
    EXPECT_LE(l.data() + l.size(), text.data() + text.size());
    got.emplace_back(l);
  }
  // The empty line in the middle counts as a line, and so does "bc" without its newline. A final
  // newline opens no further line: "a\n" is one line, and the empty text has none.
  EXPECT_EQ(got, (std::vector<std::string>{"a", "", "bc"}));
  EXPECT_FALSE(lines.terminated());
  EXPECT_EQ(lines.line_number(), 3);
  EXPECT_EQ(count_lines(text), 3);
  EXPECT_EQ(count_lines("a\n"), 1);
  EXPECT_EQ(count_lines(""), 0);
}

// The views borrow the strings of v, so v has to outlive every use of them.
std::vector<std::string_view> views(const std::vector<std::string>& v) {
  return {v.begin(), v.end()};
}

// Labels are expected just as printed, "NTSD=" with its sign and "MA2" without one; the unlabelled
// header values get the names NI, NJ and start time. Statements 106 and 123 are handed over as two
// lines, and the real on the second belongs to the last label of the first, DAY or CALC.
TEST(ListingStatementParse, SstwalksLinesGiveTheirLabelledValues) {
  struct Row {
    ListingStatement s;
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::string>> values;
  } rows[] = {
      {ListingStatement::grid_size, {kGrid}, {{"NI", "227"}, {"NJ", "351"}}},
      {ListingStatement::echo, {kEcho}, {{"start time", "0"}}},
      {ListingStatement::s95, {kStep1[0]}, {{"MA2", "10"}, {"MB", "11"}}},
      {ListingStatement::s106,
       {kStep1[1], kStep1[2]},
       {{"MA", "10"}, {"MB", "11"}, {"YR", "2007"}, {"MON", "11"}, {"DAY", "15.00000"}}},
      {ListingStatement::s110, {kStep1[3]}, {{"NTSD=", "1"}}},
      {ListingStatement::s123,
       {kStep1[4], kStep1[5]},
       {{"IMESS", "10"}, {"IMESSS", "11"}, {"INITSST", "11"}, {"CALC", "-1.000000"}}},
      {ListingStatement::s151,
       {kStep1[6]},
       {{"IMES=", "10"}, {"IMES2=", "11"}, {"FA", "3.2786906E-02"}, {"FB", "0.9672131"}}},
  };
  for (const Row& r : rows) {
    const auto lines = views(r.lines);
    // The 3 is the number of the statement's first line in the listing. It places an error and has
    // no part in the values.
    const StatementValues v = parse_statement(r.s, lines, 3);
    ASSERT_TRUE(v.ok()) << statement_name(r.s) << ": " << v.error;
    ASSERT_EQ(v.count, r.values.size()) << statement_name(r.s);
    for (size_t k = 0; k < v.count; ++k) {
      EXPECT_EQ(v.values[k].label, r.values[k].first);
      EXPECT_EQ(v.values[k].text, r.values[k].second);
    }
  }
  const StatementValues fa = parse_statement(ListingStatement::s151, views({kStep1[6]}), 9);
  EXPECT_EQ(fa.values[2].field, "  3.2786906E-02");
}

TEST(ListingStatementParse, ALayoutThatIsNotSstwalksSaysWhere) {
  struct Row {
    const char* name;
    ListingStatement s;
    std::vector<std::string> lines;
    std::string error;  // expected beginning of the error
  } rows[] = {
      {"wrong label", ListingStatement::s95, {" MA2           10 MX           11"},
       "line 3, column 19: expected the label \"MB\", found \"MX\""},
      {"no leading blank", ListingStatement::s110, {"NTSD=            1 "},
       "line 3, column 1: the line does not start with a blank"},
      {"not an integer", ListingStatement::s110, {" NTSD=           1x"},
       "line 3, column 8: the field of \"NTSD=\" is"},
      {"line too long", ListingStatement::s95, {" MA2           10 MB           11 "},
       "line 3, column 34: the line goes on after the statement's last item"},
      {"line cut", ListingStatement::s95, {" MA2           10 MB       "},
       "line 3, column 28: the line ends inside the integer of \"MB\""},
      {"real on the first line", ListingStatement::s106,
       {" MA           10 MB           11 YR         2007 MON           11 DAY    15.00000    ",
        "    15.00000    "},
       "line 3, column 71: the line goes on where it should end"},
      {"second line missing", ListingStatement::s123, {kStep1[4]},
       "line 3, column 1: the statement ends before the real of \"CALC\""},
      {"blank real", ListingStatement::s151,
       {" IMES=           10 IMES2=           11 FA                FB   0.9672131    "},
       "line 3, column 44: the field of \"FA\" is blank"},
      {"one line too many", ListingStatement::s110, {kStep1[3], kStep1[3]},
       "line 3, column 20: the statement ends here, but 1 more"},
  };
  // Columns count from 1. In "wrong label" the label and integer of MA2 fill columns 1 to 17 and
  // column 18 is the blank, so MX is found at 19. A line that ends too soon is reported one past
  // its last character: 27 columns are there in "line cut", so the error says 28. A missing second
  // line is reported against the first, at column 1.
  for (const Row& r : rows) {
    const StatementValues v = parse_statement(r.s, views(r.lines), 3);
    EXPECT_FALSE(v.ok()) << r.name;
    // Only the beginning is compared, so the rest of a message may be reworded without touching
    // the table.
    EXPECT_EQ(v.error.substr(0, r.error.size()), r.error) << r.name << ": " << v.error;
    // A failed parse hands out no values at all, not even those read before the error: in "wrong
    // label" MA2 = 10 was well formed, and the count is still 0.
    EXPECT_EQ(v.count, 0u) << r.name;
  }
}

TEST(ListingCheck, StepOneAgainstThePlan) {
  TempDir dir;
  struct Row {
    const char* name;
    int line;              // 1-based line to replace (0: none; 10: a line added)
    std::string text;      // its new text
    int32_t steps;
    // The two flags make three outcomes: agreement (ok), a value that differs from the plan
    // (neither flag), and a listing that can't be read as the steps asked for (parse_error). at,
    // label, found and expected are checked for the second alone.
    bool ok, parse_error;
    int64_t at;            // line of the mismatch
    std::string label, found, expected;
  } rows[] = {
      {"sstwalk's own", 0, "", 1, true, false, 0, "", "", ""},
      {"FA changed", 9,
       " IMES=           10 IMES2=           11 FA   3.2786907E-02 FB   0.9672131    ", 1, false,
       false, 9, "FA", "3.2786907E-02", "3.2786906E-02"},
      {"DAY on the second line changed", 5, "    16.00000    ", 1, false, false, 5, "DAY", "16.00000",
       "15.00000"},
      {"YR as the true year", 4,
       " MA           10 MB           11 YR         2008 MON           11 DAY ", 1, false, false, 4,
       "YR", "2008", "2007"},
      {"grid size", 1, "          227          352", 1, false, false, 1, "NJ", "352", "351"},
      {"asked for two steps", 0, "", 2, false, true, 0, "", "", ""},
      {"a label changed", 6, " NTSD:            1", 1, false, true, 0, "", "", ""},
      {"blanks past the step", 10, "   \t ", 1, true, false, 0, "", "", ""},
      {"a statement cut short past the step", 10, " MA2           10", 1, false, true, 0, "", "",
       ""},
  };
  for (const Row& r : rows) {
    std::vector<std::string> lines = step1_listing();
    if (r.line > static_cast<int>(lines.size())) {
      lines.push_back(r.text);
    } else if (r.line > 0) {
      lines[static_cast<size_t>(r.line - 1)] = r.text;
    }
    const std::string path = dir.file("listing.txt");
    write_file(path, listing_of(lines));
    const ListingCheck c = check_listing_against_plan(path, r.steps);
    EXPECT_EQ(c.ok, r.ok) << r.name << ": " << c.error;
    EXPECT_EQ(c.parse_error, r.parse_error) << r.name << ": " << c.error;
    // The error sentence is empty exactly when the check passes, so a plain mismatch has one as
    // well as a listing that can't be read.
    EXPECT_EQ(c.error.empty(), r.ok) << r.name;
    // This holds for the cut statement after the step alone. Blanks and tabs past the last step
    // are accepted, but anything that starts another statement there is an error.
    if (r.line == 10 && !r.ok) {
      EXPECT_NE(c.error.find("goes on past the 1 step of its record file"), std::string::npos) << r.name << ": " << c.error;
    }
    if (!r.ok && !r.parse_error) {
      EXPECT_EQ(c.line, r.at) << r.name;
      EXPECT_EQ(c.step, r.at <= 2 ? 0 : 1) << r.name;
      EXPECT_EQ(c.label, r.label) << r.name;
      EXPECT_EQ(c.found, r.found) << r.name;
      EXPECT_EQ(c.expected, r.expected) << r.name;
    }
  }
  // A file that can't be opened is reported like an unreadable listing, through parse_error, and
  // the sentence names the path.
  const ListingCheck missing = check_listing_against_plan(dir.file("none.txt"), 1);
  EXPECT_TRUE(missing.parse_error);
  EXPECT_NE(missing.error.find("none.txt"), std::string::npos) << missing.error;
}

TEST(ListingDiff, CountsLinesAndStepsAndDecodesTheFirst) {
  TempDir dir;
  // Sixteen lines, 2 + 7 + 7. In this 0-based vector step 2 starts at index 9, so its fourth line,
  // NTSD, is at index 12.
  std::vector<std::string> two = step1_listing();  // steps 1 and 2
  two.insert(two.end(), kStep1.begin(), kStep1.end());
  two[9 + 3] = " NTSD=            2";  // a plausible step 2 for the layout
  const std::string ref = dir.file("ref.txt");
  write_file(ref, listing_of(two));
  struct Row {
    const char* name;
    std::vector<std::pair<size_t, std::string>> edits;  // 0-based line, new text
    int64_t lines, steps;
    bool header;
    int64_t first_line;
    std::string label, test;
    size_t fields;  // differing values on the first differing line
  } rows[] = {
      {"identical", {}, 0, 0, false, 0, "", "", 0},
      {"FA of step 1", {{8, kStep1[6].substr(0, 45) + "3.2786907E-02" + kStep1[6].substr(58)}},
       1, 1, false, 9, "FA", "3.2786907E-02", 1},
      {"IMES2= and FB of step 1",
       {{8, " IMES=           10 IMES2=           12 FA   3.2786906E-02 FB   0.9672132    "}}, 1, 1,
       false, 9, "IMES2=", "12", 2},
      {"DAY of step 1 and NTSD of step 2",
       {{4, "    16.00000    "}, {12, " NTSD=            3"}}, 2, 2, false, 5, "DAY", "16.00000",
       1},
      {"both lines of 123",
       {{6, " IMESS            9 IMESSS           11 INITSST           11 CALC "},
        {7, "   -2.000000    "}},
       2, 1, false, 7, "IMESS", "9", 2},
      {"the echo", {{1, "            5"}}, 1, 0, true, 2, "start time", "5", 1},
  };
  for (const Row& r : rows) {
    std::vector<std::string> lines = two;
    for (const auto& [at, text] : r.edits) lines[at] = text;
    const std::string test = dir.file("test.txt");
    write_file(test, listing_of(lines));
    const ListingDiff d = compare_listings(ref, test);
    ASSERT_FALSE(d.parse_error) << r.name << ": " << d.error;
    EXPECT_EQ(d.steps, 2) << r.name;
    EXPECT_EQ(d.lines, 16) << r.name;
    EXPECT_EQ(d.differing_lines, r.lines) << r.name;
    // The header belongs to no step. A changed echo gives one differing line and no differing
    // step, and shows in header_differs instead. Changes to both lines of 123 give two lines but
    // one step.
    EXPECT_EQ(d.differing_steps, r.steps) << r.name;
    EXPECT_EQ(d.header_differs, r.header) << r.name;
    ASSERT_EQ(d.first.has_value(), r.lines > 0) << r.name;
    if (!d.first) continue;
    EXPECT_EQ(d.first->line, r.first_line) << r.name;
    EXPECT_EQ(d.first->step, listing_line_place(r.first_line).step) << r.name;
    EXPECT_EQ(d.first->label, r.label) << r.name;
    EXPECT_EQ(d.first->test, r.test) << r.name;
    EXPECT_EQ(d.first->fields.size(), r.fields) << r.name;
  }

  // Listings as runs and ports leave them: one that stops early, one
  // whose labels are not sstwalk's, one that is no listing at all.
  struct Messy {
    const char* name;
    std::string text;
    bool parse_error;
    int32_t test_steps;
    const char* fault;  // part of the error or of the label fault
  } messy[] = {
      {"a line missing: step 2 is not whole",
       listing_of(std::vector<std::string>(two.begin(), two.end() - 1)), false, 1, nullptr},
      {"one step fewer", listing_of(step1_listing()), false, 1, nullptr},
      {"no last newline: the last statement is not whole",
       listing_of(two).substr(0, listing_of(two).size() - 1), false, 1, nullptr},
      {"a label changed",
       [&] {
         std::vector<std::string> l = two;
         l[5] = " NTSD:            1";
         return listing_of(l);
       }(),
       false, 0, "line 6: expected the label \"NTSD=\", found \"NTSD:\""},
      {"not a listing", "\x7f" "ELF binary\n", true, 0, "not sstwalk's listing"},
      {"empty", "", true, 0, "holds no values"},
  };
  // A text without sstwalk's values at all is a parse error; one that merely stops early or has a
  // foreign label still gives a diff. The first text is split after \x7f because the E that
  // follows is a hex digit and would be taken into the escape.
  for (const Messy& m : messy) {
    SCOPED_TRACE(m.name);
    const std::string test = dir.file("test.txt");
    write_file(test, m.text);
    const ListingDiff d = compare_listings(ref, test);
    EXPECT_EQ(d.parse_error, m.parse_error) << d.error;
    if (m.parse_error) {
      EXPECT_NE(d.error.find(m.fault), std::string::npos) << d.error;
      continue;
    }
    EXPECT_FALSE(d.same_values());
    // Only whole steps count. The reference has two, but a label fault leaves both counts out of
    // the comparison, and ref_steps is then 0.
    EXPECT_EQ(d.ref_steps, m.fault ? 0 : 2);
    if (!m.fault) {
      EXPECT_EQ(d.test_steps, m.test_steps);
      // The steps both listings hold agree in every value, yet same_values() is false above: a
      // missing step is a difference of its own, so a count of zero here doesn't mean the listings
      // match.
      EXPECT_EQ(d.differing_values, 0);
      continue;
    }
    ASSERT_TRUE(d.label_fault.has_value());
    EXPECT_TRUE(d.label_fault->in_test);
    EXPECT_EQ(d.label_fault->what, m.fault);
  }
}

// A port's listing: the same values printed by another I/O library, in
// other widths, blank counts and line breaks. Its values agree with
// sstwalk's exactly when one 32-bit real could have been printed as both.
TEST(ListingDiff, AnotherLayoutIsComparedValueByValue) {
  TempDir dir;
  const std::string ref = dir.file("ref.txt");
  write_file(ref, listing_of(step1_listing()));
  // FA is 0x3D064B90 (sstwalk: 3.2786906E-02), FB 0x3F779B47 (0.9672131).
  const auto port = [](const std::string& fa, const std::string& fb, const std::string& day) {
    // Single blanks part the words, 227 and 351 share a line, and DAY and CALC keep their reals on
    // the label's line. Only the order of labels and values is sstwalk's.
    return "227 351\n0\nMA2 10 MB 11\nMA 10 MB 11 YR 2007 MON 11 DAY " + day +
           "\nNTSD=1\nIMESS 10 IMESSS 11 INITSST 11 CALC -1.0\n"
           "IMES= 10 IMES2= 11 FA " + fa + " FB " + fb + "\n";
  };
  const struct {
    const char* name;
    std::string text;
    bool same_values;
    const char* label;  // the first differing value's
    // Rows that leave this out get a default Tolerance, under which the next real up is a
    // difference.
    Tolerance tolerance;
  } rows[] = {
      {"nine digits in E form", port("3.27869058E-02", "9.67213082E-01", "15.0"), true, nullptr},
      {"a fraction below one", port("0.32786906E-01", "0.96721309", "1.5E+01"), true, nullptr},
      {"a D exponent (1.5D+01)", port("3.2786906D-02", "9.6721309D-01", "15.00"), true, nullptr},
      {"the next real up", port("3.27869095E-02", "9.67213082E-01", "15.0"), false, "FA"},
      {"the next real up, within --ulp 1", port("3.27869095E-02", "9.67213082E-01", "15.0"), true,
       nullptr, {ToleranceKind::ulp, 1, 0.0}},
      {"another day", port("3.27869058E-02", "9.67213082E-01", "16.0"), false, "DAY"},
      {"a coarse text covers the real", port("3.28E-02", "0.967", "15"), true, nullptr},
  };
  // sstwalk's 3.2786906E-02 stands for the reals that round to it. The real after 0x3D064B90 is
  // 2^-28, about 3.7E-09, higher and prints as 3.27869095E-02, which is too far off to round to
  // the same text. In the other direction 3.28E-02 covers 3.275E-02 to 3.285E-02, so it agrees
  // although it shows three digits.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string test = dir.file("test.txt");
    write_file(test, r.text);
    const ListingDiff d = compare_listings(ref, test, r.tolerance);
    ASSERT_FALSE(d.parse_error) << d.error;
    ASSERT_FALSE(d.label_fault) << d.label_fault->what;
    EXPECT_TRUE(d.ref_own_layout);
    EXPECT_FALSE(d.test_own_layout);
    EXPECT_EQ(d.steps, 1);
    EXPECT_EQ(d.same_values(), r.same_values);
    // identical() asks for more than equal values: a listing in another layout never passes it in
    // this table, even where same_values() is true.
    EXPECT_FALSE(d.identical());
    if (r.label) {
      ASSERT_TRUE(d.first.has_value());
      EXPECT_EQ(d.first->label, r.label);
      EXPECT_EQ(d.first->step, 1);
    }
  }
  // --layout asks for sstwalk's layout: another one is a fault there.
  write_file(dir.file("test.txt"), port("3.27869058E-02", "9.67213082E-01", "15.0"));
  // The last argument is what --layout sets. The same text that was compared value by value above
  // is then refused.
  EXPECT_TRUE(compare_listings(ref, dir.file("test.txt"), {}, true).parse_error);

  // Texts and the reals they stand for.
  EXPECT_TRUE(sets_within(real_set("  0.9344262    ", true), real_set("0.934426248", false), {}));
  // One unit in the seventh digit is enough to part them: no 32-bit real could have been printed
  // as both texts.
  EXPECT_FALSE(sets_within(real_set("  0.9344262    ", true), real_set("  0.9344263    ", true), {}));
  // A NaN text agrees with another NaN text, although a NaN is unequal to itself in arithmetic, so
  // this can't be decided by comparing floats with ==.
  EXPECT_TRUE(sets_within(real_set("            NaN", true), real_set("NaN", false), {}));
  EXPECT_FALSE(sets_within(real_set("            NaN", true), real_set("1.0", false), {}));
  // Significant digits are counted, without the exponent and without leading zeros: 3.2786906 has
  // 8 and 0.00123 has 3.
  EXPECT_EQ(set_digits("  3.2786906E-02"), 8);
  EXPECT_EQ(set_digits("0.00123"), 3);
}

// The bytes of a text that reads as a file that shrank to `end` after it was
// opened: every read that reaches past `end` fails, as a pread there does.
class ShrunkSource final : public ByteSource {
 public:
  ShrunkSource(std::string text, uint64_t end) : text_(std::move(text)), end_(end) {}
  // The size stays that of the full text even when end_ is smaller. The reader thus expects bytes
  // that read() then refuses, which is how a file that shrank after opening looks.
  uint64_t size() const override { return text_.size(); }
  bool read(uint64_t offset, size_t n, std::byte* out) const override {
    // A read that crosses end_ fails as a whole and copies nothing; one that stops exactly at end_
    // succeeds. end_ must not exceed the text's size, since this is the only bound on the copy
    // below.
    if (offset + n > end_) return false;
    std::memcpy(out, text_.data() + offset, n);
    return true;
  }
  std::string error() const override { return shrunk_words(end_, text_.size()); }
  // There is no stream to offer, so the bytes reach a reader through read() alone.
  std::FILE* open_stream() const override { return nullptr; }

 private:
  std::string text_;
  uint64_t end_;
};

// Every statement a reader gives, as text ("95: MA2=10 MB=11"), and how it
// ended ("end" or "fault: ...").
std::vector<std::string> statements_of(ListingValueReader& reader) {
  std::vector<std::string> out;
  StatementValues v;
  for (size_t k = 0;; ++k) {
    // The caller of read() has to name the statement it expects. The header's two come once, then
    // the statements of a step repeat: with five to a step, k = 2 asks for 95 of step 1 and k = 7
    // for 95 of step 2.
    const ListingStatement s = k == 0   ? ListingStatement::grid_size
                               : k == 1 ? ListingStatement::echo
                                        : kStepStatements[(k - 2) % std::size(kStepStatements)];
    const ListingValueReader::Result r = reader.read(s, v);
    if (r != ListingValueReader::Result::ok) {
      out.push_back(r == ListingValueReader::Result::end ? "end" : "fault: " + reader.fault());
      return out;
    }
    std::string line(statement_name(s));
    // v is refilled by each read, so its values are put into text before the next call.
    for (const LabelledValue& lv : v.items()) {
      line.append(" ").append(lv.label).append("=").append(lv.text);
    }
    out.push_back(line);
  }
}

// How many steps of `step` fill `windows` of the reader's windows.
int steps(const std::string& step, double windows) {
  // The cast rounds down, so the text falls short of the length asked for by less than one step,
  // under 304 bytes for sstwalk's layout.
  return static_cast<int>(windows * static_cast<double>(ListingValueReader::kWindowBytes) /
                          static_cast<double>(step.size()));
}

// Long listings read through the window give what the whole text gives,
// across the window's moves: sstwalk's layout, another layout, and blanks
// longer than the window between two words of a statement.
TEST(ListingValueReader, AWindowOverASourceReadsAsTheWholeText) {
  const std::string own_step = listing_of(kStep1);
  const std::string port_step =
      "MA2 10 MB 11\nMA 10 MB 11 YR 2007 MON 11 DAY 15.0\nNTSD=1\n"
      "IMESS 10 IMESSS 11 INITSST 11 CALC -1.0\nIMES= 10 IMES2= 11 FA 3.27869058E-02 FB 0.967\n";
  // The header comes once and the step n times with the same numbers. That is enough here, as the
  // value reader checks labels and not whether NTSD counts up.
  auto repeated = [](const std::string& head, const std::string& step, int n) {
    std::string out = head;
    for (int k = 0; k < n; ++k) out += step;
    return out;
  };
  const std::string head = listing_of({kGrid, kEcho});
  const struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"sstwalk's layout", repeated(head, own_step, steps(own_step, 2.5))},
      {"another layout", repeated("227 351 0\n", port_step, steps(port_step, 3.5))},
      {"blanks wider than the window inside a statement",
       head + "MA2 10 MB" + std::string(ListingValueReader::kWindowBytes + 77, ' ') + "11\n" +
           port_step.substr(port_step.find("MA 10")) + repeated("", port_step, 10)},
      {"a statement cut short at the end", repeated(head, own_step, steps(own_step, 1.2)) + " MA2           10"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A text that fits in one window would never make it move, and the comparison below would then
    // prove nothing.
    ASSERT_GT(r.text.size(), ListingValueReader::kWindowBytes);
    ListingValueReader whole(r.text);
    // With its end at the text's full size the source never refuses a read inside the text, so it
    // acts as an ordinary file.
    const ShrunkSource source(r.text, r.text.size());
    ListingValueReader windowed(source);
    const std::vector<std::string> want = statements_of(whole);
    EXPECT_EQ(statements_of(windowed), want);
    // This includes the row that stops after " MA2           10": a statement cut short by the end
    // of the text reads as the end, not as a fault.
    EXPECT_EQ(want.back(), "end");
    EXPECT_FALSE(windowed.read_failed());
  }
}

// A file that ends early while it is read stops the reading with the
// source's sentence, wherever it ends: never as a listing that stops.
TEST(ListingValueReader, AFileThatShrinksWhileReadIsAFaultNotAnEnd) {
  std::string own = listing_of({kGrid, kEcho});
  for (int k = 0; k < steps(listing_of(kStep1), 2.5); ++k) own += listing_of(kStep1);
  std::string port = "227 351 0\n";
  // The 140 blanks only set the count. A step written below has 134 bytes, so the text spans about
  // 2.39 windows, enough for the cut at 2 * window + 11 to fall inside it.
  for (int k = 0; k < steps(std::string(140, ' '), 2.5); ++k) {
    port +=
        "MA2 10 MB 11 MA 10 MB 11 YR 2007 MON 11 DAY 15.0 NTSD=1 "
        "IMESS 10 IMESSS 11 INITSST 11 CALC -1.0 IMES= 10 IMES2= 11 FA 3.2E-02 FB 0.96\n";
  }
  const uint64_t window = ListingValueReader::kWindowBytes;
  const struct {
    const char* name;
    // References, so the rows share the two long texts above instead of copying them.
    const std::string& text;
    uint64_t end;
  } rows[] = {
      {"inside the grid size", own, 5},
      {"at the first window's end", own, window},
      {"one byte into the second window", own, window + 1},
      {"near the end", own, own.size() - 3},
      {"another layout, inside a word", port, window + 2},
      {"another layout, far on", port, 2 * window + 11},
  };
  // The cut near the end takes away just two blanks and the last newline. Every value is still
  // there to be read, and the reading must end in the fault all the same.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const ShrunkSource source(r.text, r.end);
    ListingValueReader reader(source);
    const std::vector<std::string> got = statements_of(reader);
    EXPECT_TRUE(reader.read_failed());
    // Statements read before the failure may come first, so only the last entry is compared. It
    // has to carry the source's own sentence with both sizes, where "end" would pass the file off
    // as a shorter listing.
    EXPECT_EQ(got.back(), "fault: " + shrunk_words(r.end, r.text.size()));
    EXPECT_NE(got.back().find("changed while it was read"), std::string::npos) << got.back();
  }
}

}  // namespace
}  // namespace sstwalk::kit

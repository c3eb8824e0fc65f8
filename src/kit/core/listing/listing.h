// sstwalk's listing, read line by line and decoded.
//
// The statements, their items and the plan values they print come from the
// program's listing table (app/listing_layout.h); how they fall into lines
// from the listing writer's rule (io/listing_writer.h). Together they make a
// listing of the steps 1..n (every line ends with "\n"):
//   line 1       the grid size: two integer items, 227 and 351
//   line 2       the echo of the start-time value: one integer item
//   then seven lines per step, in this order:
//     statement 95   1 line   MA2, MB                  (before wrapping)
//     statement 106  2 lines  MA, MB, YR, MON / DAY     (DAY's real starts line 2)
//     statement 110  1 line   NTSD=
//     statement 123  2 lines  IMESS, IMESSS, INITSST, CALC (CALC's real on line 2)
//     statement 151  1 line   IMES=, IMES2=, FA, FB
//   so a full run of 132480 steps has 2 + 7 x 132480 = 927362 lines.
// Each item is a label (its characters), a 12-character integer field or a
// 15-character real field; each line starts with one blank, items are
// separated by one blank, and a line ends before a piece that would take it
// past 79 characters (the blank before DAY's and CALC's real stays at the end
// of the first line).
//
// Contract:
//   - ListingLines walks a text in memory one line at a time, handing out
//     string_views into it: nothing is copied per line. A last line without
//     "\n" is handed out too, with terminated() false.
//   - count_lines(text): the lines next() would hand out.
//   - listing_line_place(line) gives, for a 1-based line number, the step (0
//     for the two header lines), the statement and the part of it (1 or 2);
//     statement_name gives "grid size", "echo", "95", "106", "110", "123",
//     "151".
//   - parse_statement(statement, lines) checks the lines of one statement
//     against the layout above and returns its labelled values in order. The
//     grid size and the echo print no labels: their values are named "NI",
//     "NJ" and "start time". A value's `text` is its field without the blanks
//     around it; `field` is the whole field. A fault (wrong number of lines, a
//     line too long or short, a label that is not the expected one, an
//     integer field that does not hold an integer) sets `error` to one
//     sentence saying where: the line (`first_line` + the part, as given) and
//     the column (1-based).
//   - check_listing_against_plan(path, steps): below.
//   - Nothing is written; the functions never end the process.
//
// Example: the seven lines of step 1 are lines 3..9; listing_line_place(5)
//   is {step 1, statement 106, part 2 of 2}. parse_statement(s151, {line 9},
//   9) of step 1's last line (77 characters, shown between the bars)
//   | IMES=           10 IMES2=           11 FA   3.2786906E-02 FB   0.9672131    |
//   gives IMES= "10", IMES2= "11", FA "3.2786906E-02", FB "0.9672131"; with
//   "FX" in place of "FB" its error is
//   "line 9, column 60: expected the label "FB", found "FX"".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/listing_layout.h"
#include "io/integer_text.h"
#include "io/listing_writer.h"
#include "io/real_text.h"

namespace sstwalk::kit {

using ValueKind = ListingValueKind;
inline constexpr size_t kMaxStatementValues = kMaxListingItems;

// The statements of the listing table (app/listing_layout.h), in its order.
enum class ListingStatement : uint8_t { grid_size, echo, s95, s106, s110, s123, s151 };
static_assert(kListingStatements.size() == 7 && kListingStatements[2] == &kRawBracketListing &&
              kListingStatements[6] == &kWeightsListing);

// Where each piece of a statement of the table lies on its lines: the
// listing writer's layout (a leading blank per line, a separator blank
// between items, integers in 12 characters and reals in 15, a line ended
// before a piece that does not fit: io/listing_writer.h piece_fits), worked
// out at compile time. `item` is the index of the value a piece belongs to.
struct ListingPiece {
  enum Kind : uint8_t { blank, label, value } kind = blank;
  uint8_t line = 0, col = 0, len = 0, item = 0;
};
struct ListingTemplate {
  std::array<ListingPiece, 4 * kMaxStatementValues> pieces{};
  size_t count = 0;
  std::array<size_t, 2> line_length{};
  size_t lines = 1;
};

constexpr ListingTemplate listing_template(const ListingStatementLayout& layout) {
  ListingTemplate t;
  size_t line = 0, col = 0;
  auto put = [&](ListingPiece::Kind kind, size_t len, size_t item) {
    if (col == 0) {
      col = 1;
    } else if (!piece_fits(static_cast<int32_t>(col), static_cast<int32_t>(len))) {
      t.line_length[line++] = col;
      col = 1;
    }
    t.pieces[t.count++] = {kind, static_cast<uint8_t>(line), static_cast<uint8_t>(col),
                           static_cast<uint8_t>(len), static_cast<uint8_t>(item)};
    col += len;
  };
  for (size_t k = 0; k < layout.count; ++k) {
    const ListingItem& item = layout.items[k];
    if (item.printed) {
      if (k > 0) put(ListingPiece::blank, 1, k);
      put(ListingPiece::label, item.label.size(), k);
    }
    if (k > 0 || item.printed) put(ListingPiece::blank, 1, k);
    put(ListingPiece::value,
        static_cast<size_t>(item.kind == ValueKind::integer ? kIntegerFieldWidth : kRealFieldWidth),
        k);
  }
  t.line_length[line] = col;
  t.lines = line + 1;
  return t;
}

inline constexpr std::array<ListingTemplate, 7> kListingTemplates = [] {
  std::array<ListingTemplate, 7> t{};
  for (size_t k = 0; k < t.size(); ++k) t[k] = listing_template(*kListingStatements[k]);
  return t;
}();

inline constexpr int64_t kListingHeaderLines =
    static_cast<int64_t>(kListingTemplates[0].lines + kListingTemplates[1].lines);
inline constexpr int64_t kListingLinesPerStep = [] {
  int64_t n = 0;
  for (size_t k = 2; k < kListingTemplates.size(); ++k) {
    n += static_cast<int64_t>(kListingTemplates[k].lines);
  }
  return n;
}();

// Lines of sstwalk's listing of the steps 1..steps.
constexpr int64_t listing_line_count(int32_t steps) {
  return kListingHeaderLines + kListingLinesPerStep * static_cast<int64_t>(steps);
}

// Bytes of sstwalk's listing of the steps 1..steps: every line of every
// statement has its template's length, and its "\n".
constexpr int64_t listing_byte_count(int32_t steps) {
  auto bytes = [](size_t first, size_t last) {
    int64_t n = 0;
    for (size_t s = first; s < last; ++s) {
      for (size_t l = 0; l < kListingTemplates[s].lines; ++l) {
        n += static_cast<int64_t>(kListingTemplates[s].line_length[l]) + 1;
      }
    }
    return n;
  };
  return bytes(0, 2) + bytes(2, kListingTemplates.size()) * static_cast<int64_t>(steps);
}

// The statements of one step, in listing order.
inline constexpr ListingStatement kStepStatements[] = {
    ListingStatement::s95, ListingStatement::s106, ListingStatement::s110, ListingStatement::s123,
    ListingStatement::s151};

std::string_view statement_name(ListingStatement statement);

// How many lines the statement takes (1 or 2).
int statement_lines(ListingStatement statement);

struct LinePlace {
  int32_t step = 0;  // 0 for the two header lines
  ListingStatement statement = ListingStatement::grid_size;
  int part = 1;   // which line of the statement, 1-based
  int parts = 1;  // lines of the statement
};

// The place of a 1-based line number (line >= 1); lines past a full run get
// step numbers past 132480, as the counting goes on.
LinePlace listing_line_place(int64_t line);

// The first line number of a step's statement.
int64_t statement_first_line(int32_t step, ListingStatement statement);

// Bytes as text.
inline std::string_view as_text(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

class ListingLines {
 public:
  explicit ListingLines(std::string_view text) : text_(text) {}

  // The next line, without its "\n"; false at the end of the text.
  bool next(std::string_view& line);
  // 1-based number of the line last handed out (0 before the first).
  int64_t line_number() const { return line_number_; }
  // Whether the line last handed out ended with "\n".
  bool terminated() const { return terminated_; }
  // Offset of the next byte not yet handed out.
  size_t offset() const { return pos_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int64_t line_number_ = 0;
  bool terminated_ = true;
};

int64_t count_lines(std::string_view text);


struct LabelledValue {
  std::string_view label;
  ValueKind kind = ValueKind::integer;
  std::string_view text;   // the field without surrounding blanks
  std::string_view field;  // the whole field (12 or 15 characters)
};


struct StatementValues {
  std::array<LabelledValue, kMaxStatementValues> values{};
  size_t count = 0;
  std::string error;  // empty when the lines are laid out as sstwalk's

  bool ok() const { return error.empty(); }
  std::span<const LabelledValue> items() const { return {values.data(), count}; }
};

// `lines` are the statement's lines, `first_line` the line number of the
// first one (for the error's place).
StatementValues parse_statement(ListingStatement statement, std::span<const std::string_view> lines,
                                int64_t first_line);

// The integer of an integer field's text; false when it is not one.
bool integer_value(std::string_view text, int32_t& value);

// The text sstwalk prints for value k (0-based, in the order of
// parse_statement) of a statement of `step`, from the step plan: an integer
// without blanks, a real's listing text without its surrounding blanks
// ("3.2786906E-02"); empty for the echo, whose value comes from the input.
std::string planned_text(ListingStatement statement, size_t k, int32_t step);

// Checks every statement of a listing against the step plan of the steps
// 1..steps, read with the value reader (kit/core/listing/listing_values.h),
// in sstwalk's layout or another. The expected values are those sstwalk
// prints for the step (integers compared as numbers; reals as their
// 15-character listing text in sstwalk's layout, and in another layout the
// text must stand for the plan's real); the grid size must be 227 and 351;
// the echoed start-time value is any integer (it comes from the run's input,
// not from the plan). A listing that stops early is named as an incomplete
// run (the step it reached); one that goes on past the steps, as such. The
// file is read through the value reader's window, and one that shrinks while
// it is read is a parse error whose sentence says so.
struct ListingCheck {
  bool ok = false;           // the listing is sstwalk's listing of those steps
  bool parse_error = false;  // the file cannot be read or is not laid out as sstwalk's listing (line count or layout)
  std::string error;         // one sentence naming the first mismatch or the layout fault, empty when ok
  int64_t line = 0;          // 1-based line of the first mismatch
  int32_t step = 0;          // its step (0 for the two header lines)
  std::string statement;     // "95", "106", ...
  std::string label;         // the label whose value differs
  std::string found, expected;  // the texts
};
ListingCheck check_listing_against_plan(const std::string& path, int32_t steps);

}  // namespace sstwalk::kit

#include "kit/core/listing/listing.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "app/field.h"
#include "app/listing_layout.h"
#include "app/step_plan.h"
#include "io/integer_text.h"
#include "io/listing_writer.h"
#include "io/real_text.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/listing/listing_values.h"

namespace sstwalk::kit {
namespace {

using Item = ListingItem;
using Layout = ListingStatementLayout;

// The enumerator's number is the index into the table, so ListingStatement and kListingStatements
// must keep the same order.
const Layout& layout_of(ListingStatement s) { return *kListingStatements[static_cast<size_t>(s)]; }

int lines_of(ListingStatement s) {
  return static_cast<int>(kListingTemplates[static_cast<size_t>(s)].lines);
}

// Strips blanks only: a tab or carriage return stays in the result and makes a later integer_value
// fail. The result is a view into `s`, which field_ok relies on when it compares end positions.
std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

std::string quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  out.append(s);
  out.push_back('"');
  return out;
}

// What a piece is, for the error message (built only when there is one).
struct What {
  const char* kind;  // "the label", "the integer of", "the real of", "the blank before"
  std::string_view label;
  const char* label_kind = "";  // for "the blank before": "the label" or "the integer of", ...

  // With kind "the blank before", label_kind "the label" and label FA this gives: the blank before
  // the label "FA".
  std::string text() const {
    std::string out = kind;
    if (*label_kind != '\0') out += std::string(" ") + label_kind;
    return out + " " + quoted(label);
  }
};

// Walks the lines of one statement piece by piece, as sstwalk's listing writer
// lays them out, and records the first place where they do not follow it.
class PieceWalker {
 public:
  // Keeps only a view of the lines, so they must outlive the walker; `first_line` serves the error
  // text alone.
  PieceWalker(std::span<const std::string_view> lines, int64_t first_line)
      : lines_(lines), first_line_(first_line) {}

  // The next piece of `len` characters; false and `error` set on a fault.
  bool take(size_t len, const What& what, std::string_view& piece) {
    if (line_ >= lines_.size()) return fail_at(0, "the statement ends before " + what.text());
    if (col_ == 0) {
      // Column 0 means the line's leading blank is still unread. That holds for the statement's
      // first piece; after a line change below, the blank is taken at once.
      if (!leading_blank()) return false;
    } else if (!piece_fits(static_cast<int32_t>(col_), static_cast<int32_t>(len))) {
      // A piece that does not fit must start a new line, so the current one has to end exactly
      // where the last piece did. Earlier calls have shown it is at least that long, so a
      // difference means extra characters.
      if (lines_[line_].size() != col_) {
        return fail_at(col_, "the line goes on where it should end (before " + what.text() +
                                 ", which does not fit in " + std::to_string(kLineLimit) +
                                 " characters)");
      }
      ++line_;
      col_ = 0;
      if (line_ >= lines_.size()) return fail_at(0, "the statement ends before " + what.text());
      if (!leading_blank()) return false;
    }
    const std::string_view l = lines_[line_];
    if (l.size() < col_ + len) return fail_at(l.size(), "the line ends inside " + what.text());
    piece = l.substr(col_, len);
    // Remembered because col_ moves past the piece, while fail_piece has to point at its first
    // character.
    piece_col_ = col_;
    col_ += len;
    return true;
  }

  // Call it only after the pieces were taken without a fault: line_ then names an existing line,
  // and the count of lines left over cannot wrap below zero.
  bool finish() {
    if (line_ + 1 != lines_.size()) {
      return fail_at(col_, "the statement ends here, but " +
                               std::to_string(lines_.size() - line_ - 1) + " more of its lines follow");
    }
    if (lines_[line_].size() != col_) {
      return fail_at(col_, "the line goes on after the statement's last item");
    }
    return true;
  }

  bool fail_piece(const std::string& why) { return fail_at(piece_col_, why); }

  std::string error;

 private:
  bool leading_blank() {
    const std::string_view l = lines_[line_];
    if (l.empty() || l[0] != ' ') return fail_at(0, "the line does not start with a blank");
    col_ = 1;
    return true;
  }
  bool fail_at(size_t col, const std::string& why) {
    const size_t last = lines_.empty() ? 0 : lines_.size() - 1;
    const size_t shown = line_ < last ? line_ : last;
    error = "line " + std::to_string(first_line_ + static_cast<int64_t>(shown)) + ", column " +
            std::to_string(col + 1) + ": " + why;
    return false;
  }

  std::span<const std::string_view> lines_;
  int64_t first_line_;
  size_t line_ = 0;
  // Characters of the current line already consumed, which is also the 0-based column of the next
  // piece.
  size_t col_ = 0;
  size_t piece_col_ = 0;
};

// The value a step's statement prints for one of its labels: an integer, or
// a real (one of the step's reals, numbered by `real_slot` in listing order:
// DAY, CALC, FA, FB).
struct Expected {
  int32_t integer = 0;
  float real = 0.0f;
  size_t real_slot = 0;
};

// The real items before each statement of the listing, for `real_slot`.
constexpr std::array<size_t, kListingStatements.size()> reals_before = [] {
  // A running sum that leaves out the statement itself: n[s] counts the reals in statements 0 to
  // s-1. DAY is the only real before statement 123 and CALC joins it before 151, so their entries
  // are 1 and 2.
  std::array<size_t, kListingStatements.size()> n{};
  for (size_t s = 1; s < n.size(); ++s) {
    n[s] = n[s - 1];
    const Layout& l = *kListingStatements[s - 1];
    for (size_t k = 0; k < l.count; ++k) n[s] += l.items[k].kind == ValueKind::real ? 1 : 0;
  }
  return n;
}();

Expected expected_value(ListingStatement s, size_t k, const StepPlan& p) {
  Expected e;
  // The grid size comes from constants, not from the plan, so it is settled before any plan member
  // is looked up.
  if (s == ListingStatement::grid_size) {
    e.integer = k == 0 ? kGridNi : kGridNj;
    return e;
  }
  const Layout& layout = layout_of(s);
  const Item& item = layout.items[k];
  if (item.kind == ValueKind::integer) {
    // An item without a plan member keeps 0. Callers turn the echo away before using its value, so
    // that 0 is not compared with the run's input.
    if (item.integer != nullptr) e.integer = p.*item.integer;
    return e;
  }
  e.real = p.*item.real;
  // Taking off the reals of the two header statements makes the first real of a step slot 0. For
  // FB in statement 151 this gives 2, and the loop adds 1 for FA before it, so slot 3.
  e.real_slot = reals_before[static_cast<size_t>(s)] - reals_before[2];
  for (size_t j = 0; j < k; ++j) e.real_slot += layout.items[j].kind == ValueKind::real ? 1 : 0;
  return e;
}

// The listing text of the step's four reals, made again only when a value's
// bits change (they change once an hour of model time at most).
class RealTexts {
 public:
  // `slot` must be below 4. The view points into the cache entry, so it is good only until the
  // same slot is asked for with another value.
  std::string_view text(size_t slot, float x) {
    Entry& e = entries_[slot];
    // Comparing bits rather than floats keeps 0.0 and -0.0 apart and lets a NaN match its own
    // earlier text.
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    if (!e.valid || e.bits != bits) {
      format_real_general(x, e.text.data());
      e.bits = bits;
      e.valid = true;
    }
    return {e.text.data(), e.text.size()};
  }

 private:
  struct Entry {
    uint32_t bits = 0;
    // Needed because bits 0 is also the pattern of 0.0f: without the flag a first request for zero
    // would return the unfilled text.
    bool valid = false;
    std::array<char, kRealFieldWidth> text{};
  };
  std::array<Entry, 4> entries_{};
};

// Formats the full-width field, then trims it, so that the result has the same form as a parsed
// value's `text`.
std::string integer_text(int32_t v) {
  char buf[kIntegerFieldWidth];
  format_integer(v, buf);
  return std::string(trim(std::string_view(buf, sizeof buf)));
}

}  // namespace

std::string_view statement_name(ListingStatement s) { return layout_of(s).name; }

int statement_lines(ListingStatement s) { return lines_of(s); }

LinePlace listing_line_place(int64_t line) {
  LinePlace p;
  // Zero and negative numbers also end up here and get the default place, the grid size.
  if (line <= 1) return p;
  if (line == 2) {
    p.statement = ListingStatement::echo;
    return p;
  }
  const int64_t k = line - kListingHeaderLines - 1;
  p.step = static_cast<int32_t>(k / kListingLinesPerStep + 1);
  // The step's lines in order: each statement's lines, part 1 first.
  auto r = static_cast<int>(k % kListingLinesPerStep);
  // The remainder is less than the lines of all step statements together, so one of them takes it,
  // provided kStepStatements lists the same statements that kListingLinesPerStep sums.
  for (ListingStatement s : kStepStatements) {
    const int n = statement_lines(s);
    if (r < n) {
      p.statement = s;
      p.part = r + 1;
      p.parts = n;
      break;
    }
    r -= n;
  }
  return p;
}

// The inverse of listing_line_place for a statement's first part; `step` is ignored for the two
// header statements.
int64_t statement_first_line(int32_t step, ListingStatement s) {
  switch (s) {
    case ListingStatement::grid_size: return 1;
    case ListingStatement::echo: return 2;
    default: break;
  }
  int64_t offset = 0;
  for (ListingStatement t : kStepStatements) {
    if (t == s) break;
    offset += statement_lines(t);
  }
  return kListingHeaderLines + kListingLinesPerStep * static_cast<int64_t>(step - 1) + offset + 1;
}

bool ListingLines::next(std::string_view& line) {
  // A text ending in a newline stops here, so no empty line is handed out after it. The line
  // number is left as it was.
  if (pos_ >= text_.size()) return false;
  const char* start = text_.data() + pos_;
  const size_t left = text_.size() - pos_;
  const void* nl = std::memchr(start, '\n', left);
  ++line_number_;
  if (nl == nullptr) {
    line = std::string_view(start, left);
    pos_ = text_.size();
    terminated_ = false;
  } else {
    const auto len = static_cast<size_t>(static_cast<const char*>(nl) - start);
    line = std::string_view(start, len);
    pos_ += len + 1;
    terminated_ = true;
  }
  return true;
}

// Must agree with ListingLines::next: "a\nb" and "a\nb\n" both count 2, and an empty text 0.
int64_t count_lines(std::string_view text) {
  int64_t n = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
    ++n;
    if (nl == nullptr) break;
    p = static_cast<const char*>(nl) + 1;
  }
  return n;
}

// The whole text must be the number: blanks, a leading plus sign and trailing characters are
// refused. On false `value` may still have changed, since "12x" stores 12 before the end check
// fails; a number out of range leaves it alone.
bool integer_value(std::string_view text, int32_t& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

namespace {

// Whether a field holds a value of its kind: an integer right-justified in
// its field, or a real that is not blank. `text` is the field trimmed.
bool field_ok(ValueKind kind, std::string_view field, std::string_view& text) {
  // `text` is a view into `field`, so equal ends mean that no blank followed the number. A real is
  // only checked for not being blank; its characters are not parsed here.
  text = trim(field);
  if (kind == ValueKind::real) return !text.empty();
  int32_t v = 0;
  return !text.empty() && text.end() == field.end() && integer_value(text, v);
}

using Piece = ListingPiece;
using Template = ListingTemplate;

const Template& template_of(ListingStatement s) { return kListingTemplates[static_cast<size_t>(s)]; }

// The statement's values when its lines are laid out exactly as the template
// says; false at the first thing that is not (the walk then says what).
bool parse_by_template(ListingStatement statement, std::span<const std::string_view> lines,
                       StatementValues& out) {
  const Template& t = template_of(statement);
  const Layout& layout = layout_of(statement);
  // The line count and all lengths are checked before anything is cut out, so the positions of the
  // template are known to lie inside the lines.
  if (lines.size() != t.lines) return false;
  for (size_t l = 0; l < t.lines; ++l) {
    if (lines[l].size() != t.line_length[l] || lines[l][0] != ' ') return false;
  }
  for (size_t k = 0; k < t.count; ++k) {
    const Piece& p = t.pieces[k];
    const std::string_view piece = lines[p.line].substr(p.col, p.len);
    const Item& item = layout.items[p.item];
    switch (p.kind) {
      case Piece::blank:
        if (piece[0] != ' ') return false;
        break;
      case Piece::label:
        if (piece != item.label) return false;
        break;
      case Piece::value: {
        std::string_view text;
        if (!field_ok(item.kind, piece, text)) return false;
        // Values are stored as they are met, so a rejection further on leaves some in `out`; the
        // caller has to reset the count.
        out.values[out.count++] = {item.label, item.kind, text, piece};
        break;
      }
    }
  }
  return true;
}

}  // namespace

StatementValues parse_statement(ListingStatement statement, std::span<const std::string_view> lines,
                                int64_t first_line) {
  StatementValues out;
  if (parse_by_template(statement, lines, out)) return out;
  // Drops what the failed template attempt stored, so that the walk fills the values from the
  // start.
  out.count = 0;
  const Layout& layout = layout_of(statement);
  PieceWalker walk(lines, first_line);
  std::string_view piece;
  bool first = true;
  // The first piece follows the line's leading blank and needs no separator; each later one does.
  // The separator is taken as a piece of its own, so it can stay at the end of a line while the
  // value after it moves to the next.
  auto separator = [&](const What& before) {
    if (first) {
      first = false;
      return true;
    }
    const What what{"the blank before", before.label, before.kind};
    if (!walk.take(1, what, piece)) return false;
    if (piece != " ") return walk.fail_piece("expected " + what.text() + ", found " + quoted(piece));
    return true;
  };
  for (size_t k = 0; k < layout.count; ++k) {
    const Item& item = layout.items[k];
    if (item.printed) {
      const What what{"the label", item.label};
      // The separator must be taken before the label. Whichever of the two fails has already set
      // walk.error, so leaving the loop is enough.
      if (!separator(what) || !walk.take(item.label.size(), what, piece)) break;
      if (piece != item.label) {
        walk.fail_piece("expected " + what.text() + ", found " + quoted(piece));
        break;
      }
    }
    const bool is_int = item.kind == ValueKind::integer;
    const What what{is_int ? "the integer of" : "the real of", item.label};
    const size_t width = is_int ? kIntegerFieldWidth : kRealFieldWidth;
    if (!separator(what) || !walk.take(width, what, piece)) break;
    std::string_view text;
    const bool valid = field_ok(item.kind, piece, text);
    if (is_int && !valid) {
      walk.fail_piece("the field of " + quoted(item.label) + " is " + quoted(piece) +
                      ", not an integer right-justified in " + std::to_string(width) +
                      " characters");
      break;
    }
    if (!valid) {
      walk.fail_piece("the field of " + quoted(item.label) + " is blank, not a real");
      break;
    }
    out.values[out.count++] = {item.label, item.kind, text, piece};
  }
  // Leftover text is looked for only after a walk without a fault, so that the first fault is the
  // one reported.
  if (walk.error.empty()) walk.finish();
  const auto layout_lines = static_cast<size_t>(lines_of(statement));
  if (lines.size() != layout_lines && walk.error.empty()) {
    walk.error = "line " + std::to_string(first_line) + ": statement " +
                 std::string(statement_name(statement)) + " takes " + std::to_string(layout_lines) +
                 " lines, not " + std::to_string(lines.size());
  }
  out.error = std::move(walk.error);
  // A faulty statement hands out no values, not even those read before the fault. The test is on
  // out.error because walk.error has just been moved from.
  if (!out.error.empty()) out.count = 0;
  return out;
}

std::string planned_text(ListingStatement statement, size_t k, int32_t step) {
  if (statement == ListingStatement::echo || k >= layout_of(statement).count) return "";
  // Step 0 stands for the header, whose grid size needs no plan, so a default one is passed.
  const StepPlan plan = step > 0 ? plan_step(step) : StepPlan{};
  const Expected e = expected_value(statement, k, plan);
  if (layout_of(statement).items[k].kind == ValueKind::integer) return integer_text(e.integer);
  std::array<char, kRealFieldWidth> text{};
  format_real_general(e.real, text.data());
  return std::string(trim(std::string_view(text.data(), text.size())));
}

namespace {

// `c` made a parse error of the listing at `path`: "PATH: WHY".
ListingCheck& listing_fault(ListingCheck& c, const std::string& path, std::string why) {
  c.parse_error = true;
  c.error = path + ": " + std::move(why);
  return c;
}

// A listing read statement by statement and checked against the step plan;
// `c` says how it went.
struct PlanCheck {
  ListingCheck& c;
  const std::string& path;
  int32_t steps;  // the steps of the record file
  ListingValueReader reader;
  StatementValues v;
  RealTexts reals;
  int32_t steps_read = 0;

  PlanCheck(ListingCheck& check, const std::string& p, int32_t record_steps, const ByteSource& source)
      : c(check), path(p), steps(record_steps), reader(source) {}

  // Reads statement `s` of `step` into `v`; false where the listing stops
  // or is not laid out as a listing.
  bool read(ListingStatement s, int32_t step) {
    switch (reader.read(s, v)) {
      case ListingValueReader::Result::end:
        listing_fault(c, path,
                      step == 0 ? "the listing holds no values"
                                : "an incomplete run: the listing stops after step " +
                                      std::to_string(steps_read) + ", its record file holds " +
                                      std::to_string(steps) + " steps");
        return false;
      case ListingValueReader::Result::fault:
        listing_fault(c, path, reader.fault());
        return false;
      case ListingValueReader::Result::ok:
        break;
    }
    return true;
  }

  // Whether value `k` of statement `s` is what the plan prints there; when
  // it is not, `expected_text` is the plan's text.
  bool matches(ListingStatement s, size_t k, const StepPlan& plan, std::string& expected_text) {
    const LabelledValue& lv = v.values[k];
    const Expected e = expected_value(s, k, plan);
    bool same = false;
    if (lv.kind == ValueKind::integer) {
      int32_t found = 0;
      integer_value(lv.text, found);
      same = found == e.integer;
      if (!same) expected_text = integer_text(e.integer);
    } else {
      const std::string_view want_field = reals.text(e.real_slot, e.real);
      if (reader.own_layout()) {
        same = lv.field == want_field;
      } else {
        // Another layout: its text must stand for the plan's real.
        const RealSet set = real_set(lv.text, false);
        const int64_t place = real_place(e.real);
        same = !set.nan && set.lo <= place && place <= set.hi;
      }
      if (!same) expected_text = std::string(trim(want_field));
    }
    return same;
  }

  // `c` made the mismatch of value `lv` of statement `s` of `step`.
  void mismatch(ListingStatement s, int32_t step, const LabelledValue& lv, std::string expected_text) {
    const std::string_view raw = reader.raw();
    c.line = reader.line();
    if (!raw.empty() && lv.text.data() >= raw.data() && lv.text.data() <= raw.data() + raw.size()) {
      c.line += std::count(raw.data(), lv.text.data(), '\n');
    }
    c.step = step;
    c.statement = std::string(statement_name(s));
    c.label = std::string(lv.label);
    c.found = std::string(lv.text);
    c.expected = std::move(expected_text);
    c.error = path + ": line " + std::to_string(c.line) + " (step " + std::to_string(step) +
              ", statement " + c.statement + "): " + c.label + " is " + c.found +
              " where sstwalk prints " + c.expected;
  }

  // Reads statement `s` of `step` and checks its values against the plan;
  // false at the first fault, mismatch or stop (c says which).
  bool statement(ListingStatement s, int32_t step, const StepPlan& plan) {
    if (!read(s, step)) return false;
    if (s == ListingStatement::echo) return true;
    for (size_t k = 0; k < v.count; ++k) {
      std::string expected_text;
      if (matches(s, k, plan, expected_text)) continue;
      mismatch(s, step, v.values[k], std::move(expected_text));
      return false;
    }
    return true;
  }
};

}  // namespace

ListingCheck check_listing_against_plan(const std::string& path, int32_t steps) {
  ListingCheck c;
  const FileSource::Opened file = FileSource::open(path);
  if (!file.source) return listing_fault(c, path, file.error);
  PlanCheck check(c, path, steps, *file.source);
  const StepPlan none{};
  if (!check.statement(ListingStatement::grid_size, 0, none) ||
      !check.statement(ListingStatement::echo, 0, none)) {
    return c;
  }
  for (int32_t step = 1; step <= steps; ++step) {
    const StepPlan plan = plan_step(step);
    for (ListingStatement s : kStepStatements) {
      if (!check.statement(s, step, plan)) return c;
    }
    check.steps_read = step;
  }
  // Any word past the steps, even a statement cut short, is more than the
  // record file holds.
  if (!check.reader.rest_is_blank()) {
    if (check.reader.read_failed()) return listing_fault(c, path, check.reader.fault());
    return listing_fault(c, path, "the listing goes on past the " + std::to_string(steps) +
                                      (steps == 1 ? " step" : " steps") + " of its record file");
  }
  c.ok = true;
  return c;
}

}  // namespace sstwalk::kit

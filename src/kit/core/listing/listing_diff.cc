#include "kit/core/listing/listing_diff.h"

#include <algorithm>
#include <string_view>

#include "kit/core/files/byte_source.h"
#include "kit/core/listing/listing.h"
#include "kit/core/listing/listing_values.h"

namespace sstwalk::kit {
namespace {

// One listing being read.
struct Side {
  // A reference, so the caller's path string must outlive the Side.
  const std::string& path;
  ListingValueReader reader;
  StatementValues values;

  Side(const std::string& p, const ByteSource& source) : path(p), reader(source) {}
};

// The line of a value inside a statement read in sstwalk's layout.
int64_t line_of(const Side& side, std::string_view value) {
  const std::string_view raw = side.reader.raw();
  if (raw.empty() || value.data() < raw.data() || value.data() > raw.data() + raw.size()) {
    return side.reader.line();
  }
  return side.reader.line() +
         std::count(raw.data(), value.data(), '\n');
}

// The lines of two statements in sstwalk's layout whose bytes differ.
int64_t differing_lines_of(std::string_view a, std::string_view b) {
  int64_t n = 0;
  while (!a.empty() || !b.empty()) {
    // With no line end left, find gives npos and substr takes the whole rest, after which that
    // side becomes empty. The loop runs until both are empty, so the extra lines of a longer side
    // are compared with empty text.
    const size_t ea = a.find('\n'), eb = b.find('\n');
    if (a.substr(0, ea) != b.substr(0, eb)) ++n;
    a = ea == std::string_view::npos ? std::string_view() : a.substr(ea + 1);
    b = eb == std::string_view::npos ? std::string_view() : b.substr(eb + 1);
  }
  return n;
}

enum class Agreement : uint8_t { same_text, same_value, within_tolerance, differs };

Agreement compare_value(const LabelledValue& r, bool r_own, const LabelledValue& t, bool t_own,
                        const Tolerance& tolerance) {
  // Equal fields settle it only when both sides have the same layout, because the same characters
  // stand for different sets of reals in sstwalk's layout and in another one.
  if (r_own == t_own && r.field == t.field) return Agreement::same_text;
  if (r.kind == ValueKind::integer) {
    int32_t a = 0, b = 0;
    integer_value(r.text, a);
    integer_value(t.text, b);
    if (a == b) return Agreement::same_value;
    if (tolerance.kind == ToleranceKind::none) return Agreement::differs;
    return within(static_cast<float>(a), static_cast<float>(b), tolerance) ? Agreement::within_tolerance
                                                                            : Agreement::differs;
  }
  // In sstwalk's layout the whole field goes in, padding included, since real_set matches it
  // character for character against the formatter's output.
  const RealSet a = real_set(r_own ? r.field : r.text, r_own);
  const RealSet b = real_set(t_own ? t.field : t.text, t_own);
  // Two texts of sstwalk's formatter that differ are two different reals.
  const bool same = !(r_own && t_own) && sets_within(a, b, Tolerance{});
  if (same) return Agreement::same_value;
  if (tolerance.kind == ToleranceKind::none) return Agreement::differs;
  return sets_within(a, b, tolerance) ? Agreement::within_tolerance : Agreement::differs;
}

using Result = ListingValueReader::Result;

// The whole steps a listing holds from statement `next` of step `step` on,
// read alone.
int32_t whole_steps(Side& side, int32_t step, size_t next) {
  for (;; ++step, next = 0) {
    for (; next < std::size(kStepStatements); ++next) {
      if (side.reader.read(kStepStatements[next], side.values) != Result::ok) return step - 1;
    }
  }
}

// False (and the error in `d`) when the listing could not be opened.
bool opened(const FileSource::Opened& file, const std::string& path, ListingDiff& d) {
  if (file.source) return true;
  d.parse_error = true;
  d.error = path + ": " + file.error;
  d.error_code = "compare.listing_unreadable";
  return false;
}

// Two listings read together, statement by statement, into `d`.
struct Comparison {
  ListingDiff& d;
  Side& ref;
  Side& test;
  const Tolerance& tolerance;
  bool layout;
  int32_t last_step_counted = -1;
  bool ref_ended = false, test_ended = false;

  // A listing that cannot be read on (it shrank while it was read) ends the
  // comparison as an unreadable listing, never as a run that stopped.
  bool read_failure(const Side& side) {
    if (!side.reader.read_failed()) return false;
    d.parse_error = true;
    d.error = side.path + ": " + side.reader.fault();
    d.error_code = "compare.listing_unreadable";
    return true;
  }

  // Whether a side's statement ends the comparison: a label fault, a first
  // line that is no listing's, or (with `layout`) another layout.
  bool side_fault(ListingStatement s, int32_t step, Result rr, Result tr) {
    for (const Side* side : {&ref, &test}) {
      const bool fault = (side == &ref ? rr : tr) == Result::fault;
      const bool own = side->reader.own_layout();
      if (!fault && !(layout && !own)) continue;
      if (s == ListingStatement::grid_size && !layout) {
        d.parse_error = true;
        d.error = side->path + ": not sstwalk's listing: " + side->reader.fault();
        d.error_code = "compare.not_a_listing";
        return true;
      }
      if (layout) {
        d.parse_error = true;
        d.error_code = "compare.listing_layout";
        d.error = side->path + ": " +
                  (fault ? side->reader.fault()
                         : "line " + std::to_string(side->reader.line()) +
                               ": not laid out as sstwalk's listing (--layout asks for it)");
        return true;
      }
      d.label_fault = LabelFault{side == &test, step, std::string(statement_name(s)),
                                 side->reader.fault()};
      return true;
    }
    return false;
  }

  // Whether a side's listing ended before statement `s`; one that holds no
  // values at all is no listing.
  bool ended(ListingStatement s, Result rr, Result tr) {
    ref_ended = rr == Result::end;
    test_ended = tr == Result::end;
    if (s == ListingStatement::grid_size && (ref_ended || test_ended)) {
      d.parse_error = true;
      d.error = (ref_ended ? ref.path : test.path) + ": not sstwalk's listing: it holds no values";
      d.error_code = "compare.not_a_listing";
    }
    return ref_ended || test_ended;
  }

  // Counts a pair of values whose texts differ but that stand for the same
  // value or lie within the tolerance.
  void note_agreement(Agreement a, const LabelledValue& rv, const LabelledValue& tv) {
    if (a == Agreement::within_tolerance) {
      ++d.tolerated_values;
    } else {
      d.layout_only = true;
    }
    if (rv.kind == ValueKind::real && a == Agreement::same_value) {
      const int digits = std::min(set_digits(rv.text), set_digits(tv.text));
      if (d.coarser_digits == 0 || digits < d.coarser_digits) d.coarser_digits = digits;
    }
  }

  // Compares the values of statement `s` of both sides; true when one
  // differs. Until the first difference is found, `f` gathers the
  // statement's differing values.
  bool compare_values(ListingStatement s, int32_t step, ListingDifference& f) {
    bool differs = false;
    for (size_t k = 0; k < ref.values.count; ++k) {
      const LabelledValue& rv = ref.values.values[k];
      const LabelledValue& tv = test.values.values[k];
      const Agreement a = compare_value(rv, d.ref_own_layout, tv, d.test_own_layout, tolerance);
      if (a == Agreement::same_text) continue;
      if (a == Agreement::same_value || a == Agreement::within_tolerance) {
        note_agreement(a, rv, tv);
        continue;
      }
      ++d.differing_values;
      differs = true;
      if (d.first) continue;
      if (f.fields.empty()) {
        f.line = line_of(ref, rv.field);
        f.test_line = line_of(test, tv.field);
      }
      f.fields.push_back({std::string(rv.label), std::string(rv.text), std::string(tv.text),
                          planned_text(s, k, step)});
    }
    return differs;
  }

  // Counts a differing statement; the first one becomes `first`.
  void count_difference(ListingStatement s, int32_t step, ListingDifference f) {
    if (step == 0) d.header_differs = true;
    if (step > 0 && step != last_step_counted) {
      ++d.differing_steps;
      last_step_counted = step;
    }
    if (d.first) return;
    f.step = step;
    f.statement = std::string(statement_name(s));
    f.label = f.fields[0].label;
    f.ref = f.fields[0].ref;
    f.test = f.fields[0].test;
    f.planned = f.fields[0].planned;
    d.first = std::move(f);
  }

  // Reads statement `s` of `step` on both sides and compares it; false when
  // the comparison ends there (a side stops, a label fault, a parse error).
  bool statement(ListingStatement s, int32_t step) {
    const Result rr = ref.reader.read(s, ref.values);
    if (rr == Result::ok && test.reader.skip_same(ref.reader.raw())) return true;
    const Result tr = test.reader.read(s, test.values);
    if (read_failure(ref) || read_failure(test)) return false;
    d.ref_own_layout = ref.reader.own_layout();
    d.test_own_layout = test.reader.own_layout();
    if (side_fault(s, step, rr, tr) || ended(s, rr, tr)) return false;
    if (d.same_layout()) {
      d.differing_lines += differing_lines_of(ref.reader.raw(), test.reader.raw());
    }
    ListingDifference f;
    if (compare_values(s, step, f)) count_difference(s, step, std::move(f));
    return true;
  }
};

}  // namespace

ListingDiff compare_listings(const std::string& ref_path, const std::string& test_path,
                             const Tolerance& tolerance, bool layout) {
  ListingDiff d;
  const FileSource::Opened ref_file = FileSource::open(ref_path);
  const FileSource::Opened test_file = FileSource::open(test_path);
  if (!opened(ref_file, ref_path, d) || !opened(test_file, test_path, d)) return d;
  Side ref(ref_path, *ref_file.source);
  Side test(test_path, *test_file.source);
  Comparison c{d, ref, test, tolerance, layout};

  if (!c.statement(ListingStatement::grid_size, 0) || !c.statement(ListingStatement::echo, 0)) {
    d.lines = listing_line_count(0);
    return d;
  }
  int32_t step = 1;
  size_t stopped_at = 0;  // the statement of `step` where the comparison ended
  for (bool going = true; going; ++step) {
    for (stopped_at = 0; stopped_at < std::size(kStepStatements); ++stopped_at) {
      if (!c.statement(kStepStatements[stopped_at], step)) {
        going = false;
        break;
      }
    }
    if (!going) break;
  }
  d.steps = step - 1;
  d.lines = listing_line_count(d.steps);
  d.ref_steps = d.test_steps = d.steps;
  if (d.parse_error || d.label_fault) return d;
  // One side stopped inside or before step `step`; the other may go on.
  if (!c.ref_ended) d.ref_steps = whole_steps(ref, step, stopped_at + 1);
  if (!c.test_ended) d.test_steps = whole_steps(test, step, stopped_at + 1);
  if (!c.read_failure(ref)) c.read_failure(test);
  return d;
}

}  // namespace sstwalk::kit

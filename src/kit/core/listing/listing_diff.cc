/*
 * Walks two listings side by side, one statement at a time, and gathers what it finds in a
 * ListingDiff. REF is read first, and when TEST's next bytes are identical the statement is passed
 * over without looking at its values. Otherwise the two value lists are compared index by index,
 * feeding the counters and the decoded first difference. The walk ends at a fault or when a side
 * runs out; past the header, a side that still has text is then read alone to count its whole
 * steps. Readers and values are views into the mapped files, so the mappings must outlive them.
 */
#include "kit/core/listing/listing_diff.h"

#include <algorithm>
#include <string_view>

#include "kit/core/files/file_bytes.h"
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

  Side(const std::string& p, std::string_view text) : path(p), reader(text) {}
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

}  // namespace

ListingDiff compare_listings(const std::string& ref_path, const std::string& test_path,
                             const Tolerance& tolerance, bool layout) {
  ListingDiff d;
  const FileBytes ref_file = map_file(ref_path);
  const FileBytes test_file = map_file(test_path);
  // REF comes first, so it is the one named when neither file can be read.
  for (const auto* f : {&ref_file, &test_file}) {
    if (!f->ok()) {
      d.parse_error = true;
      d.error = (f == &ref_file ? ref_path : test_path) + ": " + f->error;
      d.error_code = "compare.listing_unreadable";
      return d;
    }
  }
  Side ref(ref_path, as_text(ref_file.bytes()));
  Side test(test_path, as_text(test_file.bytes()));

  int32_t last_step_counted = -1;
  bool ref_ended = false, test_ended = false;
  // Reads statement `s` of `step` on both sides and compares it; false when
  // the comparison ends there (a side stops, a label fault, a parse error).
  auto statement = [&](ListingStatement s, int32_t step) {
    const ListingValueReader::Result rr = ref.reader.read(s, ref.values);
    // The check on rr matters: a read that hits the end in sstwalk's layout leaves the previous
    // statement's raw text in place. After a skip test.values still holds an older statement, so
    // nothing below may run.
    if (rr == ListingValueReader::Result::ok && test.reader.skip_same(ref.reader.raw())) {
      return true;
    }
    const ListingValueReader::Result tr = test.reader.read(s, test.values);
    d.ref_own_layout = ref.reader.own_layout();
    d.test_own_layout = test.reader.own_layout();
    for (const auto* side : {&ref, &test}) {
      const bool fault = (side == &ref ? rr : tr) == ListingValueReader::Result::fault;
      const bool own = side->reader.own_layout();
      // Reaching the end is no fault and goes on to the checks below. Another layout stops the
      // comparison only when `layout` is set.
      if (!fault && !(layout && !own)) continue;
      // The grid size is the first statement read, so a fault here means the file does not begin
      // as a listing; in later statements it becomes a label fault.
      if (s == ListingStatement::grid_size && !layout) {
        d.parse_error = true;
        d.error = side->path + ": not sstwalk's listing: " + side->reader.fault();
        d.error_code = "compare.not_a_listing";
        return false;
      }
      if (layout) {
        d.parse_error = true;
        d.error_code = "compare.listing_layout";
        d.error = side->path + ": " +
                  (fault ? side->reader.fault()
                         : "line " + std::to_string(side->reader.line()) +
                               ": not laid out as sstwalk's listing (--layout asks for it)");
        return false;
      }
      d.label_fault = LabelFault{side == &test, step, std::string(statement_name(s)),
                                 side->reader.fault()};
      return false;
    }
    ref_ended = rr == ListingValueReader::Result::end;
    test_ended = tr == ListingValueReader::Result::end;
    if (s == ListingStatement::grid_size && (ref_ended || test_ended)) {
      d.parse_error = true;
      d.error = (ref_ended ? ref.path : test.path) + ": not sstwalk's listing: it holds no values";
      d.error_code = "compare.not_a_listing";
      return false;
    }
    if (ref_ended || test_ended) return false;

    if (d.same_layout()) {
      d.differing_lines += differing_lines_of(ref.reader.raw(), test.reader.raw());
    }
    ListingDifference f;
    bool differs = false;
    // Both sides were asked for the same statement, so index k is the same item in each list.
    for (size_t k = 0; k < ref.values.count; ++k) {
      const LabelledValue& rv = ref.values.values[k];
      const LabelledValue& tv = test.values.values[k];
      const Agreement a = compare_value(rv, d.ref_own_layout, tv, d.test_own_layout, tolerance);
      if (a == Agreement::same_text) continue;
      if (a == Agreement::same_value || a == Agreement::within_tolerance) {
        if (a == Agreement::within_tolerance) {
          ++d.tolerated_values;
        } else {
          d.layout_only = true;
        }
        if (rv.kind == ValueKind::real && a == Agreement::same_value) {
          // Zero means no digits recorded yet. For "3.2786906E-02" against "3.27869058E-02" the
          // counts are 8 and 9, so 8 is kept.
          const int digits = std::min(set_digits(rv.text), set_digits(tv.text));
          if (d.coarser_digits == 0 || digits < d.coarser_digits) d.coarser_digits = digits;
        }
        continue;
      }
      ++d.differing_values;
      differs = true;
      // d.first is set only after this loop, so every differing value of the first differing
      // statement is collected; later statements are only counted.
      if (d.first) continue;
      if (f.fields.empty()) {
        f.line = line_of(ref, rv.field);
        f.test_line = line_of(test, tv.field);
      }
      f.fields.push_back({std::string(rv.label), std::string(rv.text), std::string(tv.text),
                          planned_text(s, k, step)});
    }
    if (!differs) return true;
    if (step == 0) d.header_differs = true;
    // A step has several statements, so the last counted step is remembered: differences in two
    // statements of step 3 add one to differing_steps.
    if (step > 0 && step != last_step_counted) {
      ++d.differing_steps;
      last_step_counted = step;
    }
    if (!d.first) {
      // fields cannot be empty here: a value differed while d.first was unset, so at least one
      // entry was pushed.
      f.step = step;
      f.statement = std::string(statement_name(s));
      f.label = f.fields[0].label;
      f.ref = f.fields[0].ref;
      f.test = f.fields[0].test;
      f.planned = f.fields[0].planned;
      d.first = std::move(f);
    }
    return true;
  };

  // The whole steps a listing holds from statement `next` of step `step` on,
  // read alone.
  auto whole_steps = [](Side& side, int32_t step, size_t next) {
    // Returns the last step read completely. If TEST ended in step 4 and REF goes on to the end of
    // step 5, the read failing in step 6 gives 5. A `next` past the last statement simply moves on
    // to the following step.
    for (;; ++step, next = 0) {
      for (; next < std::size(kStepStatements); ++next) {
        if (side.reader.read(kStepStatements[next], side.values) != ListingValueReader::Result::ok) {
          return step - 1;
        }
      }
    }
  };

  if (!statement(ListingStatement::grid_size, 0) || !statement(ListingStatement::echo, 0)) {
    d.lines = listing_line_count(0);
    return d;
  }
  int32_t step = 1;
  size_t stopped_at = 0;  // the statement of `step` where the comparison ended
  for (bool going = true; going; ++step) {
    // Everything before these positions has been compared, and d.first holds copies of its texts,
    // so no result still points there.
    ref_file.release_before(ref.reader.position());
    test_file.release_before(test.reader.position());
    for (stopped_at = 0; stopped_at < std::size(kStepStatements); ++stopped_at) {
      if (!statement(kStepStatements[stopped_at], step)) {
        going = false;
        break;
      }
    }
    // Leaving before the increment keeps `step` at the step that was not completed, so step - 1
    // steps were compared in full.
    if (!going) break;
  }
  d.steps = step - 1;
  d.lines = listing_line_count(d.steps);
  d.ref_steps = d.test_steps = d.steps;
  if (d.parse_error || d.label_fault) return d;
  // One side stopped inside or before step `step`; the other may go on.
  if (!ref_ended) d.ref_steps = whole_steps(ref, step, stopped_at + 1);
  // The side that did not end has already consumed statement `stopped_at`, hence the + 1.
  if (!test_ended) d.test_steps = whole_steps(test, step, stopped_at + 1);
  return d;
}

}  // namespace sstwalk::kit

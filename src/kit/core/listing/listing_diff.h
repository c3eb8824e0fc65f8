// Two runs' listings compared value by value, decoded by step and statement.
//
// Contract of compare_listings(ref_path, test_path, tolerance, layout):
//   - Reads both files together, each through one window of the value
//     reader (kit/core/listing/listing_values.h), statement by statement:
//     each listing in sstwalk's layout or in another one (other widths,
//     blank counts, line breaks). Nothing is copied per line, and two
//     listings of any size cost two windows.
//   - Each value is compared as the value it stands for: integers as numbers,
//     reals as the sets of 32-bit reals their texts stand for, which agree
//     when they share a real, or lie within the tolerance of each other
//     (--ulp, --abs, --rel, as for records). A difference smaller than the
//     coarser text's resolution cannot be seen: `coarser_digits` is the
//     fewest significant digits a real showed where the texts differed but
//     the values agreed (0 when there was none).
//   - `differing_values` counts the values that differ beyond the tolerance
//     (`tolerated_values` those within it), `differing_steps` the
//     steps with at least one, `header_differs` whether the grid size or the
//     echoed start-time value does; `first` decodes the first differing
//     statement: REF's line of it, step (0 for the two header lines),
//     statement ("grid size", "echo", "95", ...), and every value of it that
//     differs, label by label, with REF's and TEST's texts and the text the
//     step plan gives for it (planned_text; empty for the echo).
//   - When both listings are in sstwalk's layout, `differing_lines` counts
//     the lines whose bytes differ, as a line comparison would.
//   - `same_layout`: both in sstwalk's layout; `layout_only`: the texts differ
//     somewhere while every value agrees (another layout, or values within the
//     tolerance).
//   - A listing that stops before the other (a run stopped early) is compared
//     over the steps both hold: `ref_steps` and `test_steps` are the whole
//     steps each holds, `steps` the ones compared.
//   - A label that is missing or in another order ends the comparison there
//     as a difference of its own: `label_fault` names the file and the place.
//   - A file that cannot be read, shrinks while it is read, or does not
//     begin as a listing (its grid size line), sets `parse_error` and
//     `error` (one sentence naming the file; compare.listing_unreadable for
//     the first two). With `layout` (sstkit compare --layout) both listings
//     must be in sstwalk's layout: the first statement that is not is a
//     parse error, as the line-by-line comparison of identical layouts
//     always was.
//
// Example: REF sstwalk's listing, TEST the same with FA of step 1 written
//   3.2786907E-02: 1 differing value, 1 step, first {line 9, step 1,
//   statement "151", label "FA", ref "3.2786906E-02", test "3.2786907E-02"};
//   TEST with every real printed as "%15.8E" instead: no differing value,
//   layout_only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/values/tolerance.h"

namespace sstwalk::kit {

// One value that differs: its label, REF's and TEST's texts, and what
// sstwalk's step plan prints there (empty for the echo).
struct FieldDifference {
  std::string label;
  std::string ref, test;
  std::string planned;
};

struct ListingDifference {
  int64_t line = 0;       // REF's line
  int64_t test_line = 0;  // TEST's line
  int32_t step = 0;
  std::string statement;
  std::string label;  // the first differing value's, as in fields[0]
  std::string ref, test;
  std::string planned;
  std::vector<FieldDifference> fields;  // every differing value of the statement
};

struct LabelFault {
  bool in_test = false;  // else in REF's listing
  int32_t step = 0;
  std::string statement;
  std::string what;      // "line 9: expected the label "FB", found "FX""
};

struct ListingDiff {
  bool parse_error = false;
  std::string error;
  std::string error_code;  // compare.listing_unreadable, compare.not_a_listing, compare.listing_layout
  bool ref_own_layout = true, test_own_layout = true;
  int32_t ref_steps = 0, test_steps = 0;  // whole steps each listing holds
  int32_t steps = 0;                      // steps compared
  int64_t lines = 0;                      // lines of a listing of `steps` steps in sstwalk's layout
  int64_t differing_lines = 0;            // both in sstwalk's layout
  int64_t differing_values = 0;          // beyond the tolerance
  int64_t tolerated_values = 0;          // other reals, but within the tolerance
  int64_t differing_steps = 0;
  bool header_differs = false;
  bool layout_only = false;
  int coarser_digits = 0;
  std::optional<ListingDifference> first;
  std::optional<LabelFault> label_fault;

  bool same_layout() const { return ref_own_layout && test_own_layout; }
  bool same_values() const {
    return !parse_error && !label_fault && differing_values == 0 && ref_steps == test_steps;
  }
  bool identical() const { return same_values() && !layout_only && tolerated_values == 0; }
};

ListingDiff compare_listings(const std::string& ref_path, const std::string& test_path,
                             const Tolerance& tolerance = {}, bool layout = false);

}  // namespace sstwalk::kit

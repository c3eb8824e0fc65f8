// Two runs' listings compared line by line, decoded by step and statement.
//
// Contract of compare_listings(ref_path, test_path):
//   - Maps both files (kit/core/files/file_bytes.h) and walks them together with the
//     listing reader (kit/core/listing/listing.h); nothing is copied per line.
//   - Each listing must be laid out as sstwalk's: 2 + 7 x n lines, each
//     ending with "\n", every statement as the listing reader parses it; and
//     both must cover the same number of steps n. Otherwise `parse_error` is
//     set and `error` is one sentence naming the file and the place (the
//     line, and the column for a layout fault).
//   - Otherwise it counts the lines that differ byte for byte and the steps
//     with at least one such line, and decodes the first differing line: its
//     line number, step (0 for the two header lines), statement ("grid size",
//     "echo", "95", ...) and the first label whose value differs there, with
//     REF's and TEST's texts of that value, and the text the step plan gives
//     for it (kit/core/listing/listing.h planned_text); `fields` lists every value of that
//     line that differs, label by label.
//   - Equal files are walked once (REF's), to check their layout.
//
// Example: REF sstwalk's listing, TEST the same with FA of step 1 written
//   3.2786907E-02: 1 differing line, 1 step, first {line 9, step 1,
//   statement "151", label "FA", ref "3.2786906E-02", test "3.2786907E-02"}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sstwalk::kit {

// One value that differs: its label, REF's and TEST's texts, and what
// sstwalk's step plan prints there (empty for the echo).
struct FieldDifference {
  std::string label;
  std::string ref, test;
  std::string planned;
};

struct ListingDifference {
  int64_t line = 0;
  int32_t step = 0;
  std::string statement;
  std::string label;  // the first differing value's, as in fields[0]
  std::string ref, test;
  std::string planned;
  std::vector<FieldDifference> fields;  // every differing value of the line
};

struct ListingDiff {
  bool parse_error = false;
  std::string error;
  int64_t lines = 0;  // of each listing
  int32_t steps = 0;  // steps each listing covers
  int64_t differing_lines = 0;
  int64_t differing_steps = 0;
  bool header_differs = false;  // the grid size or the echoed start-time value
  std::optional<ListingDifference> first;

  bool identical() const { return !parse_error && differing_lines == 0; }
};

ListingDiff compare_listings(const std::string& ref_path, const std::string& test_path);

}  // namespace sstwalk::kit

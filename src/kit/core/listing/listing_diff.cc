#include "kit/core/listing/listing_diff.h"

#include <array>
#include <span>
#include <string_view>

#include "kit/core/files/file_bytes.h"
#include "kit/core/listing/listing.h"

namespace sstwalk::kit {
namespace {

// One listing being walked: its name for messages, its text and its reader.
struct Side {
  const std::string& path;
  std::string_view text;
  ListingLines reader;
  std::array<std::string_view, 2> lines{};
  int count = 0;

  Side(const std::string& p, std::string_view t) : path(p), text(t), reader(t) {}

  void read_statement(ListingStatement s) {
    count = statement_lines(s);
    for (int k = 0; k < count; ++k) reader.next(lines[static_cast<size_t>(k)]);
  }
  std::span<const std::string_view> statement() const {
    return {lines.data(), static_cast<size_t>(count)};
  }
};

// The number of steps a listing of `lines` lines covers; false when the count
// is not sstwalk's (2 header lines, then 7 per step).
bool steps_of(int64_t lines, int32_t& steps) {
  const int64_t body = lines - kListingHeaderLines;
  if (body < 0 || body % kListingLinesPerStep != 0) return false;
  steps = static_cast<int32_t>(body / kListingLinesPerStep);
  return true;
}

bool check_count(const std::string& path, std::string_view text, ListingDiff& d, int32_t& steps) {
  const int64_t lines = count_lines(text);
  if (!steps_of(lines, steps)) {
    d.parse_error = true;
    d.error = path + ": the listing has " + std::to_string(lines) +
              " lines, not 2 and then 7 for each step as sstwalk's listing has";
    return false;
  }
  if (!text.empty() && text.back() != '\n') {
    d.parse_error = true;
    d.error = path + ": line " + std::to_string(lines) + " does not end with a newline";
    return false;
  }
  return true;
}

// Which line of the statement holds a value's text.
int64_t line_of(const Side& side, int64_t first_line, std::string_view text) {
  for (int k = 0; k < side.count; ++k) {
    const std::string_view l = side.lines[static_cast<size_t>(k)];
    if (text.data() >= l.data() && text.data() <= l.data() + l.size()) return first_line + k;
  }
  return first_line;
}

}  // namespace

ListingDiff compare_listings(const std::string& ref_path, const std::string& test_path) {
  ListingDiff d;
  const FileBytes ref_file = map_file(ref_path);
  const FileBytes test_file = map_file(test_path);
  for (const auto* f : {&ref_file, &test_file}) {
    if (!f->ok()) {
      d.parse_error = true;
      d.error = (f == &ref_file ? ref_path : test_path) + ": " + f->error;
      return d;
    }
  }
  Side ref(ref_path, as_text(ref_file.bytes()));
  Side test(test_path, as_text(test_file.bytes()));
  int32_t ref_steps = 0, test_steps = 0;
  if (!check_count(ref_path, ref.text, d, ref_steps) ||
      !check_count(test_path, test.text, d, test_steps)) {
    return d;
  }
  if (ref_steps != test_steps) {
    d.parse_error = true;
    d.error = "the listings cover different numbers of steps: " + ref_path + " " +
              std::to_string(ref_steps) + ", " + test_path + " " + std::to_string(test_steps);
    return d;
  }
  d.steps = ref_steps;
  d.lines = listing_line_count(ref_steps);
  const bool same_bytes = ref.text == test.text;

  int32_t last_step_counted = -1;
  auto walk_statement = [&](ListingStatement s, int32_t step) {
    const int64_t first_line = ref.reader.line_number() + 1;
    ref.read_statement(s);
    const StatementValues rv = parse_statement(s, ref.statement(), first_line);
    if (!rv.ok()) {
      d.parse_error = true;
      d.error = ref_path + ": " + rv.error;
      return false;
    }
    if (same_bytes) return true;
    test.read_statement(s);
    int64_t differing = 0;
    for (int k = 0; k < ref.count; ++k) {
      const auto i = static_cast<size_t>(k);
      if (ref.lines[i] != test.lines[i]) ++differing;
    }
    if (differing == 0) return true;
    const StatementValues tv = parse_statement(s, test.statement(), first_line);
    if (!tv.ok()) {
      d.parse_error = true;
      d.error = test_path + ": " + tv.error;
      return false;
    }
    d.differing_lines += differing;
    if (step == 0) d.header_differs = true;
    if (step > 0 && step != last_step_counted) {
      ++d.differing_steps;
      last_step_counted = step;
    }
    if (!d.first) {
      ListingDifference f;
      f.step = step;
      f.statement = std::string(statement_name(s));
      f.line = first_line;
      for (size_t k = 0; k < rv.count; ++k) {
        if (rv.values[k].field == tv.values[k].field) continue;
        const int64_t line = line_of(ref, first_line, rv.values[k].field);
        if (f.fields.empty()) {
          f.line = line;
        } else if (line != f.line) {
          break;
        }
        f.fields.push_back({std::string(rv.values[k].label), std::string(rv.values[k].text),
                            std::string(tv.values[k].text), planned_text(s, k, step)});
      }
      if (!f.fields.empty()) {
        f.label = f.fields[0].label;
        f.ref = f.fields[0].ref;
        f.test = f.fields[0].test;
        f.planned = f.fields[0].planned;
      }
      d.first = std::move(f);
    }
    return true;
  };

  if (!walk_statement(ListingStatement::grid_size, 0) || !walk_statement(ListingStatement::echo, 0)) {
    return d;
  }
  for (int32_t step = 1; step <= ref_steps; ++step) {
    for (ListingStatement s : kStepStatements) {
      if (!walk_statement(s, step)) return d;
    }
  }
  return d;
}

}  // namespace sstwalk::kit

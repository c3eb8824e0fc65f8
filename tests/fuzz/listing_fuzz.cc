// Fuzz target: any text as a run's listing: read value by value
// (kit/core/listing/listing_values.h), checked against the step plan
// (kit/core/listing/listing.h), and compared with itself
// (kit/core/listing/listing_diff.h).
//
// The input is the whole listing. The value reader reads the statements in
// the listing's order until the text ends or a statement is not there; each
// statement read has as many values as the listing table gives it, every
// value's text inside the input (in sstwalk's layout) or a copy of a word of
// it (read from words), and the lines it is said to begin on never go back. A listing compared with itself has no differing value, line or
// step, no tolerated one, no difference of layout, and both sides hold the
// same steps; a label fault or a parse error is the same on both sides. The
// check against the plan, for the steps the line count suggests, accepts the
// text only when the value reader finds exactly that many whole steps in it
// and nothing but blanks after them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_harness.h"
#include "kit/core/listing/listing.h"
#include "kit/core/listing/listing_diff.h"
#include "kit/core/listing/listing_values.h"

namespace sstwalk::fuzz {
namespace {

using kit::ListingStatement;
using kit::ListingValueReader;

// Reads the statements in the listing's order; returns how many whole steps,
// and in `rest_blank` whether only blanks follow the last whole statement.
int32_t read_values(std::string_view text, bool& rest_blank) {
  ListingValueReader reader(text);
  kit::StatementValues values;
  int64_t last_line = 0;
  auto read = [&](ListingStatement s) {
    const ListingValueReader::Result r = reader.read(s, values);
    if (r == ListingValueReader::Result::fault && reader.fault().empty()) {
      finding("a fault without a sentence");
    }
    if (r != ListingValueReader::Result::ok) return false;
    const size_t wanted = kListingStatements[static_cast<size_t>(s)]->count;
    if (values.count != wanted)
      finding("statement %zu of %zu values, not %zu", static_cast<size_t>(s), values.count, wanted);
    // In sstwalk's layout a value points into the listing; read from words
    // it is the reader's copy of a word of the listing.
    for (const kit::LabelledValue& v : values.items()) {
      for (const std::string_view part : {v.text, v.field}) {
        const bool inside =
            part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size();
        if (reader.own_layout() ? !inside : text.find(part) == std::string_view::npos) {
          finding("a value's text is not the listing's");
        }
      }
    }
    if (reader.line() < last_line)
      finding("a statement at line %lld after one at %lld", static_cast<long long>(reader.line()),
              static_cast<long long>(last_line));
    last_line = reader.line();
    return true;
  };
  rest_blank = false;
  if (!read(ListingStatement::grid_size) || !read(ListingStatement::echo)) return 0;
  for (int32_t step = 1;; ++step) {
    const size_t step_start = reader.position();
    for (const ListingStatement s : kit::kStepStatements) {
      if (!read(s)) {
        rest_blank = text.find_first_not_of(" \t\r\n", step_start) == std::string_view::npos;
        return step - 1;
      }
    }
  }
}

}  // namespace
}  // namespace sstwalk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sstwalk;
  using namespace sstwalk::fuzz;
  start_harness();
  name_outcomes("compared", "not a listing");
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bool rest_blank = false;
  const int32_t whole_steps = read_values(text, rest_blank);

  static const std::string path = scratch_path("listing.txt");
  write_scratch_file(path, data, size);
  const kit::ListingDiff d = kit::compare_listings(path, path);
  if (d.parse_error == d.error.empty())
    finding("parse_error and error disagree: %s", d.error.c_str());
  if (!d.parse_error) {
    if (d.differing_values != 0 || d.differing_lines != 0 || d.differing_steps != 0 ||
        d.tolerated_values != 0 || d.layout_only || d.header_differs || d.first ||
        d.ref_steps != d.test_steps || d.ref_own_layout != d.test_own_layout) {
      finding("a listing differs from itself (%lld values, %lld lines, steps %d and %d)",
              static_cast<long long>(d.differing_values), static_cast<long long>(d.differing_lines),
              d.ref_steps, d.test_steps);
    }
    if (d.label_fault && d.label_fault->in_test) finding("a label fault in TEST alone");
  }

  const int64_t lines = kit::count_lines(text);
  const auto steps =
      static_cast<int32_t>(lines > kit::kListingHeaderLines
                               ? (lines - kit::kListingHeaderLines) / kit::kListingLinesPerStep
                               : 0);
  const kit::ListingCheck check = kit::check_listing_against_plan(path, steps);
  if (check.ok != check.error.empty()) finding("the plan check's ok and error disagree");
  if (check.ok && (whole_steps != steps || !rest_blank)) {
    finding("a listing of %d whole steps%s passes as one of %d steps", whole_steps,
            rest_blank ? "" : " and more words", steps);
  }
  note_outcome(d.parse_error);
  return 0;
}

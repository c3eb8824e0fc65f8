// Fuzz target: any contents of the start-time file, read as the program reads
// it.
//
// The input is the whole file. Unit 8 is connected to it (OPEN, form
// "FORMATTED"), then the program's statement runs:
//   begin_input(8); read_items(ItemKind::int32, 1, 0, &v); end_input();
// and, when it ended as a value, a second statement on the same unit that
// reads three items (stride 4), so repeat counts, null values and slashes
// after the first item are exercised as well. The unit is closed at the end.
//
// Every input must end as a value or as a report on unit 8 with code 217,
// 225 or 231. Where the file is simple enough to know the answer without the
// reader (lines of blanks, tabs and semicolons, then a line whose first token
// is a plain decimal integer followed by a separator), the value, or the end
// of file, is checked as well: "\n ;\t\n  -0042, x" must give -42, and the
// next statement starts on the line after it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz_harness.h"
#include "io/statement.h"
#include "io/system_calls.h"
#include "io/unit_table.h"
#include "io/value_reader.h"
#include "io/value_reader_hooks.h"

namespace sstwalk::fuzz {
namespace {

constexpr int32_t kUnit = 8;
constexpr int32_t kOpenLine = 27;
constexpr int32_t kReadLine = 28;
constexpr int32_t kCloseLine = 0;  // the program never closes unit 8 itself
constexpr int32_t kSentinel = 0x5A5A5A5A;
constexpr int kSecondItems = 3;

// What the file's next statement must give, where that is plain to see.
struct Expectation {
  enum Kind { unknown, value_known, end_of_file } kind = unknown;
  int32_t value = 0;
  size_t next_line = 0;  // where the statement after this one starts
};

bool blank_byte(uint8_t c) { return c == ' ' || c == '\t' || c == ';'; }

// Bytes that end a number without making it a repeat count, a real or an
// exponent.
bool plain_end(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == ',' || c == '/' || c == ';' || c == ')' ||
         c == '\0';
}

// The first value of a statement that starts at byte `from`.
Expectation expect_from(const uint8_t* data, size_t size, size_t from) {
  Expectation e;
  size_t pos = from;
  for (;;) {
    if (pos >= size) {
      e.kind = Expectation::end_of_file;
      return e;
    }
    size_t end = pos;
    while (end < size && data[end] != '\n') ++end;
    size_t next = end < size ? end + 1 : size;
    size_t i = pos;
    while (i < end && blank_byte(data[i])) ++i;
    if (i == end) {  // a line with no token: skipped
      pos = next;
      continue;
    }
    bool negative = data[i] == '-';
    if (data[i] == '+' || data[i] == '-') ++i;
    size_t digits = 0;
    int64_t magnitude = 0;
    while (i < end && data[i] >= '0' && data[i] <= '9' && digits < 18) {
      magnitude = magnitude * 10 + (data[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || (i < end && !plain_end(data[i]))) return e;
    // A 32-bit token keeps its value, a 64-bit one gives its low 32 bits.
    int64_t v = negative ? -magnitude : magnitude;
    e.kind = Expectation::value_known;
    e.value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
    e.next_line = next;
    return e;
  }
}

void open_unit8(const std::string& path) {
  StatementBracket bracket(kOpenLine);
  open_unit(kUnit, {}, {}, {}, {}, text_of(path), text_of("FORMATTED"), {}, {}, 0, {}, {});
}

void read_statement(int32_t count, int32_t* items) {
  StatementBracket bracket(kReadLine);
  begin_input(kUnit);
  read_items(ItemKind::int32, count, sizeof(int32_t), items);
  end_input();
}

// A reader statement cut short by a report leaves the reader marked as busy
// (the report was meant to end the process): drop it.
void abandon_input_statement() {
  if (!input_state().active) return;
  abandon_input_statements();
  if (input_state().active) finding("the reader is still busy after it was abandoned");
}

void check_report(const Report& r, const Expectation& e, const char* which) {
  if (r.code != 217 && r.code != 225 && r.code != 231) {
    finding("%s statement: unexpected code %d\n%s", which, r.code, r.text.c_str());
  }
  if (r.statement != kValueReadStatement || r.unit != kUnit || r.line != kReadLine ||
      r.record < 1) {
    finding("%s statement: report of the wrong statement\n%s", which, r.text.c_str());
  }
  if (e.kind == Expectation::value_known) {
    finding("%s statement: expected the value %d, got a report\n%s", which, e.value,
            r.text.c_str());
  }
  if (e.kind == Expectation::end_of_file && r.code != 217) {
    finding("%s statement: expected end of file (217), got\n%s", which, r.text.c_str());
  }
}

}  // namespace
}  // namespace sstwalk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sstwalk;
  using namespace sstwalk::fuzz;
  start_harness();
  static const std::string path = scratch_path("tempo_init_sst.txt");
  write_scratch_file(path, data, size);

  std::optional<Report> open_report = run_reporting([&] { open_unit8(path); });
  if (open_report) finding("OPEN failed\n%s", open_report->text.c_str());

  Expectation first = expect_from(data, size, 0);
  int32_t value = kSentinel;
  std::optional<Report> report = run_reporting([&] { read_statement(1, &value); });
  note_outcome(report.has_value());  // the program's own statement
  if (report) {
    check_report(*report, first, "first");
  } else {
    if (first.kind == Expectation::end_of_file) finding("expected end of file, got %d", value);
    if (first.kind == Expectation::value_known && value != first.value) {
      finding("expected %d, got %d", first.value, value);
    }
    Expectation second = first.kind == Expectation::value_known
                             ? expect_from(data, size, first.next_line)
                             : Expectation{};
    int32_t items[kSecondItems] = {kSentinel, kSentinel, kSentinel};
    report = run_reporting([&] { read_statement(kSecondItems, items); });
    if (report) {
      // The items are stored one by one: a failure on a later token leaves
      // the first item stored.
      if (second.kind == Expectation::value_known && items[0] == second.value) {
        second.kind = Expectation::unknown;
      }
      check_report(*report, second, "second");
    } else {
      if (second.kind == Expectation::end_of_file) {
        finding("second statement: expected end of file, got %d", items[0]);
      }
      if (second.kind == Expectation::value_known && items[0] != second.value) {
        finding("second statement: expected %d, got %d", second.value, items[0]);
      }
    }
  }

  if (report) abandon_input_statement();
  std::optional<Report> close_report = run_reporting([] {
    StatementBracket bracket(kCloseLine);
    close_unit(kUnit, {});
  });
  if (close_report) finding("CLOSE failed\n%s", close_report->text.c_str());
  if (find_unit(kUnit) != nullptr) finding("unit 8 still connected after CLOSE");
  if (input_state().active) finding("the reader is still busy after the input");
  return 0;
}

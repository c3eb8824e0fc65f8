// Fuzz target: any bytes of a monthly file, read by any sequence of record
// statements.
//
// The first bytes of the input are a plan, the rest is the file (a plan byte
// past the end of the input reads as 0):
//   byte 0          bit 0: byte-swapped connection (OPEN, then
//                          apply_conversion("BIG_ENDIAN")); bit 1: no record
//                          markers (form "BINARY"); bits 2-4: number of read
//                          statements - 1 (1 to 8)
//   per statement   1 byte: bits 0-1: number of item calls (0 to 3)
//   per item call   1 byte: bits 0-1: element size 1, 2, 4 or 8;
//                           bits 2-7: count (0 to 63)
// Example: 04 01 10 00, then the file 0C 00 00 00 "abcdefghijkl" 0C 00 00 00,
// is two statements: the first reads four 1-byte elements ("abcd") and skips
// to the end of the record, the second has no item call and meets the end of
// the file (217).
//
// Unit 43 is connected to the file and the statements run, on lines 18 and
// 19 as in the program, until the plan is done or one of them ends in a
// report; then the unit is closed. A small model of the record layout walks
// the same bytes alongside: after each statement the elements read and the
// stream position must match it, and a report must be the one it predicts:
// 217 for an end of file anywhere (header, payload, trailer, chained header),
// 219 for a read past the end of a record or a trailer that disagrees with
// its header. A regular file never gives a
// system error number here.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_harness.h"
#include "io/statement.h"
#include "io/unit_table.h"

namespace sstwalk::fuzz {
namespace {

constexpr int32_t kUnit = 43;
constexpr int32_t kOpenLine = 18;
constexpr int32_t kReadLine = 19;
constexpr int32_t kCloseLine = 0;  // the program leaves unit 43 to program end

constexpr int kMaxStatements = 8;
constexpr int kMaxItems = 3;
constexpr int32_t kElementSizes[] = {1, 2, 4, 8};

// Bytes after each destination that a read must leave alone.
constexpr size_t kGuardBytes = 16;
constexpr uint8_t kFill = 0xA5;

struct ItemPlan {
  int32_t size = 1;
  int64_t count = 0;
};

struct StatementPlan {
  int items = 0;
  ItemPlan item[kMaxItems];
};

struct Plan {
  bool swapped = false;
  bool bare = false;
  int statements = 1;
  StatementPlan statement[kMaxStatements];
  size_t file_offset = 0;
};

Plan read_plan(const uint8_t* data, size_t size) {
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : (at++, uint8_t{0}); };
  Plan p;
  uint8_t options = next();
  p.swapped = (options & 1) != 0;
  p.bare = (options & 2) != 0;
  p.statements = ((options >> 2) & 7) + 1;
  for (int s = 0; s < p.statements; ++s) {
    StatementPlan& st = p.statement[s];
    st.items = next() & 3;
    for (int k = 0; k < st.items; ++k) {
      uint8_t b = next();
      st.item[k].size = kElementSizes[b & 3];
      st.item[k].count = b >> 2;
    }
  }
  p.file_offset = at < size ? at : size;
  return p;
}

// How a statement ends.
enum class Outcome { value, end_of_file, past_end_of_record, system_error };

const char* name_of(Outcome o) {
  switch (o) {
    case Outcome::value: return "a value";
    case Outcome::end_of_file: return "code 217";
    case Outcome::past_end_of_record: return "code 219";
    case Outcome::system_error: return "a system error number";
  }
  return "?";
}

// The file as the model sees it: bytes and a position that seeks may carry
// past the end.
struct ModelFile {
  const uint8_t* bytes;
  int64_t size;
  int64_t pos = 0;
  bool swapped;

  bool word(uint32_t& w) {
    if (pos + 4 > size) return false;
    std::memcpy(&w, bytes + pos, 4);
    if (swapped) w = __builtin_bswap32(w);
    pos += 4;
    return true;
  }
  bool take(int64_t n, std::vector<uint8_t>& out) {
    if (pos + n > size) return false;
    out.insert(out.end(), bytes + pos, bytes + pos + n);
    pos += n;
    return true;
  }
};

struct SubRecord {
  bool continued = false;
  int64_t length = 0;
  int64_t done = 0;
  void set(uint32_t header) {
    continued = (header & 0x80000000u) != 0;
    length = header & 0x7FFFFFFFu;
    done = 0;
  }
};

// The trailer of the current sub-record: its low 31 bits must be the
// header's length.
Outcome trailer(ModelFile& f, const SubRecord& sub) {
  uint32_t w = 0;
  if (!f.word(w)) return Outcome::end_of_file;
  if ((w & 0x7FFFFFFFu) != sub.length) return Outcome::past_end_of_record;
  return Outcome::value;
}

// To the trailer of the current sub-record and through it, then through
// every sub-record still chained to it.
Outcome skip_to_next_record(ModelFile& f, SubRecord& sub) {
  uint32_t w = 0;
  f.pos += sub.length - sub.done;
  if (Outcome o = trailer(f, sub); o != Outcome::value) return o;
  while (sub.continued) {
    if (!f.word(w)) return Outcome::end_of_file;
    sub.set(w);
    f.pos += sub.length;
    if (Outcome o = trailer(f, sub); o != Outcome::value) return o;
  }
  return Outcome::value;
}

void reverse_elements(std::vector<uint8_t>& bytes, int32_t size) {
  for (auto at = bytes.begin(); bytes.end() - at >= size; at += size) std::reverse(at, at + size);
}

// One read statement over the model file; `out` receives each item's bytes.
Outcome model_statement(ModelFile& f, bool bare, const StatementPlan& st,
                        std::vector<uint8_t> (&out)[kMaxItems]) {
  for (auto& o : out) o.clear();
  if (bare) {
    for (int k = 0; k < st.items; ++k) {
      const ItemPlan& it = st.item[k];
      if (it.count == 0) continue;
      if (!f.take(it.size * it.count, out[k])) return Outcome::end_of_file;
      if (f.swapped) reverse_elements(out[k], it.size);
    }
    return Outcome::value;
  }
  uint32_t w = 0;
  if (!f.word(w)) return Outcome::end_of_file;
  SubRecord sub;
  sub.set(w);
  bool transferred = false;
  for (int k = 0; k < st.items; ++k) {
    const ItemPlan& it = st.item[k];
    if (it.count == 0) continue;
    transferred = true;
    int64_t want = it.size * it.count;
    for (;;) {
      int64_t excess = 0;
      if (sub.done + want > sub.length) {
        if (!sub.continued) {
          Outcome o = skip_to_next_record(f, sub);
          return o == Outcome::value ? Outcome::past_end_of_record : o;
        }
        excess = sub.done + want - sub.length;
        want -= excess;
      }
      sub.done += want;
      if (!f.take(want, out[k])) return Outcome::end_of_file;
      if (excess == 0) break;
      if (Outcome o = trailer(f, sub); o != Outcome::value) return o;
      if (!f.word(w)) return Outcome::end_of_file;  // the next header
      sub.set(w);
      want = excess;
    }
    if (f.swapped) reverse_elements(out[k], it.size);
  }
  if (!transferred) {
    f.pos += sub.length + 4;
    return Outcome::value;
  }
  return skip_to_next_record(f, sub);
}

Outcome outcome_of(const Report& r) {
  if (r.code == 217) return Outcome::end_of_file;
  if (r.code == 219) return Outcome::past_end_of_record;
  if (r.code >= 0 && r.code < 200) return Outcome::system_error;
  finding("unexpected code %d\n%s", r.code, r.text.c_str());
}

std::string hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(kDigits[p[i] >> 4]);
    s.push_back(kDigits[p[i] & 15]);
  }
  return s;
}

}  // namespace
}  // namespace sstwalk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sstwalk;
  using namespace sstwalk::fuzz;
  start_harness();
  static const std::string path = scratch_path("monthly_sst01.bin");
  const Plan plan = read_plan(data, size);
  const uint8_t* file = data + plan.file_offset;
  const size_t file_size = size - plan.file_offset;
  write_scratch_file(path, file, file_size);

  std::optional<Report> report = run_reporting([&] {
    StatementBracket bracket(kOpenLine);
    open_unit(kUnit, text_of("SEQUENTIAL"), {}, {}, {}, text_of(path),
              text_of(plan.bare ? "BINARY" : "UNFORMATTED"), {}, {}, 0, {}, {});
    if (plan.swapped) apply_conversion(text_of("BIG_ENDIAN"));
  });
  if (report) finding("OPEN failed\n%s", report->text.c_str());

  ModelFile model{file, static_cast<int64_t>(file_size), 0, plan.swapped};
  std::vector<uint8_t> expected[kMaxItems];
  std::vector<uint8_t> buffers[kMaxItems];
  for (int s = 0; s < plan.statements && !report; ++s) {
    const StatementPlan& st = plan.statement[s];
    const Outcome predicted = model_statement(model, plan.bare, st, expected);
    for (int k = 0; k < st.items; ++k) {
      buffers[k].assign(static_cast<size_t>(st.item[k].size * st.item[k].count) + kGuardBytes,
                        kFill);
    }
    report = run_reporting([&] {
      StatementBracket bracket(kReadLine);
      begin_record(kUnit, Direction::read);
      for (int k = 0; k < st.items; ++k) {
        read_record_items(st.item[k].size, st.item[k].count, buffers[k].data());
      }
      end_record(false);
    });
    const Outcome got = report ? outcome_of(*report) : Outcome::value;
    if (got != predicted) {
      finding("statement %d: expected %s, got %s\n%s", s + 1, name_of(predicted), name_of(got),
              report ? report->text.c_str() : "");
    }
    if (report) {
      if (report->statement != "unformatted read" || report->unit != kUnit ||
          report->line != kReadLine || report->record != s + 1) {
        finding("statement %d: report of the wrong statement\n%s", s + 1, report->text.c_str());
      }
      break;
    }
    for (int k = 0; k < st.items; ++k) {
      const std::vector<uint8_t>& b = buffers[k];
      const size_t n = expected[k].size();
      if (!std::equal(expected[k].begin(), expected[k].end(), b.begin())) {
        finding("statement %d item %d: read %s, expected %s", s + 1, k + 1,
                hex(b.data(), n).c_str(), hex(expected[k].data(), n).c_str());
      }
      for (size_t i = n; i < b.size(); ++i) {
        if (b[i] != kFill) {
          finding("statement %d item %d: wrote past its %zu bytes", s + 1, k + 1, n);
        }
      }
    }
    const UnitRecord* r = find_unit(kUnit);
    if (r == nullptr || r->stream == nullptr) finding("unit 43 lost its connection");
    const int64_t at = static_cast<int64_t>(ftello(r->stream));
    if (at != model.pos) {
      finding("statement %d: stream at %lld, expected %lld", s + 1, static_cast<long long>(at),
              static_cast<long long>(model.pos));
    }
    if (r->next_record != s + 2) {
      finding("statement %d: next_record %lld", s + 1, static_cast<long long>(r->next_record));
    }
  }
  note_outcome(report.has_value());

  std::optional<Report> close_report = run_reporting([] {
    StatementBracket bracket(kCloseLine);
    close_unit(kUnit, {});
  });
  if (close_report) finding("CLOSE failed\n%s", close_report->text.c_str());
  if (find_unit(kUnit) != nullptr) finding("unit 43 still connected after CLOSE");
  return 0;
}

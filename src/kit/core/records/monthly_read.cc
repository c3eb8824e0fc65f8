#include "kit/core/records/monthly_read.h"

#include <cstring>

#include "app/field.h"
#include "io/message_texts.h"

namespace sstwalk::kit {
namespace {

constexpr uint64_t kMarker = 4;
constexpr uint32_t kFlag = 0x80000000u;

uint32_t le32(std::span<const std::byte> bytes, uint64_t at) {
  uint32_t w = 0;
  std::memcpy(&w, bytes.data() + at, sizeof w);
  return w;  // the build targets little-endian machines, as sstwalk does
}

std::string at_byte(uint64_t offset) { return " at byte " + std::to_string(offset); }

// The walk over the bytes; every step either succeeds or sets the outcome.
struct Walk {
  std::span<const std::byte> bytes;
  MonthlyRead out;
  uint64_t pos = 0;
  uint64_t sub_start = 0;  // header offset of the current sub-record
  uint64_t rec_len = 0;
  bool continued = false;

  uint64_t left() const { return bytes.size() - pos; }

  bool fail(int32_t code, uint64_t offset, std::string why) {
    out.code = code;
    out.offset = offset;
    out.why = std::move(why);
    return false;
  }

  bool header(const char* what) {
    if (left() < kMarker) {
      return fail(kEndOfFile, pos,
                  bytes.empty() ? std::string("the file is empty")
                                : "the file ends inside " + std::string(what) + at_byte(pos));
    }
    const uint32_t w = le32(bytes, pos);
    sub_start = pos;
    continued = (w & kFlag) != 0;
    rec_len = w & ~kFlag;
    pos += kMarker;
    return true;
  }

  bool payload(uint64_t n) {
    if (left() < n) {
      return fail(kEndOfFile, bytes.size(),
                  "the header at byte " + std::to_string(sub_start) + " announces " +
                      std::to_string(rec_len) + " bytes, but the file ends" +
                      at_byte(bytes.size()) + " inside them");
    }
    pos += n;
    return true;
  }

  // The trailer of the current sub-record, at its place after the payload.
  bool trailer() {
    pos = sub_start + kMarker + rec_len;
    if (pos > bytes.size()) {
      return fail(kEndOfFile, bytes.size(),
                  "the header at byte " + std::to_string(sub_start) + " reads as " +
                      std::to_string(rec_len) + " bytes" +
                      (continued ? " with the continuation flag set" : "") +
                      ", more than the file holds: the reader looks for its trailer beyond the "
                      "end of the file");
    }
    if (left() < kMarker) {
      return fail(kEndOfFile, pos, "the file ends inside the trailer of the record" + at_byte(pos));
    }
    const uint32_t w = le32(bytes, pos);
    if ((w & ~kFlag) != rec_len) {
      return fail(kPastEndOfRecord, pos,
                  "the trailer" + at_byte(pos) + " says " + std::to_string(w & ~kFlag) +
                      " bytes where its header says " + std::to_string(rec_len));
    }
    pos += kMarker;
    return true;
  }
};

}  // namespace

MonthlyRead predict_monthly_read(std::span<const std::byte> bytes) {
  Walk w{bytes, {}};
  if (!w.header("the header")) return w.out;
  w.out.header_length = w.rec_len;
  w.out.header_flag = w.continued;

  // Where the field's bytes lie: one run per sub-record it spans.
  struct Run {
    uint64_t at = 0;
    uint64_t n = 0;
  };
  std::vector<Run> runs;
  uint64_t length = w.rec_len;  // payload bytes of the sub-records met so far
  uint64_t want = kFieldBytes;
  for (;;) {
    if (want <= w.rec_len) {
      runs.push_back({w.pos, want});
      if (!w.payload(want)) return w.out;
      break;
    }
    if (!w.continued) {
      const uint64_t len = w.rec_len;
      const uint64_t at = w.sub_start + kMarker + len;
      if (!w.trailer()) return w.out;
      w.fail(kPastEndOfRecord, at,
             "the record holds " + std::to_string(len) + " bytes, fewer than the " +
                 std::to_string(kFieldBytes) + " of one field");
      w.out.short_record = true;
      w.out.record_length = length;
      return w.out;
    }
    const uint64_t part = w.rec_len;
    runs.push_back({w.pos, part});
    if (!w.payload(part) || !w.trailer() || !w.header("a continuation header")) return w.out;
    length += w.rec_len;
    want -= part;
  }
  // The end of the statement: this sub-record's trailer, then the rest of
  // the record's chain.
  if (!w.trailer()) return w.out;
  while (w.continued) {
    if (!w.header("a continuation header") || !w.trailer()) return w.out;
    length += w.rec_len;
  }
  w.out.record_length = length;
  w.out.record_end = w.pos;
  w.out.field.reserve(kFieldBytes);
  for (const Run& run : runs) {
    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(run.at);
    w.out.field.insert(w.out.field.end(), from, from + static_cast<std::ptrdiff_t>(run.n));
  }
  return w.out;
}

}  // namespace sstwalk::kit

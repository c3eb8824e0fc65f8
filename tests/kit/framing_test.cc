// The kit's framing parser on crafted byte strings: each framing, sub-record
// chains, cuts in each part of a record, mismatched trailers and flags; and
// the step time of the first, a day-boundary and the last step.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/core/records/framing.h"
#include "kit/core/values/real_values.h"
#include "kit/core/plan/step_time.h"

namespace sstwalk::kit {
namespace {

// Byte-string builder for record files.
struct Bytes {
  Framing f;
  std::vector<std::byte> out;

  Bytes& marker(uint64_t value) {
    const int n = f.marker_bytes;
    for (int k = 0; k < n; ++k) {
      const int shift = 8 * (f.byte_order == ByteOrder::little ? k : n - 1 - k);
      out.push_back(static_cast<std::byte>((value >> shift) & 0xFF));
    }
    return *this;
  }
  Bytes& payload(size_t n, uint8_t fill = 0xAB) {
    out.insert(out.end(), n, static_cast<std::byte>(fill));
    return *this;
  }
  Bytes& record(size_t n) { return marker(n).payload(n).marker(n); }
  // erase rather than resize: GCC 12 under the sanitizers sees a memset of
  // the grown part in resize and warns (stringop-overflow), failing -Werror.
  Bytes& cut(size_t n) {
    out.erase(out.end() - static_cast<std::ptrdiff_t>(n), out.end());
    return *this;
  }
};

uint64_t flag(const Framing& f) { return f.marker_bytes == 4 ? 0x80000000u : 1ull << 63; }

TEST(Framing, WholeChainsUnderEveryFraming) {
  for (const Framing& f : kAllFramings) {
    Bytes b{f};
    b.record(4).record(0).record(318708);
    const ParseResult r = parse_records(b.out, f);
    EXPECT_TRUE(r.consistent) << r.problem;
    ASSERT_EQ(r.records.size(), 3u);
    const uint64_t m = static_cast<uint64_t>(f.marker_bytes);
    EXPECT_EQ(r.records[1].offset, 4 + 2 * m);
    EXPECT_EQ(r.records[2].length, 318708u);
    EXPECT_EQ(detect_framing(b.out), f);
  }
}

TEST(Framing, SubRecordChainJoinsItsParts) {
  const Framing f = kSstwalkFraming;
  Bytes b{f};
  b.marker(10 | flag(f)).payload(10, 1).marker(10);
  b.marker(10 | flag(f)).payload(10, 2).marker(10 | flag(f));
  b.marker(5).payload(5, 3).marker(5 | flag(f));
  const ParseResult r = parse_records(b.out, f);
  EXPECT_TRUE(r.consistent) << r.problem;
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].length, 25u);
  ASSERT_EQ(r.records[0].subrecord_count, 3u);
  EXPECT_EQ(r.subrecords_of(r.records[0])[2].offset, 36u);
  const std::vector<std::byte> joined = record_payload(b.out, r, r.records[0]);
  ASSERT_EQ(joined.size(), 25u);
  EXPECT_EQ(joined[9], std::byte{1});
  EXPECT_EQ(joined[10], std::byte{2});
  EXPECT_EQ(joined[24], std::byte{3});
}

TEST(Framing, CutsAndMismatches) {
  const Framing f = kSstwalkFraming;
  struct Case {
    const char* name;
    Bytes bytes;
    size_t records;
    bool cut;
    Cut where;
  };
  std::vector<Case> cases = {
      {"inside the second header", Bytes{f}.record(4).payload(2), 1, true, {2, 12, CutIn::header}},
      {"inside the payload", Bytes{f}.record(4).record(8).cut(6), 1, true, {2, 16, CutIn::payload}},
      {"inside the trailer", Bytes{f}.record(4).cut(1), 0, true, {1, 8, CutIn::trailer}},
      {"a promised part missing", Bytes{f}.marker(4 | flag(f)).payload(4).marker(4), 0, true,
       {1, 12, CutIn::header}},
      {"trailer mismatch", Bytes{f}.marker(4).payload(4).marker(5), 1, false, {}},
      {"trailer flag on a lone part", Bytes{f}.marker(4).payload(4).marker(4 | flag(f)), 1, false,
       {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParseResult r = parse_records(c.bytes.out, f);
    EXPECT_FALSE(r.consistent);
    EXPECT_FALSE(r.problem.empty());
    EXPECT_EQ(r.records.size(), c.records);
    ASSERT_EQ(r.cut.has_value(), c.cut);
    if (c.cut) {
      EXPECT_EQ(r.cut->record, c.where.record);
      EXPECT_EQ(r.cut->offset, c.where.offset);
      EXPECT_EQ(r.cut->in, c.where.in);
    }
  }
}

TEST(Framing, EightByteMarkersReadAsFourDisagree) {
  Bytes b{{ByteOrder::little, 8}};
  b.record(318708);
  const ParseResult as_four = parse_records(b.out, kSstwalkFraming);
  EXPECT_FALSE(as_four.consistent);
  ASSERT_FALSE(as_four.records.empty());
  EXPECT_FALSE(as_four.records[0].trailer_ok);
  EXPECT_EQ(detect_framing(b.out), (Framing{ByteOrder::little, 8}));
}

TEST(Framing, HugeLengthNearTheEndIsACutNotAnOverflow) {
  Bytes b{{ByteOrder::little, 8}};
  b.marker(~0ull >> 1).payload(3);
  const ParseResult r = parse_records(b.out, b.f);
  ASSERT_TRUE(r.cut.has_value());
  EXPECT_EQ(r.cut->in, CutIn::payload);
  EXPECT_FALSE(detect_framing(b.out).has_value());
}

TEST(StepTime, TrueDatesOfSteps) {
  struct Case {
    int32_t step;
    const char* text;
  };
  for (const Case& c : {Case{1, "2007-11-15 00:01:30"}, Case{959, "2007-11-15 23:58:30"},
                        Case{960, "2007-11-16 00:00:00"}, Case{45120, "2008-01-01 00:00:00"},
                        Case{132480, "2008-04-01 00:00:00"}}) {
    EXPECT_EQ(step_time_text(c.step), c.text) << c.step;
  }
  EXPECT_EQ(step_seconds(132480), 11923200);
}

TEST(RealValues, UlpDistanceAcrossZero) {
  const float min_sub = std::numeric_limits<float>::denorm_min();
  struct Case {
    float a, b;
    uint64_t ulp;
  };
  for (const Case& c : {Case{1.0f, std::nextafter(1.0f, 2.0f), 1}, Case{-min_sub, min_sub, 2},
                        Case{0.0f, -0.0f, 0}, Case{285.0f, 285.0f, 0},
                        Case{-1.0f, 1.0f, 2 * uint64_t{0x3F800000}}}) {
    EXPECT_EQ(ulp_distance(c.a, c.b), c.ulp) << c.a << " " << c.b;
    EXPECT_EQ(ulp_distance(c.b, c.a), c.ulp);
  }
  EXPECT_EQ(bits_hex(-0.0f), "0x80000000");
  EXPECT_EQ(shortest_text(0.1f), "0.1");
}

}  // namespace
}  // namespace sstwalk::kit

// The kit's record walk and record writer on crafted byte strings: each
// framing, sub-record chains, cuts in each part of a record, mismatched
// trailers and flags, bounded summaries, a file read through its window; and
// the step time of the first, a day-boundary and the last step.
#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/core/files/byte_source.h"
#include "kit/core/records/file_description.h"
#include "kit/core/records/framing.h"
#include "kit/core/records/record_walk.h"
#include "kit/core/records/record_writer.h"
#include "support/child_process.h"
#include "kit/core/values/real_values.h"
#include "kit/core/plan/step_time.h"

namespace sstwalk::kit {
namespace {

// Byte-string builder for record files.
struct Bytes {
  // Sets the width and byte order of each marker appended below, so one builder chain can produce
  // the same records under any framing.
  Framing f;
  std::vector<std::byte> out;

  Bytes& marker(uint64_t value) {
    const int n = f.marker_bytes;
    for (int k = 0; k < n; ++k) {
      // Byte k of the output takes the value's byte k in little-endian order and byte n - 1 - k
      // otherwise. With 4-byte markers the value 10 becomes 0A 00 00 00 or 00 00 00 0A. Bits above
      // the marker's width are dropped.
      const int shift = 8 * (f.byte_order == ByteOrder::little ? k : n - 1 - k);
      out.push_back(static_cast<std::byte>((value >> shift) & 0xFF));
    }
    return *this;
  }
  // Appends raw bytes with no markers around them, so a test can place a partial payload, or with
  // fill 0 a run of zero bytes that reads as empty records.
  Bytes& payload(size_t n, uint8_t fill = 0xAB) {
    out.insert(out.end(), n, static_cast<std::byte>(fill));
    return *this;
  }
  // One unsplit record: the same plain length before and after the payload. The length has to stay
  // below the flag bit, or the markers would read as part of a chain.
  Bytes& record(size_t n) { return marker(n).payload(n).marker(n); }
  // erase rather than resize: GCC 12 under the sanitizers sees a memset of
  // the grown part in resize and warns (stringop-overflow), failing -Werror.
  Bytes& cut(size_t n) {
    // Drops the last n bytes to imitate a truncated file; n must not exceed what has been built,
    // since the iterator would otherwise move before the start.
    out.erase(out.end() - static_cast<std::ptrdiff_t>(n), out.end());
    return *this;
  }
};

// The top bit of a marker. In a header it says that another sub-record follows; in a trailer it
// says that this sub-record continues an earlier one. The remaining bits hold the length.
uint64_t flag(const Framing& f) { return f.marker_bytes == 4 ? 0x80000000u : 1ull << 63; }

// Every record of a walk, for the small files of these tests.
std::vector<Record> all_records(const ByteSource& source, Framing f) {
  // The loop ends both at a clean end of file and at a fault that stops the walk, and the result
  // does not tell which, so callers compare the number of records.
  std::vector<Record> out;
  RecordWalk walk(source, f);
  Record r;
  while (walk.next(r)) out.push_back(r);
  return out;
}

// Reads the record in one call, with sub-records joined and their markers left out. The buffer is
// sized from the length the walk reported, so this is for records that fit in memory.
std::vector<std::byte> whole_payload(const ByteSource& source, Framing f, const Record& r) {
  std::vector<std::byte> out(static_cast<size_t>(r.length));
  PayloadReader payload(source, f, r);
  EXPECT_TRUE(payload.read(out.size(), out.data()));
  EXPECT_EQ(payload.left(), 0u);
  return out;
}

TEST(Framing, WholeChainsUnderEveryFraming) {
  for (const Framing& f : kAllFramings) {
    Bytes b{f};
    b.record(4).record(0).record(318708);
    const MemorySource source(b.out);
    const RecordSummary s = summarize_records(source, f);
    EXPECT_TRUE(s.consistent) << s.problem;
    ASSERT_EQ(s.record_count, 3u);
    ASSERT_EQ(s.first.size(), 3u);
    const uint64_t m = static_cast<uint64_t>(f.marker_bytes);
    // An offset is that of the record's first header, not its payload: record 1 takes a marker, 4
    // bytes and a marker, so record 2 starts at 12 with 4-byte markers and at 20 with 8-byte ones.
    EXPECT_EQ(s.first[1].offset, 4 + 2 * m);
    EXPECT_EQ(s.first[2].length, 318708u);
    EXPECT_EQ(detect_framing(source), f);
  }
}

TEST(Framing, SubRecordChainJoinsItsParts) {
  const Framing f = kSstwalkFraming;
  Bytes b{f};
  // The first part has a flagged header and a plain trailer, middle parts have both flagged, and
  // the last has a plain header and a flagged trailer. The empty second part checks that a zero
  // length does not end the chain.
  b.marker(10 | flag(f)).payload(10, 1).marker(10);
  b.marker(0 | flag(f)).marker(0 | flag(f));
  b.marker(10 | flag(f)).payload(10, 2).marker(10 | flag(f));
  b.marker(5).payload(5, 3).marker(5 | flag(f));
  const MemorySource source(b.out);
  RecordWalk walk(source, f);
  Record r;
  ASSERT_TRUE(walk.next(r));
  EXPECT_FALSE(walk.next(r));
  EXPECT_TRUE(walk.consistent()) << walk.problem();
  EXPECT_EQ(r.length, 25u);
  ASSERT_EQ(r.subrecord_count, 4u);
  // The parts before it take 18, 8 and 18 bytes with their markers, so the fourth header is at
  // byte 44.
  EXPECT_EQ(r.subrecords[3].offset, 44u);
  const std::vector<std::byte> joined = whole_payload(source, f, r);
  ASSERT_EQ(joined.size(), 25u);
  EXPECT_EQ(joined[9], std::byte{1});
  EXPECT_EQ(joined[10], std::byte{2});
  EXPECT_EQ(joined[24], std::byte{3});
  // Read in pieces that cross the sub-records' ends, after a skip.
  PayloadReader pieces(source, f, r);
  std::byte two[2];
  ASSERT_TRUE(pieces.skip(9));
  // Bytes 9 and 10 of the joined payload lie in the first and third parts, so this read must step
  // over the empty second one. After it 25 - 11 = 14 bytes are left.
  ASSERT_TRUE(pieces.read(2, two));
  EXPECT_EQ(two[0], std::byte{1});
  EXPECT_EQ(two[1], std::byte{2});
  EXPECT_EQ(pieces.left(), 14u);
  // The request has to be refused before the destination is touched, because the pointer is null.
  EXPECT_FALSE(pieces.read(15, nullptr)) << "more than is left";
}

TEST(Framing, CutsAndMismatches) {
  const Framing f = kSstwalkFraming;
  struct Case {
    const char* name;
    Bytes bytes;
    size_t records;
    bool cut;
    // Record numbers count from 1. The offset is where the damaged header, payload or trailer
    // begins, not where the file ends; that is compared with the byte count separately.
    Cut where;
    const char* problem;
  };
  // Marker faults and cuts count differently: a record whose trailer disagrees is still counted,
  // while one that the file's end interrupts is not. In the last case both occur, so the text
  // names the mismatch at byte 8 and the cut still reports the trailer at byte 20 of a 23-byte
  // file.
  std::vector<Case> cases = {
      {"inside the second header", Bytes{f}.record(4).payload(2), 1, true, {2, 12, CutIn::header},
       "record 2: the file ends at byte 14, inside a header (2 of its 4 bytes are there)"},
      {"inside the payload", Bytes{f}.record(4).record(8).cut(6), 1, true, {2, 16, CutIn::payload},
       "record 2: the file ends at byte 22, inside its payload (from byte 16): 2 payload bytes and the 4-byte trailer are missing"},
      {"inside the trailer", Bytes{f}.record(4).cut(1), 0, true, {1, 8, CutIn::trailer},
       "record 1: the file ends at byte 11, inside its trailer (at byte 8): 1 of its 4 bytes are missing"},
      {"a promised part missing", Bytes{f}.marker(4 | flag(f)).payload(4).marker(4), 0, true,
       {1, 12, CutIn::header}, "record 1: the file ends at byte 12, inside a header (0 of its 4 bytes are there)"},
      {"trailer mismatch", Bytes{f}.marker(4).payload(4).marker(5), 1, false, {},
       "record 1: the trailer says 5 bytes but the header says 4 at byte 8"},
      {"trailer flag on a lone part", Bytes{f}.marker(4).payload(4).marker(4 | flag(f)), 1, false,
       {}, "record 1: the trailer of its first part is marked as continuing another at byte 8"},
      {"the first fault is the one named", Bytes{f}.marker(4).payload(4).marker(5).record(4).cut(1),
       1, true, {2, 20, CutIn::trailer},
       "record 1: the trailer says 5 bytes but the header says 4 at byte 8"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The source is a temporary that is gone after this statement, so the summary must hold its
    // own values for the checks below.
    const RecordSummary s = summarize_records(MemorySource(c.bytes.out), f);
    EXPECT_FALSE(s.consistent);
    EXPECT_EQ(s.problem, c.problem);
    EXPECT_EQ(s.record_count, c.records);
    // Has to stop the test on a mismatch, since the checks below dereference the cut.
    ASSERT_EQ(s.cut.has_value(), c.cut);
    if (c.cut) {
      EXPECT_EQ(s.cut->record, c.where.record);
      EXPECT_EQ(s.cut->offset, c.where.offset);
      EXPECT_EQ(s.cut->in, c.where.in);
      EXPECT_EQ(s.cut->file_end, c.bytes.out.size());
    }
  }
}

TEST(Framing, EightByteMarkersReadAsFourDisagree) {
  Bytes b{{ByteOrder::little, 8}};
  b.record(318708);
  const MemorySource source(b.out);
  const RecordSummary as_four = summarize_records(source, kSstwalkFraming);
  EXPECT_FALSE(as_four.consistent);
  ASSERT_FALSE(as_four.first.empty());
  // Read as 4-byte markers, the header's low half still gives 318708, but the payload then seems
  // to start 4 bytes early. The supposed trailer is therefore the last four payload bytes,
  // 0xABABABAB, which do not match.
  EXPECT_FALSE(as_four.first[0].trailer_ok);
  EXPECT_EQ(as_four.whole_before_fault, 0u);
  EXPECT_EQ(detect_framing(source), (Framing{ByteOrder::little, 8}));
}

TEST(Framing, HugeLengthNearTheEndIsACutNotAnOverflow) {
  Bytes b{{ByteOrder::little, 8}};
  // The largest length that leaves the flag bit clear, 2^63 - 1. Adding the marker bytes to it
  // passes the signed 64-bit range, so the length has to be weighed against the 3 bytes that
  // remain.
  b.marker(~0ull >> 1).payload(3);
  const MemorySource source(b.out);
  const RecordSummary s = summarize_records(source, b.f);
  ASSERT_TRUE(s.cut.has_value());
  EXPECT_EQ(s.cut->in, CutIn::payload);
  EXPECT_FALSE(detect_framing(source).has_value());
}

// A file of many records is walked whole, but its summary keeps a bounded
// number of them: the first ones and the last ones, with the counts.
TEST(Framing, SummaryOfManyRecordsKeepsTheFirstAndTheLast) {
  const Framing f = kSstwalkFraming;
  const size_t n = kSummaryFirst + kSummaryLast + 500;
  Bytes b{f};
  // Lengths run 0, 1, 2 and repeat, so offsets are not evenly spaced and the final offset check
  // depends on real lengths.
  for (size_t k = 0; k < n; ++k) b.record(k % 3);
  const RecordSummary s = summarize_records(MemorySource(b.out), f);
  EXPECT_TRUE(s.consistent) << s.problem;
  EXPECT_EQ(s.record_count, n);
  EXPECT_EQ(s.subrecord_count, n);
  ASSERT_EQ(s.first.size(), kSummaryFirst);
  ASSERT_EQ(s.last.size(), kSummaryLast);
  EXPECT_EQ(s.omitted(), 500u);
  EXPECT_EQ(s.first.back().index, kSummaryFirst);
  // Indexes count from 1, hence the + 1: the last kSummaryLast records of n begin at n -
  // kSummaryLast + 1.
  EXPECT_EQ(s.last.front().index, n - kSummaryLast + 1);
  EXPECT_EQ(s.last.back().index, n);
  // The last record takes two 4-byte markers plus (n - 1) % 3 payload bytes, so its header lies
  // that far before the end.
  EXPECT_EQ(s.last.back().offset, b.out.size() - 8 - (n - 1) % 3);
}

// Empty records (the bytes of a zero-filled or sparse file) are counted
// whole, and the summary keeps the same last records a walk hands out.
TEST(Framing, SummaryOfEmptyRecordsIsTheWalksOwn) {
  for (const Framing& f : kAllFramings) {
    SCOPED_TRACE(f.marker_bytes);
    // The size of one empty record, which is two zero markers: 8 or 16 bytes.
    const size_t group = 2 * static_cast<size_t>(f.marker_bytes);
    Bytes b{f};
    b.record(4);
    // Laid down as plain zeros, this makes kSummaryFirst + 5000 empty records. The 4-byte records
    // on either side show that numbering and offsets stay right on entering and leaving the run.
    b.payload(group * (kSummaryFirst + 5000), 0);
    b.record(4);
    const MemorySource source(b.out);
    const RecordSummary s = summarize_records(source, f);
    EXPECT_TRUE(s.consistent) << s.problem;
    const std::vector<Record> all = all_records(source, f);
    ASSERT_EQ(s.record_count, all.size());
    ASSERT_EQ(s.last.size(), kSummaryLast);
    for (size_t k = 0; k < kSummaryLast; ++k) {
      // Lines up entry k of the summary's tail with the same record in the full walk, which serves
      // as the reference.
      const Record& want = all[all.size() - kSummaryLast + k];
      EXPECT_EQ(s.last[k].index, want.index);
      EXPECT_EQ(s.last[k].offset, want.offset);
      EXPECT_EQ(s.last[k].length, want.length);
    }
    EXPECT_EQ(s.whole_before_fault, all.size());
    // Checks that some framing is found, not which one.
    EXPECT_EQ(detect_framing(source).has_value(), true);
  }
}

// A file read through its window: records and payloads that straddle the
// window's end come out whole.
TEST(Framing, FileSourceAcrossItsWindow) {
  const Framing f = kSstwalkFraming;
  // The 4-byte header and this payload end 2 bytes before the window does, which leaves two
  // trailer bytes on each side of the boundary.
  const size_t big = FileSource::kWindowBytes - 6;  // its trailer straddles the first window
  Bytes b{f};
  b.record(big).record(4).marker(10).payload(10, 7).marker(10);
  testing::TempDir dir;
  const std::string path = dir.file("x.bin");
  testing::write_file(path, std::string(reinterpret_cast<const char*>(b.out.data()), b.out.size()));
  const FileSource::Opened opened = FileSource::open(path);
  ASSERT_TRUE(opened.source) << opened.error;
  const RecordSummary s = summarize_records(*opened.source, f);
  EXPECT_TRUE(s.consistent) << s.problem;
  ASSERT_EQ(s.record_count, 3u);
  EXPECT_EQ(whole_payload(*opened.source, f, s.first[2]), std::vector<std::byte>(10, std::byte{7}));
  EXPECT_EQ(all_records(*opened.source, f).size(), 3u);

  std::byte out[4];
  // The read starts inside the file but needs 2 bytes more than it has; it must fail as a whole
  // rather than give a short result.
  EXPECT_FALSE(opened.source->read(b.out.size() - 2, 4, out)) << "beyond the end";
  // The second name is the directory itself, which exists but is no file to read records from, so
  // it must be refused with an error text as well.
  for (const char* missing : {"no-such-file", "."}) {
    const FileSource::Opened none = FileSource::open(dir.file(missing));
    EXPECT_FALSE(none.source);
    EXPECT_FALSE(none.error.empty());
  }
}

// A file cut after it was opened: a read through the window and a read
// straight into the caller's buffer both fail where the file now ends, with
// the sentence that says it changed, and a read before the cut still works.
TEST(Framing, FileSourceOfAFileThatShrankSaysSo) {
  const uint64_t size = 3 * FileSource::kWindowBytes;
  const uint64_t cut = FileSource::kWindowBytes + 100;
  const struct {
    const char* name;
    uint64_t offset;
    size_t n;
  } rows[] = {
      {"through the window", cut - 10, 16},
      {"straight into the buffer", FileSource::kWindowBytes, FileSource::kWindowBytes},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    testing::TempDir dir;
    const std::string path = dir.file("x.bin");
    testing::write_file(path, std::string(size, 'x'));
    const FileSource::Opened opened = FileSource::open(path);
    ASSERT_TRUE(opened.source) << opened.error;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
    EXPECT_EQ(opened.source->size(), size);
    std::vector<std::byte> out(r.n);
    EXPECT_TRUE(opened.source->read(0, 8, out.data()));
    EXPECT_FALSE(opened.source->read(r.offset, r.n, out.data()));
    EXPECT_EQ(opened.source->error(), shrunk_words(cut, size));
  }
}

// The bytes of a file whose payloads are gone by the time they are read
// again: its markers read (4 bytes at a time), anything longer fails.
class PayloadsGone final : public ByteSource {
 public:
  explicit PayloadsGone(std::span<const std::byte> bytes) : whole_(bytes) {}
  uint64_t size() const override { return whole_.size(); }
  bool read(uint64_t offset, size_t n, std::byte* out) const override {
    return n <= 4 && whole_.read(offset, n, out);
  }
  std::string error() const override { return shrunk_words(8, whole_.size()); }
  std::FILE* open_stream() const override { return whole_.open_stream(); }

 private:
  MemorySource whole_;
};

// A payload that cannot be read again after the walk gives the file's read
// error, never statistics of the part that was read.
TEST(FileDescription, APayloadGoneAfterTheWalkIsAReadError) {
  Bytes b{kSstwalkFraming};
  b.record(400).record(8);
  const PayloadsGone source(b.out);
  const FileDescription d = describe_file("x.bin", source, 30, 30);
  EXPECT_EQ(d.summary.record_count, 2u);
  EXPECT_EQ(d.read_error, shrunk_words(8, b.out.size()));
  const FileDescription whole = describe_file("x.bin", MemorySource(b.out), 30, 30);
  EXPECT_TRUE(whole.read_error.empty()) << whole.read_error;
  ASSERT_EQ(whole.first.size(), 2u);
  EXPECT_EQ(whole.first[0].stats.count, 100u);
}

// The kit's record writer lays sub-records out as sstwalk's own writer does;
// what it writes walks back as one consistent record with the same payload.
TEST(RecordWriter, SplitsAtTheLimitAsSstwalkDoes) {
  // Each byte holds its own position, so a lost, repeated or swapped byte shows in the comparison.
  std::vector<std::byte> payload(25);
  for (size_t k = 0; k < payload.size(); ++k) payload[k] = static_cast<std::byte>(k);
  Bytes expected{kSstwalkFraming};
  // With a limit of 10 the 25 bytes split into 10, 10 and 5, and three pairs of markers bring the
  // output to 49 bytes.
  expected.marker(10 | 0x80000000u);
  expected.out.insert(expected.out.end(), payload.begin(), payload.begin() + 10);
  expected.marker(10).marker(10 | 0x80000000u);
  expected.out.insert(expected.out.end(), payload.begin() + 10, payload.begin() + 20);
  expected.marker(10 | 0x80000000u).marker(5);
  expected.out.insert(expected.out.end(), payload.begin() + 20, payload.end());
  expected.marker(5 | 0x80000000u);

  // The output must not depend on how the caller slices the payload. Pieces of 7 cross the limits
  // at 10 and 20 and end with a short piece of 4; the piece of 25 crosses both limits in one call.
  for (size_t piece : {size_t{1}, size_t{7}, size_t{25}}) {
    SCOPED_TRACE(piece);
    std::vector<std::byte> out;
    RecordWriter w(
        [&out](std::span<const std::byte> bytes) {
          out.insert(out.end(), bytes.begin(), bytes.end());
          return true;
        },
        10);
    // The total is announced first because each header, with its length and flag, comes before the
    // bytes it describes.
    ASSERT_TRUE(w.begin(payload.size()));
    for (size_t at = 0; at < payload.size(); at += piece) {
      ASSERT_TRUE(w.add(std::span(payload).subspan(at, std::min(piece, payload.size() - at))));
    }
    ASSERT_TRUE(w.end());
    EXPECT_EQ(out, expected.out);
    const MemorySource source(out);
    const std::vector<Record> records = all_records(source, kSstwalkFraming);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(whole_payload(source, kSstwalkFraming, records[0]), payload);
  }
  // Pieces that do not add up to the length announced.
  const ByteSink discard = [](std::span<const std::byte>) { return true; };
  RecordWriter too_much(discard, 10);
  ASSERT_TRUE(too_much.begin(0));
  // An excess byte is refused by the add that brings it, whereas a shortfall can be known only at
  // the end call, as the next case shows.
  EXPECT_FALSE(too_much.add(std::span(payload).first(1)));
  RecordWriter too_little(discard, 10);
  ASSERT_TRUE(too_little.begin(2));
  ASSERT_TRUE(too_little.add(std::span(payload).first(1)));
  EXPECT_FALSE(too_little.end());
  // A sink that fails is reported by the call that met it.
  RecordWriter failing([](std::span<const std::byte>) { return false; }, 10);
  // Starting a non-empty record already sends its header to the sink, so the failure appears here,
  // before any payload.
  EXPECT_FALSE(failing.begin(4));
  const std::string empty = record_bytes({});
  // An empty payload still makes a record: two 4-byte zero markers.
  EXPECT_EQ(empty, std::string(8, '\0'));
}

TEST(StepTime, TrueDatesOfSteps) {
  struct Case {
    int32_t step;
    const char* text;
  };
  // A step is 90 seconds, so 960 steps make a day. Step 45120 is 47 days after 15 November, which
  // is 1 January; step 132480 is 138 days after it, which is 1 April only if 29 February 2008 is
  // counted.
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
  // Distance counts representable floats, with both zeros as one point. The smallest subnormals on
  // either side of zero are therefore 2 apart, and -1 to 1 is twice the bit pattern of 1.0f,
  // 0x3F800000.
  for (const Case& c : {Case{1.0f, std::nextafter(1.0f, 2.0f), 1}, Case{-min_sub, min_sub, 2},
                        Case{0.0f, -0.0f, 0}, Case{285.0f, 285.0f, 0},
                        Case{-1.0f, 1.0f, 2 * uint64_t{0x3F800000}}}) {
    EXPECT_EQ(ulp_distance(c.a, c.b), c.ulp) << c.a << " " << c.b;
    EXPECT_EQ(ulp_distance(c.b, c.a), c.ulp);
  }
  // The sign of zero, which the distance ignores, must remain visible in the hex form.
  EXPECT_EQ(bits_hex(-0.0f), "0x80000000");
  // The text has just enough digits to identify the float, not the longer decimal expansion of its
  // stored value.
  EXPECT_EQ(shortest_text(0.1f), "0.1");
}

}  // namespace
}  // namespace sstwalk::kit

// Record files: the bytes a record statement leaves on disk, the stream calls
// it makes, what a read statement takes from a file and how it fails.
//
// Every case runs in a child process (the unit table and the statement state
// are process-wide, and a failure ends the process with status 127), in a
// fresh directory. The child reports what the parent checks on its standard
// output.
#include "io/record_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "io/failure.h"
#include "io/statement.h"
#include "io/system_calls.h"
#include "io/unit_table.h"
#include "io/value_reader.h"
#include "support/bits.h"
#include "support/child_process.h"
#include "support/hand_over_log.h"
#include "support/statement_bracket.h"

namespace sstwalk {
namespace {

namespace tst = sstwalk::testing;

// ---------------------------------------------------------------- bytes

std::string from_hex(std::string_view hex) {
  // Decodes hex digits in pairs, taking upper and lower case. A character that is not a hex digit
  // is skipped, so spaces may group the bytes freely: "04 00" and "0400" both give the two bytes 4
  // and 0. An odd last digit produces no byte, because a byte is stored only when its second digit
  // arrives.
  std::string out;
  // The value of a first digit waiting for its partner, or -1 when none waits. Zero cannot mark
  // the empty state, since 0 is itself a digit value.
  int high = -1;
  for (char c : hex) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    // Skipping leaves `high` as it is, so a separator may even stand between the two digits of one
    // byte.
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

// Groups of four bytes, so that headers and trailers stand out in a diff.
std::string to_hex(std::string_view bytes) {
  // The inverse of from_hex: the spaces it inserts are skipped again when the text is decoded.
  // Tests compare both sides in this form, so that a mismatch shows readable bytes instead of raw
  // binary.
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 4 == 0) out.push_back(' ');
    // Where plain char is signed, a byte such as 0x8E would be negative and the shift would give a
    // negative index into kDigits.
    auto b = static_cast<unsigned char>(bytes[i]);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// Builds the four bytes by shifting, lowest byte first, so the result does not depend on the byte
// order of the host. For 285.0f, whose bits are 0x438E8000, the bytes are 00 80 8E 43.
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// The mirror of le32, highest byte first: 8 becomes 00 00 00 08. The byte-swapped cases use it to
// state what must lie on disk.
std::string be32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * (3 - i)));
  return s;
}

// A run of 4-byte values with no marker around it, used both as payload and, in some cases, as
// hand-made markers.
std::string ints(std::initializer_list<uint32_t> values) {
  std::string s;
  for (uint32_t v : values) s += le32(v);
  return s;
}

// Goes through the bit pattern of the float, so the expected bytes are exact and involve no
// rounding or printing.
std::string real(float f) { return le32(tst::bits_of(f)); }

// One plain record: header, payload, trailer.
std::string frame(const std::string& payload) {
  // Both markers hold the payload length without counting themselves, so a record takes eight
  // bytes more than its payload. An empty payload gives eight zero bytes.
  return le32(static_cast<uint32_t>(payload.size())) + payload +
         le32(static_cast<uint32_t>(payload.size()));
}

// One sub-record with explicit header and trailer words.
std::string sub(uint32_t header, const std::string& payload, uint32_t trailer) {
  // Nothing ties the two words to the payload or to each other, so read cases can build trailers
  // that disagree. In a well-formed chain the header carries kFlag on each sub-record but the
  // last, and the trailer carries it on each but the first.
  return le32(header) + payload + le32(trailer);
}

// The top bit of a marker word. It is combined with the length by OR, so `kFlag | 10` means ten
// bytes plus a link to a neighbouring sub-record.
constexpr uint32_t kFlag = kSubrecordFlag;

// ------------------------------------------------------------ statements

void open_record_file(int32_t unit, const char* name, const char* form = "unformatted") {
  tst::statement(18, [&] {
    open_unit(unit, text_of("sequential"), {}, {}, {}, text_of(name), text_of(form), {}, {}, 0,
              {}, {});
  });
}

// One item call: elements of `size` bytes, as they lie in memory.
struct Item {
  // The size must not be zero and must divide the number of bytes, because count() is an integer
  // division: 12 bytes of size 4 are 3 elements. Size 1 is used for text and for payloads where
  // only the length matters.
  int32_t size;
  std::string bytes;
  int64_t count() const { return static_cast<int64_t>(bytes.size()) / size; }
};

// Runs begin, items and end inside one statement, in the order the record layer expects. An empty
// list leaves just begin and end, which is how the tests express a statement without items.
void write_statement(int32_t unit, int32_t line, const std::vector<Item>& items) {
  tst::statement(line, [&] {
    begin_record(unit, Direction::write);
    for (const Item& item : items) write_record_items(item.size, item.count(), item.bytes.data());
    end_record(false);
  });
}

// Reads one record in items shaped like `items` and returns the bytes read.
std::string read_statement(int32_t unit, int32_t line, const std::vector<Item>& items) {
  // Only the size and byte count of each item matter here; the contents are ignored and the
  // buffers start as zeros. The pieces are joined in item order, so the result can be compared
  // with the whole payload. When the read fails the child process ends, and nothing is returned.
  std::string got;
  tst::statement(line, [&] {
    begin_record(unit, Direction::read);
    for (const Item& item : items) {
      std::string buffer(item.bytes.size(), '\0');
      read_record_items(item.size, item.count(), buffer.data());
      got += buffer;
    }
    end_record(false);
  });
  return got;
}

// The logical position in the stream, with buffered data taken into account, not the offset of the
// file descriptor. The unit must be connected already, since the result of find_unit is
// dereferenced at once.
long long position_of(int32_t unit) {
  return static_cast<long long>(ftello(find_unit(unit)->stream));
}

// Writes by length, so zero bytes in the text survive. The flush matters because a child may end
// soon after in a failing statement, and an exit through _exit discards whatever stdio still
// holds.
void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Report text of a failure with a code of 200 or more on the test file.
std::string io_report(int code, const char* statement, int32_t unit, const char* message,
                      const char* file, int record, int line) {
  // `record` counts from 1 and names the record the failing statement was working on. The spacing
  // and line breaks are compared exactly with the child's standard error.
  return "RTERR-F-" + std::to_string(code) + "/" + statement + "/unit=" + std::to_string(unit) +
         "/" + message + ".\n File name = " + file +
         "    unformatted, sequential access   record = " + std::to_string(record) +
         "\n In source file sstwalk, at line number " + std::to_string(line) + "\n";
}

// Report text of a failure with the system's error number.
std::string system_report(int error, const char* statement, int32_t unit, const char* file,
                          int record, int line) {
  // Differs from io_report in its extra first line and in having no code after "RTERR-F-"; the
  // error number stands in the message instead. The wording comes from strerror, so the
  // expectation follows the C library in use.
  return std::string("RTERR/stdio: ") + std::strerror(error) + "\nRTERR-F-/" + statement +
         "/unit=" + std::to_string(unit) + "/error code returned by host stdio - " +
         std::to_string(error) + ".\n File name = " + file +
         "    unformatted, sequential access   record = " + std::to_string(record) +
         "\n In source file sstwalk, at line number " + std::to_string(line) + "\n";
}

// In the cases below this text goes with code 217 and kPastRecord with code 219.
const char* const kEof = "attempt to read past end of file";
const char* const kPastRecord = "attempt to read/write past end of record";

// ------------------------------------------------------ stream-call log

// The child's log of the stream calls made through the seam.
std::vector<std::string> g_calls;

// The leading four bytes as a number in host order, which for a marker write is the marker itself.
// Shorter writes give 0. The copy through memcpy avoids a misaligned read, since `p` may point
// anywhere.
uint32_t first_word(const void* p, size_t n) {
  uint32_t w = 0;
  if (n >= 4) std::memcpy(&w, p, 4);
  return w;
}

// Logs the requested byte count before the call and then forwards it, so the file still receives
// its data and the log shows what was asked for, whatever the call returns.
size_t logged_fwrite(const void* p, size_t size, size_t n, FILE* f) {
  g_calls.push_back("write " + std::to_string(size * n) + " head=" +
                    std::to_string(first_word(p, size * n)));
  return fwrite_unlocked(p, size, n, f);
}

// The address logged_fread compares with. A test sets it before logging starts, to prove that the
// payload goes straight to the caller's memory without a buffer in between.
const void* g_destination = nullptr;

size_t logged_fread(void* p, size_t size, size_t n, FILE* f) {
  g_calls.push_back("read " + std::to_string(size * n) +
                    (p == g_destination ? " into destination" : ""));
  return fread_unlocked(p, size, n, f);
}

// The log marks any seek that is not relative to the current position, so an expected line such as
// "seek 4" also proves that SEEK_CUR was used.
int logged_fseeko(FILE* f, off_t offset, int whence) {
  g_calls.push_back("seek " + std::to_string(offset) + (whence == SEEK_CUR ? "" : " absolute"));
  return fseeko(f, offset, whence);
}

int logged_fflush(FILE* f) {
  g_calls.push_back("flush");
  return fflush(f);
}

// Replaces the four stream calls of the process from here on. Calls made earlier, such as those
// that connect a unit, stay out of the log, so where a test calls this decides what it measures.
void start_logging() {
  g_calls.clear();
  SystemCalls& sys = system_calls();
  sys.fwrite = logged_fwrite;
  sys.fread = logged_fread;
  sys.fseeko = logged_fseeko;
  sys.fflush = logged_fflush;
}

// Puts the real calls back first, then joins the log into one line per call. g_calls itself is
// kept, so a test can still count its entries afterwards.
std::string stop_logging() {
  reset_system_calls();
  std::string out;
  for (const std::string& c : g_calls) out += c + "\n";
  return out;
}

// ===================================================== the written bytes

struct WriteCase {
  const char* what;
  std::vector<std::vector<Item>> statements;  // one record statement each
  std::string file;
};

// Expected files are spelled out as literal bytes where possible, so that an error shared by
// writer and reader cannot hide. In the case of several items the marker is 0A because 4 + 2 + 4
// bytes make 10: the items add no padding and no markers of their own.
TEST(RecordWrite, LeavesExactBytes) {
  const WriteCase cases[] = {
      {"a sample of 285.0", {{{4, real(285.0f)}}}, from_hex("04000000 00808E43 04000000")},
      {"a write statement without items", {{}}, std::string(8, '\0')},
      {"consecutive statements append records",
       {{{4, real(285.0f)}}, {{4, real(1.0f)}}},
       from_hex("04000000 00808E43 04000000 04000000 0000803F 04000000")},
      {"text elements are their bytes", {{{1, "abc"}}}, from_hex("03000000 616263 03000000")},
      {"several items of one record lie back to back",
       {{{4, ints({7})}, {1, "xy"}, {4, real(285.0f)}}},
       from_hex("0A000000 07000000 7879 00808E43 0A000000")},
      {"an empty record between two records",
       {{{4, ints({1})}}, {}, {{4, ints({2})}}},
       frame(ints({1})) + frame("") + frame(ints({2}))},
  };
  // Each case gets its own directory and child, so neither a connected unit nor a file is carried
  // over to the next one.
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    tst::TempDir dir;
    // Unit 16 is connected by its first WRITE, under the name FOR016 gives.
    tst::ChildResult r = tst::run_in_child(
        [&] {
          // Set inside the child, so the variable does not leak into the parent or into other
          // cases.
          setenv("FOR016", "out.bin", 1);
          for (const auto& items : c.statements) write_statement(16, 149, items);
        },
        dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(to_hex(tst::read_file(dir.file("out.bin"))), to_hex(c.file));
  }
}

// Pins the cost of the commonest pattern, one 4-byte sample per record: one write for header and
// payload together and one for the trailer. For 132479 logged records that makes 264958 writes,
// with no seek, read or flush among them.
TEST(RecordWrite, SampleSeriesCostsTwoWritesPerRecordAndNoFlush) {
  constexpr int kSteps = 132480;
  tst::TempDir dir;
  tst::ChildResult r = tst::run_in_child(
      [&] {
        setenv("FOR016", "fort.16", 1);
        // This record stays outside the log because connecting the unit makes stream calls of its
        // own. It is record 0 of the series, which is why the loop starts at 1.
        write_statement(16, 149, {{4, real(0.0f)}});  // connects and truncates
        start_logging();
        for (int i = 1; i < kSteps; ++i) {
          float sample = static_cast<float>(i);
          tst::statement(149, [&] {
            begin_record(16, Direction::write);
            write_record_items(4, 1, &sample);
            end_record(false);
          });
        }
        std::string log = stop_logging();
        int writes = 0, others = 0;
        // rfind with start position 0 tests for a prefix only. Anything that is not a write is
        // counted in `others`, so an unexpected flush or seek shows up there.
        for (const std::string& c : g_calls) (c.rfind("write ", 0) == 0 ? writes : others)++;
        std::printf("writes=%d others=%d next_record=%lld\n", writes, others,
                    static_cast<long long>(find_unit(16)->next_record));
      },
      dir.path());
  EXPECT_EQ(r.status, 0);
  // next_record is the number of the record to come: after 132480 records it is 132481.
  EXPECT_EQ(r.out, "writes=" + std::to_string(2 * (kSteps - 1)) +
                       " others=0 next_record=" + std::to_string(kSteps + 1) + "\n");
  std::string file = tst::read_file(dir.file("fort.16"));
  // 132480 records of 12 bytes each. This is an ASSERT because the substr calls below need the
  // file to have its full length.
  ASSERT_EQ(file.size(), 1589760u);
  // Each record takes 12 bytes, so record i starts at 12 * i; record 285, for instance, starts at
  // byte 3420. First, last and two records between them stand for the series.
  for (int i : {0, 1, 285, kSteps - 1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(to_hex(file.substr(12 * i, 12)), to_hex(frame(real(static_cast<float>(i)))));
  }
}

// ============================================ the stream calls of a write

struct CallCase {
  const char* what;
  std::vector<int> item_sizes;  // bytes of each 1-byte-element item of one record
  std::string calls;            // after begin_record, through end_record
  int last_direction;           // of the connection after the statement
};

// Shows when the header can go out. Up to 4096 payload bytes are held back, so the header is
// final. Beyond that it is written with the length known so far: with items of 4000 the second
// overflows the buffer and the header says 8000. A third item makes that wrong. The position is
// then 12004 bytes past the record's start, hence seek -12004, the new header, and seek 12000 over
// the payload to the trailer.
TEST(RecordWrite, StreamCalls) {
  const CallCase cases[] = {
      {"one sample: header with payload, then trailer", {4},
       "write 8 head=4\nwrite 4 head=4\n", 1},
      {"no items: one empty record", {}, "write 8 head=0\n", 1},
      {"4096 bytes fill the buffer exactly", {4096},
       "write 4100 head=4096\nwrite 4 head=4096\n", 1},
      {"4096 bytes in two items are still buffered", {2000, 2096},
       "write 4100 head=4096\nwrite 4 head=4096\n", 1},
      {"4097 bytes: header, payload from the caller, trailer; no seek", {4097},
       "write 4 head=4097\nwrite 4097 head=0\nwrite 4 head=4097\n", 1},
      {"two items of 4000: provisional header 8000 is final; no seek", {4000, 4000},
       "write 4004 head=8000\nwrite 4000 head=0\nwrite 4 head=8000\n", 1},
      {"three items of 4000: header 8000 patched to 12000 by seeking back", {4000, 4000, 4000},
       "write 4004 head=8000\nwrite 4000 head=0\nwrite 4000 head=0\n"
       "seek -12004\nwrite 4 head=12000\nseek 12000\nwrite 4 head=12000\n",
       0},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.what);
    tst::TempDir dir;
    int total = 0;
    // The payload length the finished record must show in both markers, however many items carried
    // it.
    for (int n : c.item_sizes) total += n;
    tst::ChildResult r = tst::run_in_child(
        [&] {
          // Opening explicitly keeps the connection out of the statement that is measured.
          open_record_file(16, "out.bin");
          // Zero payload keeps the logged head words down to the markers.
          std::string zeros(8192, '\0');
          tst::statement(149, [&] {
            begin_record(16, Direction::write);
            // Starts only after begin_record, so the stream calls made on the unit's first write
            // are not logged.
            start_logging();
            for (int n : c.item_sizes) write_record_items(1, n, zeros.data());
            end_record(false);
          });
          std::string log = stop_logging();
          print(log + "last_direction " +
                std::to_string(static_cast<int>(find_unit(16)->last_direction)) + "\n");
        },
        dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.calls + "last_direction " + std::to_string(c.last_direction) + "\n");
    // Whatever sequence of calls was used, the file must hold one ordinary record, with the
    // patched length in the header as well as in the trailer.
    EXPECT_EQ(to_hex(tst::read_file(dir.file("out.bin"))),
              to_hex(frame(std::string(static_cast<size_t>(total), '\0'))));
  }
}

// A write that fits in the stream's free buffer is stored there directly;
// with fwrite replaced by a plain forwarder every write goes through the C
// library instead. Unit 16's stream is swapped for one whose every hand-over
// of its buffer to the "system" is logged (its size and bytes), under four
// kinds of buffering; both ways must log the same hand-overs.
TEST(RecordWrite, DirectStoresHandOverTheSameBuffersAsTheLibrary) {
  // Samples, empty records and payloads of many sizes up to past the
  // record buffer, so that the stream's buffer fills at many offsets.
  std::vector<std::string> payloads;
  // The mix moves the fill level of the stream's buffer by uneven steps. Samples add 12 bytes,
  // empty records 8, and the runs of 'p' have lengths such as 207 for i = 9 and 4968 for i = 216,
  // the latter beyond the 4096 bytes of the record buffer.
  for (int i = 0; i < 300; ++i) {
    payloads.push_back(real(static_cast<float>(i)));
    if (i % 5 == 0) payloads.push_back("");
    if (i % 9 == 0) payloads.push_back(std::string(static_cast<size_t>(i * 23 % 5000), 'p'));
  }
  for (const tst::Buffering& b : tst::kBufferings) {
    // Index 0 holds the log of the direct stores, index 1 that of the run through the library.
    // Each run has its own child, so the two start from the same state.
    std::string handed[2];
    for (int forwarded = 0; forwarded < 2; ++forwarded) {
      tst::TempDir dir;
      tst::ChildResult r = tst::run_in_child(
          [&] {
            // The first write cuts the file where it starts; then the swap.
            open_record_file(16, "out.bin");
            write_statement(16, 149, {{1, "first"}});
            FILE* logged = tst::open_hand_over_log(b);
            // From here on the unit writes to the logging stream. The record "first" went to the
            // real file and is no part of the comparison.
            find_unit(16)->stream = logged;
            if (forwarded != 0) system_calls().fwrite = tst::forward_fwrite;
            for (const std::string& payload : payloads) {
              write_statement(16, 149, {{1, payload}});
            }
            // Hands over the last, partly filled buffer; without it the end of the data would be
            // missing from the log.
            std::fflush(logged);
            print(tst::hand_overs());
          },
          dir.path());
      EXPECT_EQ(r.status, 0) << b.what << ": " << r.err;
      handed[forwarded] = r.out;
    }
    // Guards the comparison below, which would also pass if both runs had logged nothing.
    EXPECT_GT(handed[0].size(), 50000u) << b.what;
    EXPECT_EQ(handed[0], handed[1]) << b.what;
  }
}

// StreamCalls uses zeros, which would not reveal payload overwritten by other zeros; different
// letters for each item do.
TEST(RecordWrite, PatchedHeaderKeepsThePayloadInPlace) {
  // Three distinct items: after the seek back and forth, the trailer must
  // follow the last payload byte and nothing may be overwritten.
  tst::TempDir dir;
  std::string a(4000, 'a'), b(4000, 'b'), c(4000, 'c');
  tst::ChildResult r = tst::run_in_child(
      [&] {
        open_record_file(16, "out.bin");
        write_statement(16, 149, {{1, a}, {1, b}, {1, c}});
        // A further record must land directly behind the trailer, which shows that the stream was
        // left at the end of the patched record and not near its header.
        write_statement(16, 149, {{4, real(285.0f)}});
      },
      dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(to_hex(tst::read_file(dir.file("out.bin"))),
            to_hex(frame(a + b + c) + frame(real(285.0f))));
}

// ========================================================= sub-records

struct SplitCase {
  const char* what;
  // The largest payload of one sub-record, in bytes. A small value brings splitting within reach
  // of short test data.
  int64_t limit;
  std::vector<Item> items;  // one record statement
  std::string file;
};

// A header's flag says that another sub-record follows, a trailer's flag that one came before.
// Hence 25 bytes at limit 10 give headers flag|10, flag|10, 5 and trailers 10, flag|10, flag|5.
// Exactly 10 bytes must not be flagged, so the writer can mark a full sub-record as continued only
// when more data really comes.
TEST(RecordWrite, SplitsIntoSubrecordsAtTheLimit) {
  const std::string letters = "abcdefghijklmnopqrstuvwxy";  // 25 bytes
  // The values are chosen so that memory holds 01, 02 and so on up to 0C in order. A cut after ten
  // bytes leaves 0B 0C for the second sub-record, two bytes from the middle of the third value.
  const std::string words = ints({0x04030201, 0x08070605, 0x0C0B0A09});
  const SplitCase cases[] = {
      {"25 bytes at limit 10: a chain of three", 10, {{1, letters}},
       sub(kFlag | 10, letters.substr(0, 10), 10) +
           sub(kFlag | 10, letters.substr(10, 10), kFlag | 10) +
           sub(5, letters.substr(20), kFlag | 5)},
      {"exactly the limit: one plain record", 10, {{1, letters.substr(0, 10)}},
       frame(letters.substr(0, 10))},
      {"twice the limit: two sub-records, no empty third", 10, {{1, letters.substr(0, 20)}},
       sub(kFlag | 10, letters.substr(0, 10), 10) +
           sub(10, letters.substr(10, 10), kFlag | 10)},
      {"an element cut by the boundary", 10, {{4, words}},
       sub(kFlag | 10, words.substr(0, 10), 10) + sub(2, words.substr(10), kFlag | 2)},
      {"buffered bytes then an overflowing item", 10,
       {{1, letters.substr(0, 6)}, {1, letters.substr(6, 6)}},
       sub(kFlag | 10, letters.substr(0, 10), 10) + sub(2, letters.substr(10, 2), kFlag | 2)},
      {"a buffered sub-record filled exactly, then more", 10,
       {{1, letters.substr(0, 10)}, {1, letters.substr(10, 3)}},
       sub(kFlag | 10, letters.substr(0, 10), 10) + sub(3, letters.substr(10, 3), kFlag | 3)},
      {"the real limit leaves small records alone", kMaxSubrecordPayload, {{1, letters}},
       frame(letters)},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    tst::TempDir dir;
    std::string payload;
    for (const Item& item : c.items) payload += item.bytes;
    tst::ChildResult r = tst::run_in_child(
        [&] {
          // The limit is set in the child, so it ends with the case. It must come before the first
          // write, which is the one that has to split.
          set_subrecord_limit_for_testing(c.limit);
          open_record_file(16, "out.bin");
          write_statement(16, 149, c.items);
          // A plain record behind the chain shows that the writer closed the chain and started
          // afresh, and gives the reader something to find after it.
          write_statement(16, 149, {{4, ints({77})}});
          // Read the chain back in one item, then the record after it.
          rewind_unit(16);
          // Reading in a single item makes the reader cross the inner markers in the middle of a
          // transfer. The bytes returned must be the payload alone, even when it was written in
          // several items.
          std::string got = read_statement(16, 19, {{1, payload}});
          std::string next = read_statement(16, 19, {{4, ints({0})}});
          print(to_hex(got) + "|" + to_hex(next) + "\n");
        },
        dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(to_hex(tst::read_file(dir.file("out.bin"))), to_hex(c.file + frame(ints({77}))));
    EXPECT_EQ(r.out, to_hex(payload) + "|" + to_hex(ints({77})) + "\n");
  }
}

// ============================================================ reading

struct ReadCase {
  const char* what;
  std::string file;
  // One entry per read statement: the value count of each item call
  // (no entries: a statement without items).
  std::vector<std::vector<int>> statements;
  // Per finished statement "values|pos=N"; "stop at N" when the run stops.
  std::string out;
  // 0 when all statements finish, 127 when one of them stops the run.
  int status;
  std::string err;
};

// The positions follow from the layout: a record of n values takes 4n + 8 bytes, so three values
// end at 20. Failures state a position too, since a 219 is reported only after the trailer has
// been passed: a record of two values asked for three stops at 16, not at 12 where the data ended.
TEST(RecordRead, TableOfFiles) {
  // The header promises 12 bytes but only 8 follow, so the file is 12 bytes long. Reading all
  // three values stops at 12, where the data ends. Reading one value instead seeks over the 8
  // bytes left to offset 16, beyond the end, which the seek allows; only the trailer read then
  // fails.
  const std::string cut_payload = le32(12) + ints({1, 2});
  const ReadCase cases[] = {
      {"exact length", frame(ints({1, 2, 3})), {{3}}, "1 2 3|pos=20\n", 0, ""},
      {"one value more: the rest is skipped, the next record read",
       frame(ints({1, 2, 3, 4})) + frame(ints({9})), {{3}, {1}},
       "1 2 3|pos=24\n9|pos=36\n", 0, ""},
      {"one value fewer: 219 after skipping to the next record",
       frame(ints({1, 2})) + frame(ints({9})), {{3}}, "stop at 16\n", 127,
       io_report(219, "unformatted read", 43, kPastRecord, "x.bin", 1, 19)},
      {"empty file", "", {{3}}, "stop at 0\n", 127,
       io_report(217, "unformatted read", 43, kEof, "x.bin", 1, 19)},
      {"file ends inside the header", from_hex("0400"), {{1}}, "stop at 2\n", 127,
       io_report(217, "unformatted read", 43, kEof, "x.bin", 1, 19)},
      {"payload cut short by the end of the file", cut_payload, {{3}}, "stop at 12\n", 127,
       io_report(217, "unformatted read", 43, kEof, "x.bin", 1, 19)},
      {"part of a cut payload: the trailer sought is missing, 217",
       cut_payload, {{1}, {1}}, "stop at 16\n", 127,
       io_report(217, "unformatted read", 43, kEof, "x.bin", 1, 19)},
      {"a statement without items skips one record",
       frame(ints({1, 2})) + frame(ints({9})), {{}, {1}}, "|pos=16\n9|pos=28\n", 0, ""},
      {"a zero-length record is skipped by a statement without items",
       frame("") + frame(ints({5})), {{}, {1}}, "|pos=8\n5|pos=20\n", 0, ""},
      {"a value from a zero-length record is 219", frame("") + frame(ints({5})), {{1}},
       "stop at 8\n", 127, io_report(219, "unformatted read", 43, kPastRecord, "x.bin", 1, 19)},
      {"several items of one record, then the next",
       frame(ints({1, 2, 3})) + frame(ints({9})), {{1, 2}, {1}}, "1 2 3|pos=20\n9|pos=32\n", 0,
       ""},
      {"a chain of sub-records in one item",
       sub(kFlag | 8, ints({1, 2}), 8) + sub(4, ints({3}), kFlag | 4) + frame(ints({9})),
       {{3}, {1}}, "1 2 3|pos=28\n9|pos=40\n", 0, ""},
      {"a chain across several items, one value cut by the boundary",
       sub(kFlag | 6, ints({1, 2}).substr(0, 6), 6) +
           sub(6, (ints({1, 2}) + ints({3})).substr(6), kFlag | 6) + frame(ints({9})),
       {{1, 1, 1}, {1}}, "1 2 3|pos=28\n9|pos=40\n", 0, ""},
      {"a read that stops in the first of three sub-records skips the rest",
       sub(kFlag | 4, ints({1}), 4) + sub(kFlag | 4, ints({2}), kFlag | 4) +
           sub(4, ints({3}), kFlag | 4) + frame(ints({9})),
       {{1}, {1}}, "1|pos=36\n9|pos=48\n", 0, ""},
      {"a read that stops inside a sub-record skips the rest of the chain",
       sub(kFlag | 8, ints({1, 2}), 8) + sub(4, ints({3}), kFlag | 4) + frame(ints({9})),
       {{1}, {1}}, "1|pos=28\n9|pos=40\n", 0, ""},
      {"more than the whole chain is 219 at the record after it",
       sub(kFlag | 4, ints({1}), 4) + sub(4, ints({2}), kFlag | 4) + frame(ints({9})), {{3}},
       "stop at 24\n", 127, io_report(219, "unformatted read", 43, kPastRecord, "x.bin", 1, 19)},
      // Trailers: each one read must repeat its header's length.
      {"a trailer that disagrees with its header is 219", sub(8, ints({1, 2}), 99) +
       frame(ints({9})), {{2}, {1}}, "stop at 16\n", 127,
       io_report(219, "unformatted read", 43, kPastRecord, "x.bin", 1, 19)},
      {"the trailer of a longer record is sought and checked",
       sub(12, ints({1, 2, 3}), 99) + frame(ints({9})), {{2}, {1}}, "stop at 20\n", 127,
       io_report(219, "unformatted read", 43, kPastRecord, "x.bin", 1, 19)},
      {"8-byte markers: the high half of the length is not read as a value",
       ints({8, 0}) + ints({1, 2}) + ints({8, 0}) + frame(ints({9})), {{2}, {1}},
       "stop at 16\n", 127,
       io_report(219, "unformatted read", 43, kPastRecord, "x.bin", 1, 19)},
      {"a trailer's sign bit is no part of its length", sub(8, ints({1, 2}), kFlag | 8) +
       frame(ints({9})), {{2}, {1}}, "1 2|pos=16\n9|pos=28\n", 0, ""},
      {"a bad trailer inside a chain read in one item",
       sub(kFlag | 8, ints({1, 2}), 7) + sub(4, ints({3}), kFlag | 4) + frame(ints({9})),
       {{3}, {1}}, "stop at 16\n", 127,
       io_report(219, "unformatted read", 43, kPastRecord, "x.bin", 1, 19)},
      {"a bad trailer of a chained sub-record that is skipped",
       sub(kFlag | 4, ints({1}), 4) + sub(4, ints({2}), kFlag | 5) + frame(ints({9})),
       {{1}, {1}}, "stop at 24\n", 127,
       io_report(219, "unformatted read", 43, kPastRecord, "x.bin", 1, 19)},
      {"a read that stops short in a chain checks every trailer it passes",
       sub(kFlag | 8, ints({1, 2}), 8) + sub(8, ints({3, 4}), kFlag | 9) + frame(ints({9})),
       {{1}, {1}}, "stop at 32\n", 127,
       io_report(219, "unformatted read", 43, kPastRecord, "x.bin", 1, 19)},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    tst::TempDir dir;
    // The parent writes the file, so the reader is tested on exact bytes and does not depend on
    // the writer.
    tst::write_file(dir.file("x.bin"), c.file);
    tst::ChildResult r = tst::run_in_child(
        [&] {
          // After the report, show where the file was left, then stop as the
          // real stop does.
          set_stop_handler(+[] {
            // The unit is still connected while the handler runs, so its stream can be asked how
            // far the failed statement got.
            std::printf("stop at %lld\n", position_of(43));
            std::fflush(stdout);
            // Ends the child at once with the status the parent expects. _exit does not flush
            // stdio, hence the flush before it.
            _exit(kFailureExitStatus);
          });
          open_record_file(43, "x.bin");
          for (const std::vector<int>& counts : c.statements) {
            std::vector<Item> items;
            // Four bytes for each value; a count list of {1, 2} becomes two item calls within one
            // statement. An empty list gives a statement without items.
            for (int n : counts) items.push_back({4, std::string(4 * static_cast<size_t>(n), '\0')});
            std::string got = read_statement(43, 19, items);
            std::string line;
            // Decodes the joined bytes of all items as 4-byte values, so the expected text is the
            // same however the values were spread over items. Without items the line is just
            // "|pos=N".
            for (size_t i = 0; i < got.size(); i += 4) {
              uint32_t v = 0;
              std::memcpy(&v, got.data() + i, 4);
              if (i > 0) line += ' ';
              line += std::to_string(v);
            }
            print(line + "|pos=" + std::to_string(position_of(43)) + "\n");
          }
        },
        dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);

    // A statement of one item run for its outcome over the same bytes says
    // what the statement above reported and where it left the file.
    if (c.statements.size() != 1 || c.statements[0].size() != 1) continue;
    // Runs in the parent, which is possible because this way of reading returns its failure and
    // does not end the process.
    FILE* f = std::fopen(dir.file("x.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string got(4 * static_cast<size_t>(c.statements[0][0]), '\0');
    const RecordReadOutcome o = read_record_outcome(f, 4, c.statements[0][0], got.data());
    std::fclose(f);
    // atoi starts right after the prefix and stops at the slash, so "RTERR-F-219/unformatted read"
    // gives 219.
    const int reported = c.status == 0 ? 0 : std::atoi(c.err.c_str() + std::strlen("RTERR-F-"));
    EXPECT_EQ(o.code, reported);
    // The position is taken from the child's own output, after "pos=" on success and after "stop
    // at " on failure. The newline behind it ends the number for atoll.
    const std::string at = c.status == 0 ? c.out.substr(c.out.find("pos=") + 4)
                                         : c.out.substr(std::strlen("stop at "));
    EXPECT_EQ(o.position, std::atoll(at.c_str()));
  }
}

// Where a read run for its outcome stopped, in the terms a caller explains
// the failure with.
TEST(RecordRead, OutcomeSaysWhereTheStatementStopped) {
  // The sub-record fields describe the last one whose header was read in full. When the chain is
  // cut in its second header, offset 12 is where that header should start, while both lengths are
  // still 4 from the first. record_length adds up the sub-records entered, 4 + 4 = 8 for the whole
  // chain, and follows the headers: a cut payload still counts as 12. short_record tells the two
  // kinds of 219 apart.
  const struct {
    const char* what;
    std::string file;
    int count;
    int32_t code;
    RecordReadStep step;
    int64_t subrecord_offset;
    int32_t subrecord_length;
    int32_t trailer_length;
    bool short_record;
    int64_t record_length;
  } cases[] = {
      {"whole", frame(ints({1, 2})), 2, 0, RecordReadStep::trailer, 0, 8, 8, false, 8},
      {"empty file", "", 1, 217, RecordReadStep::header, 0, 0, 0, false, 0},
      {"payload cut", le32(12) + ints({1, 2}), 3, 217, RecordReadStep::payload, 0, 12, 0, false, 12},
      {"trailer that disagrees", sub(8, ints({1, 2}), 99), 2, 219, RecordReadStep::trailer, 0, 8,
       99, false, 8},
      {"record too short", frame(ints({1})), 2, 219, RecordReadStep::trailer, 0, 4, 4, true, 4},
      {"chain cut in its second header", sub(kFlag | 4, ints({1}), 4) + le32(4).substr(0, 2), 2,
       217, RecordReadStep::chained_header, 12, 4, 4, false, 4},
      {"chain read whole", sub(kFlag | 4, ints({1}), 4) + sub(4, ints({2}), kFlag | 4), 2, 0,
       RecordReadStep::trailer, 12, 4, 4, false, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tst::TempDir dir;
    tst::write_file(dir.file("x.bin"), c.file);
    FILE* f = std::fopen(dir.file("x.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string got(4 * static_cast<size_t>(c.count), '\0');
    const RecordReadOutcome o = read_record_outcome(f, 4, c.count, got.data());
    std::fclose(f);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.step, c.step);
    EXPECT_EQ(o.subrecord_offset, c.subrecord_offset);
    EXPECT_EQ(o.subrecord_length, c.subrecord_length);
    // Stays 0 when the read fails before any trailer, as for an empty file or a cut payload.
    EXPECT_EQ(o.trailer_length, c.trailer_length);
    EXPECT_EQ(o.short_record, c.short_record);
    EXPECT_EQ(o.record_length, c.record_length);
  }
}

// The reads run for their outcome share the I/O layer's statement state, so
// they hold its lock: threads that read at once (a suite comparing runs in
// parallel) each get their own file's record and number, never a mix.
TEST(RecordRead, OutcomeReadsOnManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  tst::TempDir dir;
  // Each thread touches only its own element, so the counters need no lock, and they are read only
  // after the join.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  // All files exist before the first thread starts. Each holds its own values, so data from
  // another thread's file would be noticed at once.
  for (int t = 0; t < kThreads; ++t) {
    const uint32_t v = 1000u + static_cast<uint32_t>(t);
    // A chained record, so that a read crosses more than one header.
    tst::write_file(dir.file(std::to_string(t)),
                    le32(kFlag | 8) + ints({v, v + 1}) + le32(8) + le32(4) + ints({v + 2}) + le32(kFlag | 4));
  }
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run; the
    // rest outlives them and can be shared by reference.
    threads.emplace_back([&, t] {
      const uint32_t v = 1000u + static_cast<uint32_t>(t);
      // The two leading blanks put the number in column 3, which the check below expects along
      // with the value.
      const std::string text = "  " + std::to_string(v) + "\n";
      for (int k = 0; k < kRounds; ++k) {
        FILE* f = std::fopen(dir.file(std::to_string(t)).c_str(), "rb");
        if (f == nullptr) {
          ++wrong[static_cast<size_t>(t)];
          continue;
        }
        uint32_t got[3] = {};
        const RecordReadOutcome o = read_record_outcome(f, 4, 3, got);
        std::fclose(f);
        const FreeFormIntegerRead i = read_free_form_integer(text, -1);
        // The chain carries 8 + 4 = 12 payload bytes and four markers of 4 bytes, so a complete
        // read ends at 28. The number read from text is checked in the same round, since both
        // kinds of read use the shared state.
        if (o.code != 0 || o.record_length != 12 || o.position != 28 || got[0] != v || got[1] != v + 1 ||
            got[2] != v + 2 || i.code != 0 || i.value != static_cast<int32_t>(v) || i.column != 3) {
          ++wrong[static_cast<size_t>(t)];
        }
      }
    });
  }
  // Every thread must have finished before its counter is looked at.
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
}

// The header is read by begin_record, so an empty file stops the run there and the line after it
// is not printed. No stop handler is set, unlike in TableOfFiles.
TEST(RecordRead, EndOfFileStopsTheRunItself) {
  // The example report of a missing monthly file, through the real stop.
  tst::TempDir dir;
  tst::write_file(dir.file("x.bin"), "");
  tst::ChildResult r = tst::run_in_child(
      [] {
        open_record_file(43, "x.bin");
        tst::statement(19, [] {
          begin_record(43, Direction::read);
          std::printf("not reached\n");
        });
      },
      dir.path());
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "RTERR-F-217/unformatted read/unit=43/attempt to read past end of file.\n"
            " File name = x.bin    unformatted, sequential access   record = 1\n"
            " In source file sstwalk, at line number 19\n");
}

// A file that ends in the trailer after the whole payload was read has no
// error number to give: it is reported as the end of file it is.
TEST(RecordRead, MissingTrailerAfterTheWholePayloadIsEndOfFile) {
  // Two ways for the trailer to be missing: no byte of it, or two of its four. Both must give the
  // same report, although all the requested values had already arrived.
  for (const std::string& cut : {std::string(), le32(8).substr(0, 2)}) {
    tst::TempDir dir;
    tst::write_file(dir.file("x.bin"), le32(8) + ints({1, 2}) + cut);
    tst::ChildResult r = tst::run_in_child(
        [] {
          open_record_file(43, "x.bin");
          read_statement(43, 19, {{4, std::string(8, '\0')}});
        },
        dir.path());
    EXPECT_EQ(r.status, 127);
    EXPECT_EQ(r.err,
              "RTERR-F-217/unformatted read/unit=43/attempt to read past end of file.\n"
              " File name = x.bin    unformatted, sequential access   record = 1\n"
              " In source file sstwalk, at line number 19\n")
        << "trailer bytes present: " << cut.size();
  }
}

// 79677 values make a single read of 318708 bytes. One value is left over, hence the seek of 4,
// and the final position is the payload of 318712 bytes plus the two markers.
TEST(RecordRead, EachItemIsOneStreamReadIntoTheDestination) {
  // A monthly-sized read of 79677 values from a record of 79678: header,
  // the payload straight into the caller's memory, a seek past the value
  // left, and the trailer read to be checked.
  constexpr int kValues = 79677;
  std::string payload;
  // Running up to and including kValues gives the one extra value that the read leaves behind. The
  // values all differ, so a shifted transfer would be seen.
  for (uint32_t i = 0; i <= kValues; ++i) payload += le32(i * 3 + 1);
  tst::TempDir dir;
  tst::write_file(dir.file("x.bin"), frame(payload));
  tst::ChildResult r = tst::run_in_child(
      [&] {
        open_record_file(43, "x.bin");
        std::vector<uint32_t> field(kValues);
        // Must be set before the read, since logged_fread compares addresses at the moment of the
        // call.
        g_destination = field.data();
        start_logging();
        tst::statement(19, [&] {
          begin_record(43, Direction::read);
          read_record_items(4, kValues, field.data());
          end_record(false);
        });
        std::string log = stop_logging();
        // Compares only the values asked for; the last one in the payload was skipped.
        bool same = std::memcmp(field.data(), payload.data(), 4 * kValues) == 0;
        print(log + (same ? "values ok" : "values differ") +
              " pos=" + std::to_string(position_of(43)) + "\n");
      },
      dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "read 4\nread 318708 into destination\nseek 4\nread 4\nvalues ok pos=" +
                       std::to_string(payload.size() + 8) + "\n");
}

// ==================================================== byte-swapped files

struct SwapCase {
  const char* what;
  int64_t limit;
  std::vector<Item> items;  // one record statement; read back in the same shape
  std::string file;
};

// Elements are reversed within their own size before the record is cut: at limit 6 the second
// value is stored as 05 06 07 08 and split into 0506 and 0708. Markers are stored highest byte
// first as well, so the flag shows as the leading 80.
TEST(RecordSwapped, WritesMirroredBytesAndReadsThemBack) {
  std::string many, many_stored;
  // 2000 values of 4 bytes make 8000, more than the 4096 the record buffer holds. The high byte 01
  // makes each value differ from its reversed form.
  for (uint32_t i = 0; i < 2000; ++i) {
    many += le32(0x01000000u + i);
    many_stored += be32(0x01000000u + i);
  }
  const SwapCase cases[] = {
      {"a sample of 285.0", kMaxSubrecordPayload, {{4, real(285.0f)}},
       from_hex("00000004 438E8000 00000004")},
      {"a statement without items", kMaxSubrecordPayload, {}, std::string(8, '\0')},
      {"each element reversed within its own size; text unchanged", kMaxSubrecordPayload,
       {{2, from_hex("0201")}, {8, from_hex("0807060504030201")}, {1, "ab"}},
       from_hex("0000000C 0102 0102030405060708 6162 0000000C")},
      {"an item too big for the buffer", kMaxSubrecordPayload, {{4, many}},
       be32(8000) + many_stored + be32(8000)},
      {"sub-record markers and an element cut by the boundary", 6,
       {{4, from_hex("04030201 08070605")}},
       from_hex("80000006 01020304 0506 00000006 00000002 0708 80000002")},
  };
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.what);
    tst::TempDir dir;
    tst::ChildResult r = tst::run_in_child(
        [&] {
          set_subrecord_limit_for_testing(c.limit);
          open_record_file(16, "out.bin");
          // Applied between the open and the first write, so that every marker and element of the
          // file is in the same order.
          apply_conversion(text_of("BIG_ENDIAN"));
          std::vector<Item> copy = c.items;
          write_statement(16, 149, copy);
          bool intact = true;
          // Writing must not reverse bytes in the caller's memory; the program may go on using
          // those values after the statement.
          for (size_t i = 0; i < copy.size(); ++i) intact &= copy[i].bytes == c.items[i].bytes;
          rewind_unit(16);
          // Reading in the same item shapes restores the original bytes. The sizes have to match,
          // because they decide which bytes are reversed together.
          print(std::string(intact ? "source intact" : "source changed") + "|" +
                to_hex(read_statement(16, 19, c.items)) + "\n");
        },
        dir.path());
    std::string payload;
    for (const Item& item : c.items) payload += item.bytes;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(to_hex(tst::read_file(dir.file("out.bin"))), to_hex(c.file));
    EXPECT_EQ(r.out, "source intact|" + to_hex(payload) + "\n");
  }
}

// Asking for the native order by name must give the same bytes as no conversion at all, low byte
// first.
TEST(RecordSwapped, NativeOrderKeepsTheNativeLayout) {
  tst::TempDir dir;
  tst::ChildResult r = tst::run_in_child(
      [] {
        open_record_file(16, "out.bin");
        apply_conversion(text_of("NATIVE"));
        write_statement(16, 149, {{4, real(285.0f)}});
      },
      dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(to_hex(tst::read_file(dir.file("out.bin"))), "04000000 00808E43 04000000");
}

// ============================================ connections without markers

TEST(RecordBare, CarriesPayloadOnly) {
  tst::TempDir dir;
  const std::string big(5000, 'q');
  tst::ChildResult r = tst::run_in_child(
      [&] {
        open_record_file(16, "out.bin", "BINARY");
        write_statement(16, 149, {{4, real(285.0f)}});
        write_statement(16, 149, {});
        write_statement(16, 149, {{1, "ab"}, {1, big}});
        rewind_unit(16);
        std::string first = read_statement(16, 19, {{4, std::string(4, '\0')}});
        std::string second = read_statement(16, 19, {{1, std::string(3, '\0')}});
        print(to_hex(first) + "|" + second + "|pos=" + std::to_string(position_of(16)) + "\n");
        // Only 4999 bytes remain: asking for 5000 meets the end of the file.
        read_statement(16, 19, {{1, std::string(5000, '\0')}});
      },
      dir.path());
  EXPECT_EQ(to_hex(tst::read_file(dir.file("out.bin"))),
            to_hex(real(285.0f) + "ab" + big));
  EXPECT_EQ(r.out, "00808E43|abq|pos=7\n");
  EXPECT_EQ(r.status, 127);
  // The record number counts read statements here, as there are no markers to count: the failing
  // read is the third since the rewind.
  EXPECT_EQ(r.err, io_report(217, "unformatted read", 16, kEof, "out.bin", 3, 19));
}

// ================================================ failing stream calls

int g_fault_errno = 0;
// Reports nothing transferred and leaves the stream untouched. Neither its error flag nor its
// end-of-file flag is set, so errno is the only sign of what went wrong.
size_t broken_fwrite(const void*, size_t, size_t, FILE*) {
  errno = g_fault_errno;
  return 0;
}
// A result of 0 is also what the end of a file gives. The case that uses this expects the system's
// error, not 217, so the caller has to tell the two apart.
size_t broken_fread(void*, size_t, size_t, FILE*) {
  errno = g_fault_errno;
  return 0;
}
int broken_fseeko(FILE*, off_t, int) {
  errno = g_fault_errno;
  return -1;
}

enum class Broken { fwrite, fread, fseeko };

struct FaultCase {
  const char* what;
  Broken call;
  int error;
  Direction direction;
  int good_statements;      // run before the call breaks
  std::vector<Item> items;  // of each statement
  std::string err;
};

// Breaks one call for the rest of the child's life and leaves the others working. In the case
// where a skip fails, for example, the header is still read normally before the seek reports its
// error.
void break_call(const FaultCase& c) {
  g_fault_errno = c.error;
  SystemCalls& sys = system_calls();
  if (c.call == Broken::fwrite) sys.fwrite = broken_fwrite;
  if (c.call == Broken::fread) sys.fread = broken_fread;
  if (c.call == Broken::fseeko) sys.fseeko = broken_fseeko;
}

// The record number in each report is good_statements + 1. Patching a header needs three items of
// 4000 bytes: fewer would fit the provisional length, and no seek would be made that could fail.
TEST(RecordFailure, FailingStreamCallsReportTheSystemError) {
  const std::string x4000(4000, 'x');
  const FaultCase cases[] = {
      {"no space left when the first sample goes out", Broken::fwrite, ENOSPC,
       Direction::write, 0, {{4, real(285.0f)}},
       system_report(ENOSPC, "unformatted write", 16, "fort.16", 1, 149)},
      {"no space left at the third record", Broken::fwrite, ENOSPC, Direction::write, 2,
       {{4, real(285.0f)}}, system_report(ENOSPC, "unformatted write", 16, "fort.16", 3, 149)},
      {"the seek back to patch a header fails", Broken::fseeko, ESPIPE, Direction::write, 0,
       {{1, x4000}, {1, x4000}, {1, x4000}},
       system_report(ESPIPE, "unformatted write", 16, "fort.16", 1, 149)},
      {"reading a header fails", Broken::fread, EIO, Direction::read, 0, {{4, ints({0})}},
       system_report(EIO, "unformatted read", 16, "fort.16", 1, 19)},
      {"the skip of a statement without items fails", Broken::fseeko, EIO, Direction::read, 1,
       {}, system_report(EIO, "unformatted read", 16, "fort.16", 2, 19)},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    tst::TempDir dir;
    // Reads work on two records of one value each.
    tst::write_file(dir.file("fort.16"), frame(ints({1})) + frame(ints({2})));
    tst::ChildResult r = tst::run_in_child(
        [&] {
          // A FOR016 inherited from the environment would connect the unit to another file name.
          unsetenv("FOR016");  // unit 16 connects by first use to fort.16
          const bool write = c.direction == Direction::write;
          auto statement = [&](bool faulty) {
            tst::StatementBracket bracket(write ? 149 : 19);
            // A read's header is read by begin_record; a write's first
            // stream calls come from the item and end calls (the unit
            // table's own seeks at the first write must still work).
            if (faulty && !write) break_call(c);
            begin_record(16, c.direction);
            if (faulty && write) break_call(c);
            for (const Item& item : c.items) {
              // A copy, because the items are const and a read stores into the buffer.
              std::string buffer = item.bytes;
              if (write) {
                write_record_items(item.size, item.count(), buffer.data());
              } else {
                read_record_items(item.size, item.count(), buffer.data());
              }
            }
            end_record(false);
          };
          for (int i = 0; i < c.good_statements; ++i) statement(false);
          // The faulty statement comes last since it ends the process; reaching the line after it
          // would put text on standard output, which the parent expects to be empty.
          statement(true);
          std::printf("not reached\n");
        },
        dir.path());
    EXPECT_EQ(r.status, 127);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(RecordFailure, ReadingADirectoryReportsItsSystemError) {
  tst::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("x.bin").c_str(), 0777), 0);
  tst::ChildResult r = tst::run_in_child(
      [] {
        open_record_file(43, "x.bin");
        read_statement(43, 19, {{4, ints({0})}});
      },
      dir.path());
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.err, system_report(EISDIR, "unformatted read", 43, "x.bin", 1, 19));
}

}  // namespace
}  // namespace sstwalk

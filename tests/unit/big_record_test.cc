// A record just over the sub-record limit, written and read back for real:
// 2^31 payload bytes, stored as sub-records of 2147483639 and 9 bytes.
//
// Needs about 2 GiB of memory and 2 GiB of space in the temporary directory,
// so it runs only in a build configured with -DSSTWALK_BIG_RECORD=ON;
// otherwise it is reported as skipped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/record_file.h"
#include "io/statement.h"
#include "io/system_calls.h"
#include "io/unit_table.h"
#include "support/child_process.h"
#include "support/statement_bracket.h"

namespace sstwalk {
namespace {

namespace tst = sstwalk::testing;

#ifdef SSTWALK_BIG_RECORD
// 2^29 four-byte values: 9 bytes over the limit, the 9 cutting a value.
constexpr int64_t kValues = int64_t{1} << 29;
// The limit of 2147483639 bytes holds 536870909 whole values and 3 bytes of the next, so the 9
// bytes left over are that value's last byte and two whole values.
constexpr int64_t kPayload = 4 * kValues;
static_assert(kPayload == kMaxSubrecordPayload + 9);

// Unsigned arithmetic wraps modulo 2^32 and the multiplier is odd, so different indexes give
// different words: a value shifted or repeated where the sub-records join shows up as wrong.
uint32_t pattern(int64_t i) { return static_cast<uint32_t>(i) * 2654435761u + 12345u; }

std::string g_log;

// Logs the byte count and the first four bytes, then passes the write on, so the file is really
// produced. The head is read in host byte order and stays 0 for a write shorter than 4 bytes.
size_t logged_fwrite(const void* p, size_t size, size_t n, FILE* f) {
  uint32_t head = 0;
  if (size * n >= 4) std::memcpy(&head, p, 4);
  g_log += "write " + std::to_string(size * n) + " head=" + std::to_string(head) + "\n";
  return fwrite_unlocked(p, size, n, f);
}

int logged_fseeko(FILE* f, off_t offset, int whence) {
  g_log += "seek " + std::to_string(offset) + "\n";
  return fseeko(f, offset, whence);
}

uint32_t word_at(int fd, off_t offset) {
  uint32_t w = 0;
  if (pread(fd, &w, 4, offset) != 4) ADD_FAILURE() << "no word at " << offset;
  return w;
}

#endif  // SSTWALK_BIG_RECORD

TEST(BigRecord, OverTheSubrecordLimitForReal) {
#ifndef SSTWALK_BIG_RECORD
  GTEST_SKIP() << "writes a 2 GiB record; configure with -DSSTWALK_BIG_RECORD=ON to run it";
#else
  tst::TempDir dir;
  auto started = std::chrono::steady_clock::now();
  tst::ChildResult r = tst::run_in_child(
      [] {
        tst::statement(18, [] {
          open_unit(16, text_of("sequential"), {}, {}, {}, text_of("big.bin"),
                    text_of("unformatted"), {}, {}, 0, {}, {});
        });
        {
          // The enclosing block frees these 2 GiB before the read-back allocates its own vector;
          // with both alive the test would need about 4 GiB.
          std::vector<uint32_t> values(kValues);
          for (int64_t i = 0; i < kValues; ++i) values[i] = pattern(i);
          tst::statement(149, [&] {
            begin_record(16, Direction::write);
            // Installed after begin_record and reset after end_record, so the log holds the calls
            // made for this record's items and its end, and none of the short record that follows.
            system_calls().fwrite = logged_fwrite;
            system_calls().fseeko = logged_fseeko;
            write_record_items(4, kValues, values.data());
            end_record(false);
            reset_system_calls();
          });
        }
        float sample = 285.0f;
        tst::statement(149, [&] {
          begin_record(16, Direction::write);
          write_record_items(4, 1, &sample);
          end_record(false);
        });
        std::printf("%s", g_log.c_str());

        tst::statement(0, [] { rewind_unit(16); });
        std::vector<uint32_t> back(kValues);
        tst::statement(19, [&] {
          begin_record(16, Direction::read);
          read_record_items(4, kValues, back.data());
          end_record(false);
        });
        int64_t wrong = 0;
        for (int64_t i = 0; i < kValues; ++i) wrong += back[i] != pattern(i);
        float next = 0.0f;
        tst::statement(19, [&] {
          // Getting 285 here shows that reading the long record left the file exactly behind its
          // last trailer.
          begin_record(16, Direction::read);
          read_record_items(4, 1, &next);
          end_record(false);
        });
        std::printf("wrong values %lld, next record %g\n", static_cast<long long>(wrong),
                    static_cast<double>(next));
      },
      dir.path());
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("big record written and read back in %.1f s\n", seconds);

  EXPECT_EQ(r.status, 0) << r.err;
  // The first header goes out as a plain length. Once more data turns out to follow, the writer
  // seeks back over payload and header (2147483639 + 4 bytes), rewrites the header with the top
  // bit set, and skips forward over the payload to put the trailer.
  EXPECT_EQ(r.out,
            "write 4 head=2147483639\n"
            "write 2147483639 head=" + std::to_string(pattern(0)) + "\n"
            "seek -2147483643\n"
            "write 4 head=4294967287\n"   // 0xFFFFFFF7: 2147483639, more follows
            "seek 2147483639\n"
            "write 4 head=2147483639\n"   // trailer of the first sub-record
            "write 13 head=9\n"           // header and the 9 bytes left
            "write 4 head=2147483657\n"   // 0x80000009: continues an earlier one
            "wrong values 0, next record 285\n");

  int fd = ::open(dir.file("big.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // 16 bytes are the two headers and two trailers of the long record; 12 are the short record's
  // header, value and trailer.
  EXPECT_EQ(lseek(fd, 0, SEEK_END), kPayload + 16 + 12);
  EXPECT_EQ(word_at(fd, 0), 0xFFFFFFF7u);
  EXPECT_EQ(word_at(fd, 4 + kMaxSubrecordPayload), 0x7FFFFFF7u);
  EXPECT_EQ(word_at(fd, 8 + kMaxSubrecordPayload), 9u);
  EXPECT_EQ(word_at(fd, 12 + kMaxSubrecordPayload + 9), 0x80000009u);
  // Offset 2147483664 is just past the long record, where the one-value record starts with its
  // length.
  EXPECT_EQ(word_at(fd, kPayload + 16), 4u);
  ::close(fd);
#endif
}

}  // namespace
}  // namespace sstwalk

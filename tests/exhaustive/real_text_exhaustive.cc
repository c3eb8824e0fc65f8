// Checks the text of every 32-bit float pattern against the reference.
//
// Usage: real_text_exhaustive [FIRST LAST]   (hex bit patterns, inclusive;
// default all 2^32). Uses every core. Prints the running time, the count of
// patterns checked and of mismatches, and the first mismatches as hex bit
// patterns; exits with status 1 when there is any mismatch.
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/real_text.h"
#include "support/real_text_reference.h"

namespace {

constexpr uint64_t kChunk = uint64_t{1} << 20;  // patterns handed to a thread at a time
constexpr int kMismatchesShown = 50;

struct Sweep {
  uint64_t first = 0;
  uint64_t end = uint64_t{1} << 32;  // one past the last pattern
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> mismatches{0};
  std::mutex report_lock;
  std::vector<std::string> report;
};

void run(Sweep& s) {
  char got[sstwalk::kRealFieldWidth];
  for (;;) {
    const uint64_t start = s.first + s.next.fetch_add(kChunk);
    if (start >= s.end) return;
    const uint64_t stop = start + kChunk < s.end ? start + kChunk : s.end;
    for (uint64_t b = start; b < stop; ++b) {
      const auto bits = static_cast<uint32_t>(b);
      sstwalk::format_real_general(std::bit_cast<float>(bits), got);
      const std::string want = sstwalk::reference::real_text(bits);
      if (std::memcmp(got, want.data(), sizeof got) == 0) continue;
      if (s.mismatches.fetch_add(1) < kMismatchesShown) {
        char line[80];
        std::snprintf(line, sizeof line, "0x%08X: got \"%.15s\" want \"%s\"",
                      static_cast<unsigned>(bits), got, want.c_str());
        std::lock_guard<std::mutex> lock(s.report_lock);
        s.report.emplace_back(line);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Sweep s;
  if (argc == 3) {
    s.first = std::strtoull(argv[1], nullptr, 16);
    s.end = std::strtoull(argv[2], nullptr, 16) + 1;
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [FIRST LAST]\n", argv[0]);
    return 2;
  }
  // Build the reference's power tables before the threads share them.
  (void)sstwalk::reference::real_text(0x00000001u);

  const unsigned threads = std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 1;
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(run, std::ref(s));
  for (std::thread& t : pool) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  for (const std::string& line : s.report) std::printf("%s\n", line.c_str());
  std::printf("checked %llu patterns on %u threads in %.1f s: %llu mismatches\n",
              static_cast<unsigned long long>(s.end - s.first), threads, seconds,
              static_cast<unsigned long long>(s.mismatches.load()));
  return s.mismatches.load() == 0 ? 0 : 1;
}

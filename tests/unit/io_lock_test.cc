// The process-wide I/O lock: a nested statement on the same thread takes it
// again without waiting, and another thread waits until the outermost
// statement has released it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "io/statement.h"

#if defined(__GLIBC__) && __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define SSTWALK_KNOWS_SINGLE_THREADED 1
#endif

namespace sstwalk {
namespace {

// Takes the lock twice, starts another thread that takes it, and checks that
// the other thread gets in only after the outermost release.
void check_nesting_and_exclusion() {
  _mp_bcs_nest();
  _mp_bcs_nest();  // nested: must not wait for itself
  std::atomic<bool> other_inside{false};
  std::thread other([&] {
    _mp_bcs_nest();
    other_inside = true;
    _mp_ecs_nest();
  });
  _mp_ecs_nest();  // the inner release keeps the lock
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(other_inside) << "another thread got in while the outer statement held the lock";
  _mp_ecs_nest();
  other.join();
  EXPECT_TRUE(other_inside) << "the other thread never got in after the release";
  // Released in full: this thread takes it again at once.
  _mp_bcs_nest();
  _mp_ecs_nest();
}

// With the lock first taken while the process has one thread, it is held
// through plain stores when the other thread starts, and must still keep it
// out and hand over to it. CTest runs each case in a process of its own, so
// this one starts single-threaded; it is declared first so that a run of the
// whole program does too.
TEST(IoLock, TakenWhileSingleThreadedStillExcludesALaterThread) {
#if defined(SSTWALK_KNOWS_SINGLE_THREADED)
  if (__libc_single_threaded == 0) {
    GTEST_SKIP() << "this process has started threads already; run the case on its own";
  }
#endif
  check_nesting_and_exclusion();
}

TEST(IoLock, NestsOnOneThreadAndExcludesOthers) {
  check_nesting_and_exclusion();
}

// Threads that take the lock over and over, nested, each time checking that
// nobody else is inside and counting with a plain increment: a lock that lets
// two in at once shows as an overlap or a lost count.
TEST(IoLock, ThreadsNeverOverlap) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 100000;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  long count = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        _mp_bcs_nest();
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        _mp_bcs_nest();
        ++count;
        _mp_ecs_nest();
        inside.fetch_sub(1);
        _mp_ecs_nest();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(count, long{kThreads} * kRounds);
}

}  // namespace
}  // namespace sstwalk

// The process-wide I/O lock: a nested statement on the same thread takes it
// again without waiting, and another thread waits until the outermost
// statement has released it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "io/statement.h"

namespace sstwalk {
namespace {

TEST(IoLock, NestsOnOneThreadAndExcludesOthers) {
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
  EXPECT_TRUE(other_inside);
  // Released in full: this thread takes it again at once.
  _mp_bcs_nest();
  _mp_ecs_nest();
}

}  // namespace
}  // namespace sstwalk

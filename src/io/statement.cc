#include "io/statement.h"

#include <atomic>

#include "io/statement_context.h"

namespace sstwalk {
namespace {

// The I/O lock: a lock word (0 free, 1 held, 2 held and another thread may be
// waiting) and a per-thread depth. A thread takes the word on its outermost
// statement and gives it back when that statement ends; a nested statement on
// the same thread only counts. Every statement of a run takes and releases
// it, so the uncontended path is two atomic operations and nothing else (the
// C library's mutex calls cost several times that per statement); a waiting
// thread sleeps in the atomic's wait. Constant-initialised and trivially
// destroyed, so statements issued while the process exits (program-end
// closing) still find it.
constinit std::atomic<int32_t> g_io_lock{0};
constinit thread_local int32_t t_io_depth = 0;

// Marks the word contended and sleeps until it is free, then holds it
// (still marked contended, so that its release wakes the next waiter).
[[gnu::noinline]] void wait_for_io_lock() {
  while (g_io_lock.exchange(2, std::memory_order_acquire) != 0) {
    g_io_lock.wait(2, std::memory_order_relaxed);
  }
}

}  // namespace

void _mp_bcs_nest() {
  if (t_io_depth++ != 0) return;
  int32_t free = 0;
  if (!g_io_lock.compare_exchange_strong(free, 1, std::memory_order_acquire)) {
    wait_for_io_lock();
  }
}

void _mp_ecs_nest() {
  if (--t_io_depth != 0) return;
  if (g_io_lock.exchange(0, std::memory_order_release) == 2) g_io_lock.notify_one();
}

void set_source_position(int32_t line, const char* name, int32_t name_length) {
  SourceInfo& src = statement_context().src_info;
  src.name = name;
  src.name_length = name_length;
  src.line = line;
}

}  // namespace sstwalk

#include "io/statement.h"

#include <atomic>

#if defined(__GLIBC__) && __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define SSTWALK_KNOWS_SINGLE_THREADED 1
#endif

#include "io/statement_context.h"

namespace sstwalk {
namespace {

// The I/O lock: a lock word (0 free, 1 held, 2 held and another thread may be
// waiting) and a per-thread depth. A thread takes the word on its outermost
// statement and gives it back when that statement ends; a nested statement on
// the same thread only counts. Every statement of a run takes and releases
// it, so the uncontended path is two atomic operations and nothing else (the
// C library's mutex calls cost several times that per statement), and two
// plain loads and stores while the process has one thread; a waiting thread
// sleeps in the atomic's wait. Constant-initialised and trivially
// destroyed, so statements issued while the process exits (program-end
// closing) still find it.
constinit std::atomic<int32_t> g_io_lock{0};
constinit thread_local int32_t t_io_depth = 0;

// True while the C library knows this thread to be the only one in the
// process. Nobody can then race for the lock word, so it is read and written
// with plain loads and stores instead of the locked read-modify-write
// instructions, which stall until every earlier store of the statement has
// reached the cache. The word means the same either way: a thread started
// later (which makes this false for good) sees it through the thread start.
inline bool only_thread() {
#if defined(SSTWALK_KNOWS_SINGLE_THREADED)
  return __libc_single_threaded != 0;
#else
  return false;
#endif
}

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
  if (only_thread() && g_io_lock.load(std::memory_order_relaxed) == 0) {
    g_io_lock.store(1, std::memory_order_relaxed);
    return;
  }
  int32_t free = 0;
  if (!g_io_lock.compare_exchange_strong(free, 1, std::memory_order_acquire)) {
    wait_for_io_lock();
  }
}

void _mp_ecs_nest() {
  if (--t_io_depth != 0) return;
  // Held and nobody marked waiting (2), with no other thread to mark it.
  if (only_thread() && g_io_lock.load(std::memory_order_relaxed) == 1) {
    g_io_lock.store(0, std::memory_order_relaxed);
    return;
  }
  if (g_io_lock.exchange(0, std::memory_order_release) == 2) g_io_lock.notify_one();
}

void set_source_position(int32_t line, const char* name, int32_t name_length) {
  SourceInfo& src = statement_context().src_info;
  src.name = name;
  src.name_length = name_length;
  src.line = line;
}

}  // namespace sstwalk

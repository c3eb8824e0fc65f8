#include "io/statement.h"

#include <mutex>
#include <type_traits>

#include "io/statement_context.h"

namespace sstwalk {
namespace {

// The I/O lock is a plain mutex and a per-thread depth: a thread takes the
// mutex on its outermost statement and releases it when that one ends, and
// a nested statement on the same thread only counts. Constant-initialised
// and trivially destroyed, so statements issued while the process exits
// (program-end closing) still find it, and no first-use check runs per
// statement.
static_assert(std::is_trivially_destructible_v<std::mutex>);
constinit std::mutex g_io_mutex;
constinit thread_local int32_t t_io_depth = 0;

}  // namespace

void _mp_bcs_nest() {
  if (t_io_depth++ == 0) g_io_mutex.lock();
}

void _mp_ecs_nest() {
  if (--t_io_depth == 0) g_io_mutex.unlock();
}

void set_source_position(int32_t line, const char* name, int32_t name_length) {
  SourceInfo& src = statement_context().src_info;
  src.name = name;
  src.name_length = name_length;
  src.line = line;
}

}  // namespace sstwalk

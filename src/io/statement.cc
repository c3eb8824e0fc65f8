#include "io/statement.h"

#include <mutex>

#include "io/statement_context.h"

namespace sstwalk {
namespace {

// Created on first use and never destroyed, so statements issued while the
// process exits (program-end closing) still find it.
std::recursive_mutex& io_lock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

}  // namespace

void _mp_bcs_nest() { io_lock().lock(); }

void _mp_ecs_nest() { io_lock().unlock(); }

void set_source_position(int32_t line, const char* name, int32_t name_length) {
  SourceInfo& src = statement_context().src_info;
  src.name = name;
  src.name_length = name_length;
  src.line = line;
}

}  // namespace sstwalk

// Test support: the statement bracket around a test's I/O calls, as the
// program makes it: the I/O lock, then the position number with the source
// name "sstwalk"; the lock is released when the bracket goes away, also when
// a report is unwound by a stop handler that throws (the fuzzers).
//
//   testing::statement(19, [] { begin_record(43, Direction::read); ... });
//   { testing::StatementBracket bracket(28); begin_input(8); ... }
#pragma once

#include <cstdint>

#include "io/statement.h"

namespace sstwalk::testing {

class StatementBracket {
 public:
  explicit StatementBracket(int32_t line) {
    _mp_bcs_nest();
    set_source_position(line, "sstwalk", 7);
  }
  ~StatementBracket() { _mp_ecs_nest(); }
  StatementBracket(const StatementBracket&) = delete;
  StatementBracket& operator=(const StatementBracket&) = delete;
};

// Runs `body` inside the bracket of a statement at position `line`.
template <typename Body>
void statement(int32_t line, Body body) {
  StatementBracket bracket(line);
  body();
}

}  // namespace sstwalk::testing

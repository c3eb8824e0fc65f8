// The bracket of one I/O statement of the program: takes the I/O lock and
// hands over the statement's position number with the source name "sstwalk"
// when constructed, releases the lock when it goes out of scope. A failing
// statement never gets there: the run has ended inside the I/O call.
//
//   { IoStatement s(14); begin_statement(6); put_integer(227); ... end_statement(); }
#pragma once

#include <cstdint>
#include <string_view>

#include "io/statement.h"

namespace sstwalk {

inline constexpr std::string_view kSourceName = "sstwalk";

class IoStatement {
 public:
  explicit IoStatement(int32_t position) {
    _mp_bcs_nest();
    set_source_position(position, kSourceName.data(), static_cast<int32_t>(kSourceName.size()));
  }
  ~IoStatement() { _mp_ecs_nest(); }
  IoStatement(const IoStatement&) = delete;
  IoStatement& operator=(const IoStatement&) = delete;
};

// A text item of a listing statement from a label.
inline void put_label(std::string_view label) {
  put_text(label.data(), static_cast<int32_t>(label.size()));
}

}  // namespace sstwalk

// The failure context of the running I/O statement: the lowest piece of the
// I/O layer, which every statement fills and every failure report reads.
//
// One context serves the whole process (statements never overlap). Each
// statement overwrites it at its start: the source position first
// (set_source_position, io/statement.h), then the rest
// (start_statement_context, io/unit_table.h, which also creates the
// preconnected units). Between statements it keeps the last statement's
// values, so a failure outside any statement (program-end closing) is
// reported with them.
//
// Example: the monthly read at position 19 leaves
//   current_unit 43, err_str "unformatted read", iobitv 0,
//   src_info {"sstwalk", 7, 19}, no file text.
#pragma once

#include <cstdint>

namespace sstwalk {

// Status-return request bits of a statement (iobitv). Every statement of
// this program has none.
inline constexpr uint32_t kIostatRequest = 1;
inline constexpr uint32_t kErrBranch = 2;
inline constexpr uint32_t kEndBranch = 4;
inline constexpr uint32_t kEorBranch = 8;
inline constexpr uint32_t kIomsgRequest = 16;

// Unit number of an internal file in the context.
inline constexpr int32_t kInternalUnit = -99;

// Exit status of a run ended by a failure.
inline constexpr int kFailureExitStatus = 127;

struct SourceInfo {
  const char* name = nullptr;
  int32_t name_length = 0;
  int32_t line = 0;
};

struct StatementContext {
  int32_t current_unit = 0;
  const char* err_str = "";  // statement text, e.g. "unformatted read"
  uint32_t iobitv = 0;
  int32_t* iostat_ptr = nullptr;
  char* iomsg = nullptr;
  int32_t iomsgl = 0;
  const char* file_text = nullptr;  // the file text of the running OPEN, untrimmed
  int32_t file_text_length = 0;
  bool error_seen = false;
  bool end_seen = false;
  SourceInfo src_info;
};

// The one context of the process. Constant-initialised and reached without
// a call: every statement writes it at its start.
inline constinit StatementContext g_statement_context{};
inline StatementContext& statement_context() { return g_statement_context; }

// The context's part of starting a statement: clears the seen flags, the
// file text and the message variable, and stores the unit, the requests and
// the statement text (which must outlive the statement); with bit 1 the
// status variable is set to 0. The source position is left as it is.
inline void reset_statement_context(int32_t unit, uint32_t iobitv, int32_t* iostat_ptr,
                                    const char* err_str) {
  StatementContext& ctx = statement_context();
  ctx.error_seen = false;
  ctx.end_seen = false;
  ctx.file_text = nullptr;
  ctx.file_text_length = 0;
  ctx.current_unit = unit;
  ctx.iobitv = iobitv;
  ctx.iostat_ptr = iostat_ptr;
  ctx.iomsg = nullptr;
  ctx.iomsgl = 0;
  ctx.err_str = err_str;
  if ((iobitv & kIostatRequest) && iostat_ptr != nullptr) *iostat_ptr = 0;
}

// The file text of the running OPEN, quoted by its report when the unit is
// not connected.
void set_open_file_text(const char* text, int32_t length);

// A message variable for the non-fatal path (bit 16).
void set_message_variable(char* buffer, int32_t length);

}  // namespace sstwalk

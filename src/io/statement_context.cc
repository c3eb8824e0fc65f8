#include "io/statement_context.h"

namespace sstwalk {

StatementContext& statement_context() {
  static StatementContext context;
  return context;
}

void reset_statement_context(int32_t unit, uint32_t iobitv, int32_t* iostat_ptr,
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

void set_open_file_text(const char* text, int32_t length) {
  StatementContext& ctx = statement_context();
  ctx.file_text = text;
  ctx.file_text_length = length;
}

void set_message_variable(char* buffer, int32_t length) {
  StatementContext& ctx = statement_context();
  ctx.iomsg = buffer;
  ctx.iomsgl = length;
}

}  // namespace sstwalk

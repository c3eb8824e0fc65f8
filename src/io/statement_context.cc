/*
 * Stores pointers, not copies, into the process-wide failure context; reset_statement_context
 * clears both, so calls belong after the statement's start.
 */
#include "io/statement_context.h"

namespace sstwalk {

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

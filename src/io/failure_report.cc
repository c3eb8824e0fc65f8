/*
 * Builds the failure report as one string, top to bottom: a host error line for low codes, the
 * headline, a file line when a name is known, and the source position. The caller does the
 * writing.
 */
#include "io/failure_report.h"

#include <cstdio>
#include <cstring>

#include "io/message_texts.h"
#include "io/unit_table.h"  // kOpenStatement

namespace sstwalk {
namespace {

void append_int(std::string& out, long long value) {
  // A 64-bit value needs at most 20 characters with its sign, so the text is never truncated and n
  // is its true length.
  char digits[24];
  int n = std::snprintf(digits, sizeof digits, "%lld", value);
  out.append(digits, static_cast<size_t>(n));
}

const char* access_text(Access access) {
  switch (access) {
    case Access::direct:
      return "direct access  ";
    case Access::stream:
      return "stream access  ";
    case Access::sequential:
      break;
  }
  return "sequential access  ";
}

}  // namespace

std::string format_failure_report(const StatementContext& ctx, int32_t code,
                                  const ReportedUnit* unit, int errno_value) {
  std::string out;
  out.reserve(256);
  // A null statement text becomes empty, which keeps the appends and the strcmp below valid.
  const char* err_str = ctx.err_str != nullptr ? ctx.err_str : "";
  if (code < kFirstMessageCode) {
    out += "RTERR/stdio: ";
    out += std::strerror(errno_value);
    out += '\n';
    out += "RTERR-F-/";
    out += err_str;
    out += "/unit=";
    append_int(out, ctx.current_unit);
    out += "/error code returned by host stdio - ";
    append_int(out, code);
    out += ".\n";
  } else {
    out += "RTERR-F-";
    append_int(out, code);
    out += '/';
    out += err_str;
    if (ctx.current_unit == kInternalUnit) {
      out += "/internal file/";
    } else {
      out += "/unit=";
      append_int(out, ctx.current_unit);
      out += '/';
    }
    out += message_text(code);
    out += ".\n";
  }

  if (unit != nullptr && ctx.current_unit != kInternalUnit) {
    out += " File name = ";
    out += unit->file_name;
    out += unit->form == Form::formatted ? "    formatted, " : "    unformatted, ";
    out += access_text(unit->access);
    out += " record = ";
    // With next_record at 1 this prints record 0; at 2 it prints 1.
    append_int(out, unit->next_record - 1);
    out += '\n';
  } else if (ctx.file_text != nullptr && std::strcmp(err_str, kOpenStatement) == 0) {
    out += " File name = ";
    // Appended by length, so any trailing blanks within it stay in the report.
    out.append(ctx.file_text, static_cast<size_t>(ctx.file_text_length));
    out += '\n';
  }

  out += " In source file ";
  // Without a source name the line is still written, with nothing before the comma.
  if (ctx.src_info.name != nullptr) {
    out.append(ctx.src_info.name, static_cast<size_t>(ctx.src_info.name_length));
  }
  out += ", at line number ";
  append_int(out, ctx.src_info.line);
  out += '\n';
  return out;
}

}  // namespace sstwalk

#include "io/failure.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/failure_report.h"
#include "io/message_texts.h"
#include "io/system_calls.h"
#include "io/unit_table.h"

namespace sstwalk {
namespace {

constexpr int32_t kEndOfFile = 217;
constexpr int32_t kEndOfRecordNonAdvancing = 218;
constexpr int32_t kPastEndOfRecord = 219;
constexpr int32_t kAfterEndOfFile = 252;

// Non-fatal results.
constexpr int kErrorResult = 1;
constexpr int kEndOfFileResult = 2;
constexpr int kEndOfRecordResult = 3;

StopHandler g_stop_handler = nullptr;

bool japanese() {
  const char* lang = std::getenv("LANG");
  return lang != nullptr && std::strcmp(lang, "japan") == 0;
}

// The report of a fatal failure, written on standard error in one piece.
void write_report(int32_t code, int errno_value) {
  const StatementContext& ctx = statement_context();
  const UnitRecord* record =
      ctx.current_unit == kInternalUnit ? nullptr : find_unit(ctx.current_unit);
  ReportedUnit unit;
  if (record != nullptr) unit = describe_unit(*record);
  const std::string text =
      format_failure_report(ctx, code, record != nullptr ? &unit : nullptr, errno_value);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// A fatal failure: keep what the run produced, report, stop.
[[noreturn]] void fatal(int32_t code) {
  int saved = errno;
  flush_all_units_quietly();
  errno = saved;
  write_report(code, saved);
  stop_after_failure();
}

// The non-fatal path: status variable, message variable, seen flags.
void record_non_fatal(int32_t code, int32_t status_value, bool copy_message) {
  StatementContext& ctx = statement_context();
  if ((ctx.iobitv & kIostatRequest) && ctx.iostat_ptr != nullptr) *ctx.iostat_ptr = status_value;
  if (copy_message && (ctx.iobitv & kIomsgRequest) && ctx.iomsg != nullptr && ctx.iomsgl > 0) {
    const char* text = message_text(code);
    size_t n = std::strlen(text);
    size_t room = static_cast<size_t>(ctx.iomsgl);
    if (n > room) n = room;
    std::memcpy(ctx.iomsg, text, n);
    std::memset(ctx.iomsg + n, ' ', room - n);
  }
}

}  // namespace

StatementContext& statement_context() {
  static StatementContext context;
  return context;
}

void start_statement_context(int32_t unit, uint32_t iobitv, int32_t* iostat_ptr,
                             const char* err_str) {
  ensure_preconnected_units();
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

int report_failure(int32_t code) {
  if (code == kEndOfFile || code == kAfterEndOfFile) return report_end_of_file(code);
  if (code == kEndOfRecordNonAdvancing) return report_end_of_record(code);
  StatementContext& ctx = statement_context();
  if (ctx.iobitv == 0 || ctx.iobitv == kEndBranch) fatal(code);
  record_non_fatal(code, code, true);
  ctx.error_seen = true;
  if (UnitRecord* r = find_unit(ctx.current_unit); r != nullptr && r->access == Access::direct) {
    r->next_record = 1;
    if (r->stream != nullptr) system_calls().fseeko(r->stream, 0, SEEK_SET);
  }
  if (code == kPastEndOfRecord && (ctx.iobitv & kEorBranch)) return kEndOfRecordResult;
  return kErrorResult;
}

int report_end_of_file(int32_t code) {
  StatementContext& ctx = statement_context();
  if (!(ctx.iobitv & (kIostatRequest | kEndBranch))) fatal(code);
  record_non_fatal(code, -1, true);
  ctx.error_seen = true;
  ctx.end_seen = true;
  if (UnitRecord* r = find_unit(ctx.current_unit)) r->at_end = true;
  return kEndOfFileResult;
}

int report_end_of_record(int32_t code) {
  StatementContext& ctx = statement_context();
  if (!(ctx.iobitv & (kIostatRequest | kEorBranch))) fatal(code);
  record_non_fatal(code, -2, false);
  ctx.error_seen = true;
  return kEndOfRecordResult;
}

const char* message_text(int32_t code) {
  static char out_of_range[96];
  if (code == 0) return " ";
  if (code > 0 && code < kFirstMessageCode) return std::strerror(code);
  if (code >= kFirstMessageCode && code <= kLastMessageCode) {
    if (japanese() && code <= kLastKanjiCode) return kanjitxt(code);
    return errtxt(code);
  }
  std::snprintf(out_of_range, sizeof out_of_range,
                "get_iostat_msg: iostat value %d is out of range", code);
  return out_of_range;
}

void ioerrinfo(const UnitRecord* r) {
  if (r != nullptr) {
    const char* access = r->access == Access::direct   ? "direct access  "
                         : r->access == Access::stream ? "stream access  "
                                                       : "sequential access  ";
    std::fprintf(stderr, " File name = %s%s%s record = %lld%s",
                 r->file_name != nullptr ? r->file_name : "",
                 r->form == Form::formatted ? "    formatted, " : "    unformatted, ", access,
                 static_cast<long long>(r->next_record - 1), "\n");
    return;
  }
  const StatementContext& ctx = statement_context();
  if (ctx.file_text != nullptr && std::strcmp(ctx.err_str, "OPEN") == 0) {
    std::fprintf(stderr, " File name = %.*s%s", ctx.file_text_length, ctx.file_text, "\n");
  }
}

void set_stop_handler(StopHandler handler) { g_stop_handler = handler; }

void stop_after_failure() {
  if (g_stop_handler != nullptr) {
    g_stop_handler();
    std::abort();  // a stop handler must not return
  }
  // Only the first thread to arrive flushes standard error.
  static std::atomic<bool> stopping{false};
  if (!stopping.exchange(true)) std::fflush(stderr);
  _exit(kFailureExitStatus);
}

}  // namespace sstwalk

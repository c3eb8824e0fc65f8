/*
 * Turns a failure code into one of two outcomes: a status recorded for the running statement, or a
 * report on standard error and the end of the process. Both paths read the running statement's
 * context, whose request bits decide which one applies. Inside an armed catch, fail goes through
 * report_failure and unwinds with the result. The fatal path has the unit table describe the unit,
 * formats the report, writes it, then stops.
 */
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
#include "io/unit_failure.h"

namespace sstwalk {
namespace {

// Non-fatal results.
constexpr int kErrorResult = 1;
constexpr int kEndOfFileResult = 2;
constexpr int kEndOfRecordResult = 3;

StopHandler g_stop_handler = nullptr;

// Calls running inside catch_statement_end.
int g_catching = 0;

constexpr uint32_t kAllRequestBits =
    kIostatRequest | kErrBranch | kEndBranch | kEorBranch | kIomsgRequest;

// The non-fatal path: status variable, message variable.
void record_non_fatal(int32_t code, int32_t status_value, bool copy_message) {
  // The message is cut or blank-padded to the variable's length: a 30-character text fills a
  // 10-character variable with its first 10 characters, and an 80-character one gets 50 trailing
  // blanks.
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

// Flush, report, stop.
[[noreturn]] void fail_fatally(int32_t code) {
  // Taken first because the unit table call below may change errno, which the report needs for
  // codes under 200.
  const int saved = errno;
  const StatementContext& ctx = statement_context();
  // Keeps what the run produced, and gives the unit's description.
  ReportedUnit unit;
  const bool connected = unit_table_at_failure(ctx.current_unit, FailureEvent::fatal, &unit);
  const std::string text = format_failure_report(ctx, code, connected ? &unit : nullptr, saved);
  std::fwrite(text.data(), 1, text.size(), stderr);
  stop_after_failure();
}

}  // namespace

void fail(int32_t code) {
  // The bits are tested as well as the count, so a statement without requests stays fatal even
  // when nested inside one that is catching.
  if (g_catching > 0 && statement_context().iobitv != 0) {
    const int result = report_failure(code);  // fatal when the request does not cover it
    throw StatementEnded{result};
  }
  fail_fatally(code);
}

StatementCatch::StatementCatch() { ++g_catching; }
StatementCatch::~StatementCatch() { --g_catching; }

void check_status_request(uint32_t iobitv, const int32_t* iostat_ptr) {
  if ((iobitv & ~kAllRequestBits) != 0 || ((iobitv & kIostatRequest) && iostat_ptr == nullptr)) {
    fail_fatally(kIllegalValue);
  }
}

int report_failure(int32_t code) {
  // These codes leave first because other bits cover them: a lone end branch covers end of file
  // but is fatal for an ordinary error.
  if (code == kEndOfFile || code == kAfterEndOfFile) return report_end_of_file(code);
  if (code == kEndOfRecordNonAdvancing) return report_end_of_record(code);
  StatementContext& ctx = statement_context();
  if (ctx.iobitv == 0 || ctx.iobitv == kEndBranch) fail_fatally(code);
  record_non_fatal(code, code, true);
  ctx.error_seen = true;
  unit_table_at_failure(ctx.current_unit, FailureEvent::error, nullptr);
  // The status variable already holds the positive code here; only the returned result changes to
  // 3.
  if (code == kPastEndOfRecord && (ctx.iobitv & kEorBranch)) return kEndOfRecordResult;
  return kErrorResult;
}

int report_end_of_file(int32_t code) {
  StatementContext& ctx = statement_context();
  if (!(ctx.iobitv & (kIostatRequest | kEndBranch))) fail_fatally(code);
  record_non_fatal(code, -1, true);
  ctx.error_seen = true;
  ctx.end_seen = true;
  unit_table_at_failure(ctx.current_unit, FailureEvent::end_of_file, nullptr);
  return kEndOfFileResult;
}

int report_end_of_record(int32_t code) {
  StatementContext& ctx = statement_context();
  if (!(ctx.iobitv & (kIostatRequest | kEorBranch))) fail_fatally(code);
  // Stores -2 and leaves the message variable untouched.
  record_non_fatal(code, -2, false);
  ctx.error_seen = true;
  return kEndOfRecordResult;
}

void set_stop_handler(StopHandler handler) { g_stop_handler = handler; }

void stop_after_failure() {
  if (g_stop_handler != nullptr) {
    g_stop_handler();
    std::abort();  // a stop handler must not return
  }
  // Only the first thread to arrive flushes standard error.
  static std::atomic<bool> stopping{false};
  // _exit does not flush stdio buffers, hence the explicit flush.
  if (!stopping.exchange(true)) std::fflush(stderr);
  _exit(kFailureExitStatus);
}

}  // namespace sstwalk

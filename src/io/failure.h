// Failing an I/O statement: the calls every layer of the I/O layer makes when
// it meets a failure, and the stop that ends the run.
//
// A failure is a numeric code: 200 to 256 the I/O layer's own (named in
// io/message_texts.h), below 200 the operating system's error number. The
// running statement's context (io/statement_context.h) says which statement
// failed.
//
// `fail` is the call of every statement that never asks for a status, which
// is every statement of this program. It does not return:
//   1. standard output and the stream of every connected unit are flushed,
//      best effort (a failing flush is ignored, nothing is closed), so that
//      nothing the run already produced is lost;
//   2. the report (io/failure_report.h) goes to standard error, for example
//        RTERR-F-217/unformatted read/unit=43/attempt to read past end of file.
//         File name = monthly_sst01.bin    unformatted, sequential access   record = 1
//         In source file sstwalk, at line number 19
//      A report that cannot be written changes nothing else;
//   3. standard error is flushed and the process ends at once with status
//      127, without running the program-end handlers.
//
// `report_failure` and its two siblings serve a statement that may carry
// status-return requests: with none (iobitv 0, or exactly the end-of-file
// branch for an error) they are fatal as `fail` is; otherwise they record the
// status (status variable, message variable, seen flags, the unit's state)
// and return 1 for an error, 2 for end of file, 3 for end of record.
//
// A failure met deep inside a statement that asked for its failures (a
// unit's connection, a record's framing, a listing piece) ends that
// statement instead of the run: while the statement's own call runs inside
// `catch_statement_end`, `fail` records the status as `report_failure` does
// and unwinds to that call with a StatementEnded, which
// `catch_statement_end` turns into its result. Outside such a call, or when
// the request does not cover the failure, `fail` stays fatal.
#pragma once

#include <cstdint>

#include "io/statement_context.h"

namespace sstwalk {

// Fails the running statement: flush, report, stop; or, under
// catch_statement_end with a request that covers the failure, ends the
// statement. Never returns.
[[noreturn]] void fail(int32_t code);

// Report a failure for a statement that may ask for a status. Codes 217 and
// 252 go to report_end_of_file, 218 to report_end_of_record. Return only
// when not fatal (1, 2 or 3).
int report_failure(int32_t code);
int report_end_of_file(int32_t code);
int report_end_of_record(int32_t code);

// A statement that asked for its failures, ended by one; `result` is 1, 2 or 3.
struct StatementEnded {
  int result;
};

// Counts the calls running inside catch_statement_end (statements may nest).
class StatementCatch {
 public:
  StatementCatch();
  ~StatementCatch();
  StatementCatch(const StatementCatch&) = delete;
  StatementCatch& operator=(const StatementCatch&) = delete;
};

// Runs `part` of a statement that asked for its failures: 0 when it
// returns, else the result (1, 2 or 3) of the failure that ended it.
template <typename Part>
int catch_statement_end(Part&& part) {
  StatementCatch armed;
  try {
    part();
  } catch (const StatementEnded& ended) {
    return ended.result;
  }
  return 0;
}

// Checks a statement's request where the statement sets it: only the five
// request bits, and a status variable with bit 1. Anything else is refused
// with 201 ("illegal value for specifier"), fatally, before the statement
// does anything.
void check_status_request(uint32_t iobitv, const int32_t* iostat_ptr);

// Ends the run after a fatal report: flushes standard error and ends the
// process at once with status 127. The only place the failure path leaves
// the process; builds that must survive a report (the fuzzers) replace it
// with `set_stop_handler`.
[[noreturn]] void stop_after_failure();

// A replacement for the process end in stop_after_failure. It must not return
// (for instance it throws); if it does, the process aborts. nullptr restores
// the process end.
using StopHandler = void (*)();
void set_stop_handler(StopHandler handler);

}  // namespace sstwalk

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
// branch for an error) they are `fail`; otherwise they record the status
// (status variable, message variable, seen flags, the unit's state) and
// return 1 for an error, 2 for end of file, 3 for end of record.
#pragma once

#include <cstdint>

#include "io/statement_context.h"

namespace sstwalk {

// Fails the running statement: flush, report, stop. Never returns.
[[noreturn]] void fail(int32_t code);

// Report a failure for a statement that may ask for a status. Codes 217 and
// 252 go to report_end_of_file, 218 to report_end_of_record. Return only
// when not fatal (1, 2 or 3).
int report_failure(int32_t code);
int report_end_of_file(int32_t code);
int report_end_of_record(int32_t code);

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

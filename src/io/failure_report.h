// The text of a fatal I/O failure report, as a pure function. It stands above
// the unit table (it describes a connection) and below nothing: the fatal
// path of io/failure.h writes what it returns, and sstkit's check command
// calls it to say what a run would report. Including this header gives
// StatementContext (io/statement_context.h) and the connection's kinds
// (io/connection_kind.h).
//
// Contract:
//   - format_failure_report(context, code, unit, errno_value) returns the two
//     to four lines the fatal path writes on standard error, and does nothing
//     else: no I/O, no process state read apart from LANG (through
//     message_text, which picks the Japanese texts under LANG=japan).
//   - `unit` describes the connection of context.current_unit when that unit
//     is connected (nullptr when it is not, or for an internal file).
//   - `errno_value` is the error number the perror line of a code below 200
//     prints the text of (the fatal path passes errno as it was when the
//     failing call returned; it is normally the code itself).
//   - Lines, each ending in "\n":
//       1. code < 200 only: "RTERR/stdio: " + strerror(errno_value);
//       2. the headline: "RTERR-F-/%s/unit=%d/error code returned by host stdio - %d."
//          for a code below 200, "RTERR-F-%d/%s/internal file/%s." for unit -99,
//          else "RTERR-F-%d/%s/unit=%d/%s." (code, statement text, unit, message);
//       3. the location line: for a connected unit
//          " File name = NAME    unformatted, sequential access   record = N"
//          (N = next_record - 1); for an unconnected unit in an OPEN with a
//          file text, " File name = " + that text exactly as passed; else none;
//       4. " In source file NAME, at line number LINE".
//
// Example: code 217, unit 43 connected to "monthly_sst01.bin" (unformatted,
//   sequential, next_record 2), source "sstwalk" line 19 gives
//     RTERR-F-217/unformatted read/unit=43/attempt to read past end of file.
//      File name = monthly_sst01.bin    unformatted, sequential access   record = 1
//      In source file sstwalk, at line number 19
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "io/statement_context.h"
#include "io/connection_kind.h"

namespace sstwalk {

// What a report says of the statement's connection.
struct ReportedUnit {
  std::string_view file_name;
  Form form = Form::formatted;
  Access access = Access::sequential;
  int64_t next_record = 1;
};

std::string format_failure_report(const StatementContext& context, int32_t code,
                                  const ReportedUnit* unit, int errno_value);

}  // namespace sstwalk

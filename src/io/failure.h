// Failure context of the running I/O statement, and the fatal report.
//
// Every I/O statement starts its context (`start_statement_context`); every
// layer that meets a failure hands a numeric code to `report_failure`:
// codes 200 to 256 are the I/O layer's own (texts in message_texts.h), codes
// below 200 the operating system's error numbers. With no status-return
// request in the statement (`iobitv` 0, as in every statement of this
// program) the failure is fatal:
//
//   1. standard output and the stream of every connected unit are flushed,
//      best effort (a failing flush is ignored, nothing is closed), so that
//      nothing the run already produced is lost;
//   2. the report goes to standard error, for example
//        RTERR-F-217/unformatted read/unit=43/attempt to read past end of file.
//         File name = monthly_sst01.bin    unformatted, sequential access   record = 1
//         In source file sstwalk, at line number 19
//      (for a code below 200 it is preceded by the perror line for
//      "RTERR/stdio" and the headline reads
//        RTERR-F-/OPEN/unit=43/error code returned by host stdio - 13.);
//   3. standard error is flushed and the process ends at once with status
//      127, without running the program-end handlers.
//
// With a status-return request the report functions return instead: 1 for an
// error, 2 for end of file, 3 for end of record.
#pragma once

#include <cstdint>

namespace sstwalk {

struct UnitRecord;

// Status-return request bits of a statement.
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

// The one context of the process; keeps the last statement's values between
// statements.
StatementContext& statement_context();

// First step of every I/O statement. Creates the preconnected units when the
// unit table is empty, clears the seen flags and the file text, and stores the
// unit, the requests and the statement text (which must outlive the statement).
void start_statement_context(int32_t unit, uint32_t iobitv, int32_t* iostat_ptr,
                             const char* err_str);

// The file text of the running OPEN, quoted by its report when the unit is not
// connected.
void set_open_file_text(const char* text, int32_t length);

// A message variable for the non-fatal path (bit 16).
void set_message_variable(char* buffer, int32_t length);

// Report a failure. Codes 217 and 252 go to report_end_of_file, 218 to
// report_end_of_record. Return only when not fatal (1, 2 or 3).
int report_failure(int32_t code);
int report_end_of_file(int32_t code);
int report_end_of_record(int32_t code);

// The message text for a code (valid until the next call).
const char* message_text(int32_t code);

// Writes the location line of a report for a connection (or, with none, the
// file text of a failing OPEN); nothing otherwise.
void ioerrinfo(const UnitRecord* record);

// Ends the run after a fatal report: flushes standard error and ends the
// process at once with status 127. The only place the failure path leaves the
// process; builds that must survive a report (the fuzzers) replace it with
// `set_stop_handler`.
[[noreturn]] void stop_after_failure();

// A replacement for the process end in stop_after_failure. It must not return
// (for instance it throws). nullptr restores the process end.
using StopHandler = void (*)();
void set_stop_handler(StopHandler handler);

}  // namespace sstwalk

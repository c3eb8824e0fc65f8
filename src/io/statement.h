// The I/O statement interface: the only calls the program's own logic makes
// into the I/O layer.
//
// One I/O statement is, in this order:
//   _mp_bcs_nest();                          take the process-wide I/O lock
//   set_source_position(line, "sstwalk", 7); its position number for reports
//   ...the statement's calls...              e.g. begin_record, write_record_items, end_record
//   _mp_ecs_nest();                          release the lock
//
// The promise of every call below: when the operation succeeds the call
// returns; when it fails the call does not return, because the failure layer
// has written the fatal report on standard error and ended the process with
// status 127. No call hands a status back that a caller must test.
//
// Status requests. A binary record, listing or free-form read statement may
// instead ask for its failures, with a StatusRequest given to its begin call
// (the program's own statements never do). Bit kIostatRequest (1) with a
// status variable: a failure covered by the request (io/failure.h) does not
// end the run but the statement: the status variable holds the code (the
// system's error number for a stream failure, 219 for a short record, 231
// for a bad value, ...), -1 for an end of file, -2 for an end of record, and
// the call that met it returns 1 (error), 2 (end of file) or 3 (end of
// record); the statement's remaining calls, its end call included, do nothing
// and return the same value. The status variable is 0 from the begin call on,
// and every call returns 0 while the statement goes well. An end of file
// leaves the unit at its end (its next read meets 252 "operation attempted
// after end of file"); the unit stays connected and usable by the next
// statement. A request with other bits than those of io/statement_context.h,
// or bit 1 without a status variable, is refused at the begin call with 201
// (fatal). OPEN, REWIND, CLOSE and the internal write take no request.
//
// Texts are a pointer and a length, not terminated, and may carry trailing
// blanks. An absent specifier (OptionalText{}) is distinct from an empty one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/statement_context.h"

namespace sstwalk {

// A statement's status-return request: the bits of io/statement_context.h
// (kIostatRequest, kErrBranch, kEndBranch, kEorBranch, kIomsgRequest) and the
// status variable for bit 1. None by default.
struct StatusRequest {
  uint32_t iobitv = 0;
  int32_t* iostat = nullptr;
};

// A specifier text that may be absent.
struct OptionalText {
  const char* text = nullptr;
  int32_t length = 0;

  constexpr bool present() const { return text != nullptr; }
};

// A present specifier from a string literal or view.
constexpr OptionalText text_of(std::string_view s) {
  return OptionalText{s.data(), static_cast<int32_t>(s.size())};
}

enum class Direction { read, write };

// Item kinds a free-form read can fill.
enum class ItemKind { int32 };

// Start-up: registers the program-end handler, once. The program flow calls
// it first, before any I/O; it is defined by the runtime (src/runtime), which
// owns the handler, and resolved when the executable links the runtime. It is
// the one call of the layers below into the runtime, and nothing else in io
// or app needs the runtime.
void runtime_start();

// The process-wide re-entrant I/O lock. A nested statement on the same thread
// takes it again without waiting and releases it as often as it took it.
void _mp_bcs_nest();
void _mp_ecs_nest();

// Position number and source name of the statement about to run; quoted only
// by failure reports.
void set_source_position(int32_t line, const char* name, int32_t name_length);

// REWIND. An unconnected unit is left alone (nothing is created). Returns 0,
// or the system's error number when ending a pending non-advancing record
// fails (not reported).
int rewind_unit(int32_t unit);

// OPEN with every specifier; absent ones take their defaults. Returns 0.
int open_unit(int32_t unit, OptionalText access, OptionalText action, OptionalText blank,
              OptionalText delim, OptionalText file, OptionalText form, OptionalText pad,
              OptionalText position, int64_t record_length, OptionalText status,
              OptionalText dispose);

// CLOSE with an optional status "KEEP", "SAVE" or "DELETE". Returns 0.
int close_unit(int32_t unit, OptionalText status);

// Binary record statements. Each call returns 0, or with a status request
// the result of the failure that ended the statement (see above).
int begin_record(int32_t unit, Direction direction, StatusRequest request = {});
int read_record_items(int32_t element_size, int64_t count, void* destination);
int write_record_items(int32_t element_size, int64_t count, const void* source);
int end_record(bool more_follows);

// Listing statements; results as for the record statements.
int begin_statement(int32_t unit, StatusRequest request = {});
int put_integer(int32_t value);
int put_real(float value);
int put_text(const char* characters, int32_t length);
int end_statement();

// Free-form input statements; results as for the record statements.
int begin_input(int32_t unit, StatusRequest request = {});
int read_items(ItemKind kind, int32_t count, int64_t stride, void* target);
int end_input();

}  // namespace sstwalk

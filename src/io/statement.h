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
// Texts are a pointer and a length, not terminated, and may carry trailing
// blanks. An absent specifier (OptionalText{}) is distinct from an empty one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sstwalk {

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

// Binary record statements.
void begin_record(int32_t unit, Direction direction);
void read_record_items(int32_t element_size, int64_t count, void* destination);
void write_record_items(int32_t element_size, int64_t count, const void* source);
void end_record(bool more_follows);

// Listing statements.
void begin_statement(int32_t unit);
void put_integer(int32_t value);
void put_real(float value);
void put_text(const char* characters, int32_t length);
void end_statement();

// Free-form input statements.
void begin_input(int32_t unit);
int read_items(ItemKind kind, int32_t count, int64_t stride, void* target);
void end_input();

}  // namespace sstwalk

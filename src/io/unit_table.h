// The unit table: which file each unit number is connected to.
//
// A singly linked list of UnitRecords, newest first; lookup walks it from the
// head. The first I/O statement of the run creates the preconnected records
// (from the head: 0 standard error, 6 standard output, 5 standard input, -6,
// -5). Records are carved from blocks of 100 and recycled through a free list.
//
// OPEN connects a unit to a file (status UNKNOWN creates a missing file empty;
// files are created with permissions 0666 less the umask); a READ or WRITE on
// an unconnected unit connects it under its default name: the value of the
// environment variable FOR%03d (FOR016 for unit 16), else "fort.%d"
// ("fort.16"). A file name, given or default, that a named connection of
// another unit already has is refused with 207 before anything is opened, so
// FOR016 naming an input file never overwrites it. A write statement that
// connects a unit to an existing FIFO opens it for writing only, without
// waiting: with no reader the connection fails at once (6), and a reader that
// goes away makes a later write fail (32). On a sequential connection the first write after connection,
// REWIND or a read cuts the file at the point where the write begins (never on
// a character device or FIFO). Every failure found here is reported through
// the failure layer and ends the run (codes 201-212, 214, 215, 252, or the
// system's error number).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "io/connection_kind.h"
#include "io/io_names.h"
#include "io/statement.h"

namespace sstwalk {

// Statement texts of the connection statements in failure reports. A report
// of a failing OPEN quotes the file text the OPEN was given.
inline constexpr const char* kOpenStatement = "OPEN";
inline constexpr const char* kRewindStatement = "REWIND";
inline constexpr const char* kCloseStatement = "CLOSE";

// The file names of the preconnected units. Each ends in a blank, so that a
// file name a program gives never meets one by accident.
inline constexpr const char* kStandardInputName = "stdin ";
inline constexpr const char* kStandardOutputName = "stdout ";
inline constexpr const char* kStandardErrorName = "stderr ";

// The record number of a connection's first record: what next_record holds
// when a connection is made, rewound or repositioned at its start.
inline constexpr int64_t kFirstRecordNumber = 1;

enum class Action : uint8_t { read, write, readwrite };
enum class Blank : uint8_t { null, zero };
enum class Delim : uint8_t { apostrophe, quote, none };
enum class Pad : uint8_t { yes, no };
enum class Position : uint8_t { asis, rewind, append };
enum class RecordStatus : uint8_t { old, scratch };
enum class Dispose : uint8_t { keep, del };
enum class LastDirection : uint8_t { none = 0, write = 1, read = 2 };

// The edit modes a connection made by OPEN or on first use carries. The
// preconnected records leave them unset, which the transfer layers read as
// these same defaults.
enum class DecimalMode : uint8_t { point, comma };
struct EditModes {
  bool set = false;
  DecimalMode decimal = DecimalMode::point;
  // encoding default, rounding compatible, sign processor-defined: fixed.
};

// Names up to this length are held in the record itself; longer ones are
// allocated.
inline constexpr int32_t kInlineNameCapacity = 255;

// The modes a connection is opened with: decoded from an OPEN's specifiers,
// or those of a connection on first use. A UnitRecord keeps them as they
// were given.
struct ConnectionModes {
  Access access = Access::sequential;
  Action action = Action::readwrite;
  Form form = Form::formatted;
  Blank blank = Blank::null;
  Delim delim = Delim::none;
  Pad pad = Pad::yes;
  Position position = Position::asis;
  Dispose dispose = Dispose::keep;
};

struct UnitRecord : ConnectionModes {
  UnitRecord* next = nullptr;
  int32_t unit = 0;
  FILE* stream = nullptr;
  const char* file_name = nullptr;  // terminated; points at inline_name or heap
  int32_t file_name_length = 0;
  char inline_name[kInlineNameCapacity + 1] = {};
  char* heap_name = nullptr;
  int64_t record_length = 0;
  int64_t next_record = kFirstRecordNumber;
  int64_t last_record = 0;
  RecordStatus status = RecordStatus::old;
  LastDirection last_direction = LastDirection::none;
  bool at_end = false;
  bool named = false;
  bool standard = false;
  bool truncate_pending = false;
  bool device = false;
  bool no_record_markers = false;
  bool swap_bytes = false;
  bool native_order = false;
  bool newline_pending = false;
  EditModes modes;
  char* stream_buffer = nullptr;  // the stream's own buffer when the table gave it one
};

// The buffers of the streams the program writes through. The C library's own
// is the file's block size (4096 bytes), which sends a run's 40 MB listing and
// 1.6 MB record file out in over ten thousand write calls. Standard output,
// when it is not a terminal, gets 64 KiB (a pipe's whole capacity): the
// listing goes out in 640 writes. A unit connected by its first write
// statement (unit 16) gets 16 KiB: its 1.6 MB go out in 98, and no more of
// the record file than that waits in memory. Only when bytes reach the file
// changes: the streams stay fully buffered, a terminal keeps its line
// buffering, and a failure still flushes every stream before its report.
inline constexpr size_t kStandardOutputBufferBytes = size_t{64} << 10;
inline constexpr size_t kWriteConnectionBufferBytes = size_t{16} << 10;

// Number of records carved at once when the free list is empty.
inline constexpr int kUnitBlockSize = 100;

// A unit connected without a file name takes the value of the environment
// variable unit_name_variable(unit) ("FOR016" for unit 16, io/io_names.h)
// when it is set, else unit_fallback_name(unit) ("fort.16").
std::string unit_fallback_name(int32_t unit);

// Case-insensitive keyword match: the text's characters, a-z taken as upper
// case, equal the upper-case keyword and everything after it is blank. Leading
// blanks are not skipped; an absent text or a length of 0 or less matches
// nothing. ("unformatted  " matches "UNFORMATTED"; " UNFORMATTED" does not.)
bool keyword_equals(const char* text, int32_t length, const char* keyword);

// The record of a unit number, or nullptr.
UnitRecord* find_unit(int32_t unit);

// Head of the table (newest connection first), for walking it.
UnitRecord* first_unit();

// Creates the preconnected records if the table is empty.
void ensure_preconnected_units();

// The first step of every I/O statement: creates the preconnected records
// when the table is empty, then starts the statement's failure context
// (reset_statement_context, io/statement_context.h).
void start_statement_context(int32_t unit, uint32_t iobitv, int32_t* iostat_ptr,
                             const char* err_str);

// start_statement_context for a statement that carries a status request:
// the request is checked first (check_status_request, io/failure.h), under
// the statement's own context with no request.
void start_requested_statement(int32_t unit, StatusRequest request, const char* err_str);

// Applies an OPEN's conversion option to the current connection:
// "BIG_ENDIAN" sets swap_bytes, "LITTLE_ENDIAN" or "NATIVE" native_order;
// 202 on a formatted connection, 201 for any other value.
void apply_conversion(OptionalText convert);

// Called by the record and text layers at the start of every READ or WRITE on
// an external unit, after they started the statement's failure context.
// Connects the unit if need be, makes the checks of the transfer and applies
// the first-write truncation rule. `record_number` is nullptr except for
// direct access.
UnitRecord* prepare_transfer(int32_t unit, Form form, Direction direction,
                             const int64_t* record_number);

// Program end: flushes every connection, newest first, and closes all but the
// standard streams.
void close_all_units();

// What a failed statement does to the table: io/unit_failure.h, the one
// call the failure path makes into it.

}  // namespace sstwalk

#include "io/unit_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "io/failure.h"
#include "io/message_texts.h"
#include "io/statement_context.h"
#include "io/system_calls.h"
#include "io/unit_failure.h"

namespace sstwalk {
namespace {

constexpr mode_t kCreateMode = 0666;  // less the umask, applied by the system
constexpr int kScratchNameAttempts = 100;

enum class OpenStatus : uint8_t { old, fresh, replace, unknown, scratch };

// The table and its free list: process-wide, created on first use.
struct Table {
  UnitRecord* head = nullptr;
  UnitRecord* fcb_avail = nullptr;  // free list
  UnitRecord* fcb = nullptr;        // current connection
  // The record find_unit found last: statements come in runs on one unit,
  // and this spares each of them the walk (the records lie apart in memory
  // and are cold after a blend). Cleared when that record leaves the table.
  UnitRecord* last_found = nullptr;
};

Table& table() {
  static Table t;
  return t;
}

[[noreturn]] void fail_errno() { fail(errno); }

UnitRecord* take_record() {
  Table& t = table();
  if (t.fcb_avail == nullptr) {
    auto* block = new (std::nothrow) UnitRecord[kUnitBlockSize];
    if (block == nullptr) fail(kNoMemory);
    for (int i = kUnitBlockSize - 1; i >= 0; --i) {
      block[i].next = t.fcb_avail;
      t.fcb_avail = &block[i];
    }
  }
  UnitRecord* r = t.fcb_avail;
  t.fcb_avail = r->next;
  *r = UnitRecord{};
  return r;
}

void push_head(UnitRecord* r) {
  Table& t = table();
  r->next = t.head;
  t.head = r;
}

void unlink_record(UnitRecord* r) {
  Table& t = table();
  for (UnitRecord** p = &t.head; *p != nullptr; p = &(*p)->next) {
    if (*p == r) {
      *p = r->next;
      break;
    }
  }
  if (t.fcb == r) t.fcb = nullptr;
  if (t.last_found == r) t.last_found = nullptr;
  r->next = t.fcb_avail;
  t.fcb_avail = r;
}

// A terminated copy of a name: in `inline_area` (kInlineNameCapacity + 1
// bytes) when it fits, else in memory allocated into *heap, which the caller
// frees.
char* copy_name(const char* name, int32_t length, char* inline_area, char** heap) {
  char* dest = inline_area;
  if (length > kInlineNameCapacity) {
    *heap = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (*heap == nullptr) fail(kNoMemory);
    dest = *heap;
  }
  std::memcpy(dest, name, static_cast<size_t>(length));
  dest[length] = '\0';
  return dest;
}

void set_file_name(UnitRecord* r, const char* name, int32_t length) {
  r->file_name = copy_name(name, length, r->inline_name, &r->heap_name);
  r->file_name_length = length;
}

// Gives a stream just opened, before any transfer on it, a buffer of
// kWriteConnectionBufferBytes owned by its record. Without memory for it the
// stream keeps the C library's own buffer.
void give_output_buffer(UnitRecord* r) {
  r->stream_buffer = static_cast<char*>(std::malloc(kWriteConnectionBufferBytes));
  if (r->stream_buffer == nullptr) return;
  if (std::setvbuf(r->stream, r->stream_buffer, _IOFBF, kWriteConnectionBufferBytes) != 0) {
    std::free(r->stream_buffer);
    r->stream_buffer = nullptr;
  }
}

// Standard output's buffer, when it is not a terminal (a terminal keeps its
// line buffering, so that a listing watched there appears line by line). Set
// before the run's first output, by its first statement.
void buffer_standard_output() {
  alignas(64) static char buffer[kStandardOutputBufferBytes];
  if (isatty(fileno(stdout)) == 0) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

void free_file_name(UnitRecord* r) {
  std::free(r->heap_name);
  r->heap_name = nullptr;
  r->file_name = nullptr;
  r->file_name_length = 0;
}

void add_standard(int32_t unit, FILE* stream, const char* name, Action action) {
  UnitRecord* r = take_record();
  r->unit = unit;
  r->stream = stream;
  set_file_name(r, name, static_cast<int32_t>(std::strlen(name)));
  r->action = action;
  r->access = Access::sequential;
  r->form = Form::formatted;
  r->blank = Blank::null;
  r->delim = Delim::none;
  r->pad = Pad::yes;
  r->status = RecordStatus::old;
  r->dispose = Dispose::keep;
  r->next_record = kFirstRecordNumber;
  r->named = true;
  r->standard = true;
  push_head(r);
}

bool file_exists(const char* name) { return system_calls().access(name, F_OK) == 0; }

// One connection to make: its modes and how to open its file.
struct Connection : ConnectionModes {
  int32_t unit = 0;
  OpenStatus status = OpenStatus::unknown;
  int64_t record_length = 0;
  bool binary = false;
  bool no_record_markers = false;
  const char* name = nullptr;  // trimmed file name, or nullptr for the default
  int32_t name_length = 0;
  bool first_write = false;    // connected on first use by a write statement
};

bool same_name(const UnitRecord* r, const char* name, int32_t length) {
  return r->file_name != nullptr && r->file_name_length == length &&
         std::memcmp(r->file_name, name, static_cast<size_t>(length)) == 0;
}

// 207 when a named connection of another unit has this file name, byte for
// byte.
void check_not_connected_elsewhere(int32_t unit, const char* name, int32_t length) {
  for (UnitRecord* r = table().head; r != nullptr; r = r->next) {
    if (r->named && r->unit != unit && same_name(r, name, length)) fail(kConnectedElsewhere);
  }
}

// Ends a record left open by non-advancing output with one newline. Returns
// 0, or the error number of a failing write, which the caller hands back
// without a report.
int end_pending_newline(UnitRecord* r) {
  if (!r->newline_pending) return 0;
  r->newline_pending = false;
  const char nl = '\n';
  if (system_calls().fwrite(&nl, 1, 1, r->stream) != 1) return errno;
  return 0;
}

// A fresh scratch file in the temporary directory, created exclusively so
// that no other file is ever taken over; its entry is removed at once. The
// name goes into `name`. nullptr with errno set when none can be made.
FILE* open_scratch(char* name, size_t capacity) {
  SystemCalls& sys = system_calls();
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  static unsigned counter = 0;
  for (int attempt = 0; attempt < kScratchNameAttempts; ++attempt) {
    std::snprintf(name, capacity, "%s/sstwalk-scratch-%ld-%u", dir, static_cast<long>(getpid()),
                  counter++);
    int fd = sys.open(name, O_RDWR | O_CREAT | O_EXCL, kCreateMode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    FILE* f = sys.fdopen(fd, "w+");
    if (f == nullptr) {
      int saved = errno;
      sys.close(fd);
      sys.unlink(name);
      errno = saved;
      return nullptr;
    }
    sys.unlink(name);
    return f;
  }
  errno = EEXIST;
  return nullptr;
}

bool is_fifo(const char* name) {
  struct stat st;
  return ::stat(name, &st) == 0 && S_ISFIFO(st.st_mode);
}

// The writing end of a FIFO, for a unit a write statement connects (FOR016
// naming a named pipe, or a shell's process substitution). Opened for writing
// only, so that a reader that goes away makes the next write fail with 32
// (broken pipe) instead of filling a pipe the process itself holds open for
// reading. Opened without waiting: with no reader at all the open fails at
// once with 6 (no such device or address); the writes after it wait for the
// reader as pipe writes do. nullptr with errno set on failure.
FILE* open_fifo_for_writing(const char* name) {
  SystemCalls& sys = system_calls();
  const int fd = sys.open(name, O_WRONLY | O_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  const int flags = ::fcntl(fd, F_GETFL);
  FILE* f = nullptr;
  if (flags != -1 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1) f = sys.fdopen(fd, "w");
  if (f == nullptr) {
    const int saved = errno;
    sys.close(fd);
    errno = saved;
  }
  return f;
}

// Opens the file for `c` by its status (209 and 208 for a missing OLD and an
// existing NEW file). nullptr with errno set when the open fails. A scratch
// file without a name gets one in `scratch_name`.
FILE* open_stream(const Connection& c, const char* name, char* scratch_name,
                  size_t scratch_capacity) {
  SystemCalls& sys = system_calls();
  switch (c.status) {
    case OpenStatus::old: {
      if (!file_exists(name)) fail(kOldMissing);
      FILE* f = nullptr;
      if (c.action != Action::read) f = sys.fopen(name, "r+");
      if (f == nullptr) f = sys.fopen(name, "r");
      return f;
    }
    case OpenStatus::fresh:
      if (file_exists(name)) fail(kNewExists);
      return sys.fopen(name, "w+x");
    case OpenStatus::replace:
      return sys.fopen(name, "w+");
    case OpenStatus::unknown: {
      if (!file_exists(name)) return sys.fopen(name, "w+");
      if (c.first_write && is_fifo(name)) return open_fifo_for_writing(name);
      FILE* f = sys.fopen(name, "r+");
      if (f == nullptr) f = sys.fopen(name, "r");
      return f;
    }
    case OpenStatus::scratch: {
      if (name == nullptr) return open_scratch(scratch_name, scratch_capacity);
      // Named by the FOR%03d variable.
      FILE* f = sys.fopen(name, "w+");
      if (f != nullptr) sys.unlink(name);
      return f;
    }
  }
  return nullptr;
}

bool is_device(FILE* stream) {
  struct stat st;
  if (system_calls().fstat(fileno(stream), &st) != 0) return false;
  return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode);
}

// The name of a connection made without one: the value of the FOR%03d
// variable, else "fort.%d" written into `pattern`; none for a scratch
// connection, which gets a fresh name when its file is created.
void choose_default_name(const Connection& c, char (&pattern)[32], const char*& name,
                         int32_t& length) {
  if (const char* value = std::getenv(unit_name_variable(c.unit).c_str())) {
    name = value;
    length = static_cast<int32_t>(std::strlen(value));
  } else if (c.status != OpenStatus::scratch) {
    const std::string fallback = unit_fallback_name(c.unit);
    length = std::snprintf(pattern, sizeof pattern, "%s", fallback.c_str());
    name = pattern;
  }
}

// A new record for the opened stream, with the connection's modes and its
// file name; put at the head of the table.
UnitRecord* add_connection(const Connection& c, FILE* stream, const char* name) {
  UnitRecord* r = take_record();
  static_cast<ConnectionModes&>(*r) = c;
  r->unit = c.unit;
  r->stream = stream;
  const bool scratch = c.status == OpenStatus::scratch;
  r->status = scratch ? RecordStatus::scratch : RecordStatus::old;
  r->next_record = kFirstRecordNumber;
  r->record_length = c.access == Access::direct ? c.record_length : 0;
  r->no_record_markers = c.no_record_markers;
  r->named = !scratch;
  r->modes.set = true;
  set_file_name(r, name, static_cast<int32_t>(std::strlen(name)));
  push_head(r);
  return r;
}

// Where a new sequential or stream connection stands: the first-write cut is
// pending unless it appends; a character device or FIFO is never cut; an
// appending one is positioned at the end of its file (a failing seek removes
// the record again).
void position_sequential(UnitRecord* r, const Connection& c) {
  r->truncate_pending = (c.status == OpenStatus::old || c.status == OpenStatus::unknown) &&
                        c.position != Position::append;
  if (c.status == OpenStatus::scratch) return;
  if (is_device(r->stream)) {
    r->device = true;
    r->truncate_pending = false;
  } else if (c.position == Position::append &&
             system_calls().fseeko(r->stream, 0, SEEK_END) != 0) {
    int saved = errno;
    system_calls().fclose(r->stream);
    r->stream = nullptr;
    free_file_name(r);
    unlink_record(r);
    errno = saved;
    fail_errno();
  }
}

// A direct-access connection to an existing file counts the records in it.
void count_direct_records(UnitRecord* r, const Connection& c) {
  if (c.status != OpenStatus::old && c.status != OpenStatus::unknown) return;
  SystemCalls& sys = system_calls();
  if (sys.fseeko(r->stream, 0, SEEK_END) != 0) fail_errno();
  off_t size = sys.ftello(r->stream);
  if (size < 0) fail_errno();
  if (sys.fseeko(r->stream, 0, SEEK_SET) != 0) fail_errno();
  r->last_record = static_cast<int64_t>(size) / r->record_length;
}

// Connects an unconnected unit: chooses the name when none is given (and
// checks it as a given one is checked), opens the file, records the
// connection and makes it the current one.
UnitRecord* connect(const Connection& c) {
  const char* name = c.name;
  int32_t name_length = c.name_length;
  char pattern[32];
  if (name == nullptr) {
    choose_default_name(c, pattern, name, name_length);
    // Opening a file another unit holds would overwrite it.
    if (name != nullptr) check_not_connected_elsewhere(c.unit, name, name_length);
  }

  // The stream calls need a terminated name; an OPEN's trimmed text is not.
  // A long one is copied to the heap, freed on every way out (a failure of a
  // statement that asked for its failures returns through here).
  char local[kInlineNameCapacity + 1];
  char* heap = nullptr;
  const std::unique_ptr<char*, void (*)(char**)> heap_owner(&heap, [](char** p) { std::free(*p); });
  const char* path = name;
  if (name == c.name && name != nullptr) path = copy_name(name, name_length, local, &heap);

  char scratch_name[4096];
  FILE* stream = open_stream(c, path, scratch_name, sizeof scratch_name);
  if (stream == nullptr) fail_errno();
  UnitRecord* r = add_connection(c, stream, path != nullptr ? path : scratch_name);
  if (c.first_write) give_output_buffer(r);

  if (c.access != Access::direct) {
    position_sequential(r, c);
  } else {
    count_direct_records(r, c);
  }
  table().fcb = r;
  return r;
}

// Closes one connection (CLOSE, OPEN of a connected unit under a new name,
// program end). Returns 0, or an unreported error number when ending a pending
// non-advancing record fails.
int close_connection(UnitRecord* r, const Dispose* requested) {
  SystemCalls& sys = system_calls();
  if (int error = end_pending_newline(r); error != 0) return error;
  if (r->standard) {
    if (sys.fflush(r->stream) != 0) fail_errno();
  } else {
    FILE* stream = r->stream;
    r->stream = nullptr;  // gone even when closing fails
    const int closed = stream != nullptr ? sys.fclose(stream) : 0;
    const int close_errno = errno;
    std::free(r->stream_buffer);  // the stream no longer uses it, even when closing failed
    r->stream_buffer = nullptr;
    errno = close_errno;
    if (closed != 0) fail_errno();
    Dispose outcome = requested != nullptr ? *requested : r->dispose;
    if (outcome == Dispose::del && r->status != RecordStatus::scratch) {
      if (sys.access(r->file_name, W_OK) != 0) fail(kReadOnlyUse);
      sys.unlink(r->file_name);
    }
    free_file_name(r);
  }
  unlink_record(r);
  return 0;
}

// Trims trailing, then leading blanks.
void trim(const char*& text, int32_t& length) {
  while (length > 0 && text[length - 1] == ' ') --length;
  while (length > 0 && *text == ' ') {
    ++text;
    --length;
  }
}

// Index of the keyword the text matches, or -1.
template <size_t N>
int match(OptionalText value, const char* const (&keywords)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (keyword_equals(value.text, value.length, keywords[i])) return static_cast<int>(i);
  }
  return -1;
}

// The index of the keyword a present specifier matches; 201 for none.
template <size_t N>
int decode(OptionalText value, const char* const (&keywords)[N]) {
  int k = match(value, keywords);
  if (k < 0) fail(kIllegalValue);
  return k;
}

// The specifiers of one OPEN, as passed.
struct OpenSpecifiers {
  OptionalText access, action, blank, delim, file, form, pad, position;
  int64_t record_length = 0;
  OptionalText status, dispose;
};

// An OPEN's connection as its specifiers decode, with what the later checks
// need to know of how dispose was given.
struct DecodedOpen {
  Connection c;
  bool dispose_delete = false;
  bool dispose_keep_given = false;
};

// OPEN's decoding: each present specifier matched against its keywords in
// order (201 for none), absent ones given their defaults; delim, blank and
// pad need form FORMATTED and position needs sequential access (202).
DecodedOpen decode_specifiers(int32_t unit, const OpenSpecifiers& o) {
  static constexpr const char* kAccess[] = {"DIRECT", "STREAM", "SEQUENTIAL", "APPEND"};
  static constexpr const char* kAction[] = {"READ", "WRITE", "READWRITE"};
  static constexpr const char* kForm[] = {"FORMATTED", "UNFORMATTED", "BINARY"};
  static constexpr const char* kDelim[] = {"APOSTROPHE", "QUOTE", "NONE"};
  static constexpr const char* kBlank[] = {"ZERO", "NULL"};
  static constexpr const char* kPad[] = {"YES", "NO"};
  static constexpr const char* kPosition[] = {"ASIS", "REWIND", "APPEND"};
  static constexpr const char* kStatus[] = {"OLD", "NEW", "REPLACE", "UNKNOWN", "SCRATCH"};
  static constexpr const char* kDispose[] = {"KEEP", "SAVE", "DELETE"};

  DecodedOpen d;
  Connection& c = d.c;
  c.unit = unit;
  bool append_access = false;
  if (o.access.present()) {
    switch (decode(o.access, kAccess)) {
      case 0: c.access = Access::direct; break;
      case 1: c.access = Access::stream; break;
      case 2: c.access = Access::sequential; break;
      case 3: c.access = Access::sequential; append_access = true; break;
    }
  }
  if (o.action.present()) {
    static constexpr Action kActions[] = {Action::read, Action::write, Action::readwrite};
    c.action = kActions[decode(o.action, kAction)];
  }
  c.form = c.access == Access::direct ? Form::unformatted : Form::formatted;
  if (o.form.present()) {
    switch (decode(o.form, kForm)) {
      case 0: c.form = Form::formatted; break;
      case 1: c.form = Form::unformatted; break;
      case 2: c.form = Form::unformatted; c.binary = true; c.no_record_markers = true; break;
    }
  }
  if (o.delim.present()) {
    static constexpr Delim kDelims[] = {Delim::apostrophe, Delim::quote, Delim::none};
    c.delim = kDelims[decode(o.delim, kDelim)];
    if (c.form != Form::formatted) fail(kConflicting);
  }
  if (o.blank.present()) {
    c.blank = decode(o.blank, kBlank) == 0 ? Blank::zero : Blank::null;
    if (c.form != Form::formatted) fail(kConflicting);
  }
  if (o.pad.present()) {
    c.pad = decode(o.pad, kPad) == 0 ? Pad::yes : Pad::no;
    if (c.form != Form::formatted) fail(kConflicting);
  }
  if (append_access) c.position = Position::append;
  if (o.position.present()) {
    static constexpr Position kPositions[] = {Position::asis, Position::rewind, Position::append};
    c.position = kPositions[decode(o.position, kPosition)];
    if (c.access != Access::sequential) fail(kConflicting);
  }
  if (o.status.present()) {
    static constexpr OpenStatus kStatuses[] = {OpenStatus::old, OpenStatus::fresh,
                                               OpenStatus::replace, OpenStatus::unknown,
                                               OpenStatus::scratch};
    c.status = kStatuses[decode(o.status, kStatus)];
  }
  c.dispose = c.status == OpenStatus::scratch ? Dispose::del : Dispose::keep;
  if (o.dispose.present()) {
    int k = decode(o.dispose, kDispose);
    d.dispose_keep_given = k != 2;
    d.dispose_delete = k == 2;
    c.dispose = d.dispose_delete ? Dispose::del : Dispose::keep;
  }
  return d;
}

// OPEN's checks of the decoded values against each other: a record length
// for direct access (203), scratch neither kept (205) nor named (206), no
// read-only scratch, replacement or deletion (204). Stream access with form
// UNFORMATTED carries no record markers.
void check_combinations(DecodedOpen& d, int64_t record_length, bool file_given) {
  Connection& c = d.c;
  if (c.access == Access::direct) {
    if (record_length < 1) fail(kRecordLengthMissing);
    c.record_length = record_length;
  }
  if (c.status == OpenStatus::scratch && d.dispose_keep_given) fail(kScratchKept);
  if (c.status == OpenStatus::scratch && file_given) fail(kScratchNamed);
  if (c.action == Action::read &&
      (c.status == OpenStatus::scratch || c.status == OpenStatus::replace || d.dispose_delete)) {
    fail(kReadOnlyUse);
  }
  if (c.access == Access::stream && c.form == Form::unformatted) c.no_record_markers = true;
}

// OPEN of a unit already connected to the same file, or with no file name:
// the connection stays (202 when the OPEN asks for other access, form,
// record length, or for scratch); only the blank mode and the position
// change, and it becomes the current connection.
void keep_connection(UnitRecord* r, const Connection& c) {
  if ((c.status == OpenStatus::scratch && r->status != RecordStatus::scratch) ||
      c.access != r->access || c.form != r->form ||
      (c.access == Access::direct && c.record_length != r->record_length)) {
    fail(kConflicting);
  }
  r->blank = c.blank;
  if (c.position == Position::rewind && system_calls().fseeko(r->stream, 0, SEEK_SET) != 0) {
    fail_errno();
  }
  if (c.position == Position::append && system_calls().fseeko(r->stream, 0, SEEK_END) != 0) {
    fail_errno();
  }
  table().fcb = r;
}

// A unit not connected before: connected as OPEN with no file name would,
// with status OLD for a read (the file must exist) and UNKNOWN for a write.
UnitRecord* connect_on_first_use(int32_t unit, Form form, bool write) {
  if (unit < 0) fail(kBadUnit);
  Connection c;
  c.unit = unit;
  c.status = write ? OpenStatus::unknown : OpenStatus::old;
  c.form = form;
  c.first_write = write;
  return connect(c);
}

// The checks of a transfer on a unit connected before this statement.
void check_transfer(UnitRecord* r, Form form, bool write) {
  if (write && r->action == Action::read) fail(kReadOnlyUse);
  if (!write && r->action == Action::write) fail(kReadOnWriteOnly);
  if (!write && r->at_end) fail(kAfterEndOfFile);
  r->at_end = false;
  if (form != r->form) fail(kFormConflict);
}

// The first write after connection, REWIND or a read cuts the file where the
// write begins (when that is not its end).
void cut_at_first_write(UnitRecord* r) {
  SystemCalls& sys = system_calls();
  off_t here = sys.ftello(r->stream);
  if (here < 0) fail_errno();
  if (sys.fseeko(r->stream, 0, SEEK_END) != 0) fail_errno();
  r->last_direction = LastDirection::none;
  off_t end = sys.ftello(r->stream);
  if (end < 0) fail_errno();
  if (end == here) return;
  if (sys.fseeko(r->stream, here, SEEK_SET) != 0) fail_errno();
  if (sys.fflush(r->stream) != 0) fail_errno();
  if (sys.ftruncate(fileno(r->stream), here) != 0) fail_errno();
  if (here == 0) {
    r->next_record = kFirstRecordNumber;
    r->at_end = false;
    r->last_direction = LastDirection::none;
  }
}

// A direct-access transfer is positioned at its record; a write beyond the
// end first fills the gap with zero bytes.
void position_direct(UnitRecord* r, bool write, int64_t record_number) {
  SystemCalls& sys = system_calls();
  off_t target = static_cast<off_t>((record_number - 1) * r->record_length);
  if (sys.fseeko(r->stream, 0, SEEK_END) != 0) fail_errno();
  off_t end = sys.ftello(r->stream);
  if (end < 0) fail_errno();
  if (write && target > end) {
    static const char zeros[512] = {};
    for (off_t left = target - end; left > 0;) {
      size_t n = left < static_cast<off_t>(sizeof zeros) ? static_cast<size_t>(left) : sizeof zeros;
      if (sys.fwrite(zeros, 1, n, r->stream) != n) fail_errno();
      left -= static_cast<off_t>(n);
    }
  } else if (sys.fseeko(r->stream, target, SEEK_SET) != 0) {
    fail_errno();
  }
  r->last_direction = LastDirection::none;
  r->next_record = record_number + 1;
}

// Between a read and a write in either order the stream needs a positioning
// call; the direction of this transfer is noted.
void turn_direction(UnitRecord* r, bool write) {
  LastDirection now = write ? LastDirection::write : LastDirection::read;
  if (r->last_direction != LastDirection::none && r->last_direction != now &&
      system_calls().fseeko(r->stream, 0, SEEK_CUR) != 0) {
    fail_errno();
  }
  r->last_direction = now;
}

}  // namespace

bool keyword_equals(const char* text, int32_t length, const char* keyword) {
  if (text == nullptr || length <= 0) return false;
  int32_t i = 0;
  for (; keyword[i] != '\0'; ++i) {
    if (i >= length) return false;
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != keyword[i]) return false;
  }
  for (; i < length; ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

UnitRecord* find_unit(int32_t unit) {
  Table& t = table();
  if (t.last_found != nullptr && t.last_found->unit == unit) return t.last_found;
  for (UnitRecord* r = t.head; r != nullptr; r = r->next) {
    if (r->unit == unit) {
      t.last_found = r;
      return r;
    }
  }
  return nullptr;
}

std::string unit_name_variable(int32_t unit) {
  char variable[32];
  std::snprintf(variable, sizeof variable, "FOR%03d", unit);
  return variable;
}

std::string unit_fallback_name(int32_t unit) { return "fort." + std::to_string(unit); }

UnitRecord* first_unit() { return table().head; }

namespace {

// The preconnected units, made by the first statement of the run.
[[gnu::noinline]] void add_preconnected_units() {
  buffer_standard_output();
  add_standard(-5, stdin, kStandardInputName, Action::read);
  add_standard(-6, stdout, kStandardOutputName, Action::write);
  add_standard(5, stdin, kStandardInputName, Action::read);
  add_standard(6, stdout, kStandardOutputName, Action::write);
  add_standard(0, stderr, kStandardErrorName, Action::write);
}

[[gnu::noinline]] void start_first_statement_context(int32_t unit, uint32_t iobitv,
                                                     int32_t* iostat_ptr, const char* err_str) {
  add_preconnected_units();
  reset_statement_context(unit, iobitv, iostat_ptr, err_str);
}

}  // namespace

void ensure_preconnected_units() {
  if (table().head == nullptr) add_preconnected_units();
}

void start_statement_context(int32_t unit, uint32_t iobitv, int32_t* iostat_ptr,
                             const char* err_str) {
  // Only the run's first statement has units to make. Its path is out of
  // line, so that every other statement's is the context's stores alone,
  // with no call and no frame.
  if (table().head == nullptr) {
    start_first_statement_context(unit, iobitv, iostat_ptr, err_str);
    return;
  }
  reset_statement_context(unit, iobitv, iostat_ptr, err_str);
}

void start_requested_statement(int32_t unit, StatusRequest request, const char* err_str) {
  start_statement_context(unit, 0, nullptr, err_str);
  check_status_request(request.iobitv, request.iostat);
  reset_statement_context(unit, request.iobitv, request.iostat, err_str);
}

int open_unit(int32_t unit, OptionalText access, OptionalText action, OptionalText blank,
              OptionalText delim, OptionalText file, OptionalText form, OptionalText pad,
              OptionalText position, int64_t record_length, OptionalText status,
              OptionalText dispose) {
  start_statement_context(unit, 0, nullptr, kOpenStatement);
  if (file.present()) set_open_file_text(file.text, file.length);

  DecodedOpen d = decode_specifiers(
      unit, {access, action, blank, delim, file, form, pad, position, record_length, status,
             dispose});
  check_combinations(d, record_length, file.present());
  Connection& c = d.c;

  if (unit < 0) fail(kBadUnit);
  if (file.present()) {
    const char* name = file.text;
    int32_t length = file.length;
    trim(name, length);
    if (length == 0) fail(kBadFileName);
    check_not_connected_elsewhere(unit, name, length);
    c.name = name;
    c.name_length = length;
  }

  if (UnitRecord* r = find_unit(unit)) {
    if (c.name == nullptr || same_name(r, c.name, c.name_length)) {
      keep_connection(r, c);
      return 0;
    }
    close_connection(r, nullptr);  // a new file for the unit: the old one is closed first
  }

  connect(c);
  if (c.binary && c.access == Access::direct) fail(kIllegalValue);
  return 0;
}

void apply_conversion(OptionalText convert) {
  UnitRecord* r = table().fcb;
  if (r == nullptr || !convert.present()) return;
  if (r->form == Form::formatted) fail(kConflicting);
  if (keyword_equals(convert.text, convert.length, "BIG_ENDIAN")) {
    r->swap_bytes = true;
  } else if (keyword_equals(convert.text, convert.length, "LITTLE_ENDIAN") ||
             keyword_equals(convert.text, convert.length, "NATIVE")) {
    r->native_order = true;
  } else {
    fail(kIllegalValue);
  }
}

int rewind_unit(int32_t unit) {
  start_statement_context(unit, 0, nullptr, kRewindStatement);
  if (unit < 0) fail(kBadUnit);
  UnitRecord* r = find_unit(unit);
  if (r == nullptr || r->access == Access::direct) return 0;
  if (int error = end_pending_newline(r); error != 0) return error;
  if (system_calls().fseeko(r->stream, 0, SEEK_SET) != 0) fail_errno();
  r->next_record = kFirstRecordNumber;
  r->last_direction = LastDirection::none;
  r->at_end = false;
  r->truncate_pending = true;
  return 0;
}

int close_unit(int32_t unit, OptionalText status) {
  start_statement_context(unit, 0, nullptr, kCloseStatement);
  if (unit < 0) fail(kBadUnit);
  UnitRecord* r = find_unit(unit);
  if (r == nullptr) return 0;
  if (!status.present()) return close_connection(r, nullptr);
  Dispose requested = Dispose::keep;
  if (keyword_equals(status.text, status.length, "DELETE")) {
    if (r->action == Action::read) fail(kReadOnlyUse);
    requested = Dispose::del;
  } else if (keyword_equals(status.text, status.length, "KEEP") ||
             keyword_equals(status.text, status.length, "SAVE")) {
    if (r->status == RecordStatus::scratch) fail(kConflicting);
  } else {
    fail(kIllegalValue);
  }
  return close_connection(r, &requested);
}

namespace {

// Every step of prepare_transfer, for any unit, transfer and state.
[[gnu::noinline]] UnitRecord* prepare_transfer_in_full(int32_t unit, Form form,
                                                       Direction direction,
                                                       const int64_t* record_number) {
  const bool write = direction == Direction::write;
  UnitRecord* r = find_unit(unit);
  if (r == nullptr) {
    r = connect_on_first_use(unit, form, write);
  } else {
    check_transfer(r, form, write);
  }

  if (r->access == Access::sequential) {
    if (record_number != nullptr) fail(kConflicting);
    if (write) {
      if (r->truncate_pending && !r->device) cut_at_first_write(r);
      r->truncate_pending = false;
      r->next_record += 1;
    } else if (r->device) {
      // A read on a device starts afresh and is not positioned.
      r->next_record = kFirstRecordNumber;
      if (r->last_direction == LastDirection::write && system_calls().fflush(r->stream) != 0) {
        fail_errno();
      }
      r->last_direction = LastDirection::none;
      return r;
    } else {
      r->truncate_pending = true;
    }
  } else if (r->access == Access::direct && record_number != nullptr && r->record_length > 0) {
    position_direct(r, write, *record_number);
  }
  turn_direction(r, write);
  return r;
}

}  // namespace

UnitRecord* prepare_transfer(int32_t unit, Form form, Direction direction,
                             const int64_t* record_number) {
  // The usual write, made without a call: the unit found last, sequential, of
  // the statement's form, open for writing, already cut and last written. The
  // full steps would find it, pass its checks, clear at_end, count the record
  // and change nothing else.
  UnitRecord* r = table().last_found;
  if (direction == Direction::write && record_number == nullptr && r != nullptr &&
      r->unit == unit && r->access == Access::sequential && r->form == form &&
      r->action != Action::read && !r->truncate_pending &&
      r->last_direction == LastDirection::write) {
    r->at_end = false;
    r->next_record += 1;
    return r;
  }
  return prepare_transfer_in_full(unit, form, direction, record_number);
}

void close_all_units() {
  SystemCalls& sys = system_calls();
  UnitRecord* r = table().head;
  while (r != nullptr) {
    UnitRecord* next = r->next;
    if (r->stream != nullptr) {
      if (sys.fflush(r->stream) != 0) fail_errno();
      if (!r->standard) close_connection(r, nullptr);
    }
    r = next;
  }
}

bool unit_table_at_failure(int32_t unit, FailureEvent event, ReportedUnit* described) {
  if (event == FailureEvent::fatal) {
    const int saved = errno;
    std::fflush(stdout);
    for (UnitRecord* r = table().head; r != nullptr; r = r->next) {
      if (r->stream != nullptr) std::fflush(r->stream);
    }
    errno = saved;
  }
  if (unit == kInternalUnit) return false;
  UnitRecord* r = find_unit(unit);
  if (r == nullptr) return false;
  if (event == FailureEvent::error && r->access == Access::direct) {
    r->next_record = kFirstRecordNumber;
    if (r->stream != nullptr) system_calls().fseeko(r->stream, 0, SEEK_SET);
  } else if (event == FailureEvent::end_of_file) {
    r->at_end = true;
  }
  if (described != nullptr) {
    *described = ReportedUnit{};
    if (r->file_name != nullptr) described->file_name = r->file_name;
    described->form = r->form;
    described->access = r->access;
    described->next_record = r->next_record;
  }
  return true;
}

}  // namespace sstwalk

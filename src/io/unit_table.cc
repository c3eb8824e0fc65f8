#include "io/unit_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "io/failure.h"
#include "io/system_calls.h"

namespace sstwalk {
namespace {

// Codes raised here.
constexpr int32_t kIllegalValue = 201;
constexpr int32_t kConflicting = 202;
constexpr int32_t kRecordLengthMissing = 203;
constexpr int32_t kReadOnlyUse = 204;
constexpr int32_t kScratchKept = 205;
constexpr int32_t kScratchNamed = 206;
constexpr int32_t kConnectedElsewhere = 207;
constexpr int32_t kNewExists = 208;
constexpr int32_t kOldMissing = 209;
constexpr int32_t kNoMemory = 210;
constexpr int32_t kBadFileName = 211;
constexpr int32_t kBadUnit = 212;
constexpr int32_t kReadOnWriteOnly = 214;
constexpr int32_t kFormConflict = 215;
constexpr int32_t kAfterEndOfFile = 252;

constexpr mode_t kCreateMode = 0666;  // less the umask, applied by the system
constexpr int kScratchNameAttempts = 100;

enum class OpenStatus : uint8_t { old, fresh, replace, unknown, scratch };

// The table and its free list: process-wide, created on first use.
struct Table {
  UnitRecord* head = nullptr;
  UnitRecord* fcb_avail = nullptr;  // free list
  UnitRecord* fcb = nullptr;        // current connection
};

Table& table() {
  static Table t;
  return t;
}

// Fails and ends the run (the fatal path never returns here).
void fail(int32_t code) { report_failure(code); }
void fail_errno() { report_failure(errno); }

UnitRecord* take_record() {
  Table& t = table();
  if (t.fcb_avail == nullptr) {
    auto* block = new (std::nothrow) UnitRecord[kUnitBlockSize];
    if (block == nullptr) {
      fail(kNoMemory);
      return nullptr;
    }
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
  r->next = t.fcb_avail;
  t.fcb_avail = r;
}

void set_file_name(UnitRecord* r, const char* name, int32_t length) {
  char* dest = r->inline_name;
  if (length > kInlineNameCapacity) {
    r->heap_name = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (r->heap_name == nullptr) fail(kNoMemory);
    dest = r->heap_name;
  }
  std::memcpy(dest, name, static_cast<size_t>(length));
  dest[length] = '\0';
  r->file_name = dest;
  r->file_name_length = length;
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
  r->next_record = 1;
  r->named = true;
  r->standard = true;
  push_head(r);
}

bool file_exists(const char* name) { return system_calls().access(name, F_OK) == 0; }

// The decoded specifiers of one connection.
struct Connection {
  int32_t unit = 0;
  Access access = Access::sequential;
  Action action = Action::readwrite;
  Form form = Form::formatted;
  Blank blank = Blank::null;
  Delim delim = Delim::none;
  Pad pad = Pad::yes;
  Position position = Position::asis;
  OpenStatus status = OpenStatus::unknown;
  Dispose dispose = Dispose::keep;
  int64_t record_length = 0;
  bool binary = false;
  bool no_record_markers = false;
  const char* name = nullptr;  // trimmed file name, or nullptr for the default
  int32_t name_length = 0;
};

// Index of the keyword the text matches, or -1.
template <size_t N>
int match(OptionalText value, const char* const (&keywords)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (keyword_equals(value.text, value.length, keywords[i])) return static_cast<int>(i);
  }
  return -1;
}

template <size_t N>
int decode(OptionalText value, const char* const (&keywords)[N]) {
  int k = match(value, keywords);
  if (k < 0) fail(kIllegalValue);
  return k;
}

// Opens the file for `c` by its status; returns the stream and the name
// actually opened (which for a scratch file is chosen here).
FILE* open_stream(const Connection& c, const char* name, char* scratch_name,
                  size_t scratch_capacity) {
  SystemCalls& sys = system_calls();
  switch (c.status) {
    case OpenStatus::old: {
      if (!file_exists(name)) {
        fail(kOldMissing);
        return nullptr;
      }
      FILE* f = nullptr;
      if (c.action != Action::read) f = sys.fopen(name, "r+");
      if (f == nullptr) f = sys.fopen(name, "r");
      return f;
    }
    case OpenStatus::fresh:
      if (file_exists(name)) {
        fail(kNewExists);
        return nullptr;
      }
      return sys.fopen(name, "w+x");
    case OpenStatus::replace:
      return sys.fopen(name, "w+");
    case OpenStatus::unknown: {
      if (!file_exists(name)) return sys.fopen(name, "w+");
      FILE* f = sys.fopen(name, "r+");
      if (f == nullptr) f = sys.fopen(name, "r");
      return f;
    }
    case OpenStatus::scratch: {
      if (name != nullptr) {  // named by the FOR%03d variable
        FILE* f = sys.fopen(name, "w+");
        if (f != nullptr) sys.unlink(name);
        return f;
      }
      // A fresh name in the temporary directory, created exclusively so that
      // no other file is ever taken over; the entry is removed at once.
      const char* dir = std::getenv("TMPDIR");
      if (dir == nullptr || *dir == '\0') dir = "/tmp";
      static unsigned counter = 0;
      for (int attempt = 0; attempt < kScratchNameAttempts; ++attempt) {
        std::snprintf(scratch_name, scratch_capacity, "%s/sstwalk-scratch-%ld-%u", dir,
                      static_cast<long>(getpid()), counter++);
        int fd = sys.open(scratch_name, O_RDWR | O_CREAT | O_EXCL, kCreateMode);
        if (fd < 0) {
          if (errno == EEXIST) continue;
          return nullptr;
        }
        FILE* f = sys.fdopen(fd, "w+");
        if (f == nullptr) {
          int saved = errno;
          sys.close(fd);
          sys.unlink(scratch_name);
          errno = saved;
          return nullptr;
        }
        sys.unlink(scratch_name);
        return f;
      }
      errno = EEXIST;
      return nullptr;
    }
  }
  return nullptr;
}

bool is_device(FILE* stream) {
  struct stat st;
  if (system_calls().fstat(fileno(stream), &st) != 0) return false;
  return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode);
}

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

// Connects an unconnected unit (OPEN step 2, from choosing the name on).
UnitRecord* connect(const Connection& c) {
  SystemCalls& sys = system_calls();
  const char* name = c.name;
  int32_t name_length = c.name_length;
  char default_name[32];
  if (name == nullptr) {
    char variable[32];
    std::snprintf(variable, sizeof variable, "FOR%03d", c.unit);
    if (const char* value = std::getenv(variable)) {
      name = value;
      name_length = static_cast<int32_t>(std::strlen(value));
    } else if (c.status != OpenStatus::scratch) {
      name_length = std::snprintf(default_name, sizeof default_name, "fort.%d", c.unit);
      name = default_name;
    }
    // A default name is checked as an OPEN's file name is: opening a file
    // another unit holds would overwrite it.
    if (name != nullptr) check_not_connected_elsewhere(c.unit, name, name_length);
  }

  // The stream calls need a terminated name; an OPEN's trimmed text is not.
  char local[kInlineNameCapacity + 1];
  char* heap = nullptr;
  const char* path = name;
  if (name == c.name && name != nullptr) {
    char* dest = local;
    if (name_length > kInlineNameCapacity) {
      heap = static_cast<char*>(std::malloc(static_cast<size_t>(name_length) + 1));
      if (heap == nullptr) fail(kNoMemory);
      dest = heap;
    }
    std::memcpy(dest, name, static_cast<size_t>(name_length));
    dest[name_length] = '\0';
    path = dest;
  }

  char scratch_name[4096];
  FILE* stream = open_stream(c, path, scratch_name, sizeof scratch_name);
  if (stream == nullptr) {
    int saved = errno;
    std::free(heap);
    errno = saved;
    fail_errno();
    return nullptr;
  }

  UnitRecord* r = take_record();
  r->unit = c.unit;
  r->stream = stream;
  r->action = c.action;
  r->dispose = c.dispose;
  r->access = c.access;
  r->form = c.form;
  r->blank = c.blank;
  r->delim = c.delim;
  r->pad = c.pad;
  r->position = c.position;
  bool scratch = c.status == OpenStatus::scratch;
  r->status = scratch ? RecordStatus::scratch : RecordStatus::old;
  r->next_record = 1;
  r->record_length = c.access == Access::direct ? c.record_length : 0;
  r->no_record_markers = c.no_record_markers;
  r->named = !scratch;
  r->modes.set = true;
  if (path != nullptr) {
    set_file_name(r, path, static_cast<int32_t>(std::strlen(path)));
  } else {
    set_file_name(r, scratch_name, static_cast<int32_t>(std::strlen(scratch_name)));
  }
  std::free(heap);
  push_head(r);

  if (c.access != Access::direct) {
    r->truncate_pending = (c.status == OpenStatus::old || c.status == OpenStatus::unknown) &&
                          c.position != Position::append;
    if (!scratch) {
      if (is_device(stream)) {
        r->device = true;
        r->truncate_pending = false;
      } else if (c.position == Position::append && sys.fseeko(stream, 0, SEEK_END) != 0) {
        int saved = errno;
        sys.fclose(stream);
        r->stream = nullptr;
        free_file_name(r);
        unlink_record(r);
        errno = saved;
        fail_errno();
      }
    }
  } else if (c.status == OpenStatus::old || c.status == OpenStatus::unknown) {
    if (sys.fseeko(stream, 0, SEEK_END) != 0) fail_errno();
    off_t size = sys.ftello(stream);
    if (size < 0) fail_errno();
    if (sys.fseeko(stream, 0, SEEK_SET) != 0) fail_errno();
    r->last_record = static_cast<int64_t>(size) / r->record_length;
  }
  table().fcb = r;
  return r;
}

// Closes one connection (CLOSE, OPEN of a connected unit under a new name,
// program end). Returns 0, or an unreported error number when ending a pending
// non-advancing record fails.
int close_connection(UnitRecord* r, const Dispose* requested) {
  SystemCalls& sys = system_calls();
  if (r->newline_pending) {
    r->newline_pending = false;
    char nl = '\n';
    if (sys.fwrite(&nl, 1, 1, r->stream) != 1) return errno;
  }
  if (r->standard) {
    if (sys.fflush(r->stream) != 0) fail_errno();
  } else {
    FILE* stream = r->stream;
    r->stream = nullptr;  // gone even when closing fails
    if (stream != nullptr && sys.fclose(stream) != 0) fail_errno();
    Dispose outcome = requested != nullptr ? *requested : r->dispose;
    if (outcome == Dispose::del && r->status != RecordStatus::scratch) {
      if (sys.access(r->file_name, W_OK) == 0) {
        sys.unlink(r->file_name);
      } else {
        fail(kReadOnlyUse);
      }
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
  for (UnitRecord* r = table().head; r != nullptr; r = r->next) {
    if (r->unit == unit) return r;
  }
  return nullptr;
}

UnitRecord* first_unit() { return table().head; }

UnitRecord* current_connection() { return table().fcb; }

void ensure_preconnected_units() {
  if (table().head != nullptr) return;
  add_standard(-5, stdin, "stdin ", Action::read);
  add_standard(-6, stdout, "stdout ", Action::write);
  add_standard(5, stdin, "stdin ", Action::read);
  add_standard(6, stdout, "stdout ", Action::write);
  add_standard(0, stderr, "stderr ", Action::write);
}

int open_unit(int32_t unit, OptionalText access, OptionalText action, OptionalText blank,
              OptionalText delim, OptionalText file, OptionalText form, OptionalText pad,
              OptionalText position, int64_t record_length, OptionalText status,
              OptionalText dispose) {
  start_statement_context(unit, 0, nullptr, "OPEN");
  if (file.present()) set_open_file_text(file.text, file.length);

  static constexpr const char* kAccess[] = {"DIRECT", "STREAM", "SEQUENTIAL", "APPEND"};
  static constexpr const char* kAction[] = {"READ", "WRITE", "READWRITE"};
  static constexpr const char* kForm[] = {"FORMATTED", "UNFORMATTED", "BINARY"};
  static constexpr const char* kDelim[] = {"APOSTROPHE", "QUOTE", "NONE"};
  static constexpr const char* kBlank[] = {"ZERO", "NULL"};
  static constexpr const char* kPad[] = {"YES", "NO"};
  static constexpr const char* kPosition[] = {"ASIS", "REWIND", "APPEND"};
  static constexpr const char* kStatus[] = {"OLD", "NEW", "REPLACE", "UNKNOWN", "SCRATCH"};
  static constexpr const char* kDispose[] = {"KEEP", "SAVE", "DELETE"};

  Connection c;
  c.unit = unit;
  bool append_access = false;
  if (access.present()) {
    switch (decode(access, kAccess)) {
      case 0: c.access = Access::direct; break;
      case 1: c.access = Access::stream; break;
      case 2: c.access = Access::sequential; break;
      case 3: c.access = Access::sequential; append_access = true; break;
    }
  }
  if (action.present()) {
    static constexpr Action kActions[] = {Action::read, Action::write, Action::readwrite};
    c.action = kActions[decode(action, kAction)];
  }
  c.form = c.access == Access::direct ? Form::unformatted : Form::formatted;
  if (form.present()) {
    switch (decode(form, kForm)) {
      case 0: c.form = Form::formatted; break;
      case 1: c.form = Form::unformatted; break;
      case 2: c.form = Form::unformatted; c.binary = true; c.no_record_markers = true; break;
    }
  }
  if (delim.present()) {
    static constexpr Delim kDelims[] = {Delim::apostrophe, Delim::quote, Delim::none};
    c.delim = kDelims[decode(delim, kDelim)];
    if (c.form != Form::formatted) fail(kConflicting);
  }
  if (blank.present()) {
    c.blank = decode(blank, kBlank) == 0 ? Blank::zero : Blank::null;
    if (c.form != Form::formatted) fail(kConflicting);
  }
  if (pad.present()) {
    c.pad = decode(pad, kPad) == 0 ? Pad::yes : Pad::no;
    if (c.form != Form::formatted) fail(kConflicting);
  }
  if (append_access) c.position = Position::append;
  if (position.present()) {
    static constexpr Position kPositions[] = {Position::asis, Position::rewind, Position::append};
    c.position = kPositions[decode(position, kPosition)];
    if (c.access != Access::sequential) fail(kConflicting);
  }
  if (status.present()) {
    static constexpr OpenStatus kStatuses[] = {OpenStatus::old, OpenStatus::fresh,
                                               OpenStatus::replace, OpenStatus::unknown,
                                               OpenStatus::scratch};
    c.status = kStatuses[decode(status, kStatus)];
  }
  bool dispose_delete = false;
  bool dispose_keep_given = false;
  c.dispose = c.status == OpenStatus::scratch ? Dispose::del : Dispose::keep;
  if (dispose.present()) {
    int k = decode(dispose, kDispose);
    dispose_keep_given = k != 2;
    dispose_delete = k == 2;
    c.dispose = dispose_delete ? Dispose::del : Dispose::keep;
  }

  if (c.access == Access::direct) {
    if (record_length < 1) fail(kRecordLengthMissing);
    c.record_length = record_length;
  }
  if (c.status == OpenStatus::scratch && dispose_keep_given) fail(kScratchKept);
  if (c.status == OpenStatus::scratch && file.present()) fail(kScratchNamed);
  if (c.action == Action::read &&
      (c.status == OpenStatus::scratch || c.status == OpenStatus::replace || dispose_delete)) {
    fail(kReadOnlyUse);
  }
  if (c.access == Access::stream && c.form == Form::unformatted) c.no_record_markers = true;

  // Connecting.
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
    if (c.name != nullptr && !same_name(r, c.name, c.name_length)) {
      close_connection(r, nullptr);
    } else {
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
      return 0;
    }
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
  start_statement_context(unit, 0, nullptr, "REWIND");
  if (unit < 0) fail(kBadUnit);
  UnitRecord* r = find_unit(unit);
  if (r == nullptr || r->access == Access::direct) return 0;
  SystemCalls& sys = system_calls();
  if (r->newline_pending) {
    r->newline_pending = false;
    char nl = '\n';
    if (sys.fwrite(&nl, 1, 1, r->stream) != 1) return errno;
  }
  if (sys.fseeko(r->stream, 0, SEEK_SET) != 0) fail_errno();
  r->next_record = 1;
  r->last_direction = LastDirection::none;
  r->at_end = false;
  r->truncate_pending = true;
  return 0;
}

int close_unit(int32_t unit, OptionalText status) {
  start_statement_context(unit, 0, nullptr, "CLOSE");
  if (unit < 0) fail(kBadUnit);
  UnitRecord* r = find_unit(unit);
  if (r == nullptr) return 0;
  Dispose requested;
  const Dispose* disposition = nullptr;
  if (status.present()) {
    if (keyword_equals(status.text, status.length, "DELETE")) {
      if (r->action == Action::read) fail(kReadOnlyUse);
      requested = Dispose::del;
    } else if (keyword_equals(status.text, status.length, "KEEP") ||
               keyword_equals(status.text, status.length, "SAVE")) {
      if (r->status == RecordStatus::scratch) fail(kConflicting);
      requested = Dispose::keep;
    } else {
      fail(kIllegalValue);
      requested = Dispose::keep;
    }
    disposition = &requested;
  }
  return close_connection(r, disposition);
}

UnitRecord* prepare_transfer(int32_t unit, Form form, Direction direction,
                             const int64_t* record_number) {
  SystemCalls& sys = system_calls();
  bool write = direction == Direction::write;
  UnitRecord* r = find_unit(unit);
  if (r == nullptr) {
    if (unit < 0) fail(kBadUnit);
    Connection c;
    c.unit = unit;
    c.status = write ? OpenStatus::unknown : OpenStatus::old;
    c.form = form;
    r = connect(c);
  } else {
    if (write && r->action == Action::read) fail(kReadOnlyUse);
    if (!write && r->action == Action::write) fail(kReadOnWriteOnly);
    if (!write && r->at_end) fail(kAfterEndOfFile);
    r->at_end = false;
    if (form != r->form) fail(kFormConflict);
  }

  if (r->access == Access::sequential) {
    if (record_number != nullptr) fail(kConflicting);
    if (write) {
      if (r->truncate_pending && !r->device) {
        off_t here = sys.ftello(r->stream);
        if (here < 0) fail_errno();
        if (sys.fseeko(r->stream, 0, SEEK_END) != 0) fail_errno();
        r->last_direction = LastDirection::none;
        off_t end = sys.ftello(r->stream);
        if (end < 0) fail_errno();
        if (end != here) {
          if (sys.fseeko(r->stream, here, SEEK_SET) != 0) fail_errno();
          if (sys.fflush(r->stream) != 0) fail_errno();
          if (sys.ftruncate(fileno(r->stream), here) != 0) fail_errno();
          if (here == 0) {
            r->next_record = 1;
            r->at_end = false;
            r->last_direction = LastDirection::none;
          }
        }
      }
      r->truncate_pending = false;
      r->next_record += 1;
    } else if (r->device) {
      r->next_record = 1;
      if (r->last_direction == LastDirection::write && sys.fflush(r->stream) != 0) fail_errno();
      r->last_direction = LastDirection::none;
      return r;
    } else {
      r->truncate_pending = true;
    }
  } else if (r->access == Access::direct && record_number != nullptr && r->record_length > 0) {
    // Position at the record; a write beyond the end first fills the gap
    // with zero bytes.
    off_t target = static_cast<off_t>((*record_number - 1) * r->record_length);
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
    r->next_record = *record_number + 1;
  }

  LastDirection now = write ? LastDirection::write : LastDirection::read;
  if (r->last_direction != LastDirection::none && r->last_direction != now) {
    if (sys.fseeko(r->stream, 0, SEEK_CUR) != 0) fail_errno();
  }
  r->last_direction = now;
  return r;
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

void flush_all_units_quietly() {
  int saved = errno;
  std::fflush(stdout);
  for (UnitRecord* r = table().head; r != nullptr; r = r->next) {
    if (r->stream != nullptr) std::fflush(r->stream);
  }
  errno = saved;
}

}  // namespace sstwalk

#include "io/record_file.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/failure.h"
#include "io/message_texts.h"
#include "io/statement.h"
#include "io/stream_buffer.h"
#include "io/system_calls.h"
#include "io/unit_table.h"

namespace sstwalk {
namespace {

// Bytes of a header or trailer word.
constexpr int64_t kMarkerSize = 4;

// Size of the scratch copy through which a byte-reversed item that does not
// fit in the write buffer goes to the stream, piece by piece.
constexpr size_t kSwapScratchSize = 65536;

// The running length and the write buffer, back to back: when a sub-record's
// header has not been written yet, the header and the buffered payload go to
// the stream in one write of rw_size + 4 bytes starting at running_len.
struct FramedBuffer {
  int32_t running_len;
  unsigned char buffer[kRecordBufferSize];
};
static_assert(offsetof(FramedBuffer, running_len) == 0);
static_assert(offsetof(FramedBuffer, buffer) == sizeof(int32_t));
static_assert(sizeof(FramedBuffer) == sizeof(int32_t) + kRecordBufferSize);

// The state of the one record statement in progress.
struct RecordState {
  int read_flag = 0;           // 1 read, 0 write
  int32_t rec_len = 0;         // read: payload length of the current sub-record
  int32_t header_len = 0;      // write: length already in the current header on disk
  bool continued = false;      // read: another sub-record follows; write: this one continues
  bool io_transfer = false;    // an item call transferred something
  bool rec_in_buf = false;     // write: no header written yet for the current sub-record
  int32_t rw_size = 0;         // bytes held in framed.buffer
  FramedBuffer framed{};       // framed.running_len: bytes so far in the current sub-record

  // A statement that asked for its failures: they end it with `result`
  // (1, 2 or 3), after which its calls do nothing and return that value.
  bool requested = false;
  int result = 0;

  // Of the connection the statement works on; null outside a statement and
  // after a failure ended it.
  UnitRecord* record = nullptr;
  bool markers = true;  // headers and trailers are present (no_record_markers clear)
  bool swap = false;    // byte-reversed layout (swap_bytes set, native_order clear)
  bool direct = false;  // write: a byte stream, whose buffer may take pieces directly
};

RecordState g_state;

int64_t g_subrecord_limit = kMaxSubrecordPayload;

FILE* stream() { return g_state.record->stream; }

uint32_t stored_order(uint32_t word) { return g_state.swap ? __builtin_bswap32(word) : word; }

uint32_t marker_word(int32_t length, bool flag) {
  return static_cast<uint32_t>(length) | (flag ? kSubrecordFlag : 0u);
}

// The trace of a read statement run for its outcome (read_record_outcome),
// null for the program's own statements, which only ever report.
RecordReadOutcome* g_trace = nullptr;

// Where the trace says the statement is: the step about to run and, at a
// header, the offset it begins at (only traced reads ask the stream).
void trace_step(RecordReadStep step) {
  if (g_trace == nullptr) return;
  g_trace->step = step;
  if (step == RecordReadStep::header || step == RecordReadStep::chained_header) {
    g_trace->subrecord_offset = static_cast<int64_t>(ftello(stream()));
  }
}

// One stream read of n bytes. A short read is end of file (217) when the
// stream is at its end, otherwise the system's error. Returns 0 or the code.
int32_t read_bytes(void* destination, int64_t n) {
  if (n <= 0) return 0;
  size_t want = static_cast<size_t>(n);
  if (system_calls().fread(destination, 1, want, stream()) == want) return 0;
  return std::feof(stream()) ? kEndOfFile : errno;
}

// Takes a header word apart: continued from its sign bit, rec_len from the
// rest.
void take_header(uint32_t word) {
  g_state.continued = (word & kSubrecordFlag) != 0;
  g_state.rec_len = static_cast<int32_t>(word & ~kSubrecordFlag);
  if (g_trace != nullptr) {
    if (g_trace->step == RecordReadStep::header) {
      g_trace->first_length = g_state.rec_len;
      g_trace->first_continued = g_state.continued;
    }
    g_trace->subrecord_length = g_state.rec_len;
    g_trace->continued = g_state.continued;
    g_trace->record_length += g_state.rec_len;
  }
}

// Reads a word that opens, closes or chains a sub-record. A file that ends
// here has no error number to report (errno says "Success"), so end of file
// is reported as what it is, 217; any other short read is the system's error.
int32_t read_marker_word(uint32_t& word) {
  word = 0;
  const int32_t code = read_bytes(&word, kMarkerSize);
  word = stored_order(word);
  return code;
}

// Reads a header (step header, or chained_header for one met while crossing
// or skipping into a further sub-record of the same record).
int32_t read_header(RecordReadStep step) {
  trace_step(step);
  uint32_t word = 0;
  if (int32_t code = read_marker_word(word); code != 0) return code;
  take_header(word);
  return 0;
}

// A relative seek; the connection's last transfer direction becomes none.
int32_t seek_by(int64_t offset) {
  int rc = system_calls().fseeko(stream(), static_cast<off_t>(offset), SEEK_CUR);
  int saved = errno;
  g_state.record->last_direction = LastDirection::none;
  return rc != 0 ? saved : 0;
}

// Reads the trailer of the current sub-record and checks it against the
// header: its length (sign bit aside) must be the header's. A trailer that
// disagrees means the file is not framed the way it is being read (8-byte
// markers, a misframed record); that is 219, as for a record too short.
int32_t read_trailer() {
  trace_step(RecordReadStep::trailer);
  uint32_t trailer = 0;
  if (int32_t code = read_marker_word(trailer); code != 0) return code;
  if (g_trace != nullptr) g_trace->trailer_length = static_cast<int32_t>(trailer & ~kSubrecordFlag);
  if ((trailer & ~kSubrecordFlag) != static_cast<uint32_t>(g_state.rec_len)) {
    return kPastEndOfRecord;
  }
  return 0;
}

// Positions the file at the start of the next record: to the trailer of the
// current sub-record (seeking over the payload not read) and through it, then
// through every sub-record still chained to it, each trailer read and checked.
int32_t skip_to_nextrec() {
  RecordState& s = g_state;
  if (s.framed.running_len != s.rec_len) {
    if (int32_t code = seek_by(int64_t{s.rec_len} - s.framed.running_len); code != 0) return code;
  }
  if (int32_t code = read_trailer(); code != 0) return code;
  while (s.continued) {
    if (int32_t code = read_header(RecordReadStep::chained_header); code != 0) return code;
    if (int32_t code = seek_by(s.rec_len); code != 0) return code;
    if (int32_t code = read_trailer(); code != 0) return code;
  }
  return 0;
}

// A seek of the write path, which reports as every write does.
void seek_or_fail(int64_t offset) {
  if (int32_t code = seek_by(offset); code != 0) fail(code);
}

// One stream write of n bytes (none for n = 0): stored straight into the
// free part of the stream's buffer when it all fits there (stream_buffer.h)
// and the stream calls are the library's own, else through fwrite.
void write_bytes(const void* source, int64_t n) {
  if (n <= 0) return;
  size_t want = static_cast<size_t>(n);
  if (g_state.direct && library_stream_writes()) {
    if (char* at = stream_room(stream(), want)) {
      std::memcpy(at, source, want);
      return;
    }
  }
  if (system_calls().fwrite(source, 1, want, stream()) != want) fail(errno);
}

void write_word(uint32_t word) {
  uint32_t out = stored_order(word);
  write_bytes(&out, kMarkerSize);
}

// Writes the buffered payload, if any, and empties the buffer.
void write_unf_buf() {
  RecordState& s = g_state;
  int32_t n = s.rw_size;
  s.rw_size = 0;
  write_bytes(s.framed.buffer, n);
}

// Writes the header (running_len, unflagged) and the buffered payload in one
// write of rw_size + 4 bytes.
void write_header_and_buffer() {
  RecordState& s = g_state;
  int32_t length = s.framed.running_len;
  if (s.swap) s.framed.running_len = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(length)));
  write_bytes(&s.framed, int64_t{s.rw_size} + kMarkerSize);
  s.framed.running_len = length;
}

// The caller's memory of one write item.
struct WriteItem {
  const unsigned char* base;
  int32_t element_size;
  bool reverse;  // each element is stored byte-reversed
};

// Copies bytes [offset, offset + n) of the item, in stored order, to `out`.
// Reversed, byte p of the stored item is byte (size - 1 - p % size) of
// element p / size; an element may be cut anywhere by a sub-record boundary.
void gather(unsigned char* out, const WriteItem& item, int64_t offset, int64_t n) {
  if (n <= 0) return;
  if (!item.reverse) {
    std::memcpy(out, item.base + offset, static_cast<size_t>(n));
    return;
  }
  const int64_t size = item.element_size;
  int64_t element_start = offset - offset % size;
  int64_t within = offset % size;
  for (int64_t i = 0; i < n; ++i) {
    out[i] = item.base[element_start + (size - 1 - within)];
    if (++within == size) {
      within = 0;
      element_start += size;
    }
  }
}

// Writes bytes [offset, offset + n) of the item: one write straight from the
// caller's memory, or, byte-reversed, through the scratch copy so that the
// caller's memory stays as it is.
void write_item_bytes(const WriteItem& item, int64_t offset, int64_t n) {
  if (!item.reverse) {
    write_bytes(item.base + offset, n);
    return;
  }
  static std::vector<unsigned char> scratch;
  if (scratch.size() < kSwapScratchSize) scratch.resize(kSwapScratchSize);
  while (n > 0) {
    int64_t piece = std::min<int64_t>(n, static_cast<int64_t>(scratch.size()));
    gather(scratch.data(), item, offset, piece);
    write_bytes(scratch.data(), piece);
    offset += piece;
    n -= piece;
  }
}

// Finishes the current sub-record of a write statement that transferred
// something: header (patched by seeking back when its provisional length is
// wrong or when another sub-record follows), buffered payload, trailer.
void finish_write_subrecord(bool more_follows) {
  RecordState& s = g_state;
  const int32_t length = s.framed.running_len;
  if (s.rec_in_buf) {
    write_header_and_buffer();
    s.rw_size = 0;
    write_word(marker_word(length, s.continued));
    return;
  }
  write_unf_buf();
  if (s.header_len != length || more_follows) {
    seek_or_fail(-(int64_t{length} + kMarkerSize));
    write_word(marker_word(length, more_follows));
    seek_or_fail(length);
  }
  write_word(marker_word(length, s.continued));
  s.continued = more_follows;
}

// A write on a connection without record markers: bytes only.
void write_bare(const WriteItem& item, int64_t total) {
  RecordState& s = g_state;
  if (s.rw_size + total <= kRecordBufferSize) {
    gather(s.framed.buffer + s.rw_size, item, 0, total);
    s.rw_size += static_cast<int32_t>(total);
    return;
  }
  write_unf_buf();
  write_item_bytes(item, 0, total);
}

void reverse_elements(unsigned char* p, int32_t size, int64_t count) {
  for (int64_t i = 0; i < count; ++i, p += size) std::reverse(p, p + size);
}

// Sets up the statement on its connection; a read takes the first header.
// Returns 0 or the code of the failing header read.
int32_t start_record_statement(UnitRecord* r, bool read) {
  RecordState& s = g_state;
  s.record = r;
  s.read_flag = read ? 1 : 0;
  s.markers = !r->no_record_markers;
  s.swap = r->swap_bytes && !r->native_order;
  s.direct = !read && byte_stream(r->stream);

  s.continued = false;
  s.io_transfer = false;
  s.framed.running_len = 0;
  s.rw_size = 0;
  s.header_len = 0;
  s.rec_len = 0;

  if (!read) {
    s.rec_in_buf = s.markers;
    return 0;
  }
  s.rec_in_buf = false;
  r->next_record += 1;
  return s.markers ? read_header(RecordReadStep::header) : 0;
}

// begin_record's steps, with the statement's failure context already started.
void start_record(int32_t unit, Direction direction) {
  const bool read = direction == Direction::read;
  UnitRecord* r = prepare_transfer(unit, Form::unformatted, direction, nullptr);
  if (int32_t code = start_record_statement(r, read); code != 0) fail(code);
}

int32_t read_items_code(int32_t element_size, int64_t count, void* destination) {
  RecordState& s = g_state;
  if (s.record == nullptr || count <= 0 || element_size < 0) return 0;
  s.io_transfer = true;
  auto* const first = static_cast<unsigned char*>(destination);
  int64_t want = int64_t{element_size} * count;

  if (s.markers) {
    unsigned char* at = first;
    for (;;) {
      int64_t excess = 0;
      if (s.framed.running_len + want > s.rec_len) {
        if (!s.continued) {
          if (int32_t code = skip_to_nextrec(); code != 0) return code;
          if (g_trace != nullptr) g_trace->short_record = true;
          return kPastEndOfRecord;
        }
        excess = s.framed.running_len + want - s.rec_len;
        want -= excess;
      }
      s.framed.running_len = static_cast<int32_t>(s.framed.running_len + want);
      trace_step(RecordReadStep::payload);
      if (int32_t code = read_bytes(at, want); code != 0) return code;
      if (excess == 0) break;
      // Cross into the next sub-record of the same record.
      if (int32_t code = read_trailer(); code != 0) return code;
      if (int32_t code = read_header(RecordReadStep::chained_header); code != 0) return code;
      s.framed.running_len = 0;
      at += want;
      want = excess;
    }
  } else {
    trace_step(RecordReadStep::payload);
    if (int32_t code = read_bytes(first, want); code != 0) return code;
  }
  if (s.swap && element_size > 1) reverse_elements(first, element_size, count);
  return 0;
}

// The end of a read statement: the file is left at the start of the next
// record. Returns 0 or the failure code.
int32_t end_read_code() {
  RecordState& s = g_state;
  if (!s.markers) return 0;  // bare payload: nothing to skip
  if (!s.io_transfer) return seek_by(int64_t{s.rec_len} + kMarkerSize);
  return skip_to_nextrec();
}

void read_items(int32_t element_size, int64_t count, void* destination) {
  if (int32_t code = read_items_code(element_size, count, destination); code != 0) fail(code);
}

void write_items(int32_t element_size, int64_t count, const void* source) {
  RecordState& s = g_state;
  if (count <= 0 || element_size < 0) return;
  s.io_transfer = true;
  const WriteItem item{static_cast<const unsigned char*>(source), element_size,
                       s.swap && element_size > 1};
  int64_t total = int64_t{element_size} * count;
  if (!s.markers) {
    write_bare(item, total);
    return;
  }

  int64_t offset = 0;  // of the part of the item still to place
  for (;;) {
    int64_t excess = 0;
    if (s.framed.running_len + total > g_subrecord_limit) {
      excess = s.framed.running_len + total - g_subrecord_limit;
      total -= excess;
    }
    s.framed.running_len = static_cast<int32_t>(s.framed.running_len + total);
    if (s.rw_size + total <= kRecordBufferSize && excess == 0) {
      gather(s.framed.buffer + s.rw_size, item, offset, total);
      s.rw_size += static_cast<int32_t>(total);
      return;
    }
    // The buffer cannot take it: write out what is held (with the header,
    // carrying a length that already counts this item, if none is on disk
    // yet), then the item straight from the caller's memory.
    if (s.rec_in_buf) {
      write_header_and_buffer();
      s.rec_in_buf = false;
      s.header_len = s.framed.running_len;
    } else {
      write_unf_buf();
    }
    write_item_bytes(item, offset, total);
    s.rw_size = 0;
    if (excess == 0) return;
    // The sub-record is full: close it and go on in a new one.
    finish_write_subrecord(true);
    s.rec_in_buf = true;
    s.framed.running_len = 0;
    offset += total;
    total = excess;
  }
}

void finish_record(bool more_follows) {
  RecordState& s = g_state;
  if (s.read_flag != 0) {
    if (int32_t code = end_read_code(); code != 0) fail(code);
  } else if (!s.markers) {
    write_unf_buf();
  } else if (!s.io_transfer) {
    static constexpr unsigned char kEmptyRecord[2 * kMarkerSize] = {};
    write_bytes(kEmptyRecord, sizeof kEmptyRecord);
  } else {
    finish_write_subrecord(more_follows);
  }
  s.record = nullptr;
}

// A call of a statement that asked for its failures: `part` under
// catch_statement_end; a failure ends the statement with its result.
template <typename Part>
[[gnu::noinline]] int run_requested(Part&& part) {
  RecordState& s = g_state;
  const int result = catch_statement_end(part);
  if (result != 0) {
    s.record = nullptr;
    s.result = result;
  }
  return result;
}

const char* statement_text(Direction direction) {
  return direction == Direction::read ? kRecordReadStatement : kRecordWriteStatement;
}

}  // namespace

void set_subrecord_limit_for_testing(int64_t limit) {
  g_subrecord_limit = std::clamp<int64_t>(limit, 1, kMaxSubrecordPayload);
}

int begin_record(int32_t unit, Direction direction, StatusRequest request) {
  RecordState& s = g_state;
  s.record = nullptr;
  s.result = 0;
  s.requested = request.iobitv != 0;
  if (!s.requested) {
    start_statement_context(unit, 0, nullptr, statement_text(direction));
    start_record(unit, direction);
    return 0;
  }
  start_requested_statement(unit, request, statement_text(direction));
  return run_requested([&] { start_record(unit, direction); });
}

int read_record_items(int32_t element_size, int64_t count, void* destination) {
  const RecordState& s = g_state;
  if (s.record == nullptr) return s.result;
  if (s.requested) return run_requested([&] { read_items(element_size, count, destination); });
  read_items(element_size, count, destination);
  return 0;
}

int write_record_items(int32_t element_size, int64_t count, const void* source) {
  const RecordState& s = g_state;
  if (s.record == nullptr) return s.result;
  if (s.requested) return run_requested([&] { write_items(element_size, count, source); });
  write_items(element_size, count, source);
  return 0;
}

int end_record(bool more_follows) {
  const RecordState& s = g_state;
  if (s.record == nullptr) return s.result;
  if (s.requested) return run_requested([&] { finish_record(more_follows); });
  finish_record(more_follows);
  return 0;
}

RecordReadOutcome read_record_outcome(FILE* file, int32_t element_size, int64_t count,
                                      void* destination) {
  RecordReadOutcome outcome;
  // A statement like any other: it holds the I/O lock, since the statement
  // state and the trace are the layer's own and callers may run on several
  // threads (a suite compares its runs in parallel).
  _mp_bcs_nest();
  // The statement in progress, if any, is kept and given back (the kit calls
  // this between statements, but a statement state is cheap to keep).
  const RecordState saved = g_state;
  // A connection of its own, as a first read of an unformatted sequential
  // unit finds it; it is not put into the unit table.
  UnitRecord connection;
  connection.stream = file;
  connection.form = Form::unformatted;
  g_trace = &outcome;
  int32_t code = start_record_statement(&connection, true);
  if (code == 0) code = read_items_code(element_size, count, destination);
  if (code == 0) code = end_read_code();
  g_trace = nullptr;
  outcome.code = code;
  outcome.position = static_cast<int64_t>(ftello(file));
  outcome.next_record = connection.next_record;
  g_state = saved;
  _mp_ecs_nest();
  return outcome;
}

}  // namespace sstwalk

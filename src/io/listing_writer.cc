#include "io/listing_writer.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/failure.h"
#include "io/integer_text.h"
#include "io/message_texts.h"
#include "io/real_text.h"
#include "io/statement.h"
#include "io/stream_buffer.h"
#include "io/system_calls.h"
#include "io/unit_table.h"

namespace sstwalk {
namespace {

enum class ItemType : uint8_t { none, integer, real, character };

// State of one active output statement.
//
// `delim` is kept apart from `last_type`: the two are tested together for
// every character item, and side by side the compiler reads them as one
// 16-bit word, which the processor cannot take from the two separate stores
// that wrote them (one when the statement began, one by the item before) and
// waits for both to reach the cache instead.
struct ListingStatement {
  UnitRecord* connection = nullptr;
  FILE* stream = nullptr;  // the connection's, taken when the statement starts
  int32_t byte_cnt = 0;
  ItemType last_type = ItemType::none;
  bool write_called = false;
  bool continues = false;    // nested on the unit of the enclosing statement
  bool direct = false;       // pieces may be stored into the stream's buffer
  char delim = 0;  // 0: none
  // A statement that asked for its failures: one ends it with `result` (1,
  // 2 or 3), after which it is no longer the active statement and its calls
  // do nothing and return that value.
  bool requested = false;
  int result = 0;
};

// The statement stack and the shared item text buffer: process-wide. The
// active statements are stack[0, depth); the vector only grows, out of line,
// so that starting a statement is a few stores.
struct WriterState {
  std::vector<ListingStatement> stack;
  std::size_t depth = 0;
  ListingStatement* top = nullptr;  // the active statement, stack[depth - 1], or null
  char* conv_bufp = nullptr;
  std::size_t conv_size = 0;
};

// Constant-initialised, so that no first-use check runs on every item.
constinit WriterState g_writer;

WriterState& state() { return g_writer; }

// Room for n characters and the terminating zero.
char* conv_buffer(std::size_t n) {
  WriterState& s = state();
  if (s.conv_bufp == nullptr) {
    s.conv_bufp = static_cast<char*>(std::malloc(kConvBufInitialSize));
    if (s.conv_bufp == nullptr) fail(kNoMemory);
    s.conv_size = kConvBufInitialSize;
  }
  if (n >= s.conv_size) {
    std::size_t size = n + kConvBufGrowth;
    char* bigger = static_cast<char*>(std::malloc(size));
    if (bigger == nullptr) fail(kNoMemory);
    std::free(s.conv_bufp);
    s.conv_bufp = bigger;
    s.conv_size = size;
  }
  return s.conv_bufp;
}

// One write to the unit's stream; a failing write ends the run (fail).
void put_bytes(ListingStatement& st, const char* bytes, std::size_t n) {
  if (st.direct) {
    if (char* at = stream_room(st.stream, n)) {
      std::memcpy(at, bytes, n);
      return;
    }
  }
  if (system_calls().fwrite(bytes, 1, n, st.stream) != n) fail(errno);
}

// A blank or a newline: one write of one character.
void put_char(ListingStatement& st, char c) {
  if (st.direct) {
    if (char* at = stream_room(st.stream, 1)) {
      *at = c;
      return;
    }
  }
  if (system_calls().fputc(c, st.stream) == EOF) fail(errno);
}

void end_line(ListingStatement& st) {
  put_char(st, '\n');
  st.byte_cnt = 0;
  st.last_type = ItemType::none;
}

// write_item: a separator blank or an item's whole text as one piece.
void write_piece(ListingStatement& st, const char* piece, int32_t len) {
  int32_t newlen = st.byte_cnt + len;
  if (st.byte_cnt == 0) {
    put_char(st, ' ');
    newlen += 1;
  } else if (!piece_fits(st.byte_cnt, len)) {
    end_line(st);
    put_char(st, ' ');
    newlen = len + 1;
  }
  if (len == 1) {
    put_char(st, *piece);
  } else if (len > 0) {
    put_bytes(st, piece, static_cast<std::size_t>(len));
  }
  st.byte_cnt = newlen;
}

ListingStatement* active() { return state().top; }

// What an item call returns with no active statement: the result of the
// failure that ended the innermost statement, or 0 outside any statement.
[[gnu::noinline]] int ended_result() {
  const WriterState& s = state();
  return s.depth == 0 ? 0 : s.stack[s.depth - 1].result;
}

// A call of a statement that asked for its failures: `part` under
// catch_statement_end; a failure ends the statement with its result.
template <typename Part>
int run_requested(ListingStatement& st, Part&& part) {
  const int result = catch_statement_end(part);
  if (result != 0) {
    st.result = result;
    state().top = nullptr;
  }
  return result;
}

// Copies n bytes with at most two overlapping moves of a fixed size each,
// reading and writing nothing outside the n bytes (item texts are short).
void copy_short(char* to, const char* from, std::size_t n) {
  if (n >= 8) {
    if (n > 16) {
      std::memcpy(to, from, n);
      return;
    }
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n >= 2) {
    uint16_t head, tail;
    std::memcpy(&head, from, 2);
    std::memcpy(&tail, from + n - 2, 2);
    std::memcpy(to, &head, 2);
    std::memcpy(to + n - 2, &tail, 2);
  } else if (n == 1) {
    *to = *from;
  }
}

// An item in one step: the bytes its separator piece and its own piece
// would write before its text (blanks, a newline and the next line's leading
// blank, as write_piece decides them; at most five) and room for its len
// characters, taken together from the free part of the stream's buffer when
// they all fit there. Stores those bytes and returns where the text goes (the
// caller puts exactly len characters there). The bytes are exactly those the
// pieces would write, where they would write them, and no library call would
// have been made for any of them, so nothing else changes. Null, with nothing
// done, when they would not all fit (the pieces then go one by one).
//
// This covers every layout; direct_item_room below is the usual case alone.
[[gnu::noinline]] char* direct_item_room_any(ListingStatement& st, ItemType type,
                                             int32_t len) {
  char before[5];
  int nb = 0;
  int32_t count = st.byte_cnt;
  if (count > 0 &&
      !(st.delim == 0 && type == ItemType::character && st.last_type == ItemType::character)) {
    // The separator: a piece of one blank.
    if (!piece_fits(count, 1)) {
      before[nb++] = '\n';
      before[nb++] = ' ';
      count = 1;
    }
    before[nb++] = ' ';
    ++count;
  }
  // The item's own piece.
  if (count == 0) {
    before[nb++] = ' ';
    count = 1 + len;
  } else if (!piece_fits(count, len)) {
    before[nb++] = '\n';
    before[nb++] = ' ';
    count = 1 + len;
  } else {
    count += len;
  }
  char* at = stream_room(st.stream, static_cast<std::size_t>(nb + len));
  if (at == nullptr) return nullptr;
  std::memcpy(at, before, static_cast<std::size_t>(nb));
  st.write_called = true;
  st.byte_cnt = count;
  st.last_type = type;
  return at + nb;
}

// The usual case, made without any call so that the items' own functions
// stay leaves: the one blank due before the item (the line's leading blank or
// the separator; none between joined character items) and the text stay on
// the line and fit the free part of the buffer. Null, with nothing done,
// otherwise; the caller then takes the slow path.
inline char* direct_item_room(ListingStatement& st, ItemType type, int32_t len) {
  if (!st.direct) return nullptr;
  const int32_t count = st.byte_cnt;
  int32_t blank = 1;
  if (count > 0) {
    if (type == ItemType::character && st.last_type == ItemType::character && st.delim == 0) {
      blank = 0;
    }
    if (!piece_fits(count + blank, len)) return nullptr;
  }
  char* at = stream_room(st.stream, static_cast<std::size_t>(blank + len));
  if (at == nullptr) return nullptr;
  if (blank != 0) *at = ' ';
  st.write_called = true;
  st.byte_cnt = count + blank + len;  // from 0, the leading blank and the text
  st.last_type = type;
  return at + blank;
}

// A number after its separator at the end of a line, the usual line end (a
// number is never joined to the item before it): when the separator still
// fits on the line and the number does not, the pieces write " ", then "\n"
// and the next line's leading blank, then the text. Stores the three bytes
// when they and the text fit the free part of the buffer and returns where
// the text goes; null, with nothing done, in any other case.
inline char* direct_number_room_past_line_end(ListingStatement& st, ItemType type,
                                              int32_t len) {
  if (!st.direct) return nullptr;
  const int32_t count = st.byte_cnt;
  if (count <= 0 || !piece_fits(count, 1) || piece_fits(count + 1, len)) return nullptr;
  char* at = stream_room(st.stream, static_cast<std::size_t>(3 + len));
  if (at == nullptr) return nullptr;
  at[0] = ' ';
  at[1] = '\n';
  at[2] = ' ';
  st.write_called = true;
  st.byte_cnt = 1 + len;
  st.last_type = type;
  return at + 3;
}

// put_item piece by piece, as the steps of appending an item say.
[[gnu::noinline]] void put_item_pieces(ListingStatement& st, ItemType type, const char* text,
                                       int32_t len) {
  st.write_called = true;
  if (st.byte_cnt > 0 &&
      !(st.delim == 0 && type == ItemType::character && st.last_type == ItemType::character)) {
    write_piece(st, " ", 1);
  }
  write_piece(st, text, len);
  st.last_type = type;
}

// An item that is not the usual case: stored in one step when it fits
// (a line end before it, say), else piece by piece.
void put_item_any(ListingStatement& st, ItemType type, const char* text, int32_t len) {
  if (st.direct) {
    if (char* at = direct_item_room_any(st, type, len)) {
      copy_short(at, text, static_cast<std::size_t>(len));
      return;
    }
  }
  put_item_pieces(st, type, text, len);
}

[[gnu::noinline]] int put_item_slow(ListingStatement& st, ItemType type, const char* text,
                                    int32_t len) {
  if (st.requested) return run_requested(st, [&] { put_item_any(st, type, text, len); });
  put_item_any(st, type, text, len);
  return 0;
}

inline int put_item(ListingStatement& st, ItemType type, const char* text, int32_t len) {
  if (char* at = direct_item_room(st, type, len)) {
    copy_short(at, text, static_cast<std::size_t>(len));
    return 0;
  }
  return put_item_slow(st, type, text, len);
}

// conv_bufp with room for n characters and the terminating zero: the buffer
// as it is when it has the room, else from conv_buffer.
inline char* item_buffer(std::size_t n) {
  WriterState& s = state();
  return n < s.conv_size ? s.conv_bufp : conv_buffer(n);
}

}  // namespace

std::size_t conv_buf_size() { return state().conv_size; }

std::size_t listing_statement_depth() { return state().depth; }

namespace {

// A statement nested on the unit of an enclosing active statement continues
// its line.
[[gnu::noinline]] void continue_enclosing_line(WriterState& s, ListingStatement& st) {
  for (std::size_t i = s.depth - 1; i-- > 0;) {
    const ListingStatement& enclosing = s.stack[i];
    if (enclosing.connection == st.connection) {
      st.byte_cnt = enclosing.byte_cnt;
      st.last_type = enclosing.last_type;
      st.delim = enclosing.delim;
      st.continues = true;
      return;
    }
  }
}

[[gnu::noinline]] void grow_stack(WriterState& s) {
  s.stack.resize(s.stack.empty() ? 4 : 2 * s.stack.size());
}

// A fresh state on the stack, made the active statement.
inline ListingStatement& push_statement() {
  WriterState& s = state();
  if (s.depth == s.stack.size()) grow_stack(s);
  // The new state is made in its place on the stack (not copied there), so
  // that its first reads do not wait for a copy still being stored.
  ListingStatement& st = s.stack[s.depth++];
  st = ListingStatement{};
  s.top = &st;
  return st;
}

inline void connect_statement(WriterState& s, ListingStatement& st, UnitRecord* r) {
  st.connection = r;
  st.stream = r->stream;
  st.direct = library_stream_writes() && byte_stream(r->stream);
  st.delim = r->delim == Delim::apostrophe ? '\'' : r->delim == Delim::quote ? '"' : 0;
  if (s.depth > 1) continue_enclosing_line(s, st);
}

// begin_statement with a status request: a unit that cannot be prepared
// ends the statement at once (it is on the stack, ended, until its
// end_statement).
[[gnu::noinline]] int begin_requested_statement(int32_t unit, StatusRequest request) {
  start_requested_statement(unit, request, kListingWriteStatement);
  UnitRecord* r = nullptr;
  const int result = catch_statement_end(
      [&] { r = prepare_transfer(unit, Form::formatted, Direction::write, nullptr); });
  ListingStatement& st = push_statement();
  st.requested = true;
  if (result != 0) {
    st.result = result;
    state().top = nullptr;
    return result;
  }
  connect_statement(state(), st, r);
  return 0;
}

}  // namespace

int begin_statement(int32_t unit, StatusRequest request) {
  if (request.iobitv != 0) return begin_requested_statement(unit, request);
  start_statement_context(unit, 0, nullptr, kListingWriteStatement);
  UnitRecord* r = prepare_transfer(unit, Form::formatted, Direction::write, nullptr);
  ListingStatement& st = push_statement();
  connect_statement(state(), st, r);
  return 0;
}

namespace {

// A number item that is not the usual case: its text made where it goes when
// the item fits in one step, else in conv_bufp and written piece by piece.
// `format` makes exactly `width` characters.
template <typename Value>
void put_number_any(ListingStatement& st, ItemType type, Value value, int32_t width,
                    void (*format)(Value, char*)) {
  char* text = item_buffer(static_cast<std::size_t>(width));
  if (st.direct) {
    if (char* at = direct_item_room_any(st, type, width)) {
      format(value, at);
      return;
    }
  }
  format(value, text);
  text[width] = '\0';
  put_item_pieces(st, type, text, width);
}

template <typename Value>
[[gnu::noinline]] int put_number_slow(ListingStatement& st, ItemType type, Value value,
                                      int32_t width, void (*format)(Value, char*)) {
  if (st.requested) {
    return run_requested(st, [&] { put_number_any(st, type, value, width, format); });
  }
  put_number_any(st, type, value, width, format);
  return 0;
}

// conv_bufp exists, with room for a number, from the first number on.
inline bool number_buffer_ready(std::size_t width) { return width < state().conv_size; }

// A number item: in the usual cases (it stays on the line, or it follows its
// separator onto the next one) its text is made where it goes, in the
// stream's buffer; otherwise put_number_slow.
template <typename Value>
inline int put_number(ItemType type, Value value, int32_t width, void (*format)(Value, char*)) {
  ListingStatement* st = active();
  if (st == nullptr) return ended_result();
  if (number_buffer_ready(static_cast<std::size_t>(width))) {
    char* at = direct_item_room(*st, type, width);
    if (at == nullptr) at = direct_number_room_past_line_end(*st, type, width);
    if (at != nullptr) {
      format(value, at);
      return 0;
    }
  }
  return put_number_slow(*st, type, value, width, format);
}

}  // namespace

int put_integer(int32_t value) {
  return put_number(ItemType::integer, value, kIntegerFieldWidth, format_integer);
}

int put_real(float value) {
  return put_number(ItemType::real, value, kRealFieldWidth, format_real_general);
}

namespace {

// A character item with delimiters: the delimiter, the characters with every
// delimiter doubled, the delimiter again, made in conv_bufp.
void put_delimited_text_any(ListingStatement* st, const char* characters, int32_t length) {
  std::size_t n = static_cast<std::size_t>(length);
  std::size_t doubled = 0;
  for (std::size_t i = 0; i < n; ++i) doubled += characters[i] == st->delim;
  char* text = conv_buffer(n + doubled + 2);
  std::size_t k = 0;
  text[k++] = st->delim;
  for (std::size_t i = 0; i < n; ++i) {
    text[k++] = characters[i];
    if (characters[i] == st->delim) text[k++] = st->delim;
  }
  text[k++] = st->delim;
  text[k] = '\0';
  put_item_any(*st, ItemType::character, text, static_cast<int32_t>(k));
}

[[gnu::noinline]] int put_delimited_text(ListingStatement* st, const char* characters,
                                         int32_t length) {
  if (st->requested) {
    return run_requested(*st, [&] { put_delimited_text_any(st, characters, length); });
  }
  put_delimited_text_any(st, characters, length);
  return 0;
}

// The line end of end_statement (a line holding one blank for a statement
// without items).
void end_last_line(ListingStatement& st) {
  if (!st.write_called) {
    put_char(st, ' ');
    st.byte_cnt = 1;
  }
  end_line(st);
}

}  // namespace

int put_text(const char* characters, int32_t length) {
  ListingStatement* st = active();
  if (st == nullptr) return ended_result();
  if (length < 0) length = 0;
  if (st->delim == 0) {
    // Without delimiters the item's text is its characters unchanged: it is
    // written straight from the caller's memory, without a copy.
    return put_item(*st, ItemType::character, characters, length);
  }
  return put_delimited_text(st, characters, length);
}

int end_statement() {
  WriterState& s = state();
  if (s.depth == 0) return 0;
  // Popped first, so that a failing write leaves no statement active; its
  // entry stays in place (the stack only grows in begin_statement).
  ListingStatement& st = s.stack[--s.depth];
  s.top = s.depth == 0 ? nullptr : &s.stack[s.depth - 1];
  if (st.result != 0) return st.result;  // ended by a failure: nothing more
  if (st.continues) {
    // Hand the line back to the enclosing statement on the same unit.
    for (std::size_t i = s.depth; i-- > 0;) {
      ListingStatement& enclosing = s.stack[i];
      if (enclosing.connection == st.connection) {
        enclosing.byte_cnt = st.byte_cnt;
        enclosing.last_type = st.last_type;
        enclosing.write_called = enclosing.write_called || st.write_called;
        break;
      }
    }
    return 0;
  }
  if (st.requested) return catch_statement_end([&] { end_last_line(st); });
  end_last_line(st);
  return 0;
}

}  // namespace sstwalk

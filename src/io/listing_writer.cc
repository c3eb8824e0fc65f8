#include "io/listing_writer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/failure.h"
#include "io/integer_text.h"
#include "io/message_texts.h"
#include "io/real_text.h"
#include "io/statement.h"
#include "io/system_calls.h"
#include "io/unit_table.h"

namespace sstwalk {
namespace {

enum class ItemType : uint8_t { none, integer, real, character };

// State of one active output statement.
struct ListingStatement {
  UnitRecord* connection = nullptr;
  int32_t byte_cnt = 0;
  ItemType last_type = ItemType::none;
  char delim = 0;  // 0: none
  bool write_called = false;
  bool continues = false;    // nested on the unit of the enclosing statement
};

// The statement stack and the shared item text buffer: process-wide.
struct WriterState {
  std::vector<ListingStatement> stack;
  char* conv_bufp = nullptr;
  std::size_t conv_size = 0;
};

WriterState& state() {
  static WriterState s;
  return s;
}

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

[[noreturn]] bool failed_write(ListingStatement&) { fail(errno); }

// One write to the unit's stream; a failing write ends the run (fail).
bool put_bytes(ListingStatement& st, const char* bytes, std::size_t n) {
  if (system_calls().fwrite(bytes, 1, n, st.connection->stream) == n) return true;
  return failed_write(st);
}

// A blank or a newline: one write of one character.
bool put_char(ListingStatement& st, char c) {
  if (system_calls().fputc(c, st.connection->stream) != EOF) return true;
  return failed_write(st);
}

bool end_line(ListingStatement& st) {
  if (!put_char(st, '\n')) return false;
  st.byte_cnt = 0;
  st.last_type = ItemType::none;
  return true;
}

// write_item: a separator blank or an item's whole text as one piece.
bool write_piece(ListingStatement& st, const char* piece, int32_t len) {
  int32_t newlen = st.byte_cnt + len;
  if (st.byte_cnt == 0) {
    if (!put_char(st, ' ')) return false;
    newlen += 1;
  } else if (newlen > kLineLimit) {
    if (!end_line(st) || !put_char(st, ' ')) return false;
    newlen = len + 1;
  }
  if (len == 1) {
    if (!put_char(st, *piece)) return false;
  } else if (len > 0 && !put_bytes(st, piece, static_cast<std::size_t>(len))) {
    return false;
  }
  st.byte_cnt = newlen;
  return true;
}

ListingStatement* active() {
  WriterState& s = state();
  if (s.stack.empty()) return nullptr;
  return &s.stack.back();
}

void put_item(ListingStatement& st, ItemType type, const char* text, int32_t len) {
  st.write_called = true;
  if (st.byte_cnt > 0 &&
      !(st.delim == 0 && type == ItemType::character && st.last_type == ItemType::character)) {
    if (!write_piece(st, " ", 1)) return;
  }
  if (!write_piece(st, text, len)) return;
  st.last_type = type;
}

}  // namespace

std::size_t conv_buf_size() { return state().conv_size; }

std::size_t listing_statement_depth() { return state().stack.size(); }

void begin_statement(int32_t unit) {
  start_statement_context(unit, 0, nullptr, "list-directed write");
  UnitRecord* r = prepare_transfer(unit, Form::formatted, Direction::write, nullptr);
  WriterState& s = state();
  ListingStatement st;
  st.connection = r;
  st.delim = r->delim == Delim::apostrophe ? '\'' : r->delim == Delim::quote ? '"' : 0;
  // A statement nested on the unit of an enclosing active statement
  // continues its line.
  for (auto it = s.stack.rbegin(); it != s.stack.rend(); ++it) {
    if (it->connection == r) {
      st.byte_cnt = it->byte_cnt;
      st.last_type = it->last_type;
      st.delim = it->delim;
      st.continues = true;
      break;
    }
  }
  s.stack.push_back(st);
}

void put_integer(int32_t value) {
  ListingStatement* st = active();
  if (st == nullptr) return;
  char* text = conv_buffer(kIntegerFieldWidth);
  format_integer(value, text);
  text[kIntegerFieldWidth] = '\0';
  put_item(*st, ItemType::integer, text, kIntegerFieldWidth);
}

void put_real(float value) {
  ListingStatement* st = active();
  if (st == nullptr) return;
  char* text = conv_buffer(kRealFieldWidth);
  format_real_general(value, text);
  text[kRealFieldWidth] = '\0';
  put_item(*st, ItemType::real, text, kRealFieldWidth);
}

void put_text(const char* characters, int32_t length) {
  ListingStatement* st = active();
  if (st == nullptr) return;
  if (length < 0) length = 0;
  if (st->delim == 0) {
    // Without delimiters the item's text is its characters unchanged: it is
    // written straight from the caller's memory, without a copy.
    put_item(*st, ItemType::character, characters, length);
    return;
  }
  // The delimiter, the characters with every delimiter doubled, the
  // delimiter again, made in conv_bufp.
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
  put_item(*st, ItemType::character, text, static_cast<int32_t>(k));
}

void end_statement() {
  WriterState& s = state();
  if (s.stack.empty()) return;
  ListingStatement st = s.stack.back();
  s.stack.pop_back();
  if (st.continues) {
    // Hand the line back to the enclosing statement on the same unit.
    for (auto it = s.stack.rbegin(); it != s.stack.rend(); ++it) {
      if (it->connection == st.connection) {
        it->byte_cnt = st.byte_cnt;
        it->last_type = st.last_type;
        it->write_called = it->write_called || st.write_called;
        break;
      }
    }
    return;
  }
  if (!st.write_called) {
    if (!put_char(st, ' ')) return;
    st.byte_cnt = 1;
  }
  end_line(st);
}

}  // namespace sstwalk

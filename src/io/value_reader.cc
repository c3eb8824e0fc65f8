#include "io/value_reader.h"

#include <locale.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "io/failure.h"
#include "io/message_texts.h"
#include "io/system_calls.h"
#include "io/value_reader_hooks.h"

namespace sstwalk {
namespace {

// The line and number steps of a statement, defined below beside the
// token scan that uses them.
int32_t read_record();
int32_t skip_record();
void get_number();

// A process-wide byte buffer that starts in a fixed area and only grows.
struct GrowingBuffer {
  char* data;
  uint32_t capacity;
  bool on_heap;
};

char g_line_fixed[kLineBufferInitial] = {'\n'};
char g_text_fixed[kTextBufferInitial] = {};

GrowingBuffer g_line{g_line_fixed, kLineBufferInitial, false};
GrowingBuffer g_text{g_text_fixed, kTextBufferInitial, false};

InputState g_state;

// Grows `b` to `capacity` bytes, keeping its first `keep` bytes. False when
// the memory cannot be had (the buffer is then unchanged).
bool grow(GrowingBuffer& b, uint64_t capacity, uint32_t keep) {
  if (capacity <= b.capacity) return true;
  if (capacity > std::numeric_limits<uint32_t>::max()) return false;
  char* data;
  if (b.on_heap) {
    data = static_cast<char*>(std::realloc(b.data, capacity));
    if (data == nullptr) return false;
  } else {
    data = static_cast<char*>(std::malloc(capacity));
    if (data == nullptr) return false;
    std::memcpy(data, b.data, keep);
  }
  b.data = data;
  b.capacity = static_cast<uint32_t>(capacity);
  b.on_heap = true;
  return true;
}

// The "C" locale for decimal conversion, made once: the process locale must
// not change which byte is the decimal mark.
locale_t c_locale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes that may follow a number.
bool ends_number(char c) {
  switch (c) {
    case '\n': case ' ': case '\t': case '\r': case ',': case '/': case ';': case ')':
    case '*': case '\0':
      return true;
    default:
      return false;
  }
}

// Bytes that may follow an infinity or NaN word, and that end a logical.
bool ends_word(char c) { return c == '\n' || c == ' ' || c == '\t' || c == ',' || c == '/'; }

// The byte after "r*" that makes the repeated token a null value.
bool ends_repeat(char c) { return ends_word(c); }

// Result code of an fgetc that returned EOF: 0 for the end of the file, else
// the system's error number (an injected failure leaves the stream's
// indicators clear and is a read error as well).
int32_t stream_failure(FILE* stream) {
  if (!ferror(stream) && feof(stream)) return 0;
  return errno != 0 ? errno : EIO;
}

// Where the token being scanned begins: its line of the file (the
// connection's record count) and 1-based column.
void mark_token_start() {
  g_state.token_line = g_state.connection->next_record - 1;
  g_state.token_column = g_state.currc + 1;
}

void fail_token(int32_t code) {
  g_state.tkntyp = TokenType::failure;
  g_state.scan_err = code;
}

// Matches `word` (lower case) at currc in any mix of cases; advances past it.
bool match_word(const char* word) {
  const char* line = g_line.data;
  uint32_t i = g_state.currc;
  for (; *word != '\0'; ++word, ++i) {
    if (lower(line[i]) != *word) return false;
  }
  g_state.currc = i;
  return true;
}

void set_real(double value) {
  g_state.tkntyp = TokenType::value;
  g_state.tknval = TokenValue{};
  g_state.tknval.type = ValueType::real;
  g_state.tknval.real = value;
}

// A logical at currc (its "." and letter); the rest of the word is ignored.
// Inside a complex pair a ")" ends it as well.
void scan_logical(bool in_pair) {
  const char* line = g_line.data;
  uint32_t i = g_state.currc;
  if (line[i] == '.') ++i;
  bool value = lower(line[i]) == 't';
  ++i;
  while (!ends_word(line[i]) && !(in_pair && line[i] == ')')) ++i;
  g_state.currc = i;
  g_state.tkntyp = TokenType::value;
  g_state.tknval = TokenValue{};
  g_state.tknval.type = ValueType::logical;
  g_state.tknval.logical = value ? -1 : 0;
}

// Where the parts of a number token lie in its line.
struct NumberText {
  bool negative = false;
  uint32_t int_begin = 0;     // digits before the point: [int_begin, int_end)
  uint32_t int_end = 0;
  bool point = false;
  uint32_t mantissa_end = 0;  // after the digits behind the point
  bool has_digits = false;    // any digit before the exponent
  bool exponent = false;
  uint32_t exp_begin = 0;     // the exponent's sign or first digit
  uint32_t exp_end = 0;
  uint32_t end = 0;           // the byte after the token
};

// Scans the text of a number at `start`: an optional sign, digits with an
// optional "." and further digits, then an optional exponent (a letter e, E,
// d or D, an optional sign and digits; or, after the digits, a sign and
// digits with the letter left out). A letter (and sign) without digits is
// passed over and ignored.
NumberText scan_number_text(const char* line, uint32_t start) {
  NumberText n;
  uint32_t i = start;
  if (line[i] == '+' || line[i] == '-') {
    n.negative = line[i] == '-';
    ++i;
  }
  n.int_begin = i;
  while (is_digit(line[i])) ++i;
  n.int_end = i;
  uint32_t frac_digits = 0;
  if (line[i] == '.') {
    n.point = true;
    uint32_t frac_begin = ++i;
    while (is_digit(line[i])) ++i;
    frac_digits = i - frac_begin;
  }
  n.mantissa_end = i;
  n.has_digits = n.int_end > n.int_begin || frac_digits > 0;

  char c = line[i];
  if (c == 'e' || c == 'E' || c == 'd' || c == 'D') {
    uint32_t j = i + 1;
    uint32_t sign_at = j;
    if (line[j] == '+' || line[j] == '-') ++j;
    uint32_t digits_begin = j;
    while (is_digit(line[j])) ++j;
    if (j > digits_begin) {
      n.exponent = true;
      n.exp_begin = sign_at;
      n.exp_end = j;
    }
    i = j;
  } else if ((c == '+' || c == '-') && n.has_digits && is_digit(line[i + 1])) {
    uint32_t j = i + 1;
    while (is_digit(line[j])) ++j;
    n.exponent = true;
    n.exp_begin = i;
    n.exp_end = j;
    i = j;
  }
  n.end = i;
  return n;
}

// An integer token from the digits: a 32-bit token for a magnitude up to
// 2147483647, else a 64-bit one; 231 beyond the 64-bit range (whose
// magnitude may reach 2^63 when negative).
void set_integer_token(const char* line, const NumberText& n) {
  InputState& s = g_state;
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t limit = n.negative ? kMaxPositive + 1 : kMaxPositive;
  uint64_t magnitude = 0;
  for (uint32_t k = n.int_begin; k < n.int_end; ++k) {
    uint64_t d = static_cast<uint64_t>(line[k] - '0');
    if (magnitude > (limit - d) / 10) return fail_token(kConversionError);
    magnitude = magnitude * 10 + d;
  }
  s.tkntyp = TokenType::value;
  s.tknval = TokenValue{};
  if (magnitude <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    int32_t m = static_cast<int32_t>(magnitude);
    s.tknval.type = ValueType::int32;
    s.tknval.int32 = n.negative ? -m : m;
  } else {
    s.tknval.type = ValueType::int64;
    s.tknval.int64 =
        n.negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
  }
}

// A real token: the mantissa, then "e" and the exponent's sign and digits,
// put together in the text buffer and converted to the nearest double in the
// "C" locale.
void set_real_token(const char* line, uint32_t start, const NumberText& n) {
  uint32_t mantissa_bytes = n.mantissa_end - start;
  uint32_t exponent_bytes = n.exponent ? n.exp_end - n.exp_begin : 0;
  uint64_t needed = uint64_t{mantissa_bytes} + 1 + exponent_bytes + 1;
  if (needed > g_text.capacity && !grow(g_text, needed + kTextBufferGrowth, 0)) {
    return fail_token(kNoMemory);
  }
  char* text = g_text.data;
  std::memcpy(text, line + start, mantissa_bytes);
  uint32_t k = mantissa_bytes;
  if (n.exponent) {
    text[k++] = 'e';
    std::memcpy(text + k, line + n.exp_begin, exponent_bytes);
    k += exponent_bytes;
  }
  text[k] = '\0';
  locale_t locale = c_locale();
  if (locale == static_cast<locale_t>(nullptr)) return fail_token(kNoMemory);
  int saved_errno = errno;
  double value = strtod_l(text, nullptr, locale);
  errno = saved_errno;  // a range error is no failure: the result is the nearest double
  set_real(value);
}

// "inf" or "infinity", optionally signed.
void scan_infinity() {
  const char* line = g_line.data;
  bool negative = false;
  if (line[g_state.currc] == '+' || line[g_state.currc] == '-') {
    negative = line[g_state.currc] == '-';
    ++g_state.currc;
  }
  if (!match_word("inf")) return fail_token(kUnknownToken);
  match_word("inity");
  if (!ends_word(line[g_state.currc])) return fail_token(kUnknownToken);
  double inf = std::numeric_limits<double>::infinity();
  set_real(negative ? -inf : inf);
}

// "nan", optionally with a hexadecimal payload in parentheses, which goes
// into the low bits of a quiet NaN.
void scan_nan() {
  constexpr uint64_t kQuietNan = 0x7ff8000000000000ULL;
  constexpr uint64_t kPayloadMask = 0x0007ffffffffffffULL;
  const char* line = g_line.data;
  if (!match_word("nan")) return fail_token(kUnknownToken);
  uint64_t payload = 0;
  if (line[g_state.currc] == '(') {
    uint32_t i = g_state.currc + 1;
    for (int h; (h = hex_value(line[i])) >= 0; ++i) payload = (payload << 4) | static_cast<uint64_t>(h);
    if (line[i] != ')') return fail_token(kUnknownToken);
    g_state.currc = i + 1;
  }
  if (!ends_word(line[g_state.currc])) return fail_token(kUnknownToken);
  set_real(std::bit_cast<double>(kQuietNan | (payload & kPayloadMask)));
}

// Skips blanks, tabs and line ends inside a complex pair. False (and a
// failure token) when the file ends or cannot be read.
bool skip_pair_space() {
  for (;;) {
    char c = g_line.data[g_state.currc];
    if (c == ' ' || c == '\t') {
      ++g_state.currc;
    } else if (c == '\n') {
      int32_t code = read_record();
      if (code != 0) {
        fail_token(code == kEndOfFile ? kUnknownToken : code);
        return false;
      }
    } else {
      return true;
    }
  }
}

// One part of a complex pair, a number or a logical, as a double.
bool scan_pair_part(double& part) {
  if (!skip_pair_space()) return false;
  const char* line = g_line.data;
  char c = line[g_state.currc];
  char next = line[g_state.currc + 1];
  char l = lower(c);
  if (l == 't' || l == 'f' || (c == '.' && (lower(next) == 't' || lower(next) == 'f'))) {
    scan_logical(true);
  } else if (is_digit(c) || c == '+' || c == '-' || c == '.') {
    get_number();
  } else {
    fail_token(kUnknownToken);
    return false;
  }
  if (g_state.tkntyp == TokenType::failure) return false;
  const TokenValue& v = g_state.tknval;
  switch (v.type) {
    case ValueType::int32: part = v.int32; break;
    case ValueType::int64: part = static_cast<double>(v.int64); break;
    case ValueType::real: part = v.real; break;
    case ValueType::logical: part = v.logical; break;
    default: fail_token(kUnknownToken); return false;
  }
  return skip_pair_space();
}

// "(", a part, ",", a part, ")".
void scan_complex() {
  ++g_state.currc;  // "("
  double re = 0.0;
  double im = 0.0;
  if (!scan_pair_part(re)) return;
  if (g_line.data[g_state.currc] != ',') return fail_token(kUnknownToken);
  ++g_state.currc;
  if (!scan_pair_part(im)) return;
  if (g_line.data[g_state.currc] != ')') return fail_token(kUnknownToken);
  ++g_state.currc;
  g_state.tkntyp = TokenType::value;
  g_state.tknval = TokenValue{};
  g_state.tknval.type = ValueType::complex;
  g_state.tknval.real = re;
  g_state.tknval.imag = im;
}

// Quoted text up to the matching quote; a doubled quote is one quote; line
// ends inside it are not part of it.
void scan_quoted() {
  char quote = g_line.data[g_state.currc++];
  uint32_t length = 0;
  for (;;) {
    char c = g_line.data[g_state.currc];
    if (c == '\n') {
      int32_t code = read_record();
      if (code != 0) return fail_token(code == kEndOfFile ? kUnknownToken : code);
      continue;
    }
    if (c == quote) {
      if (g_line.data[g_state.currc + 1] != quote) {
        ++g_state.currc;
        break;
      }
      ++g_state.currc;  // the first of a doubled quote
    }
    if (length == g_text.capacity &&
        !grow(g_text, uint64_t{length} + kTextBufferGrowth, length)) {
      return fail_token(kNoMemory);
    }
    g_text.data[length++] = c;
    ++g_state.currc;
  }
  g_state.tkntyp = TokenType::quoted_text;
  g_state.tknval = TokenValue{};
  g_state.tknval.type = ValueType::text;
  g_state.tknval.text = g_text.data;
  g_state.tknval.text_length = length;
}

// How one pass over the bytes at currc ended.
enum class Scan { token, comma_null, repeat };

// A number token, then the repeat-count test: a non-zero 32-bit integer
// directly followed by "*" is a repeat count (Scan::repeat, tknval holding the
// count, currc past the "*").
Scan scan_number_token() {
  get_number();
  InputState& s = g_state;
  if (s.tkntyp != TokenType::value || s.tknval.type != ValueType::int32 || s.tknval.int32 == 0 ||
      g_line.data[s.currc] != '*') {
    return Scan::token;
  }
  ++s.currc;
  return Scan::repeat;
}

// One pass over the bytes at currc, skipping separators and reading further
// lines, up to a token or a repeat count.
Scan scan_once() {
  InputState& s = g_state;
  s.scan_err = 0;
  s.tkntyp = TokenType::none;
  for (;;) {
    const char* line = g_line.data;
    char c = line[s.currc];
    char next = c == '\n' ? '\n' : line[s.currc + 1];
    mark_token_start();
    switch (c) {
      case ' ': case '\t': case ';':
        ++s.currc;
        continue;
      case '\n': {
        int32_t code = read_record();
        if (code != 0) {
          mark_token_start();
          fail_token(code);
          return Scan::token;
        }
        continue;
      }
      case ',':
        ++s.currc;
        if (s.comma_seen) {
          s.tkntyp = TokenType::null_value;
          s.tknval = TokenValue{};
          return Scan::comma_null;
        }
        s.comma_seen = true;
        continue;
      case '/':
        ++s.currc;
        s.tkntyp = TokenType::slash;
        return Scan::token;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
      case 'D': case 'd': case 'E': case 'e':
        return scan_number_token();
      case '+': case '-':
        if (next == 'i' || next == 'I') {
          scan_infinity();
          return Scan::token;
        }
        return scan_number_token();
      case '.':
        if (lower(next) == 't' || lower(next) == 'f') {
          scan_logical(false);
          return Scan::token;
        }
        return scan_number_token();
      case 'T': case 't': case 'F': case 'f':
        scan_logical(false);
        return Scan::token;
      case 'I': case 'i':
        scan_infinity();
        return Scan::token;
      case 'N': case 'n':
        scan_nan();
        return Scan::token;
      case '(':
        scan_complex();
        return Scan::token;
      case '\'': case '"':
        scan_quoted();
        return Scan::token;
      default:
        fail_token(kUnknownToken);
        return Scan::token;
    }
  }
}

// The scan of get_token, with the repeat counts: in a chain such as "2*3*5"
// the first count decides the repeats and the first token that is no count
// is the value; the chain is walked in a loop, so its length costs no stack.
// Returns true when the token is a null value produced by a comma.
bool scan_token() {
  InputState& s = g_state;
  int32_t repeat = 0;  // the first count of the chain, 0 for none
  for (;;) {
    Scan result = scan_once();
    if (result == Scan::repeat) {
      if (repeat == 0) repeat = s.tknval.int32;
      if (!ends_repeat(g_line.data[s.currc])) continue;  // the value follows
      s.tkntyp = TokenType::null_value;
      s.tknval = TokenValue{};
      result = Scan::token;
    }
    if (repeat != 0) s.repeat_cnt = repeat - 1;
    return result == Scan::comma_null;
  }
}

// Stores the current token into a 32-bit integer item. Returns 0, or the
// failure code (quoted text).
int32_t store_int32(void* target) {
  const TokenValue& v = g_state.tknval;
  int32_t value;
  switch (v.type) {
    case ValueType::int32: value = v.int32; break;
    case ValueType::int64: value = static_cast<int32_t>(static_cast<uint32_t>(v.int64)); break;
    case ValueType::real:
    case ValueType::complex: value = int32_of_real(v.real); break;
    case ValueType::logical: value = v.logical; break;
    default: return kConversionError;
  }
  std::memcpy(target, &value, sizeof value);
  return 0;
}

// A statement saved while a nested one runs: its state, its current line and
// text, and its failure context. The bytes follow the frame.
struct SavedStatement {
  SavedStatement* outer;
  InputState state;
  StatementContext context;
  uint32_t line_bytes;  // line and end marker
  uint32_t text_bytes;
};

SavedStatement* g_saved = nullptr;

// Saves the running statement so that a nested one can run. False when the
// memory cannot be had.
bool save_running_statement() {
  uint32_t line_bytes = g_state.byte_cnt + 1;
  uint32_t text_bytes = g_state.tknval.type == ValueType::text ? g_state.tknval.text_length : 0;
  void* memory = std::malloc(sizeof(SavedStatement) + line_bytes + text_bytes);
  if (memory == nullptr) return false;
  auto* saved = new (memory) SavedStatement{g_saved, g_state, statement_context(), line_bytes,
                                            text_bytes};
  char* bytes = reinterpret_cast<char*>(saved + 1);
  std::memcpy(bytes, g_line.data, line_bytes);
  std::memcpy(bytes + line_bytes, g_text.data, text_bytes);
  g_saved = saved;
  return true;
}

void restore_outer_statement() {
  SavedStatement* saved = g_saved;
  g_saved = saved->outer;
  const char* bytes = reinterpret_cast<const char*>(saved + 1);
  // Both buffers only grow, so the saved bytes fit where they came from.
  std::memcpy(g_line.data, bytes, saved->line_bytes);
  std::memcpy(g_text.data, bytes + saved->line_bytes, saved->text_bytes);
  g_state = saved->state;
  if (g_state.tknval.type == ValueType::text) g_state.tknval.text = g_text.data;
  statement_context() = saved->context;
  saved->~SavedStatement();
  std::free(saved);
}

// The reader's part of begin_input, once the connection has passed the
// checks of the transfer: a fresh statement state, no byte read yet.
void start_input(UnitRecord* r) {
  InputState& s = g_state;
  s = InputState{};
  s.connection = r;
  s.decimal = r->modes.set ? r->modes.decimal : DecimalMode::point;
  s.active = true;
  g_line.data[0] = '\n';
}

// read_items up to the point of reporting: 0, or the failure code the
// statement reports.
int32_t read_items_code(ItemKind kind, int32_t count, int64_t stride, void* target) {
  InputState& s = g_state;
  if (count <= 0 || s.prev_tkntyp == TokenType::slash) return 0;
  s.item_kind = kind;
  if (s.byte_cnt == 0) {
    int32_t code = read_record();
    if (code != 0) {
      mark_token_start();
      return code;
    }
  }
  char* item = static_cast<char*>(target);
  for (int32_t k = 0; k < count; ++k, item += stride) {
    get_token();
    switch (s.tkntyp) {
      case TokenType::slash:
        return 0;
      case TokenType::failure:
        return s.scan_err;
      case TokenType::null_value:
        continue;
      default:
        if (int32_t code = store_int32(item); code != 0) return code;
    }
  }
  return 0;
}

// The reading end_input does: a statement that read no line discards one.
// 0, or the failure code.
int32_t end_input_code() {
  if (g_state.byte_cnt != 0) return 0;
  return skip_record();
}

// The rest of end_input: the rest of the line and any repeats left are
// dropped, and a statement that was saved for this one comes back.
void close_input() {
  g_state.repeat_cnt = 0;
  g_state.active = false;
  if (g_saved != nullptr) restore_outer_statement();
}

// Reads the next line of the connection into the line buffer. Returns 0, or
// the failure code (217 end of file before any byte of the line, 210 no
// memory, the system's error number for a read error) without reporting it.
int32_t read_record() {
  InputState& s = g_state;
  s.connection->next_record += 1;
  s.byte_cnt = 0;
  FILE* stream = s.connection->stream;
  int (*next_byte)(FILE*) = system_calls().fgetc;
  int32_t code = 0;
  for (;;) {
    if (s.byte_cnt == g_line.capacity &&
        !grow(g_line, uint64_t{s.byte_cnt} + kLineBufferGrowth, s.byte_cnt)) {
      code = kNoMemory;
      break;
    }
    int c = next_byte(stream);
    if (c == EOF) {
      code = stream_failure(stream);
      if (code == 0 && s.byte_cnt == 0) code = kEndOfFile;
      break;
    }
    if (c == '\n') break;
    g_line.data[s.byte_cnt++] = static_cast<char>(c);
  }
  if (code != 0) {
    // Leave an empty line behind, so nothing stale is scanned.
    s.byte_cnt = 0;
    g_line.data[0] = '\n';
    s.currc = 0;
    return code;
  }
  g_line.data[s.byte_cnt] = '\n';
  s.currc = 0;
  s.comma_seen = true;
  return 0;
}

// Discards the rest of the file's current line, up to and including the next
// line feed. Returns 0, 217 for an end of file before any byte, or the
// system's error number.
int32_t skip_record() {
  UnitRecord* r = g_state.connection;
  r->next_record += 1;
  int (*next_byte)(FILE*) = system_calls().fgetc;
  bool any = false;
  for (;;) {
    int c = next_byte(r->stream);
    if (c == EOF) {
      int32_t code = stream_failure(r->stream);
      if (code != 0) return code;
      return any ? 0 : kEndOfFile;
    }
    if (c == '\n') return 0;
    any = true;
  }
}

// Scans the number that begins at currc (no repeat-count test); currc is left
// on the byte after it.
void get_number() {
  InputState& s = g_state;
  const char* line = g_line.data;
  const uint32_t start = s.currc;
  const NumberText n = scan_number_text(line, start);
  s.currc = n.end;
  if (!ends_number(line[n.end]) || !n.has_digits) return fail_token(kConversionError);
  if (!n.point && !n.exponent) return set_integer_token(line, n);
  set_real_token(line, start, n);
}

}  // namespace

const InputState& input_state() { return g_state; }

uint32_t line_buffer_capacity() { return g_line.capacity; }

int32_t int32_of_real(double value) {
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<int32_t>(value);
  return kInt32OutOfRange;
}

void get_token() {
  InputState& s = g_state;
  if (s.repeat_cnt != 0) {
    if (s.repeat_cnt > 0) --s.repeat_cnt;  // a negative count repeats for good
    return;
  }
  bool comma_null = scan_token();
  if (!comma_null) s.comma_seen = false;
  s.prev_tkntyp = s.tkntyp;
}

void abandon_input_statements() {
  while (g_saved != nullptr) {
    SavedStatement* saved = g_saved;
    g_saved = saved->outer;
    saved->~SavedStatement();
    std::free(saved);
  }
  g_state = InputState{};
}

namespace {

// A failure of the running statement's items or end: reported, which ends
// the run unless the statement asked for it; then the statement is ended
// with the result.
int end_with_failure(int32_t code) {
  g_state.result = report_failure(code);
  return g_state.result;
}

// begin_input with a status request: a unit that cannot be prepared ends
// the statement at once (it stays begun, ended, until its end_input).
[[gnu::noinline]] int begin_requested_input(int32_t unit, StatusRequest request) {
  start_requested_statement(unit, request, kValueReadStatement);
  UnitRecord* r = nullptr;
  const int result = catch_statement_end(
      [&] { r = prepare_transfer(unit, Form::formatted, Direction::read, nullptr); });
  if (result != 0) {
    g_state = InputState{};
    g_state.active = true;
    g_state.result = result;
    return result;
  }
  start_input(r);
  return 0;
}

}  // namespace

int begin_input(int32_t unit, StatusRequest request) {
  if (g_state.active && !save_running_statement()) fail(kNoMemory);
  if (request.iobitv != 0) return begin_requested_input(unit, request);
  start_statement_context(unit, 0, nullptr, kValueReadStatement);
  start_input(prepare_transfer(unit, Form::formatted, Direction::read, nullptr));
  return 0;
}

int read_items(ItemKind kind, int32_t count, int64_t stride, void* target) {
  if (g_state.result != 0) return g_state.result;
  if (int32_t code = read_items_code(kind, count, stride, target); code != 0) {
    return end_with_failure(code);
  }
  return 0;
}

int end_input() {
  int result = g_state.result;
  if (result == 0) {
    if (int32_t code = end_input_code(); code != 0) result = end_with_failure(code);
  }
  close_input();
  return result;
}

FreeFormIntegerRead read_free_form_integer(FILE* stream, int32_t initial_value) {
  FreeFormIntegerRead result;
  result.value = initial_value;
  // A statement like any other: it holds the I/O lock, since the statement
  // state is the layer's own and callers may run on several threads.
  _mp_bcs_nest();
  if (g_state.active && !save_running_statement()) {
    _mp_ecs_nest();
    result.code = kNoMemory;
    return result;
  }
  // A connection of its own, as a first read of a formatted sequential unit
  // finds it; it is not put into the unit table.
  UnitRecord connection;
  connection.stream = stream;
  connection.form = Form::formatted;
  connection.modes.set = true;
  start_input(&connection);

  int32_t value = initial_value;
  int32_t code = read_items_code(ItemKind::int32, 1, 0, &value);
  result.assigned = code == 0 && g_state.tkntyp == TokenType::value;
  if (code == 0) code = end_input_code();
  result.code = code;
  result.value = value;
  result.lines = connection.next_record - 1;
  result.next_record = connection.next_record;
  result.line = static_cast<uint32_t>(g_state.token_line);
  result.column = g_state.token_column;
  close_input();
  _mp_ecs_nest();
  return result;
}

FreeFormIntegerRead read_free_form_integer(std::string_view text, int32_t initial_value) {
  // The bytes as a read-only stream; a stream over no bytes still needs a
  // buffer to point at.
  char none = '\0';
  void* bytes = text.empty() ? &none : const_cast<char*>(text.data());
  FILE* stream = fmemopen(bytes, text.size(), "r");
  if (stream == nullptr) {
    FreeFormIntegerRead result;
    result.value = initial_value;
    result.code = errno;
    return result;
  }
  FreeFormIntegerRead result = read_free_form_integer(stream, initial_value);
  std::fclose(stream);
  return result;
}

}  // namespace sstwalk

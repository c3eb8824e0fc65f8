// The free-form reader's state and its token step, opened for the tests and
// fuzzers that drive the reader one step at a time (io/value_reader.h is the
// reader's interface; the program uses only that).
//
// Contract:
//   - input_state() is the running statement's state, read-only; between
//     statements it is the last one's, or all defaults.
//   - get_token() is the reader's one token step, meant to be called only
//     between begin_input and end_input, as read_items calls it.
//   - abandon_input_statements() leaves the reader idle after a stop handler
//     unwound a report.
// Example: after begin_input on a unit whose line is "3*42", get_token gives
//   tkntyp value, tknval.int32 42, repeat_cnt 2.
#pragma once

#include <cstdint>

#include "io/statement.h"
#include "io/unit_table.h"

namespace sstwalk {

enum class TokenType : uint8_t { none, failure, null_value, slash, value, quoted_text };

enum class ValueType : uint8_t { none, int32, int64, real, logical, text, complex };

// Value of the last token; only the fields of its type are meaningful.
struct TokenValue {
  ValueType type = ValueType::none;
  int32_t int32 = 0;
  int64_t int64 = 0;
  double real = 0.0;     // a real, or the first part of a complex pair
  double imag = 0.0;     // the second part of a complex pair
  int32_t logical = 0;   // -1 true, 0 false
  const char* text = nullptr;  // quoted text, in the reader's text buffer
  uint32_t text_length = 0;
};

struct InputState {
  UnitRecord* connection = nullptr;
  uint32_t byte_cnt = 0;   // bytes of the current line, end marker excluded
  uint32_t currc = 0;      // index of the next byte to examine
  ItemKind item_kind = ItemKind::int32;
  DecimalMode decimal = DecimalMode::point;
  TokenType tkntyp = TokenType::none;
  TokenValue tknval;
  int32_t scan_err = 0;    // failure code of the last scan, 0 when none
  int32_t repeat_cnt = 0;  // further items that receive the current token
  TokenType prev_tkntyp = TokenType::none;
  bool comma_seen = false; // a line start or comma passed since the last token
  bool active = false;     // between begin_input and end_input
  // A statement that asked for its failures, ended by one: its result (1, 2
  // or 3); its remaining calls do nothing and return it. 0 otherwise.
  int result = 0;
  // Where the last token began: line of the file (the connection's record
  // count) and 1-based column; for an end of file or a read error while
  // looking for one, the line that could not be read and column 1.
  int64_t token_line = 0;
  uint32_t token_column = 0;
};

// The state of the running statement (read-only view).
const InputState& input_state();

// Capacity of the line buffer in bytes (kLineBufferInitial until a line
// outgrows it).
uint32_t line_buffer_capacity();

// Finds and classifies the next token into tkntyp / tknval / scan_err,
// reading further lines as needed; hands out the last token again while
// repeat_cnt is not 0. Reports nothing: a failure is tkntyp failure with
// scan_err set.
void get_token();

// Drops every input statement in progress, nested ones included, leaving the
// reader idle (the line and text buffers keep their capacity). Only for a
// caller whose stop handler unwound a report (the fuzzers): in the program a
// report ends the process.
void abandon_input_statements();

}  // namespace sstwalk

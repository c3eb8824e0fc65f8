/*
 * Turns a numeric I/O status code into the text a report prints. Two constant tables, indexed by
 * code minus kFirstMessageCode, hold the layer's own texts. errtxt and kanjitxt are range-checked
 * lookups into them, and message_text sorts a code into its range and picks the language before
 * calling either. The tables never change at run time; the one piece of writable state here is the
 * buffer for out-of-range codes.
 */
#include "io/message_texts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sstwalk {
namespace {

// Position is the only link between a code and its text, so the order must stay as it is. Entries
// such as "xxx" (200) and "yyy" (213) hold their places too: removing one would shift every later
// text down by one code.
constexpr const char* kErrtxt[] = {
    "xxx",                                                      // 200
    "illegal value for specifier",                              // 201
    "conflicting specifiers",                                   // 202
    "record length must be specified",                          // 203
    "illegal use of a read-only file",                          // 204
    "'SCRATCH' and 'SAVE'/'KEEP' both specified",               // 205
    "attempt to open a named file as 'SCRATCH'",                // 206
    "file is already connected to another unit",                // 207
    "'NEW' specified for file which already exists",            // 208
    "'OLD' specified for file which does not exist",            // 209
    "dynamic memory allocation failed",                         // 210
    "invalid file name",                                        // 211
    "invalid unit number",                                      // 212
    "yyy",                                                      // 213
    "READ not allowed for write-only file",                     // 214
    "formatted/unformatted file conflict",                      // 215
    "www",                                                      // 216
    "attempt to read past end of file",                         // 217
    "attempt to read (nonadvancing) past end of record",        // 218
    "attempt to read/write past end of record",                 // 219
    "write after last internal record",                         // 220
    "syntax error in format string",                            // 221
    "unbalanced parentheses in format string",                  // 222
    "illegal P, T or B edit descriptor - value missing",        // 223
    "illegal Hollerith or character string in format",          // 224
    "lexical error-- unknown token type",                       // 225
    "unrecognized edit descriptor letter in format",            // 226
    "ccc",                                                      // 227
    "end of file reached without finding group",                // 228
    "end of file reached while processing group",               // 229
    "scale factor not in range -128 to 127",                    // 230
    "error on data conversion",                                 // 231
    "fff",                                                      // 232
    "too many constants to initialize group item",              // 233
    "invalid edit descriptor",                                  // 234
    "edit descriptor does not match item type",                 // 235
    "formatted record longer than 2000 characters",             // 236
    "quad precision type unsupported",                          // 237
    "tab value out of range",                                   // 238
    "entity name is not member of group",                       // 239
    "no initial left parenthesis in format string",             // 240
    "unexpected end of format string",                          // 241
    "illegal operation on direct access file",                  // 242
    "format parentheses nesting depth too great",               // 243
    "syntax error - entity name expected",                      // 244
    "syntax error within group definition",                     // 245
    "infinite format scan for edit descriptor",                 // 246
    "ggg",                                                      // 247
    "illegal subscript or substring specification",             // 248
    "error in format - illegal E, F, G or D descriptor",        // 249
    "error in format - number missing after '.', '-', or '+'",  // 250
    "illegal character in format string",                       // 251
    "operation attempted after end of file",                    // 252
    "attempt to read non-existent record (direct access)",      // 253
    "illegal repeat count in format",                           // 254
    "illegal asynchronous I/O operation",                       // 255
    "POS can only be specified for a 'STREAM' file",            // 256
};
// 256 - 200 + 1 = 57 entries. This catches a line added or dropped, but not two lines swapped.
static_assert(sizeof(kErrtxt) / sizeof(kErrtxt[0]) == kLastMessageCode - kFirstMessageCode + 1);

// The included lines become the initializers themselves, so that file may hold nothing but
// comma-separated strings, in code order from 200.
constexpr const char* kKanjitxt[] = {
#include "io/kanji_texts.inc"
};
// 254 - 200 + 1 = 55 entries, two fewer than the English table.
static_assert(sizeof(kKanjitxt) / sizeof(kKanjitxt[0]) == kLastKanjiCode - kFirstMessageCode + 1);

// The environment is read on each call, so a changed LANG applies from the next message.
bool japanese() {
  const char* lang = std::getenv("LANG");
  // The match is exact and case-sensitive: an unset LANG, "Japan" or "ja_JP" all select English.
  return lang != nullptr && std::strcmp(lang, "japan") == 0;
}

}  // namespace

const char* errtxt(int32_t code) {
  if (code < kFirstMessageCode || code > kLastMessageCode) return nullptr;
  // Code 217 reads index 17.
  return kErrtxt[code - kFirstMessageCode];
}

// LANG plays no part here; the caller chooses the language. Codes 255 and 256 give nullptr
// although errtxt has texts for them.
const char* kanjitxt(int32_t code) {
  if (code < kFirstMessageCode || code > kLastKanjiCode) return nullptr;
  return kKanjitxt[code - kFirstMessageCode];
}

const char* message_text(int32_t code) {
  static char out_of_range[96];
  // Zero is taken before strerror, which would give a text of its own for it.
  if (code == 0) return " ";
  if (code > 0 && code < kFirstMessageCode) return std::strerror(code);
  if (code >= kFirstMessageCode && code <= kLastMessageCode) {
    // The upper bound keeps kanjitxt from returning nullptr for 255 and 256, which fall through to
    // errtxt.
    if (japanese() && code <= kLastKanjiCode) return kanjitxt(code);
    return errtxt(code);
  }
  // Negative codes arrive here as well as those above 256. The fixed words take 45 characters and
  // an int32_t at most 11, so 96 bytes hold any result with its terminator.
  std::snprintf(out_of_range, sizeof out_of_range,
                "get_iostat_msg: iostat value %d is out of range", code);
  return out_of_range;
}

}  // namespace sstwalk

// The I/O layer's failure codes and their message texts.
//
// Codes 200 to 256 are the I/O layer's own; each one the layer raises is
// named once here. Codes below 200 are the operating system's error numbers.
//
// errtxt: the English texts, one per code from 200 to 256, exactly as the
// reports print them (217 -> "attempt to read past end of file").
// kanjitxt: Japanese texts in EUC-JP for codes 200 to 254 only, chosen when
// LANG is "japan"; codes 255 and 256 then print their English text.
// message_text: the text a report prints for any code: " " for 0,
// strerror for 1 to 199, the table's text for 200 to 256, else
// "get_iostat_msg: iostat value 257 is out of range" (for 257).
#pragma once

#include <cstdint>

#include "io/io_names.h"

namespace sstwalk {

inline constexpr int32_t kFirstMessageCode = 200;
inline constexpr int32_t kLastMessageCode = 256;
inline constexpr int32_t kLastKanjiCode = 254;

// The codes the I/O layer raises.
inline constexpr int32_t kIllegalValue = 201;          // no keyword matches a specifier
inline constexpr int32_t kConflicting = 202;           // conflicting specifiers
inline constexpr int32_t kRecordLengthMissing = 203;   // direct access without record length
inline constexpr int32_t kReadOnlyUse = 204;           // illegal use of a read-only file
inline constexpr int32_t kScratchKept = 205;           // SCRATCH with SAVE or KEEP
inline constexpr int32_t kScratchNamed = 206;          // SCRATCH with a file name
inline constexpr int32_t kConnectedElsewhere = 207;    // file connected to another unit
inline constexpr int32_t kNewExists = 208;             // NEW for an existing file
inline constexpr int32_t kOldMissing = 209;            // OLD for a missing file
inline constexpr int32_t kNoMemory = 210;              // dynamic memory allocation failed
inline constexpr int32_t kBadFileName = 211;           // empty file name
inline constexpr int32_t kBadUnit = 212;               // negative unit number
inline constexpr int32_t kReadOnWriteOnly = 214;       // READ on a write-only connection
inline constexpr int32_t kFormConflict = 215;          // formatted/unformatted conflict
inline constexpr int32_t kEndOfFile = 217;             // attempt to read past end of file
inline constexpr int32_t kEndOfRecordNonAdvancing = 218;
inline constexpr int32_t kPastEndOfRecord = 219;       // read/write past end of record
inline constexpr int32_t kUnknownToken = 225;          // lexical error
inline constexpr int32_t kConversionError = 231;       // error on data conversion
inline constexpr int32_t kAfterEndOfFile = 252;        // operation after end of file

// The English text of a code in 200..256; nullptr for any other code.
const char* errtxt(int32_t code);

// The Japanese (EUC-JP) text of a code in 200..254; nullptr for any other code.
const char* kanjitxt(int32_t code);

// The text a report prints for a code, message_text (io/io_names.h).

}  // namespace sstwalk

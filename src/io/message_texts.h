// The I/O layer's message tables for codes 200 to 256.
//
// errtxt: the English texts, one per code from 200 to 256, exactly as the
// reports print them (217 -> "attempt to read past end of file").
// kanjitxt: Japanese texts in EUC-JP for codes 200 to 254 only, chosen when
// LANG is "japan"; codes 255 and 256 then print their English text.
#pragma once

#include <cstdint>

namespace sstwalk {

inline constexpr int32_t kFirstMessageCode = 200;
inline constexpr int32_t kLastMessageCode = 256;
inline constexpr int32_t kLastKanjiCode = 254;

// The English text of a code in 200..256; nullptr for any other code.
const char* errtxt(int32_t code);

// The Japanese (EUC-JP) text of a code in 200..254; nullptr for any other code.
const char* kanjitxt(int32_t code);

}  // namespace sstwalk

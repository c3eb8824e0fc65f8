// The free part of a stream's output buffer, where a writer may store bytes
// without calling the C library.
//
// The C library (glibc) keeps it as [_IO_write_ptr, _IO_write_end) of a byte
// stream in writing mode, and its putc_unlocked, inline in <stdio.h>, stores
// there the same way. The range is empty whenever the library must act: no
// buffer yet, the buffer full, the stream unbuffered, line-buffered (its write
// pointer stays at or beyond the end, so the difference is compared signed, as
// putc compares the two pointers) or not in writing mode (after a read or a
// seek). A piece that does not fit goes through the library call, which hands
// the buffer to the system exactly where it would have, so storing here never
// changes what reaches the stream or when.
//
// Writers use it only while the stream calls are the library's own
// (library_stream_writes()), so tests that replace them still see every piece.
// Elsewhere than glibc there is never any room.
#pragma once

#include <cstddef>
#include <cstdio>

namespace sstwalk {

#if defined(__GLIBC__)
// A stream that is, or will be on its first write, byte-oriented (wide
// streams keep their own buffer).
inline bool byte_stream(FILE* stream) { return stream->_mode <= 0; }

// Where n bytes go, taken from the free part, or null (then nothing changed).
inline char* stream_room(FILE* stream, std::size_t n) {
  char* at = stream->_IO_write_ptr;
  if (stream->_IO_write_end - at >= static_cast<std::ptrdiff_t>(n)) {
    stream->_IO_write_ptr = at + n;
    return at;
  }
  return nullptr;
}
#else
inline bool byte_stream(FILE*) { return false; }
inline char* stream_room(FILE*, std::size_t) { return nullptr; }
#endif

}  // namespace sstwalk

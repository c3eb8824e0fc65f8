// Test support: a stream whose every hand-over of its buffer to the "system"
// is logged, under the kinds of buffering the direct-store tests run through.
//
//   for (const Buffering& b : kBufferings) {
//     FILE* f = open_hand_over_log(b);   // in a child process
//     ...write through f...; fflush(f);
//     hand_overs();                      // "[4096]<4096 bytes>[12]<12 bytes>..."
//   }
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace sstwalk::testing {

struct Buffering {
  const char* what;
  int mode;  // _IOFBF, _IOLBF or _IONBF
  std::size_t size;
};

// Fully buffered with a small and a usual buffer, line-buffered, unbuffered.
extern const Buffering kBufferings[4];

// A write-only stream buffered as `b` whose hand-overs are appended to the
// log; ends the process with a message when it cannot be made.
FILE* open_hand_over_log(const Buffering& b);

// Each hand-over so far: its size in brackets, then its bytes.
const std::string& hand_overs();

// The C library's fwrite and fputc behind plain functions of their own, to
// put in the system-call table so that writers take the piece-by-piece path.
std::size_t forward_fwrite(const void* p, std::size_t size, std::size_t n, FILE* f);
int forward_fputc(int c, FILE* f);

}  // namespace sstwalk::testing

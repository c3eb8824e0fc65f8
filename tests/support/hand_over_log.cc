/*
 * Routes a stdio stream into one process-wide string, which shows how the C library splits output
 * into writes. The log is never cleared, so a separate process per stream keeps logs apart.
 */
#include "support/hand_over_log.h"

#include <sys/types.h>

#include <cstdlib>

namespace sstwalk::testing {
namespace {

std::string g_log;

ssize_t log_hand_over(void*, const char* bytes, std::size_t n) {
  g_log.push_back('[');
  g_log.append(std::to_string(n));
  g_log.push_back(']');
  g_log.append(bytes, n);
  // Reporting all n bytes as accepted keeps stdio from treating the write as short.
  return static_cast<ssize_t>(n);
}

}  // namespace

const Buffering kBufferings[4] = {
    {"fully buffered, 50 bytes", _IOFBF, 50},
    {"fully buffered, 4096 bytes", _IOFBF, 4096},
    {"line-buffered", _IOLBF, 1024},
    {"unbuffered", _IONBF, 0},
};

FILE* open_hand_over_log(const Buffering& b) {
  // Zeroed members leave the stream without read, seek or close callbacks.
  cookie_io_functions_t calls{};
  calls.write = log_hand_over;
  FILE* f = fopencookie(nullptr, "w", calls);
  if (f == nullptr || setvbuf(f, nullptr, b.mode, b.size) != 0) {
    std::fputs("the logging stream could not be made\n", stderr);
    std::_Exit(3);
  }
  return f;
}

const std::string& hand_overs() { return g_log; }

std::size_t forward_fwrite(const void* p, std::size_t size, std::size_t n, FILE* f) {
  return ::fwrite_unlocked(p, size, n, f);
}

int forward_fputc(int c, FILE* f) { return ::fputc_unlocked(c, f); }

}  // namespace sstwalk::testing

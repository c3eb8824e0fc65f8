#include "io/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

namespace sstwalk {
namespace {

int open_file(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int fgetc_unlocked_call(FILE* stream) { return ::fgetc_unlocked(stream); }
int fputc_unlocked_call(int c, FILE* stream) { return ::fputc_unlocked(c, stream); }

constexpr SystemCalls kLibraryCalls{
    ::fopen,  ::fdopen,  open_file, ::close,  ::fclose,
    ::fflush, ::fseeko,  ::ftello,  ::fread_unlocked, ::fwrite_unlocked,
    fgetc_unlocked_call, fputc_unlocked_call, ::ftruncate, ::fstat, ::access, ::unlink,
};

}  // namespace

SystemCalls g_system_calls = kLibraryCalls;

void reset_system_calls() { g_system_calls = kLibraryCalls; }

bool library_stream_writes() {
  return g_system_calls.fwrite == kLibraryCalls.fwrite && g_system_calls.fputc == kLibraryCalls.fputc;
}

}  // namespace sstwalk

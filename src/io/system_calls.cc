/*
 * Fills the replaceable call table from a constant one, so a reset undoes every replacement in one
 * copy.
 */
#include "io/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

namespace sstwalk {
namespace {

// ::open is variadic, so its address does not fit the table's three-argument entry.
int open_file(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int fgetc_unlocked_call(FILE* stream) { return ::fgetc_unlocked(stream); }

// Entries are positional and must keep the member order of SystemCalls.
constexpr SystemCalls kLibraryCalls{
    ::fopen,  ::fdopen,  open_file, ::close,  ::fclose,
    ::fflush, ::fseeko,  ::ftello,  ::fread_unlocked, ::fwrite_unlocked,
    fgetc_unlocked_call, library_fputc, ::ftruncate, ::fstat, ::access, ::unlink,
};

}  // namespace

int library_fputc(int c, FILE* stream) { return ::fputc_unlocked(c, stream); }

SystemCalls g_system_calls = kLibraryCalls;

void reset_system_calls() { g_system_calls = kLibraryCalls; }

}  // namespace sstwalk

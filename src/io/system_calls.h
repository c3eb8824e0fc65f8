// The one seam between the I/O layer and the operating system.
//
// Every stream and file call of the I/O layer that can fail goes through
// `system_calls()`, a table of plain function pointers that starts out
// pointing at the C library. Tests replace single entries to inject a short
// read, a failed write, a full disk or a failing close without a real fault,
// and put the table back with `reset_system_calls()`. The entries keep the C
// library's contracts exactly (return values and errno).
//
// Stream transfers use the unlocked stdio calls: the process has one thread
// and every statement already holds the I/O lock.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>

namespace sstwalk {

struct SystemCalls {
  FILE* (*fopen)(const char* path, const char* mode);
  FILE* (*fdopen)(int fd, const char* mode);
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  int (*fclose)(FILE* stream);
  int (*fflush)(FILE* stream);
  int (*fseeko)(FILE* stream, off_t offset, int whence);
  off_t (*ftello)(FILE* stream);
  size_t (*fread)(void* buffer, size_t size, size_t count, FILE* stream);
  size_t (*fwrite)(const void* buffer, size_t size, size_t count, FILE* stream);
  int (*fgetc)(FILE* stream);
  int (*fputc)(int c, FILE* stream);
  int (*ftruncate)(int fd, off_t length);
  int (*fstat)(int fd, struct stat* st);
  int (*access)(const char* path, int mode);
  int (*unlink)(const char* path);
};

extern SystemCalls g_system_calls;

// The table in force; entries may be replaced by tests.
inline SystemCalls& system_calls() { return g_system_calls; }

// Puts every entry back to the C library.
void reset_system_calls();

// The C library's own single-character stream write (fputc_unlocked as a
// function), the table's fputc entry as it starts out.
int library_fputc(int c, FILE* stream);

// True while the stream writes (fwrite and fputc) are the C library's own, so
// that a writer may store into a stream's output buffer directly where the
// library itself would (as its putc does), without changing what reaches the
// stream or when the stream hands its buffer to the system.
inline bool library_stream_writes() {
  return g_system_calls.fwrite == &::fwrite_unlocked && g_system_calls.fputc == &library_fputc;
}

}  // namespace sstwalk

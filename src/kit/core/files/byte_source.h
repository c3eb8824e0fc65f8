// The bytes of a file or of a buffer, read at any offset, without holding
// the file in memory.
//
// Contract:
//   - ByteSource::size() is the number of bytes; read(offset, n, out) copies
//     bytes [offset, offset + n) into `out` and returns true, or returns false
//     (and copies nothing usable) when they lie beyond the end or the file
//     cannot be read there; error() then says why.
//   - MemorySource reads a span that outlives it.
//   - FileSource::open(path) opens a regular file read-only (never blocking on
//     a FIFO) and reads it through one window of kWindowBytes with pread, so
//     a walk from the start to the end of a file of any size holds at most
//     that window: memory follows the window, not the file. A read of half
//     a window or more goes straight into `out`. A path that is
//     missing, a directory, unreadable or not a regular file gives no source
//     and `error` in the words of file_error_words ("no such file", "is a
//     directory", "permission denied", "not a regular file"). No file is
//     mapped: a mapped file that shrinks under its reader ends the process
//     with SIGBUS, a read says so in a sentence.
//   - The size is the file's when it was opened. A file that shrinks after
//     that fails the read that meets its new end, and error() says so in
//     the words of shrunk_words ("the file ended early, at byte 1048576 of
//     the 40331350 it held when opened: it changed while it was read"); bytes
//     appended after the opening are not read.
//   - hole_at(offset): the bytes from `offset` that the file system says are
//     a hole (zeros never written, SEEK_DATA), so a walk can pass over them
//     without reading; 0 for a buffer or where the file holds data.
//   - open_stream() gives a new stdio stream over the same bytes, at their
//     start, for code that reads through stdio (sstwalk's own record reader);
//     the caller closes it. A MemorySource copies its bytes into a memory
//     file for it, so that the stream seeks as in any file (past the end
//     included). Null, with errno set, when no stream can be made.
//   - Nothing is written.
//
// Example: FileSource::open("monthly_sst01.bin") of an example file has size
//   318716, and read(0, 4, out) gives F4 DC 04 00.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sstwalk::kit {

// The words the kit uses for the system's error on opening an input ("no such
// file", "is a directory", "permission denied", else the system's text).
std::string file_error_words(int number);

// The sentence of a file that ended at byte `end` while it was read, though
// it held `size` bytes when it was opened.
std::string shrunk_words(uint64_t end, uint64_t size);

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  virtual bool read(uint64_t offset, size_t n, std::byte* out) const = 0;
  virtual std::string error() const { return {}; }
  virtual std::FILE* open_stream() const = 0;
  // How many bytes from `offset` on are known to be zero without reading
  // them (a hole of a sparse file); 0 when none are known.
  virtual uint64_t hole_at(uint64_t) const { return 0; }
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::byte> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  bool read(uint64_t offset, size_t n, std::byte* out) const override;
  std::FILE* open_stream() const override;

 private:
  std::span<const std::byte> bytes_;
};

class FileSource final : public ByteSource {
 public:
  static constexpr size_t kWindowBytes = size_t{1} << 20;

  struct Opened;
  static Opened open(const std::string& path);

  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, size_t n, std::byte* out) const override;
  std::string error() const override { return error_; }
  std::FILE* open_stream() const override;
  uint64_t hole_at(uint64_t offset) const override;

 private:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  bool pread_all(uint64_t offset, size_t n, std::byte* out) const;
  int fd_ = -1;
  uint64_t size_ = 0;
  mutable std::vector<std::byte> window_;
  mutable uint64_t window_at_ = 0;
  mutable std::string error_;
};

struct FileSource::Opened {
  std::unique_ptr<FileSource> source;  // null when the file cannot be read
  std::string error;
  int error_number = 0;
};

}  // namespace sstwalk::kit

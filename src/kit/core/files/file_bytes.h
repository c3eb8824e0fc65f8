// A whole input file, mapped read-only, for the kit's commands.
//
// Contract:
//   - map_file(path) maps the file's bytes (an empty file gives an empty
//     span); the mapping lives as long as the FileBytes object.
//   - A path that is missing, a directory, unreadable or not a regular file
//     gives no mapping and `error` says why in the user's terms ("no such
//     file", "is a directory", "permission denied", ...); `error_number` is
//     the system's error number (EISDIR for a directory).
//   - release_before(offset) gives back the pages of the mapping before
//     `offset` (whole pages only); the bytes stay readable.
//   - Nothing is written, created or changed.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace sstwalk::kit {

class FileBytes {
 public:
  FileBytes() = default;
  ~FileBytes();
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  bool ok() const { return error.empty(); }
  std::span<const std::byte> bytes() const { return {data_, size_}; }

  // A reader that goes through the file once tells how far it got: the pages
  // before `offset` are given back (they are read again from the file if
  // touched), so the memory of a walk follows a window, not the file.
  void release_before(size_t offset) const;

  std::string error;
  int error_number = 0;

 private:
  friend FileBytes map_file(const std::string& path);

// The words the kit uses for the system's error on opening an input ("no such
// file", "is a directory", "permission denied", else the system's text).
std::string file_error_words(int number);
  const std::byte* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
  mutable size_t released_ = 0;
};

FileBytes map_file(const std::string& path);

// The words the kit uses for the system's error on opening an input ("no such
// file", "is a directory", "permission denied", else the system's text).
std::string file_error_words(int number);

}  // namespace sstwalk::kit

/*
 * Maps a whole regular file read-only and ties the mapping to a FileBytes object, which unmaps it
 * on destruction or when another is moved in. map_file either fills in the mapping or sets the
 * error text and number; an empty file gives neither. During a forward walk, release_before drops
 * pages already passed.
 */
#include "kit/core/files/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace sstwalk::kit {

FileBytes::~FileBytes() {
  if (mapped_) munmap(const_cast<std::byte*>(data_), size_);
}

// The source is left empty and unmapped, so its destructor cannot unmap pages that now belong to
// this object.
FileBytes::FileBytes(FileBytes&& other) noexcept
    : error(std::move(other.error)),
      error_number(other.error_number),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    if (mapped_) munmap(const_cast<std::byte*>(data_), size_);
    error = std::move(other.error);
    error_number = other.error_number;
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

void FileBytes::release_before(size_t offset) const {
  // Every 16 MB of progress: one call, not one per line.
  constexpr size_t kStride = size_t{16} << 20;
  // Acts only once offset is a full stride past the last release.
  if (!mapped_ || offset < released_ + kStride) return;
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Rounds down so that the page holding offset is kept: with 4096-byte pages, offset 16780000
  // gives 16777216, and the next release waits for offset 33554432.
  const size_t end = std::min(offset, size_) / page * page;
  if (end <= released_) return;
  ::madvise(const_cast<std::byte*>(data_) + released_, end - released_, MADV_DONTNEED);
  released_ = end;
}

std::string file_error_words(int number) {
  return number == ENOENT   ? "no such file"
         : number == EISDIR ? "is a directory"
         : number == EACCES ? "permission denied"
                            : std::strerror(number);
}

FileBytes map_file(const std::string& path) {
  FileBytes out;
  auto fail = [&out](int number) {
    out.error_number = number;
    out.error = file_error_words(number);
    return std::move(out);
  };
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    // Saved before close, which may change errno.
    const int e = errno;
    close(fd);
    return fail(e);
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return fail(EISDIR);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    out.error_number = EINVAL;
    out.error = "not a regular file";
    return out;
  }
  // mmap refuses a length of zero, so an empty file stays an empty span without error.
  if (st.st_size > 0) {
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      const int e = errno;
      close(fd);
      return fail(e);
    }
    out.data_ = static_cast<const std::byte*>(p);
    out.size_ = static_cast<size_t>(st.st_size);
    out.mapped_ = true;
  }
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  return out;
}

}  // namespace sstwalk::kit

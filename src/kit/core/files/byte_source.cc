/*
 * Serves byte ranges from a span or an open descriptor and turns system errors into short
 * sentences. File reads use pread, which neither uses nor moves the descriptor's offset, so the
 * seeks of hole_at and of streams do not disturb them. The window, its position and the error text
 * change inside const reads, so threads sharing one FileSource need a lock of their own.
 */
#include "kit/core/files/byte_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sstwalk::kit {

std::string file_error_words(int number) {
  return number == ENOENT   ? "no such file"
         : number == EISDIR ? "is a directory"
         : number == EACCES ? "permission denied"
                            : std::strerror(number);
}

bool MemorySource::read(uint64_t offset, size_t n, std::byte* out) const {
  // Subtracting after the first test avoids an overflow of offset + n: of 10 bytes, offset 8 with
  // n 3 leaves 2 and fails, while offset 10 with n 0 passes.
  if (offset > bytes_.size() || bytes_.size() - offset < n) return false;
  if (n > 0) std::memcpy(out, bytes_.data() + offset, n);
  return true;
}

std::FILE* MemorySource::open_stream() const {
  const int fd = memfd_create("sstkit-bytes", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  size_t written = 0;
  // A write may take fewer bytes than asked, so the loop goes on from what was written.
  while (written < bytes_.size()) {
    const ssize_t n = ::write(fd, bytes_.data() + written, bytes_.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  std::FILE* file = nullptr;
  // The writes left the offset at the end, hence the rewind. Once fdopen succeeds the stream owns
  // fd, so it is closed below only on failure.
  if (written == bytes_.size() && ::lseek(fd, 0, SEEK_SET) == 0) file = fdopen(fd, "rb");
  if (file == nullptr) {
    // close may overwrite errno, so the first cause is kept for the caller; EIO stands in when
    // none was set.
    const int e = errno;
    ::close(fd);
    errno = e == 0 ? EIO : e;
  }
  return file;
}

std::string shrunk_words(uint64_t end, uint64_t size) {
  return "the file ended early, at byte " + std::to_string(end) + " of the " +
         std::to_string(size) + " it held when opened: it changed while it was read";
}

FileSource::Opened FileSource::open(const std::string& path) {
  Opened out;
  // Moves `out` away, so a call must be returned at once.
  auto fail = [&out](int number, std::string words) {
    out.error_number = number;
    out.error = std::move(words);
    return std::move(out);
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno, file_error_words(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(e, file_error_words(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR, file_error_words(EISDIR));
    return fail(EINVAL, "not a regular file");
  }
  out.source.reset(new FileSource(fd, static_cast<uint64_t>(st.st_size)));
  return out;
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::FILE* FileSource::open_stream() const {
  // The stream gets its own descriptor, so closing it leaves fd_ open. Duplicates share one file
  // offset, which is why the stream is sought to the start below.
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  if (std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

uint64_t FileSource::hole_at(uint64_t offset) const {
  if (offset >= size_) return 0;
  // SEEK_DATA returns `offset` itself inside data, giving 0; from 4096 with the next data at 12288
  // the hole is 8192 bytes.
  const off_t data = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
  if (data < 0) return errno == ENXIO ? size_ - offset : 0;  // ENXIO: a hole to the end
  return static_cast<uint64_t>(data) > offset ? static_cast<uint64_t>(data) - offset : 0;
}

// Reads [offset, offset + n) with pread into `out`; false with error_ set
// when the file ends before (it shrank) or cannot be read.
bool FileSource::pread_all(uint64_t offset, size_t n, std::byte* out) const {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd_, out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    // A result of 0 is the end of the file, met before the size taken at opening.
    if (r <= 0) {
      error_ = r < 0 ? std::strerror(errno) : shrunk_words(offset + got, size_);
      return false;
    }
    got += static_cast<size_t>(r);
  }
  return true;
}

bool FileSource::read(uint64_t offset, size_t n, std::byte* out) const {
  if (offset > size_ || size_ - offset < n) return false;
  if (n == 0) return true;
  // A read of half a window or more goes straight to `out`: through the
  // window it would be copied twice.
  if (n >= kWindowBytes / 2) return pread_all(offset, n, out);
  // The window serves a read only when it holds the whole range: with 50 bytes at 100, offset 120
  // with n 30 fits and n 31 refills. The tests run in this order so that no unsigned subtraction
  // wraps.
  if (offset < window_at_ || offset - window_at_ > window_.size() ||
      window_.size() - (offset - window_at_) < n) {
    // Refill the window from `offset`: a walk that moves forward reads each
    // byte of the file once.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(
        std::max(n, kWindowBytes), size_ - offset));
    window_.resize(want);
    if (!pread_all(offset, want, window_.data())) {
      // A partly filled window must not serve later reads; empty, it fails the fit test and is
      // refilled.
      window_.clear();
      return false;
    }
    window_at_ = offset;
  }
  std::memcpy(out, window_.data() + (offset - window_at_), n);
  return true;
}

}  // namespace sstwalk::kit

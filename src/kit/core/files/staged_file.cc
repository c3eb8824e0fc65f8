#include "kit/core/files/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "kit/core/files/path_in.h"

namespace sstwalk::kit {
namespace {

std::string reason(int error_number) { return std::strerror(error_number); }

// The links open() follows before it gives up with ELOOP.
constexpr int kMaxLinks = 40;

// The file a write to `path` lands in, following symbolic links; the error
// number when the chain loops or a link cannot be read.
int follow_links(std::string& path) {
  for (int hop = 0;; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    if (hop == kMaxLinks) return ELOOP;
    std::vector<char> buffer(static_cast<size_t>(PATH_MAX) + 1);
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    if (n < 0) return errno;
    const std::string next(buffer.data(), static_cast<size_t>(n));
    path = next.front() == '/' ? next : path_in(parent_of(path), next);
  }
}

}  // namespace

StagedFile::StagedFile(const std::string& target) : target_(target), path_(target) {
  if (const int e = follow_links(path_); e != 0) {
    error = target + ": cannot follow the link to the file it names: " + reason(e);
    return;
  }
  struct stat old {};
  const bool replaces = ::stat(path_.c_str(), &old) == 0;
  if (replaces && !S_ISREG(old.st_mode)) {
    error = target + ": " + (S_ISDIR(old.st_mode) ? "is a directory" : "is not a regular file") +
            "; sstkit writes regular files only";
    return;
  }
  const size_t slash = path_.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  std::string pattern = directory + "." + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = mkstemp(buffer.data());
  if (fd < 0) {
    error = target + ": cannot create a file beside it: " + reason(errno);
    return;
  }
  temp_ = buffer.data();
  // mkstemp makes the file private (0600); the result keeps the mode of the
  // file it replaces, or gets that of a newly created file.
  mode_t mode = old.st_mode & 07777;
  if (!replaces) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  const bool moded = fchmod(fd, mode) == 0;
  const int e = errno;
  close(fd);
  if (!moded) error = target + ": cannot give the new file its mode: " + reason(e);
}

StagedFile::~StagedFile() {
  if (!temp_.empty() && !committed_) unlink(temp_.c_str());
}

std::string StagedFile::write(std::string_view bytes) {
  if (!ok()) return error;
  const int fd = open(temp_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return target_ + ": cannot write: " + reason(errno);
  auto failed = [&](int e) {
    close(fd);
    return target_ + ": cannot write: " + reason(e);
  };
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    done += static_cast<size_t>(n);
  }
  // A file system that allocates late (NFS, ext4's delayed allocation, a
  // quota) reports a full disk at the flush or the close, not at the write.
  if (fsync(fd) != 0) return failed(errno);
  if (close(fd) != 0) return target_ + ": cannot write: " + reason(errno);
  return "";
}

std::string StagedFile::commit() {
  if (!ok()) return error;
  if (rename(temp_.c_str(), path_.c_str()) != 0) {
    return target_ + ": cannot put the new file in place: " + reason(errno);
  }
  committed_ = true;
  return "";
}

std::string write_file_replacing(const std::string& target, std::string_view bytes) {
  StagedFile file(target);
  if (!file.ok()) return file.error;
  std::string problem = file.write(bytes);
  if (!problem.empty()) return problem;
  return file.commit();
}

const std::string* replaced_input(const std::string& output, std::span<const std::string> inputs) {
  struct stat out {};
  if (::stat(output.c_str(), &out) != 0) return nullptr;
  for (const std::string& input : inputs) {
    struct stat in {};
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      return &input;
    }
  }
  return nullptr;
}

}  // namespace sstwalk::kit

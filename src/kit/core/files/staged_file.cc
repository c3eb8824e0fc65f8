#include "kit/core/files/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace sstwalk::kit {
namespace {

std::string reason(int error_number) { return std::strerror(error_number); }

}  // namespace

StagedFile::StagedFile(const std::string& target) : target_(target) {
  const size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string pattern = directory + "." + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = mkstemp(buffer.data());
  if (fd < 0) {
    error = target + ": cannot create a file beside it: " + reason(errno);
    return;
  }
  // mkstemp makes the file private (0600); the result is an ordinary output
  // file, readable as the umask allows.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  temp_ = buffer.data();
}

StagedFile::~StagedFile() {
  if (!temp_.empty() && !committed_) unlink(temp_.c_str());
}

std::string StagedFile::write(std::string_view bytes) {
  if (!ok()) return error;
  const int fd = open(temp_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return target_ + ": cannot write: " + reason(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      close(fd);
      return target_ + ": cannot write: " + reason(e);
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) return target_ + ": cannot write: " + reason(errno);
  return "";
}

std::string StagedFile::commit() {
  if (!ok()) return error;
  if (rename(temp_.c_str(), target_.c_str()) != 0) {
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

}  // namespace sstwalk::kit

/*
 * Produces a program run once and hands its directory to later callers. Each caller takes a file
 * lock, compares a stamp of the two binaries with the stored one, and either returns at once or
 * rebuilds the directory from nothing. The lock is held until the function returns, so a second
 * process waits and then finds the finished result.
 */
#include "kit/support/shared_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/child_process.h"

namespace sstwalk::testing {
namespace {

// A missing file also gets a line of text, so its absence changes the stamp instead of raising an
// error here.
std::string describe(const char* path) {
  struct stat st {};
  if (stat(path, &st) != 0) return std::string(path) + " missing\n";
  return std::string(path) + " " + std::to_string(st.st_size) + " " +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
}

// Holds an exclusive lock on a file for its lifetime.
class FileLock {
 public:
  explicit FileLock(const std::string& path) : fd_(open(path.c_str(), O_CREAT | O_RDWR, 0644)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

std::string shared_run_directory(const std::string& name) {
  const std::string dir =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/" + name + ".run";
  // The lock file lies beside the directory, not in it, so that remove_all below cannot delete it
  // while it is held.
  const FileLock lock(dir + ".lock");
  if (!lock.ok()) {
    ADD_FAILURE() << "cannot lock " << dir << ".lock";
    return "";
  }
  const std::string stamp = describe(SSTWALK_BINARY) + describe(SSTWALK_MAKE_INPUTS);
  if (file_exists(dir + "/stamp") && read_file(dir + "/stamp") == stamp) return dir;

  // A missing or different stamp means an unfinished or outdated run. Everything goes, so no file
  // of an earlier run can mix with the new one.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const ChildResult inputs = run_program(SSTWALK_MAKE_INPUTS, {dir}, "");
  if (inputs.status != 0) {
    ADD_FAILURE() << "make-example-inputs failed: " << inputs.err;
    return "";
  }
  const ChildResult run = run_program(SSTWALK_BINARY, {}, dir);
  if (run.status != 0) {
    ADD_FAILURE() << "sstwalk failed: " << run.err;
    return "";
  }
  write_file(dir + "/listing.txt", run.out);
  write_file(dir + "/stamp", stamp);  // last: the run is complete
  return dir;
}

}  // namespace sstwalk::testing

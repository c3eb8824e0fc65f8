/*
 * Helps tests run programs without root's rights, compare reports that contain varying numbers,
 * and record what a directory holds. For the unprivileged runs, a caller first asks whether
 * dropping root works, then puts the prefix words before the words that ReachablePrograms returns
 * for its copy. Problems with files are reported as failures of the running test, and the
 * functions still return what they have.
 */
#include "support/fault_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace sstwalk::testing {
namespace {

// Full path of a program found on PATH, or "".
std::string find_program(const std::string& name) {
  // The `<=` lets the last entry, which has no colon after it, be tried too. With "/a:/b" the
  // entries start at 0 and 3, and start 6 ends the loop. Empty entries are skipped.
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// The words end where the program to run belongs; callers append it.
std::vector<std::string> setpriv_words(const std::string& setpriv) {
  std::string id = std::to_string(kUnprivilegedId);
  return {setpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups"};
}

// Reads a file even when its mode denies the owner reading: the mode is
// widened for the read and put back.
std::string read_any_file(const std::string& path, unsigned mode) {
  int fd = ::open(path.c_str(), O_RDONLY);
  bool widened = false;
  // Only a refusal by permissions leads to the chmod, which adds the owner's read bit to the given
  // mode: 0200 becomes 0600 for the read.
  if (fd < 0 && errno == EACCES && chmod(path.c_str(), mode | S_IRUSR) == 0) {
    widened = true;
    fd = ::open(path.c_str(), O_RDONLY);
  }
  std::string bytes;
  if (fd < 0) {
    ADD_FAILURE() << "cannot read " << path << ": " << std::strerror(errno);
  } else {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    ::close(fd);
  }
  // Runs even if the second open failed, so the directory under test keeps its original modes.
  if (widened) chmod(path.c_str(), mode);
  return bytes;
}

}  // namespace

// Call this only when unprivileged_unavailable() gives "": without setpriv on PATH the first word
// here would be empty.
std::vector<std::string> unprivileged_prefix() {
  if (geteuid() != 0) return {};
  return setpriv_words(find_program("setpriv"));
}

std::string unprivileged_unavailable() {
  // The static makes the probe run once per process. It really runs `true` through setpriv,
  // because finding the program does not show that the system lets it change ids.
  static const std::string reason = [] () -> std::string {
    if (geteuid() != 0) return "";
    std::string setpriv = find_program("setpriv");
    if (setpriv.empty()) return "running as root and setpriv is not on PATH, so root cannot be dropped";
    std::string truth = find_program("true");
    if (truth.empty()) return "no 'true' program on PATH to check that setpriv works";
    ChildLaunch probe;
    probe.argv = setpriv_words(setpriv);
    probe.argv.push_back(truth);
    ChildResult r = run_child(probe);
    if (r.status != 0) {
      return "setpriv cannot drop to uid " + std::to_string(kUnprivilegedId) + " here (status " +
             std::to_string(r.status) + "): " + r.err;
    }
    return "";
  }();
  return reason;
}

// The other user needs the read and search bits on the directory to reach the copies.
ReachablePrograms::ReachablePrograms() { ::chmod(dir_.path().c_str(), 0755); }

// Copies are named by the file's last path component, so adding a second file of the same name
// replaces the first. The emulator "emu -L /r" gives the words "emu", "-L", "/r" and then the
// copy.
std::vector<std::string> ReachablePrograms::add(const std::string& file, const std::string& emulator) {
  std::vector<std::string> words;
  std::istringstream split(emulator);
  for (std::string word; split >> word;) words.push_back(word);
  const std::string copy = dir_.file(std::filesystem::path(file).filename().string());
  std::error_code ec;
  std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) ADD_FAILURE() << "cannot copy " << file << " to " << copy << ": " << ec.message();
  ::chmod(copy.c_str(), 0755);
  words.push_back(copy);
  return words;
}

// One pass without backtracking: "{n}" takes the whole run of digits, so pattern "{n}0" does not
// match "10". Numbers read before a mismatch stay in `numbers`.
bool match_template(const std::string& text, const std::string& pattern,
                    std::vector<long>* numbers) {
  static const std::string kDigits = "{n}";
  size_t t = 0;
  size_t p = 0;
  while (p < pattern.size()) {
    if (pattern.compare(p, kDigits.size(), kDigits) == 0) {
      size_t start = t;
      while (t < text.size() && text[t] >= '0' && text[t] <= '9') ++t;
      // Eighteen digits fit a 64-bit long; a longer run counts as a mismatch instead of making
      // stol throw.
      if (t == start || t - start > 18) return false;
      if (numbers != nullptr) numbers->push_back(std::stol(text.substr(start, t - start)));
      p += kDigits.size();
    } else {
      if (t >= text.size() || text[t] != pattern[p]) return false;
      ++t;
      ++p;
    }
  }
  return t == text.size();
}

DirectorySnapshot snapshot_directory(const std::string& directory) {
  namespace fs = std::filesystem;
  DirectorySnapshot snapshot;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    struct stat st;
    std::string path = entry.path().string();
    // lstat does not follow symbolic links, so a link is recorded as itself, with neither the
    // directory flag nor bytes.
    if (lstat(path.c_str(), &st) != 0) {
      ADD_FAILURE() << "cannot stat " << path;
      continue;
    }
    EntryState state;
    state.directory = S_ISDIR(st.st_mode);
    // The mask keeps the set-id and sticky bits along with the nine permission bits.
    state.mode = st.st_mode & 07777;
    if (S_ISREG(st.st_mode)) state.bytes = read_any_file(path, state.mode);
    snapshot[entry.path().filename().string()] = std::move(state);
  }
  return snapshot;
}

}  // namespace sstwalk::testing

#include "support/fault_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

extern char** environ;

namespace sstwalk::testing {
namespace {

// Descriptors the child keeps its sources on until they are moved to 0, 1, 2.
constexpr int kHighDescriptor = 10;

int move_high(int fd) {
  if (fd < 0) return -1;
  int high = fcntl(fd, F_DUPFD_CLOEXEC, kHighDescriptor);
  ::close(fd);
  return high;
}

int make_capture_file(std::string* path) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string((dir != nullptr && *dir != '\0') ? dir : "/tmp") +
                        "/sstwalk-fault-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "cannot create a capture file from " << pattern;
    return -1;
  }
  *path = buffer.data();
  return move_high(fd);
}

std::string take_capture(const std::string& path) {
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::remove(path.c_str());
  return s.str();
}

std::vector<std::string> edited_environment(const std::vector<std::string>& edits) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& edit : edits) {
    std::string name = edit.substr(0, edit.find('='));
    std::erase_if(env, [&](const std::string& entry) {
      return entry.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (edit.find('=') != std::string::npos) env.push_back(edit);
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Full path of a program found on PATH, or "".
std::string find_program(const std::string& name) {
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

std::vector<std::string> setpriv_words(const std::string& setpriv) {
  std::string id = std::to_string(kUnprivilegedId);
  return {setpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups"};
}

// Reads a file even when its mode denies the owner reading: the mode is
// widened for the read and put back.
std::string read_any_file(const std::string& path, unsigned mode) {
  int fd = ::open(path.c_str(), O_RDONLY);
  bool widened = false;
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
  if (widened) chmod(path.c_str(), mode);
  return bytes;
}

}  // namespace

RunningChild start_child(const ChildLaunch& launch) {
  RunningChild child;
  if (launch.argv.empty()) {
    ADD_FAILURE() << "start_child without a program";
    return child;
  }
  int out_fd = launch.out.kind == StreamSetup::capture ? make_capture_file(&child.out_path) : -1;
  int err_fd = launch.err.kind == StreamSetup::capture ? make_capture_file(&child.err_path) : -1;
  std::vector<std::string> args = launch.argv;
  std::vector<std::string> env = edited_environment(launch.environment);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  const StreamSetup* setups[3] = {&launch.in, &launch.out, &launch.err};
  int captures[3] = {-1, out_fd, err_fd};
  for (int t = 1; t < 3; ++t) {
    if (setups[t]->kind != StreamSetup::broken_pipe) continue;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "cannot make a pipe: " << std::strerror(errno);
      continue;
    }
    ::close(ends[0]);
    captures[t] = move_high(ends[1]);
  }

  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!launch.directory.empty() && chdir(launch.directory.c_str()) != 0) _exit(126);
    int sources[3];
    for (int t = 0; t < 3; ++t) {
      switch (setups[t]->kind) {
        case StreamSetup::capture:
        case StreamSetup::broken_pipe: sources[t] = captures[t]; break;
        case StreamSetup::path:
          sources[t] = move_high(::open(setups[t]->file.c_str(),
                                        (t == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
          if (sources[t] < 0) _exit(126);
          break;
        case StreamSetup::closed: sources[t] = -1; break;
      }
    }
    for (int t = 0; t < 3; ++t) {
      if (sources[t] < 0) {
        ::close(t);
      } else if (dup2(sources[t], t) != t) {
        _exit(126);
      }
    }
    if (launch.file_size_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(launch.file_size_limit),
                         static_cast<rlim_t>(launch.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(123);
  }
  for (int t = 1; t < 3; ++t) {
    if (captures[t] >= 0) ::close(captures[t]);
  }
  if (pid < 0) ADD_FAILURE() << "fork failed: " << std::strerror(errno);
  child.pid = pid;
  return child;
}

ChildResult finish_child(RunningChild& child) {
  ChildResult result;
  if (child.pid > 0) {
    int raw = 0;
    if (waitpid(child.pid, &raw, 0) == child.pid) {
      result.status = decode_status(raw);
    } else {
      ADD_FAILURE() << "waitpid failed for " << child.pid;
    }
    child.pid = -1;
  }
  result.out = take_capture(child.out_path);
  result.err = take_capture(child.err_path);
  child.out_path.clear();
  child.err_path.clear();
  return result;
}

ChildResult run_child(const ChildLaunch& launch) {
  RunningChild child = start_child(launch);
  return finish_child(child);
}

std::vector<std::string> unprivileged_prefix() {
  if (geteuid() != 0) return {};
  return setpriv_words(find_program("setpriv"));
}

std::string unprivileged_unavailable() {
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

bool match_template(const std::string& text, const std::string& pattern,
                    std::vector<long>* numbers) {
  static const std::string kDigits = "{n}";
  size_t t = 0;
  size_t p = 0;
  while (p < pattern.size()) {
    if (pattern.compare(p, kDigits.size(), kDigits) == 0) {
      size_t start = t;
      while (t < text.size() && text[t] >= '0' && text[t] <= '9') ++t;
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
    if (lstat(path.c_str(), &st) != 0) {
      ADD_FAILURE() << "cannot stat " << path;
      continue;
    }
    EntryState state;
    state.directory = S_ISDIR(st.st_mode);
    state.mode = st.st_mode & 07777;
    if (S_ISREG(st.st_mode)) state.bytes = read_any_file(path, state.mode);
    snapshot[entry.path().filename().string()] = std::move(state);
  }
  return snapshot;
}

}  // namespace sstwalk::testing

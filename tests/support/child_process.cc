/*
 * Forks test children with redirected streams and collects what they wrote. Capture files, pipes
 * and the exec arrays are made in the parent; the child then only redirects, sets limits and runs.
 * finish_child must follow start_child, because it reaps the process and reads and deletes the
 * capture files named in the RunningChild; the run_ functions are that pair with a ChildLaunch
 * filled in. Trouble in the parent becomes a gtest failure, while trouble in the child shows only
 * as its exit status.
 */
#include "support/child_process.h"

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

// Takes ownership of fd: the original is closed whether or not the duplication works. A negative
// fd gives -1, so the result of a failed open can be passed straight in.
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
  // mkostemp overwrites the X characters in place, so it needs a writable, null-terminated copy.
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

// Deletes the file after reading it, so a path can be taken once. An empty path means the stream
// was not captured.
std::string take_capture(const std::string& path) {
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::remove(path.c_str());
  return s.str();
}

// Edits apply in order to a copy of this process's environment, so the last one for a name wins:
// {"A=2", "A"} leaves no A.
std::vector<std::string> edited_environment(const std::vector<std::string>& edits) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& edit : edits) {
    std::string name = edit.substr(0, edit.find('='));
    // The comparison includes the "=", so an edit of PATH does not remove an entry such as
    // PATHS=x.
    std::erase_if(env, [&](const std::string& entry) {
      return entry.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (edit.find('=') != std::string::npos) env.push_back(edit);
  }
  return env;
}

// The pointers refer to the strings' own buffers, so the vector must stay alive and unchanged
// until execve. The final null ends the array as execve requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// For example, exit(3) gives 3 and death by SIGKILL (signal 9) gives 137.
int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Applies the environment edits to the child's own environment.
void apply_environment(const std::vector<std::string>& edits) {
  for (const std::string& entry : edits) {
    auto eq = entry.find('=');
    if (eq == std::string::npos) {
      unsetenv(entry.c_str());
    } else {
      // Splits at the first "=", so "A=b=c" sets A to "b=c".
      setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
  }
}

}  // namespace

// When no process could be started the returned pid is -1, which finish_child accepts: it skips
// the wait and still removes the capture files.
RunningChild start_child(const ChildLaunch& launch, const std::function<void()>& body) {
  RunningChild child;
  if (!body && launch.argv.empty()) {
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

  // Text still buffered here would be copied into the child and written a second time when a body
  // ends through std::exit.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    // Comes before the opens and the exec, so relative stream paths and a relative argv[0] resolve
    // inside the new directory.
    if (!launch.directory.empty() && chdir(launch.directory.c_str()) != 0) _exit(126);
    int sources[3];
    // All sources are gathered before 0, 1 or 2 is replaced, so opening one stream never sees
    // another's redirection.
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
      // The copy made by dup2 lacks close-on-exec and survives execve, while the high-numbered
      // source closes there. A negative source means the child runs with that descriptor closed.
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
    if (launch.address_space_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(launch.address_space_limit),
                         static_cast<rlim_t>(launch.address_space_limit)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    // A body never goes through execve, so envp would not reach it; the edits are made with setenv
    // and unsetenv instead.
    if (body) {
      apply_environment(launch.environment);
      body();
      std::exit(0);
    }
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test process.
    _exit(123);
  }
  // The child holds its own duplicates, and the captures are read back later by path, so the
  // parent needs none of these.
  for (int t = 1; t < 3; ++t) {
    if (captures[t] >= 0) ::close(captures[t]);
  }
  if (pid < 0) ADD_FAILURE() << "fork failed: " << std::strerror(errno);
  child.pid = pid;
  return child;
}

// Resets the pid and paths, so a second call neither waits again nor rereads files; it returns
// status -1 and empty text.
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
  // Read only after the wait, when the child has finished writing.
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

ChildResult run_in_child(const std::function<void()>& body, const std::string& directory) {
  ChildLaunch launch;
  launch.directory = directory;
  RunningChild child = start_child(launch, body);
  return finish_child(child);
}

ChildResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& directory,
                        const std::vector<std::string>& environment) {
  ChildLaunch launch;
  launch.argv.push_back(program);
  launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
  launch.directory = directory;
  launch.environment = environment;
  return run_child(launch);
}

void child_check(bool ok, const char* what) {
  if (ok) return;
  // _exit does not flush stdio, so output the child printed before the failed check would
  // otherwise be lost.
  std::fflush(stdout);
  std::string line = std::string("child check failed: ") + what + "\n";
  if (::write(2, line.data(), line.size()) < 0) {
    // Nothing more can be said; the status still tells.
  }
  _exit(3);
}

TempDir::TempDir() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string((dir != nullptr && *dir != '\0') ? dir : "/tmp") +
                        "/sstwalk-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

// stat follows symbolic links, so a dangling link counts as absent; a directory counts as
// existing.
bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Empty lines inside the text are kept: "a\n\nb" gives "a", "" and "b", while "a\n" gives just "a"
// and an empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace sstwalk::testing

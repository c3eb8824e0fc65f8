// Test support: the one child-process runner of the tests, and the file
// helpers they share.
//
// The unit table, the statement states and the failure stop are process-wide,
// and a fatal failure ends the process with status 127. Running each case in a
// child process keeps the test process clean and lets a test compare the exact
// bytes the child wrote on standard output and standard error, and its exit
// status.
//
// Runner. `start_child` forks; the child changes to `directory`, applies the
// environment edits ("NAME=value" sets, "NAME" alone removes), sets up
// descriptors 0, 1 and 2 as their StreamSetup says (captured into a temporary
// file, opened on a path, closed, or a pipe without reader), sets the
// file-size and address-space limits when they are given, and then either
// runs a body (a function of the test program; the child then ends through
// the normal process exit with status 0, so program-end handlers run) or
// execs argv[0] with argv.
// The capture files are opened before the fork and duplicated above
// descriptor 9 with close-on-exec, so closing a standard descriptor never
// lets a capture file slide into its place. `finish_child` waits and returns
// the exit status (128 + signal for a signal) and the captured bytes (empty
// for a stream that was not captured). A child that cannot change directory
// or set up its descriptors exits 126, one that cannot exec exits 123; the
// test then sees that status.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace sstwalk::testing {

struct ChildResult {
  int status = -1;      // exit status, or 128 + signal number
  std::string out;      // bytes written on standard output
  std::string err;      // bytes written on standard error
};

struct StreamSetup {
  // broken_pipe: the writing end of a pipe whose reading end is closed before
  // the child starts, so every write to it fails with EPIPE (or SIGPIPE).
  enum Kind { capture, path, closed, broken_pipe };
  Kind kind = capture;
  std::string file;  // for `path`: opened read-only (descriptor 0) or write-only

  static StreamSetup captured() { return {capture, ""}; }
  static StreamSetup on(const std::string& file) { return {path, file}; }
  static StreamSetup shut() { return {closed, ""}; }
  static StreamSetup pipe_without_reader() { return {broken_pipe, ""}; }
};

struct ChildLaunch {
  std::vector<std::string> argv;  // argv[0] is the program's path (unless a body runs)
  std::string directory;
  std::vector<std::string> environment;
  StreamSetup in = StreamSetup::on("/dev/null");
  StreamSetup out = StreamSetup::captured();
  StreamSetup err = StreamSetup::captured();
  // Bytes any file the child writes may grow to (RLIMIT_FSIZE); 0: no limit
  // set. Capture files are files, so the limit applies to them as well.
  long long file_size_limit = 0;
  // Bytes of address space the child may map (RLIMIT_AS, as `ulimit -v`
  // sets it); 0: no limit set. Meaningless under the sanitizers, whose
  // shadow memory is address space too.
  long long address_space_limit = 0;
};

struct RunningChild {
  pid_t pid = -1;
  std::string out_path;  // capture files, empty when not captured
  std::string err_path;
};

// `body`, when given, runs in the child instead of the exec.
RunningChild start_child(const ChildLaunch& launch, const std::function<void()>& body = {});
ChildResult finish_child(RunningChild& child);
ChildResult run_child(const ChildLaunch& launch);


// Runs `body` in a child whose working directory is `directory` (when not
// empty), standard input /dev/null, standard output and error captured.
ChildResult run_in_child(const std::function<void()>& body, const std::string& directory = "");

// Runs a program with arguments, in `directory`, with extra environment
// entries ("NAME=value"; "NAME" alone removes it) and standard input from
// /dev/null.
ChildResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& directory,
                        const std::vector<std::string>& environment = {});

// A check inside a child process: when `ok` is false, writes
// "child check failed: WHAT" on the child's standard error and ends the child
// at once with status 3, so that the parent's assertion on the status shows
// what broke (print the child's standard error with it).
void child_check(bool ok, const char* what);

// A fresh directory under the temporary directory, removed with its contents
// when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole-file helpers; read_file of a missing file fails the calling test.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// The lines of a text, without their "\n"; a last line without one counts.
std::vector<std::string> split_lines(const std::string& text);

}  // namespace sstwalk::testing

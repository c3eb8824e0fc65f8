// Test support: run a piece of the I/O layer in a child process.
//
// The unit table, the statement states and the failure stop are process-wide,
// and a fatal failure ends the process with status 127. Running each case in a
// forked child keeps the test process clean and lets a test compare the exact
// bytes the child wrote on standard output and standard error, and its exit
// status.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sstwalk::testing {

struct ChildResult {
  int status = -1;      // exit status, or 128 + signal number
  std::string out;      // bytes written on standard output
  std::string err;      // bytes written on standard error
};

// Runs `body` in a forked child whose working directory is `directory` (when
// not empty) and whose standard output and error go to files. When the body
// returns, the child ends through the normal process exit with status 0 (so
// program-end handlers run, as at a normal end).
ChildResult run_in_child(const std::function<void()>& body, const std::string& directory = "");

// Runs a program with arguments, in `directory`, with extra environment
// entries ("NAME=value"; "NAME" alone removes it) and standard input from
// /dev/null.
ChildResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& directory,
                        const std::vector<std::string>& environment = {});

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

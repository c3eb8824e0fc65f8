// Test support for fault runs of the built binary: a fork/exec runner that
// can close or redirect each standard descriptor and run as an unprivileged
// user, a matcher for reports whose record number or position depends on
// stream buffering, and snapshots of a working directory.
//
// Runner. `start_child` forks; the child changes to `directory`, applies the
// environment edits ("NAME=value" sets, "NAME" alone removes), sets up
// descriptors 0, 1 and 2 as their StreamSetup says (captured into a temporary
// file, opened on a path, closed, or a pipe without reader), sets the
// file-size limit when one is given, and execs argv[0] with argv. The
// capture files are opened before the fork and duplicated above descriptor 9
// with close-on-exec, so closing a standard descriptor never lets a capture
// file slide into its place. `finish_child` waits and returns the exit status
// (128 + signal for a signal) and the captured bytes (empty for a stream that
// was not captured). A child that cannot set up its descriptors exits 126,
// one that cannot exec exits 123; the test then sees that status.
//
// Unprivileged runs. `unprivileged_prefix` gives the command words that run a
// program as uid/gid 65534 with no supplementary groups (setpriv) when the
// tests run as root, nothing when they already run as another user, and
// `unprivileged_unavailable` says why such a run is impossible (root without
// setpriv, or setpriv refusing), or "" when it works.
//
// Templates. `match_template(text, pattern, &numbers)` compares byte for
// byte, except that each "{n}" in the pattern matches a run of one or more
// decimal digits, whose values are appended to `numbers`. Example: text
// " record = 342\n" matches " record = {n}\n" with numbers {342}; " record =
// \n" does not match.
//
// Snapshots. `snapshot_directory` records every entry of a directory (not
// recursive): its type, permission bits and, for regular files, the bytes.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace sstwalk::testing {

// The unprivileged user and group the fault runs drop to.
constexpr uid_t kUnprivilegedId = 65534;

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
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string directory;
  std::vector<std::string> environment;
  StreamSetup in = StreamSetup::on("/dev/null");
  StreamSetup out = StreamSetup::captured();
  StreamSetup err = StreamSetup::captured();
  // Bytes any file the child writes may grow to (RLIMIT_FSIZE); 0: no limit
  // set. Capture files are files, so the limit applies to them as well.
  long long file_size_limit = 0;
};

struct RunningChild {
  pid_t pid = -1;
  std::string out_path;  // capture files, empty when not captured
  std::string err_path;
};

RunningChild start_child(const ChildLaunch& launch);
ChildResult finish_child(RunningChild& child);
ChildResult run_child(const ChildLaunch& launch);

std::vector<std::string> unprivileged_prefix();
std::string unprivileged_unavailable();

bool match_template(const std::string& text, const std::string& pattern,
                    std::vector<long>* numbers);

struct EntryState {
  bool directory = false;
  unsigned mode = 0;   // permission bits
  std::string bytes;   // regular files only
  bool operator==(const EntryState&) const = default;
};
using DirectorySnapshot = std::map<std::string, EntryState>;

DirectorySnapshot snapshot_directory(const std::string& directory);

}  // namespace sstwalk::testing

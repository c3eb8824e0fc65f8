// Test support for fault runs of the built binary (run by the child-process
// runner of support/child_process.h): running as an unprivileged user, a
// matcher for reports whose record number or position depends on stream
// buffering, and snapshots of a working directory.
//
// Unprivileged runs. `unprivileged_prefix` gives the command words that run a
// program as uid/gid 65534 with no supplementary groups (setpriv) when the
// tests run as root, nothing when they already run as another user, and
// `unprivileged_unavailable` says why such a run is impossible (root without
// setpriv, or setpriv refusing), or "" when it works. The unprivileged user
// may not reach the build tree (a clone inside a directory only its owner
// may enter), so what it runs is a copy: `ReachablePrograms::add(file,
// emulator)` copies a built program's file into a directory of mode 0755
// under the temporary directory, kept for the object's life, and returns the
// words that run the copy: the emulator's words (split at blanks; "" for a
// native build) and then the copy's path. Example: add("/x/build/sstwalk")
// gives {"/tmp/sstwalk-test-AbC123/sstwalk"}.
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

std::vector<std::string> unprivileged_prefix();
std::string unprivileged_unavailable();

class ReachablePrograms {
 public:
  ReachablePrograms();
  std::vector<std::string> add(const std::string& file, const std::string& emulator = "");
  // Where the copies are, for a PATH that finds them.
  const std::string& directory() const { return dir_.path(); }

 private:
  TempDir dir_;
};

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

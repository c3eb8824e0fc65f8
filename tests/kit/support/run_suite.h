// Test support: the suite fixture of the tests that make whole runs. A
// temporary folder holding the example inputs (cases/example, made by
// make-example-inputs), a copy whose monthly file 7 is cut to 1000 bytes
// (cases/cut-slot7, whose runs fail at their load), and suite.toml naming
// both as cases after the given [[build]] tables, with a timeout of 300 s.
//
//   - RunSuite(builds, name): the fixture; `name` is the suite's name.
//   - example: the example case's folder; root: the folder, symbolic links
//     resolved; file(name): a path in it.
//   - cases(): every file of the cases, by path, with its bytes (to show
//     that no run changed them).
//
// Example: RunSuite s("[[build]]\nname = 'r'\ncommand = ['sstwalk']\n")
//   gives s.file("suite.toml") with the build 'r' and the cases 'example'
//   and 'cut-slot7'.
#pragma once

#include <map>
#include <string>

#include "support/child_process.h"

namespace sstwalk::testing {

struct RunSuite {
  TempDir dir;
  std::string example, root;

  explicit RunSuite(const std::string& builds, const std::string& name = "SST input checks");
  std::string file(const std::string& name) const { return root + "/" + name; }
  std::map<std::string, std::string> cases() const;
};

}  // namespace sstwalk::testing

/*
 * Sets up a suite in a temporary directory: generated inputs as one case, a copy with one
 * shortened monthly file as another, and a suite.toml naming both. A snapshot of the case files'
 * bytes can be taken at any time for comparison.
 */
#include "kit/support/run_suite.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "kit/support/monthly_name.h"

namespace sstwalk::testing {

namespace fs = std::filesystem;

RunSuite::RunSuite(const std::string& builds, const std::string& name) {
  example = dir.file("cases/example");
  const ChildResult made = run_program(SSTWALK_MAKE_INPUTS, {example}, "");
  EXPECT_EQ(made.status, 0) << made.err;
  // The copy must come first, since the shortened slot 7 then overwrites its full-length copy.
  fs::copy(example, dir.file("cases/cut-slot7"));
  const std::string seven = read_file(example + "/" + monthly_name(7));
  write_file(dir.file("cases/cut-slot7/" + monthly_name(7)), seven.substr(0, 1000));
  // `builds` goes in verbatim and, unless empty, must end with a newline to keep [[case]] on its
  // own line.
  write_file(dir.file("suite.toml"), "name = '" + name + "'\ntimeout = 300\n" + builds +
                                         "[[case]]\nname = 'example'\ninputs = 'cases/example'\n"
                                         "[[case]]\nname = 'cut-slot7'\ninputs = 'cases/cut-slot7'\n");
  root = fs::canonical(dir.path()).string();
}

std::map<std::string, std::string> RunSuite::cases() const {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(dir.file("cases"))) {
    if (e.is_regular_file()) all[e.path().string()] = read_file(e.path().string());
  }
  return all;
}

}  // namespace sstwalk::testing

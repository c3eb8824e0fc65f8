// --help of every program the project installs or runs as a tool (sstkit,
// make-example-inputs, make-program-docs): each one,
// and every command of sstkit as its --help lists them, prints its usage and
// exits 0 in an empty working directory, which it leaves empty. sstwalk
// takes no arguments and ignores any: `sstwalk --help` is a run like any
// other, with the same report, status and files as a run without arguments.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/support/help_text.h"
#include "support/child_process.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::run_program;
using testing::TempDir;

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream split(text);
  for (std::string word; split >> word;) words.push_back(word);
  return words;
}

// The names of a directory's entries, sorted.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct HelpCall {
  std::string program;
  std::vector<std::string> arguments;
  std::string usage;  // what the output must hold
};

std::vector<HelpCall> help_calls() {
  std::vector<HelpCall> calls = {
      {SSTKIT_BINARY, {"--help"}, "Usage: sstkit [OPTIONS] SUBCOMMAND"},
      {SSTKIT_BINARY, {"-h"}, "Usage: sstkit [OPTIONS] SUBCOMMAND"},
      {SSTWALK_MAKE_INPUTS, {"--help"}, "usage: make-example-inputs DIR"},
      {SSTWALK_MAKE_INPUTS, {"-h"}, "usage: make-example-inputs DIR"},
      {SSTKIT_DOCS, {"--help"}, "usage: make-program-docs PAGES MANDIR COMPLETION"},
  };
  for (const std::string& command : testing::sstkit_commands()) {
    std::vector<std::string> arguments = words_of(command);
    arguments.push_back("--help");
    calls.push_back({SSTKIT_BINARY, arguments, "Usage: sstkit " + command});
  }
  return calls;
}

TEST(Help, EveryProgramAnswersWithoutTouchingAFile) {
  const std::vector<HelpCall> calls = help_calls();
  ASSERT_GT(calls.size(), 15u) << "sstkit --help lists too few commands";
  for (const HelpCall& call : calls) {
    std::string line = fs::path(call.program).filename().string();
    for (const std::string& a : call.arguments) line += " " + a;
    SCOPED_TRACE(line);
    TempDir dir;
    const ChildResult r = run_program(call.program, call.arguments, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(call.usage), std::string::npos) << r.out;
    EXPECT_TRUE(entries(dir.path()).empty()) << "left behind: " << entries(dir.path()).front();
  }
}

TEST(Help, SstwalkIgnoresItsArguments) {
  TempDir plain, asked;
  const ChildResult without = run_program(SSTWALK_BINARY, {}, plain.path(), {"FOR016", "LANG"});
  const ChildResult with = run_program(SSTWALK_BINARY, {"--help"}, asked.path(), {"FOR016", "LANG"});
  EXPECT_EQ(without.status, 127);
  EXPECT_EQ(with.status, without.status);
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(with.err, without.err);
  EXPECT_EQ(entries(asked.path()), entries(plain.path()));
  EXPECT_EQ(entries(asked.path()), std::vector<std::string>{"monthly_sst01.bin"});
}

}  // namespace
}  // namespace sstwalk::kit

// The built sstwalk binary gives the same listing and the same record file,
// byte for byte, on every run over the same inputs: twenty runs one after
// another in one directory, and four runs side by side in separate
// directories. The inputs are the example climatology of make-example-inputs.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/fault_support.h"

namespace sstwalk {
namespace {

using testing::ChildResult;
using testing::ChildLaunch;
using testing::TempDir;

constexpr int kSequentialRuns = 20;
constexpr int kConcurrentRuns = 4;
constexpr size_t kRecordFileBytes = 1589760;
constexpr size_t kListingLines = 927362;

struct RunOutput {
  int status = -1;
  std::string err;
  std::string listing;
  std::string records;
};

void make_inputs(const TempDir& dir) {
  ChildResult made = testing::run_program(SSTWALK_MAKE_INPUTS, {dir.path()}, "");
  ASSERT_EQ(made.status, 0) << made.err;
}

ChildLaunch sstwalk_in(const TempDir& dir) {
  ChildLaunch launch;
  launch.argv = {SSTWALK_BINARY};
  launch.directory = dir.path();
  launch.environment = {"FOR016", "LANG"};
  return launch;
}

RunOutput collect(const TempDir& dir, const ChildResult& r) {
  RunOutput out{r.status, r.err, r.out, {}};
  if (testing::file_exists(dir.file("fort.16"))) out.records = testing::read_file(dir.file("fort.16"));
  std::filesystem::remove(dir.file("fort.16"));
  return out;
}

std::string first_difference(const std::string& a, const std::string& b) {
  auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (ia == a.end() && ib == b.end()) return "identical";
  return "first difference at byte " + std::to_string(ia - a.begin()) + " (sizes " +
         std::to_string(a.size()) + " and " + std::to_string(b.size()) + ")";
}

// The reference run must be a real, complete run, so that agreeing with it
// means something.
void expect_complete(const RunOutput& run) {
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(static_cast<size_t>(std::count(run.listing.begin(), run.listing.end(), '\n')),
            kListingLines);
  EXPECT_EQ(run.records.size(), kRecordFileBytes);
}

void expect_same(const RunOutput& reference, const RunOutput& run, const std::string& which) {
  EXPECT_EQ(run.status, 0) << which << ": " << run.err;
  EXPECT_EQ(run.err, "") << which;
  EXPECT_TRUE(run.listing == reference.listing)
      << which << ": listing differs, " << first_difference(reference.listing, run.listing);
  EXPECT_TRUE(run.records == reference.records)
      << which << ": fort.16 differs, " << first_difference(reference.records, run.records);
}

TEST(Determinism, SequentialRunsInOneDirectoryAgree) {
#ifdef SSTWALK_SANITIZED
  GTEST_SKIP() << "determinism is checked in the plain build; the sanitizers add nothing to it";
#endif
#ifdef SSTWALK_UNDER_EMULATOR
  GTEST_SKIP() << "twenty runs one after another take an hour under the emulator; here the "
                  "side-by-side runs agree, and tools/compare-aarch64.sh compares this build's "
                  "runs with the x86-64 build's";
#endif
  TempDir dir;
  make_inputs(dir);
  // fort.16 is removed after each run, so that a run that wrote nothing
  // cannot pass on the previous run's file.
  RunOutput reference = collect(dir, testing::run_child(sstwalk_in(dir)));
  expect_complete(reference);
  if (HasFatalFailure()) return;
  for (int run = 2; run <= kSequentialRuns; ++run) {
    RunOutput output = collect(dir, testing::run_child(sstwalk_in(dir)));
    expect_same(reference, output,
                "run " + std::to_string(run) + " of " + std::to_string(kSequentialRuns));
  }
}

TEST(Determinism, ConcurrentRunsInSeparateDirectoriesAgree) {
#ifdef SSTWALK_SANITIZED
  GTEST_SKIP() << "determinism is checked in the plain build; the sanitizers add nothing to it";
#endif
  std::vector<std::unique_ptr<TempDir>> dirs;
  for (int i = 0; i < kConcurrentRuns; ++i) {
    dirs.push_back(std::make_unique<TempDir>());
    make_inputs(*dirs.back());
  }
  std::vector<testing::RunningChild> running;
  for (const auto& dir : dirs) running.push_back(testing::start_child(sstwalk_in(*dir)));
  std::vector<RunOutput> outputs;
  for (size_t i = 0; i < dirs.size(); ++i) {
    outputs.push_back(collect(*dirs[i], testing::finish_child(running[i])));
  }
  expect_complete(outputs[0]);
  if (HasFatalFailure()) return;
  for (int i = 1; i < kConcurrentRuns; ++i) {
    expect_same(outputs[0], outputs[static_cast<size_t>(i)],
                "side-by-side run " + std::to_string(i + 1) + " of " +
                    std::to_string(kConcurrentRuns));
  }
}

}  // namespace
}  // namespace sstwalk

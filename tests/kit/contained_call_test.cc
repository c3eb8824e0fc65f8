// Work run in a child under limits: its result comes back whole, and each way
// it can go wrong (a crash, a status, a limit of time, memory or size) is
// told apart and said; nothing it prints reaches the caller's streams.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/core/process/contained_call.h"

namespace sstwalk::kit {
namespace {

volatile unsigned long spin_sink = 0;

TEST(ContainedCall, TheResultComesBackAndEveryFailureIsSaid) {
  // Small bounds, so that the limits are met quickly.
  constexpr ContainedLimits kLimits{uint64_t{64} << 20, 1, 2, 1 << 20};
  struct Case {
    const char* name;
    std::function<int(int)> work;
    bool ok;
    const char* bytes;  // the result, for the good ones
    const char* says;   // the start of failure_words
  } cases[] = {
      {"a result", [](int fd) { return write_all(fd, "the answer", 10) ? 0 : 1; }, true,
       "the answer", ""},
      {"a result in many pieces",
       [](int fd) {
         const std::string zeros(10, '\0');
         for (int k = 0; k < 1000; ++k) {
           if (!write_all(fd, zeros.data(), zeros.size())) return 1;
         }
         return 0;
       },
       true, nullptr, ""},
      {"a crash",
       [](int) {
         std::raise(SIGSEGV);
         return 0;
       },
       false, nullptr, "it crashed (signal 11, Segmentation fault)"},
      {"a status with a message",
       [](int) {
         std::fputs("first line\nthe library says no\n", stderr);
         return 3;
       },
       false, nullptr, "it gave up with status 3: the library says no"},
      {"an exception", [](int) -> int { throw std::runtime_error("thrown"); }, false, nullptr,
       "it gave up with status 1: thrown"},
      {"memory that cannot be had", [](int) -> int { throw std::bad_alloc(); }, false, nullptr,
       "it ran out of memory"},
      {"a wait past the wall time",
       [](int) {
         sleep(10);
         return 0;
       },
       false, nullptr, "it ran longer than 2 s"},
      {"a result past its bound",
       [](int fd) {
         const std::string block(1 << 16, 'x');
         for (int k = 0; k < 64; ++k) {
           if (!write_all(fd, block.data(), block.size())) return 1;
         }
         return 0;
       },
       false, nullptr, "its result grew past 1 MiB"},
      {"a loop past the processor time",
       [](int) {
         for (;;) spin_sink = spin_sink + 1;
         return 0;
       },
       false, nullptr, "it used up its 1 s of processor time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    const ContainedResult r = run_contained(c.work, kLimits);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(r.ok(), c.ok);
    const std::string words = failure_words(r, kLimits);
    EXPECT_EQ(words.substr(0, std::string(c.says).size()), c.says) << words;
    if (c.ok) {
      EXPECT_EQ(words, "");
      EXPECT_EQ(r.bytes, c.bytes != nullptr ? std::string(c.bytes) : std::string(10000, '\0'))
          << r.bytes.size() << " bytes";
    }
  }
}

// The data limit stops the allocation at once; under the sanitizers, where
// it cannot be set, the parent's look at the child's resident memory stops it.
TEST(ContainedCall, TheChildsMemoryIsLimited) {
  constexpr ContainedLimits kLimits{uint64_t{64} << 20, 5, 10, 1 << 20};
  const ContainedResult r = run_contained(
      [](int) {
        std::vector<char> big(size_t{256} << 20, 'x');
        sleep(5);
        return big[12345] == 'x' ? 0 : 1;
      },
      kLimits);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(r.out_of_memory() || r.memory_exceeded) << failure_words(r, kLimits);
  const std::string words = failure_words(r, kLimits);
  EXPECT_TRUE(words == "it ran out of memory" || words == "it grew past its 64 MiB of memory") << words;
}

}  // namespace
}  // namespace sstwalk::kit

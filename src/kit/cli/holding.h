// What a command was holding when memory ran out, as its one sentence.
//
// Contract:
//   - holding(what, work) runs work() and returns what it returns; when an
//     allocation fails inside it (std::bad_alloc), it throws OutOfMemory
//     instead, whose what() is "out of memory holding " + `what`, so that the
//     command can say which file and which of its contents could not be held
//     ("out of memory holding the run table of the 132480 steps of
//     run/fort.16") and end with status 2. The innermost holding() names it.
//   - OutOfMemory is no std::bad_alloc: an outer holding() lets it pass.
//
// Example: holding("the samples of fort.16", [&] { return load_run(path); }).
#pragma once

#include <new>
#include <stdexcept>
#include <string>

namespace sstwalk::kit {

class OutOfMemory : public std::runtime_error {
 public:
  explicit OutOfMemory(const std::string& what)
      : std::runtime_error("out of memory holding " + what) {}
};

template <typename Work>
auto holding(const std::string& what, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(what);
  }
}

}  // namespace sstwalk::kit

// The entry point of a fuzz target built without libFuzzer: replays saved
// inputs through LLVMFuzzerTestOneInput.
//
//   value_reader_fuzz corpus/value_reader [more files or directories...]
//
// Each argument is a file or a directory, whose regular files are replayed
// in name order so that runs repeat. A finding aborts the program (the
// target's checks, or a sanitizer in a sanitized build); otherwise it prints
// how many inputs ended as a value and as a report and exits with 0. No
// input at all is an error (exit 1): an empty corpus tests nothing. With
// SSTWALK_FUZZ_ECHO set, each input's name is shown before its reports.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    fs::path arg = argv[i];
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
      std::vector<fs::path> files;
      for (const fs::directory_entry& e : fs::directory_iterator(arg, ec)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
    } else if (fs::is_regular_file(arg, ec)) {
      inputs.push_back(arg);
    } else {
      std::fprintf(stderr, "%s: no such file or directory: %s\n", argv[0], argv[i]);
      return 1;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "%s: no inputs to replay\n", argv[0]);
    return 1;
  }
  const bool echo = std::getenv("SSTWALK_FUZZ_ECHO") != nullptr;
  for (const fs::path& p : inputs) {
    if (echo) std::fprintf(stderr, "== %s\n", p.c_str());
    std::ifstream in(p, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], p.c_str());
      return 1;
    }
    // A copy of exactly the input's size, so that a read past its end is
    // seen by a sanitizer.
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  sstwalk::fuzz::print_outcomes(fs::path(argv[0]).filename().c_str(), inputs.size());
  return 0;
}

// Test support: one complete sstwalk run on the example inputs, shared by
// every process of a test program.
//
// CTest runs each test case of a program in a process of its own, and a full
// run takes about 1.5 s; so the run is made once, beside the test binary
// ("<binary dir>/<name>.run"), under a file lock, and reused while the
// sstwalk and make-example-inputs binaries are the ones that made it (their
// size and modification time are stamped in the directory). The directory
// holds the 24 monthly files, tempo_init_sst.txt, fort.16 and listing.txt
// (the run's standard output). Tests must not write into it.
#pragma once

#include <string>

namespace sstwalk::testing {

// The directory of the shared run; a failure to make it fails the calling
// test and gives an empty string.
std::string shared_run_directory(const std::string& name);

}  // namespace sstwalk::testing

// Test support: headless Chromium, the browser the suite's HTML page is
// read back with.
//
// Contract: chromium(args, profile) runs SSTKIT_CHROMIUM (the chromium found
// at configure time; the environment variable SSTKIT_CHROMIUM overrides it)
// with --headless, no GPU, no network of its own, no first-run steps, the
// profile in `profile` (a fresh directory), its log on standard error, and
// then `args`; as root with --no-sandbox, which Chromium needs there.
//
// Example: chromium({"--dump-dom", "file:///tmp/x/page.html"}, profile).out
// is the page's DOM as Chromium built it.
#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"

namespace sstwalk::testing {

ChildResult chromium(const std::vector<std::string>& args, const TempDir& profile);

}  // namespace sstwalk::testing

/*
 * Launches the browser with a fixed set of headless options followed by the caller's, so that each
 * call works in the given profile.
 */
#include "kit/support/headless_chromium.h"

#include <unistd.h>

#include <cstdlib>

namespace sstwalk::testing {

ChildResult chromium(const std::vector<std::string>& args, const TempDir& profile) {
  const char* program = std::getenv("SSTKIT_CHROMIUM");
  std::vector<std::string> all = {
      "--headless",     "--disable-gpu",  "--disable-background-networking",   "--disable-component-update",
      "--disable-sync", "--no-first-run", "--user-data-dir=" + profile.path(), "--enable-logging=stderr",
      "--v=0"};
  if (geteuid() == 0) all.push_back("--no-sandbox");  // Chromium refuses to start as root otherwise
  all.insert(all.end(), args.begin(), args.end());
  // Only an unset variable falls back to the configured path; one set to an empty string is still
  // used.
  return run_program(program != nullptr ? program : SSTKIT_CHROMIUM, all, "");
}

}  // namespace sstwalk::testing

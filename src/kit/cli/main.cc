// sstkit: inspects, checks and converts sstwalk's input files, compares two
// runs (or a run and a fingerprint of one), exports runs and fields to netCDF
// and CSV, draws plots, and runs suites of builds and cases against stored
// baselines.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <iostream>
#include <string>

#include "kit/cli/command.h"

namespace {

// The help of the subcommand the parse reached ("Usage: sstkit inspect ..."),
// or of the program.
std::string usage_of(const CLI::App& app) {
  for (const CLI::App* sub : app.get_subcommands()) return sub->help("sstkit");
  return app.help();
}

// A first word that names no command is reported as such, not as a missing one.
bool unknown_command(const CLI::App& app, int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return false;
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->check_name(argv[1])) return false;
  }
  return true;
}

// What is left of the standard output goes out; a write that failed (a pipe
// whose reader has gone, a full disk, the file-size limit) is said, and the
// command's status becomes 2.
int finish_output(int status) {
  const bool flushed = std::fflush(stdout) == 0;
  const int e = errno;
  if (flushed && !std::ferror(stdout)) return status;
  std::cerr << "sstkit: standard output: cannot write"
            << (flushed ? std::string() : ": " + std::string(std::strerror(e))) << "\n";
  return sstwalk::kit::kExitTrouble;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sstwalk::kit;
  // As in sstwalk: a write past the file-size limit, or into a pipe whose
  // reader has gone, fails with EFBIG or EPIPE and is reported where it
  // happens, instead of ending the process and leaving a temporary behind.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  CLI::App app{"", "sstkit"};
  CommandRunner run;
  build_command_line(app, run);

  if (unknown_command(app, argc, argv)) {
    std::cerr << "sstkit: unknown command '" << argv[1] << "'\n" << app.help();
    return kExitTrouble;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << usage_of(app);
    return finish_output(kExitFine);
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return finish_output(kExitFine);
  } catch (const CLI::CallForVersion&) {
    std::cout << app.version() << "\n";
    return finish_output(kExitFine);
  } catch (const CLI::ParseError& e) {
    std::cerr << "sstkit: " << e.what() << "\n" << usage_of(app);
    return kExitTrouble;
  }
  if (!run) {
    std::cerr << "sstkit: no command given\n" << app.help();
    return kExitTrouble;
  }
  try {
    return finish_output(run());
  } catch (const std::bad_alloc&) {
    // The commands that name what they could not hold say so themselves.
    std::fflush(stdout);
    std::cerr << "sstkit: out of memory\n";
    return kExitTrouble;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::cerr << "sstkit: " << e.what() << "\n";
    return kExitTrouble;
  }
}

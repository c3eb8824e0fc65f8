// sstkit: inspects, checks and converts sstwalk's input files, compares two
// runs, exports runs and fields to netCDF and CSV, draws plots, and runs
// suites of builds and cases against stored baselines.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "kit/cli/command.h"

#ifndef SSTKIT_VERSION
#define SSTKIT_VERSION "0"
#endif

namespace {

constexpr const char* kExitCodes =
    "Exit status: 0 all is well; 1 the files have a problem or differ;\n"
    "2 a usage error or a file that cannot be read at all.";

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

}  // namespace

int main(int argc, char** argv) {
  using namespace sstwalk::kit;
  CLI::App app{"sstkit: inspect, check and convert sstwalk's inputs, compare runs, "
               "export and plot them, run suites of builds against baselines.",
               "sstkit"};
  app.footer(kExitCodes);
  app.set_version_flag("--version", std::string("sstkit ") + SSTKIT_VERSION);
  app.require_subcommand(1);

  CommandRunner run;
  add_inspect_command(app, run);
  add_check_command(app, run);
  add_convert_command(app, run);
  add_compare_command(app, run);
  add_export_command(app, run);
  add_fields_command(app, run);
  add_import_command(app, run);
  add_plot_command(app, run);
  add_suite_command(app, run);

  if (unknown_command(app, argc, argv)) {
    std::cerr << "sstkit: unknown command '" << argv[1] << "'\n" << app.help();
    return kExitTrouble;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << usage_of(app);
    return kExitFine;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return kExitFine;
  } catch (const CLI::CallForVersion&) {
    std::cout << app.version() << "\n";
    return kExitFine;
  } catch (const CLI::ParseError& e) {
    std::cerr << "sstkit: " << e.what() << "\n" << usage_of(app);
    return kExitTrouble;
  }
  if (!run) {
    std::cerr << "sstkit: no command given\n" << app.help();
    return kExitTrouble;
  }
  try {
    return run();
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::cerr << "sstkit: " << e.what() << "\n";
    return kExitTrouble;
  }
}

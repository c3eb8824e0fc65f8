/*
 * Sets up sstkit's CLI11 parser with its description, exit-status footer, version flag and
 * subcommands, and prints the one-line errors with which commands end. Building the parser carries
 * out no command: each add function is handed the same runner, which the chosen subcommand fills
 * for the caller to start after parsing.
 */
#include "kit/cli/command.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "kit/suite/provenance.h"


namespace sstwalk::kit {
namespace {

constexpr const char* kExitCodes =
    "Exit status: 0 all is well; 1 the files have a problem or differ;\n"
    "2 a usage error or a file that cannot be read at all.";

}  // namespace


void build_command_line(CLI::App& app, CommandRunner& run) {
  app.description(
      "sstkit: inspect, check and convert sstwalk's inputs, compare and fingerprint "
      "runs, export and plot them, run suites of builds against baselines.");
  app.footer(kExitCodes);
  app.set_version_flag("--version", "sstkit " + std::string(sstkit_version()));
  // A parse without a subcommand fails here, before the caller could invoke an empty run.
  app.require_subcommand(1);

  add_inspect_command(app, run);
  add_check_command(app, run);
  add_convert_command(app, run);
  add_compare_command(app, run);
  add_fingerprint_command(app, run);
  add_export_command(app, run);
  add_fields_command(app, run);
  add_import_command(app, run);
  add_plot_command(app, run);
  add_suite_command(app, run);
  add_info_command(app, run);
}

int command_error(std::string_view command, int status, const std::string& message) {
  std::cerr << "sstkit " << command << ": " << message << "\n";
  return status;
}

}  // namespace sstwalk::kit

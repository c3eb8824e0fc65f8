// How sstkit's subcommands meet the program's command line.
//
// Contract:
//   - Each command file provides one add_NAME_command(app, run). It adds its
//     subcommand to `app` with its options and help text (CLI11), and when the
//     subcommand is chosen on the command line it sets `run` to the function
//     that carries it out. main parses, then calls `run` once.
//   - `run` returns the exit status: kExitFine (0) all is well, kExitProblem
//     (1) the files have a problem or differ, kExitTrouble (2) a usage error
//     or a file that cannot be read at all. It writes its report on standard
//     output (human text, or one JSON document with --json) and errors on
//     standard error. It never ends the process itself.
//   - build_command_line(app, run) is the command table: it gives `app`
//     sstkit's description, its exit-status footer and --version, and adds
//     every command in the order --help lists them. sstkit's main and the
//     generator of its man pages and bash completion both build it so.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace sstwalk::kit {

inline constexpr int kExitFine = 0;
inline constexpr int kExitProblem = 1;
inline constexpr int kExitTrouble = 2;

using CommandRunner = std::function<int()>;


void build_command_line(CLI::App& app, CommandRunner& run);

// A command's error on standard error, as one line "sstkit COMMAND: MESSAGE";
// returns `status`, so that a run function can end with it.
int command_error(std::string_view command, int status, const std::string& message);

void add_inspect_command(CLI::App& app, CommandRunner& run);
void add_check_command(CLI::App& app, CommandRunner& run);
void add_convert_command(CLI::App& app, CommandRunner& run);
void add_compare_command(CLI::App& app, CommandRunner& run);
void add_fingerprint_command(CLI::App& app, CommandRunner& run);
void add_export_command(CLI::App& app, CommandRunner& run);
void add_fields_command(CLI::App& app, CommandRunner& run);
void add_import_command(CLI::App& app, CommandRunner& run);
void add_plot_command(CLI::App& app, CommandRunner& run);
void add_suite_command(CLI::App& app, CommandRunner& run);
void add_info_command(CLI::App& app, CommandRunner& run);

}  // namespace sstwalk::kit

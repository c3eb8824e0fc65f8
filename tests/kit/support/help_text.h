// What sstkit's --help lists, read from the text it prints (CLI11's layout),
// so that the tests of the man pages, the completion and --help itself check
// the generated files against the program and not against the table they
// were generated from.
//
// Contract:
//   - listed_section(help, "Subcommands") gives the first word of each entry
//     of that section: the lines after the line "Subcommands:" up to the next
//     blank line that begin with two blanks and a word (a description that
//     runs on over several lines is indented further and skipped).
//   - listed_options(help) gives the entries of the "Positionals" and
//     "Options" sections: for a positional its name ("REF"), for an option
//     each of its names ("-o", "--output").
//   - sstkit_commands() runs the built sstkit: every command `sstkit --help`
//     lists, then every subcommand `sstkit COMMAND --help` lists under it, as
//     words ("inspect", ..., "suite", "suite run", ...). A failing run fails
//     the calling test.
//   - sstkit_help(command) is `sstkit COMMAND --help`'s output ("" for sstkit's own).
//
// Example: listed_options of compare's help gives {"REF"}, {"TEST"}, {"-h",
//   "--help"}, {"--listing"}, ...
#pragma once

#include <string>
#include <vector>

namespace sstwalk::testing {

struct ListedOption {
  std::vector<std::string> names;
  bool positional = false;
};

std::vector<std::string> listed_section(const std::string& help, const std::string& section);
std::vector<ListedOption> listed_options(const std::string& help);
std::string sstkit_help(const std::string& command);
std::vector<std::string> sstkit_commands();

}  // namespace sstwalk::testing

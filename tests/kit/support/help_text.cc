/*
 * Turns printed help text back into lists. A line scanner picks the entries out of a named
 * section, and its callers cut each entry to its first word and, for options, split that at
 * commas. The command walk feeds the program's own output through the same scanner, first for the
 * top level and then once per command found.
 */
#include "kit/support/help_text.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/child_process.h"

namespace sstwalk::testing {
namespace {

// The first word of each entry line of `section`, with the rest of its line.
std::vector<std::string> entry_lines(const std::string& help, const std::string& section) {
  std::vector<std::string> entries;
  bool inside = false;
  for (const std::string& line : split_lines(help)) {
    if (line == section + ":") {
      inside = true;
    } else if (line.empty()) {
      inside = false;
    } else if (inside && line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ') {
      entries.push_back(line.substr(2));
    }
  }
  return entries;
}

// Without a blank, find gives npos and substr then returns the whole text.
std::string first_word(const std::string& text) { return text.substr(0, text.find(' ')); }

}  // namespace

std::vector<std::string> listed_section(const std::string& help, const std::string& section) {
  std::vector<std::string> words;
  for (const std::string& entry : entry_lines(help, section)) words.push_back(first_word(entry));
  return words;
}

std::vector<ListedOption> listed_options(const std::string& help) {
  std::vector<ListedOption> options;
  for (const std::string& entry : entry_lines(help, "Positionals")) {
    options.push_back({{first_word(entry)}, true});
  }
  for (const std::string& entry : entry_lines(help, "Options")) {
    ListedOption o;
    std::istringstream names(first_word(entry));
    // An entry "-h,--help  Print" has been cut to "-h,--help" and is split here into "-h" and
    // "--help".
    for (std::string name; std::getline(names, name, ',');) o.names.push_back(name);
    options.push_back(o);
  }
  return options;
}

// An empty command adds no words, so the program gets --help alone. A non-zero exit is a non-fatal
// failure: the output is still returned.
std::string sstkit_help(const std::string& command) {
  std::vector<std::string> words;
  std::istringstream split(command);
  for (std::string word; split >> word;) words.push_back(word);
  words.push_back("--help");
  const ChildResult r = run_program(SSTKIT_BINARY, words, "");
  EXPECT_EQ(r.status, 0) << "sstkit " << command << " --help: " << r.err;
  return r.out;
}

std::vector<std::string> sstkit_commands() {
  std::vector<std::string> commands;
  for (const std::string& command : listed_section(sstkit_help(""), "Subcommands")) {
    commands.push_back(command);
    for (const std::string& sub : listed_section(sstkit_help(command), "Subcommands")) {
      commands.push_back(command + " " + sub);
    }
  }
  return commands;
}

}  // namespace sstwalk::testing

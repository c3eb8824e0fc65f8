// Placeholder until the compare command is built: it says so and exits 2.
#include <CLI/CLI.hpp>

#include <iostream>

#include "kit/command.h"

namespace sstwalk::kit {

void add_compare_command(CLI::App& app, CommandRunner& run) {
  CLI::App* sub = app.add_subcommand("compare", "(not built yet)");
  sub->callback([&run] {
    run = [] {
      std::cerr << "sstkit: compare is not built yet\n";
      return kExitTrouble;
    };
  });
}

}  // namespace sstwalk::kit

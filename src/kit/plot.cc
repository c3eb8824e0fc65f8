// Placeholder until the plot command is built: it says so and exits 2.
#include <CLI/CLI.hpp>

#include <iostream>

#include "kit/command.h"

namespace sstwalk::kit {

void add_plot_command(CLI::App& app, CommandRunner& run) {
  CLI::App* sub = app.add_subcommand("plot", "(not built yet)");
  sub->callback([&run] {
    run = [] {
      std::cerr << "sstkit: plot is not built yet\n";
      return kExitTrouble;
    };
  });
}

}  // namespace sstwalk::kit

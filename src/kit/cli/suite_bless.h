// sstkit suite bless and sstkit suite history: a build's last run of a case
// made that build's baseline, with the reason, and the trail of blessings
// read back (kit/suite/bless.h).
//
//   sstkit suite bless SUITE.toml --build NAME --case NAME --reason TEXT [--json]
//   sstkit suite history SUITE.toml [--build NAME] [--case NAME] [--json]
//
// Contract:
//   - add_suite_bless_commands(suite, run) adds both to the `suite` command,
//     as add_NAME_command does for a command (kit/cli/command.h).
//   - bless holds the results lock (ResultsLock) while it blesses. Exit 0
//     blessed and recorded; 2 a bad suite file, results in use by another
//     suite, or a refusal of bless_run (an unknown build or case, no reason,
//     no run, a run that did not end or timed out, a baseline or a trail that
//     cannot be read or written). history: exit 0, or 2 a bad suite file, an
//     unknown build or case, a trail that cannot be read.
//   - Each prints its one result, as text or as the JSON document of
//     docs/json/suite-bless.schema.json or suite-history.schema.json
//     (`error`, `error_code` "suite_bless.FAULT" or "suite_history.FAULT");
//     text from the trail or the run (the reason above all) is shown
//     through printable().
#pragma once

#include "kit/cli/command.h"

namespace CLI {
class App;
}

namespace sstwalk::kit {

void add_suite_bless_commands(CLI::App& suite, CommandRunner& run);

}  // namespace sstwalk::kit

// The suite file: which builds run on which cases, and where their baselines
// and results live.
//
// A TOML file:
//   name = "SST input checks"     # optional, shown in the reports
//   baselines = "baselines"       # one stored run per case (default "baselines")
//   results = "results"           # where the runs are made (default "results")
//   timeout = 600                 # seconds a run may take (default 600)
//   [slurm]                       # optional: partition, account, time for sbatch
//   [[build]]
//   name = "reference"            # required
//   command = ["/opt/sst/bin/sstwalk"]   # required, argv of the run, no shell
//   baselines = "baselines-arm"   # optional: the build's own baselines
//   timeout = 900                 # optional: overrides the suite's
//   slurm = { partition = "arm" } # optional: overrides the suite's, key by key
//   [[case]]
//   name = "example"              # required
//   inputs = "cases/example"      # required, a directory
//
// Contract of load_suite(path):
//   - Every path in the file is taken relative to the directory of the suite
//     file (absolute paths stay as they are); the Suite holds them resolved
//     to absolute paths.
//     A command's program is resolved so too when it holds a '/'; a bare
//     name is looked up in PATH when the run starts (on the node that runs
//     it).
//   - Refused, with the file, line and column of the offending key or value
//     and one sentence: a file that cannot be read or is not TOML; a key the
//     suite does not know (in any table); a value of the wrong type; a
//     missing required key; no [[build]] or no [[case]]; a name that is not
//     a safe directory name (safe_name below); a name
//     used twice for builds or twice for cases; an empty command; a timeout
//     that is not a positive number of seconds; a case whose inputs are not
//     an existing directory; a results directory in which some run's
//     directory (RESULTS/BUILD/CASE, removed before the run) would hold a
//     case's inputs or a build's baselines.
//   - Nothing is created or changed.
//
// Contract of select_runs(suite, builds, cases): every build on every case,
//   build by build in the file's order, each case in the file's order, kept
//   when its build's name matches one of the `builds` globs and its case's
//   one of the `cases` globs (fnmatch; an empty list keeps all). A glob that
//   matches no name is an error (the sentence names it).
//
// Example: "suite.toml:7:1: unknown key 'comand' in [[build]] (known: name,
//   command, baselines, timeout, slurm)".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sstwalk::kit {

inline constexpr double kDefaultRunTimeout = 600.0;  // seconds
inline constexpr size_t kMaxNameLength = 64;

// The options handed to sbatch; an empty one is not passed.
struct SlurmOptions {
  std::string partition, account, time;
};

struct SuiteBuild {
  std::string name;
  std::vector<std::string> command;  // command[0] resolved when it holds a '/'
  std::string baselines;             // the directory of its baselines
  double timeout = kDefaultRunTimeout;
  SlurmOptions slurm;  // the suite's, with the build's own over them
};

struct SuiteCase {
  std::string name;
  std::string inputs;  // an existing directory
};

struct Suite {
  std::string file;       // the suite file as given
  std::string directory;  // its directory (absolute), the base of every relative path
  std::string name;
  std::string baselines;
  std::string results;
  std::vector<SuiteBuild> builds;
  std::vector<SuiteCase> cases;
};

// Where and why a suite file is refused; line and column count from 1 (0
// when the whole file is meant).
struct SuiteError {
  std::string file;
  int line = 0;
  int column = 0;
  std::string message;

  // "FILE:LINE:COLUMN: MESSAGE" (or "FILE: MESSAGE").
  std::string text() const;
};

struct SuiteLoad {
  Suite suite;
  std::optional<SuiteError> error;
};

SuiteLoad load_suite(const std::string& path);

// A name that can be a directory name of its own: 1 to kMaxNameLength
// characters out of letters, digits, '.', '_' and '-', beginning with a
// letter or a digit, and no "..".
bool safe_name(std::string_view name);

// One build on one case.
struct RunPick {
  size_t build = 0;  // index into Suite::builds
  size_t kase = 0;   // index into Suite::cases
};

struct RunSelection {
  std::vector<RunPick> runs;
  std::string error;  // a glob that matches nothing
};

RunSelection select_runs(const Suite& suite, const std::vector<std::string>& builds,
                         const std::vector<std::string>& cases);

}  // namespace sstwalk::kit

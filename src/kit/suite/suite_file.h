// The suite file: which builds run on which cases, where their baselines
// and results live, and how close a run must come to its baseline.
//
// A TOML file:
//   name = "SST input checks"     # optional, shown in the reports
//   baselines = "baselines"       # one stored run per case (default "baselines")
//   results = "results"           # where the runs are made (default "results")
//   timeout = 600                 # seconds a run may take, 1 to 31536000 (default 600)
//   [slurm]                       # optional: how sbatch submits the runs
//   partition = "compute"         #   partition, account, time, qos, mem, constraint:
//   cpus_per_task = 4             #   strings for sbatch's options; cpus_per_task 1 to 65536
//   sbatch_args = ["--exclusive"] #   more arguments for sbatch, each one argument, in order
//   setup = ["module load gcc/12"]  # shell lines each task runs before its run
//   [policy]                      # optional: what a run must meet to be OK
//   records = "bits"              #   "bits" (default) or { ulp = N }, N from 0 to 2^31
//   nan = "bits"                  #   "bits" (default) or "any": any NaN matches any NaN
//   listing = "values"            #   "values" (default) or "bytes"
//   check_speed = true            # optional: judge each run's time and memory too (default false)
//   speed_tolerance = 0.10        # how much slower or larger a run may be, 0 to 10 (default 0.10)
//   [[build]]
//   name = "reference"            # required
//   command = ["/opt/sst/bin/sstwalk"]   # required, argv of the run, no shell
//   baselines = "baselines-arm"   # optional: the build's own baselines
//   timeout = 900                 # optional: overrides the suite's
//   slurm = { partition = "arm" } # optional: overrides the suite's, key by key
//   policy = { nan = "any" }      # optional: overrides the suite's, key by key
//   check_speed = false           # optional: overrides the suite's
//   speed_tolerance = 0.25        # optional: overrides the suite's
//   [[case]]
//   name = "example"              # required
//   inputs = "cases/example"      # required, a directory
//   policy = { records = { ulp = 1 } }  # optional: overrides the build's, key by key
//
// Contract of load_suite(path):
//   - Every path in the file is taken relative to the directory of the suite
//     file (absolute paths stay as they are); the Suite holds them resolved
//     to absolute paths.
//     A command's program is resolved so too when it holds a '/'; a bare
//     name is looked up in PATH when the run starts (on the node that runs
//     it).
//   - The file is read whole, at most kMaxSuiteFileBytes, and its keys and
//     nesting bounded (kit/suite/toml_text.h) before the TOML parser
//     sees it.
//   - Refused, with the file, line and column of the offending key or value
//     and one sentence: a file that cannot be read, is larger than
//     kMaxSuiteFileBytes, passes a bound of toml_text.h or is not TOML; a key
//     the suite does not know (in any table); a value of the wrong type; a
//     missing required key; no [[build]] or no [[case]]; a name that is not
//     a safe directory name (safe_name below); a name used twice for builds
//     or twice for cases; an empty command or program; a command of more
//     than kMaxCommandBytes; a command word or a
//     path holding a zero byte; a path (results, baselines, inputs, a
//     program with a '/') that is empty or longer than kMaxPathBytes; a
//     timeout that is not from kMinRunTimeout to kMaxRunTimeout seconds
//     (NaN and infinity included); a policy key or value it does not know
//     (the sentence lists the known ones); a slurm value of the wrong type,
//     holding a zero byte or a line break (a carriage return too), longer
//     than kMaxSlurmTextBytes, an sbatch argument that is empty, a list
//     (sbatch_args, setup) of more than kMaxSlurmListBytes in all, a
//     cpus_per_task that is not a whole number from 1 to kMaxCpusPerTask; a
//     check_speed that is not a boolean; a speed_tolerance that is not a
//     number from 0 to kMaxSpeedTolerance (NaN and infinity included); a
//     case whose inputs are not an
//     existing directory; a results directory in which some run's directory
//     (RESULTS/BUILD/CASE, removed before the run) would hold or lie inside
//     a case's inputs, a build's baseline or the blessed baselines of a
//     baselines directory (kit/suite/baseline.h); the first such run in the
//     suite's order is named.
//   - The sentence shows the file's own text through printable().
//   - Time grows with the builds times the cases (times its logarithm, for
//     one sort), the system calls with the builds plus the cases times the
//     baseline directories: each path is resolved on disk once.
//   - Nothing is created or changed.
//
// Contract of select_runs(suite, builds, cases): every build on every case,
//   build by build in the file's order, each case in the file's order, kept
//   when its build's name matches one of the `builds` globs and its case's
//   one of the `cases` globs (fnmatch; an empty list keeps all). A glob that
//   matches no name is an error (the sentence names it).
//
// Example: "suite.toml:7:1: unknown key 'comand' in [[build]] (known: name,
//   command, baselines, timeout, slurm, policy, check_speed,
//   speed_tolerance)"; `slurm = { setup = ["a\nb"] }` in build 'b' gives "a
//   line of setup in the slurm table of build 'b' holds a line break"; a case's
//   `policy = { nan = "some" }` gives "nan in the policy of case 'a' must be
//   one of: "bits", "any"".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sstwalk::kit {

inline constexpr double kDefaultRunTimeout = 600.0;  // seconds
// A time limit is from a second to a year: past that a limit is a mistake
// (1e300 seconds), and the clock's arithmetic would overflow.
inline constexpr int64_t kMinRunTimeout = 1;
inline constexpr int64_t kMaxRunTimeout = 365 * 24 * 3600;
inline constexpr size_t kMaxNameLength = 64;
// The longest path the system opens (PATH_MAX).
inline constexpr size_t kMaxPathBytes = 4096;
// RESULTS/.speed/BUILD/CASE: the run of the baseline's build made beside
// the run of BUILD on CASE whose speed is checked; no build name starts
// with a dot. The whole folder is removed before and after the runs.
inline constexpr std::string_view kSpeedFolder = ".speed";
// The most bytes of a build's command, its words together: far more than a
// build's command line needs, and every run and baseline holds a copy.
inline constexpr size_t kMaxCommandBytes = 65536;
// The largest `ulp` a policy gives: past 2^31 every two finite floats of
// the same sign match.
inline constexpr int64_t kMaxPolicyUlp = int64_t{1} << 31;
// A suite of 20000 cases is about 1 MiB; four times that leaves room, and
// the file (held once as text, its strings once more by the parser) stays a
// small part of the command's memory.
inline constexpr size_t kMaxSuiteFileBytes = size_t{4} << 20;
// How much slower (or larger) than its baseline a run may be when its speed
// is checked: 0.10 is 10 %. Past ten times more the check says nothing.
inline constexpr double kDefaultSpeedTolerance = 0.10;
inline constexpr double kMaxSpeedTolerance = 10.0;

// How close a run must come to its baseline to be OK: records bit for bit or
// within `ulp` units in the last place; NaN bits compared or any NaN taken
// for any NaN; the listing value by value or byte for byte. The default is
// the strictest on every key.
enum class RecordsRule : uint8_t { bits, ulp };
enum class NanRule : uint8_t { bits, any };
enum class ListingRule : uint8_t { values, bytes };

struct EquivalencePolicy {
  RecordsRule records = RecordsRule::bits;
  uint32_t ulp = 0;  // with RecordsRule::ulp: the largest distance that matches
  NanRule nan = NanRule::bits;
  ListingRule listing = ListingRule::values;

  bool is_default() const {
    return records == RecordsRule::bits && nan == NanRule::bits && listing == ListingRule::values;
  }
};

// The policy keys one table of the suite file gives ([policy], or a build's
// or a case's `policy = {...}`); a key not given is left to the level above.
struct PolicyKeys {
  std::optional<RecordsRule> records;
  uint32_t ulp = 0;  // with records == RecordsRule::ulp
  std::optional<NanRule> nan;
  std::optional<ListingRule> listing;
};

// The policy of one run: the suite's keys, the build's over them, the
// case's over those (the most specific wins, key by key).
EquivalencePolicy resolve_policy(const PolicyKeys& suite, const PolicyKeys& build, const PolicyKeys& kase);

// The longest slurm value (an option, an sbatch argument, a setup line),
// and the most bytes of one list of them: far more than any cluster's
// options need, and each array's batch script holds them.
inline constexpr size_t kMaxSlurmTextBytes = 4096;
inline constexpr size_t kMaxSlurmListBytes = 65536;
inline constexpr int64_t kMaxCpusPerTask = 65536;

// How sbatch submits a build's runs (kit/suite/slurm_executor.h writes them
// into the batch script); an empty option, or cpus_per_task 0, is not passed.
// None holds a zero byte or a line break. A build's table gives its own
// over the suite's key by key: a list it gives replaces the suite's.
struct SlurmOptions {
  std::string partition, account, time, qos, mem, constraint;
  int cpus_per_task = 0;
  std::vector<std::string> sbatch_args;  // passed as they are, each one argument, after the kit's own
  std::vector<std::string> setup;        // shell lines each task runs before its run

  bool operator==(const SlurmOptions&) const = default;
};

struct SuiteBuild {
  std::string name;
  std::vector<std::string> command;  // command[0] resolved when it holds a '/'
  std::string baselines;             // the directory of its baselines
  double timeout = kDefaultRunTimeout;
  SlurmOptions slurm;                               // the suite's, with the build's own over them
  PolicyKeys policy;                                // the build's own policy keys
  bool check_speed = false;                         // the build's own, else the suite's
  double speed_tolerance = kDefaultSpeedTolerance;  // the build's own, else the suite's
};

struct SuiteCase {
  std::string name;
  std::string inputs;  // an existing directory
  PolicyKeys policy;   // the case's own policy keys
};

struct Suite {
  std::string file;       // the suite file as given
  std::string directory;  // its directory (absolute), the base of every relative path
  std::string name;
  std::string baselines;
  std::string results;
  std::vector<SuiteBuild> builds;
  std::vector<SuiteCase> cases;
  PolicyKeys policy;  // the [policy] table
  bool check_speed = false;
  double speed_tolerance = kDefaultSpeedTolerance;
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

// sstkit suite: the suite file's refusals in-process, then whole suites run
// by the built sstkit with real sstwalk runs and stand-in builds
// (suite-build, tests/kit/support/suite_build.cc): the verdict lines, the
// JSON against docs/json/suite.schema.json (python3-jsonschema), the JUnit
// file (python3-junitparser), the HTML page in headless Chromium,
// --rerun-failed, baselines and their refusal to be overwritten, what made
// each run and what it cost, the small results of OK runs, inputs no run can
// change, the Slurm executor's batch scripts, detached runs and their
// collection with stand-in sbatch and squeue, and the same suites on a
// one-node Slurm cluster started here.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/field.h"
#include "app/step_plan.h"
#include "kit/cli/suite_report.h"
#include "kit/suite/provenance.h"
#include "kit/suite/small_results.h"
#include "kit/suite/suite_file.h"
#include "kit/suite/verdict.h"
#include "kit/core/files/digest.h"
#include "kit/support/headless_chromium.h"
#include "kit/support/json_schema.h"
#include "kit/support/run_suite.h"
#include "kit/support/monthly_name.h"
#include "kit/support/planted_runs.h"
#include "kit/support/python_client.h"
#include "kit/support/record_bytes.h"
#include "kit/support/shared_run.h"
#include "kit/support/slurm_cluster.h"
#include "support/child_process.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChildResult;
using testing::chromium;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Runs the built sstkit as a child process in `dir` and returns its exit status and both output
// streams; `env` holds NAME=value entries for that one call. The tests below read the status the
// same way throughout: 0 when the runs passed, 1 when one differed, failed or timed out, 2 when
// the command was refused or a run could not be made, 3 when collect still has pending runs.
ChildResult sstkit(const std::vector<std::string>& args, const std::string& dir,
                   const std::vector<std::string>& env = {}) {
  return testing::run_program(SSTKIT_BINARY, args, dir, env);
}

// Whether `text` has the shape of `shape`, where 'd' stands for any digit.
bool shaped_like(const std::string& text, const std::string& shape) {
  // Equal lengths are settled first, which is what makes shape[k] valid for each k of the loop. It
  // also fixes the width of numbers: "(d.d s)" takes "(0.4 s)" and refuses "(12.4 s)".
  if (text.size() != shape.size()) return false;
  for (size_t k = 0; k < text.size(); ++k) {
    const bool digit = text[k] >= '0' && text[k] <= '9';
    // A 'd' in the shape can't stand for the letter itself, so a shape must not hold a literal
    // lower-case d; the texts compared this way keep their words free of it. Any other character
    // has to match exactly.
    if (shape[k] == 'd' ? !digit : text[k] != shape[k]) return false;
  }
  return true;
}

// A TOML string.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// ---------------------------------------------------------------------------
// The suite file.

TEST(SuiteFile, RefusalsNameTheFileLineAndColumn) {
  // One directory serves the whole table: the rows overwrite the same suite.toml, and the row that
  // gives 'suite.toml' as a case's inputs relies on that file being there to be refused as not a
  // directory.
  TempDir dir;
  // The inputs of the common case have to exist. Without them a row whose fault lies elsewhere
  // could be refused for the missing directory, and its expected place and message would not
  // match.
  fs::create_directories(dir.file("cases/a"));
  const std::string build = "[[build]]\nname = 'b'\ncommand = ['/bin/true']\n";
  const std::string kase = "[[case]]\nname = 'a'\ninputs = 'cases/a'\n";
  // The last rows combine `results`, a build name and a case name into a path that lands on
  // something the suite must keep. Runs go to RESULTS/BUILD/CASE, so results = '.' with a build
  // called 'cases' and a case 'a' gives ./cases/a, the case's own inputs. With results =
  // 'baselines/..' and a build 'baselines' the run would land on baselines/a.
  const struct {
    const char* name;
    std::string text;
    // Where the refusal points, counted from 1: at an unknown key itself, at the value when the
    // value is wrong, and at the offending element inside a list. In `command = ['x', 3]` the 3 is
    // at column 17 while the list starts at 11. A suite without cases has no place to name and
    // gives 0, 0.
    int line, column;
    // Searched for inside the message, so a row need not spell out temporary paths or whole lists
    // of known keys. The empty text of the "not TOML" row matches whatever the parser says, which
    // leaves file, line and column as that row's checks.
    const char* message;  // a part of the sentence
  } rows[] = {
      {"unknown top key", "nme = 'x'\n" + build + kase, 1, 1, "unknown key 'nme' in the suite (known: name,"},
      {"unknown build key", "[[build]]\nname = 'b'\ncomand = ['x']\n" + kase, 3, 1,
       "unknown key 'comand' in [[build]]"},
      {"unknown slurm key", build + "slurm = { partiton = 'arm' }\n" + kase, 4, 11,
       "unknown key 'partiton' in the slurm table of build 'b'"},
      {"no command", "[[build]]\nname = 'b'\n" + kase, 1, 1, "[[build]] 'b' has no command"},
      {"empty command", "[[build]]\nname = 'b'\ncommand = []\n" + kase, 3, 11, "must be a list of strings"},
      {"command not strings", "[[build]]\nname = 'b'\ncommand = ['x', 3]\n" + kase, 3, 17,
       "must hold strings only"},
      {"name not a string", "[[build]]\nname = 7\ncommand = ['x']\n" + kase, 2, 8,
       "name in [[build]] must be a string"},
      {"name with a slash", "[[build]]\nname = 'a/b'\ncommand = ['x']\n" + kase, 2, 8,
       "cannot be a directory name"},
      {"name with ..", build + "[[case]]\nname = 'a..b'\ninputs = 'cases/a'\n", 5, 8,
       "cannot be a directory name"},
      {"name of a hidden file", build + "[[case]]\nname = '.a'\ninputs = 'cases/a'\n", 5, 8,
       "cannot be a directory name"},
      {"duplicate build", build + build + kase, 5, 8, "the build name 'b' is already used at line 2"},
      {"duplicate case", build + kase + kase, 8, 8, "the case name 'a' is already used at line 5"},
      {"missing inputs", build + "[[case]]\nname = 'a'\ninputs = 'cases/none'\n", 6, 10,
       "cases/none: No such file or directory"},
      {"inputs a file", build + "[[case]]\nname = 'a'\ninputs = 'suite.toml'\n", 6, 10,
       "suite.toml: not a directory"},
      {"no cases", build, 0, 0, "the suite has no [[case]]"},
      {"case not a table array", "case = 'a'\n" + build, 1, 8, "case must be given as [[case]] tables"},
      {"timeout zero", "timeout = 0\n" + build + kase, 1, 11, "must be from 1 to 31536000 seconds"},
      {"timeout text", build + "timeout = '1m'\n" + kase, 4, 11, "must be a number of seconds"},
      {"not TOML", build + "name = = 3\n", 4, 8, ""},
      {"results over a case", "results = '.'\n[[build]]\nname = 'cases'\ncommand = ['x']\n" + kase, 1, 11,
       "the run of build 'cases' on case 'a' would be made in "},
      {"results over the baselines",
       "results = 'baselines/..'\n[[build]]\nname = 'baselines'\ncommand = ['x']\n"
       "[[case]]\nname = 'a'\ninputs = 'cases/a'\n[[case]]\nname = 'b'\ninputs = 'cases/a'\n",
       1, 11, "over the baseline of case 'a'"},
      {"results inside a case", "results = 'cases/a/results'\n" + build + kase, 1, 11,
       "over the inputs of case 'a'"},
      {"results inside the blessed baselines", "results = 'baselines/_blessed'\n" + build + kase, 1, 11,
       "/baselines/_blessed/b/a, over the blessed baselines in /"},
      {"key twice", "name = 'a'\nname = 'b'\n" + build + kase, 2, 8,
       "cannot redefine existing string 'name'"},
  };
  // load_suite is called in-process here, so the rows test the loader's own error record; the
  // printed form "file:line:column: message" is tested through the command further down.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(dir.file("suite.toml"), row.text);
    const SuiteLoad load = load_suite(dir.file("suite.toml"));
    // The lines below dereference the error, so a suite that loads without one has to end the test
    // here.
    ASSERT_TRUE(load.error.has_value());
    EXPECT_EQ(load.error->file, dir.file("suite.toml"));
    EXPECT_EQ(load.error->line, row.line);
    EXPECT_EQ(load.error->column, row.column);
    EXPECT_NE(load.error->message.find(row.message), std::string::npos) << load.error->message;
  }
}

// Covers three rules in one file. A command's first word with a '/' is made absolute from the
// suite file's directory, while its other words stay as written even when they look like paths. A
// first word without a '/' is left to be looked up in PATH. What a build doesn't set comes from
// the suite's top level, and what it sets wins.
TEST(SuiteFile, PathsFromTheSuiteFilesDirectoryAndDefaults) {
  TempDir dir;
  fs::create_directories(dir.file("s/cases/a"));
  write_file(dir.file("s/suite.toml"),
             "name = 'x'\ntimeout = 5\nslurm = { partition = 'p', account = 'acct' }\n"
             "[[build]]\nname = 'local-tool'\ncommand = ['bin/tool', 'arg/with/slash']\n"
             "[[build]]\nname = 'on-path'\ncommand = ['sstwalk']\nbaselines = '/abs/base'\ntimeout = 7.5\n"
             "slurm = { partition = 'arm' }\n"
             "[[case]]\nname = 'a'\ninputs = 'cases/a'\n");
  // Given relative to the working directory: the suite's own directory still counts.
  const SuiteLoad load = load_suite(fs::relative(dir.file("s/suite.toml")).string());
  ASSERT_FALSE(load.error) << load.error->text();
  const Suite& s = load.suite;
  // The loader's paths are expected with symbolic links resolved, so the expected base is made
  // canonical as well; a temporary directory reached through a link would otherwise compare
  // unequal.
  const std::string base = fs::canonical(dir.file("s")).string();
  EXPECT_EQ(s.directory, base);
  EXPECT_EQ(s.baselines, base + "/baselines");
  EXPECT_EQ(s.results, base + "/results");
  ASSERT_EQ(s.builds.size(), 2u);
  EXPECT_EQ(s.builds[0].command, (std::vector<std::string>{base + "/bin/tool", "arg/with/slash"}));
  EXPECT_EQ(s.builds[0].baselines, base + "/baselines");
  // timeout = 5 comes from the top level because this build gives none; the second build's 7.5
  // replaces it and also shows that fractions of a second are taken.
  EXPECT_EQ(s.builds[0].timeout, 5.0);
  EXPECT_EQ(s.builds[0].slurm.partition, "p");
  EXPECT_EQ(s.builds[1].command, (std::vector<std::string>{"sstwalk"}));
  EXPECT_EQ(s.builds[1].baselines, "/abs/base");
  EXPECT_EQ(s.builds[1].timeout, 7.5);
  // The slurm tables are merged key by key, not replaced whole: the second build names only a
  // partition, so it gets 'arm' from its own table and still has the account 'acct' from the
  // suite's.
  EXPECT_EQ(s.builds[1].slurm.partition, "arm");
  EXPECT_EQ(s.builds[1].slurm.account, "acct");
  EXPECT_EQ(s.cases[0].inputs, base + "/cases/a");
}

// Build and case names become directory names under the results and the baselines. The rows show
// what that excludes: an empty name, '.' and '..', two dots in a row, separators, blanks, glob
// characters, bytes outside ASCII, and a first character that is a dot, a dash or an underscore.
// Dots, dashes and underscores are fine further in, as in "arm-port_2.1".
TEST(SuiteFile, SafeNames) {
  const struct {
    const char* name;
    bool safe;
  } rows[] = {{"reference", true},    {"arm-port_2.1", true}, {"A", true},     {"", false},
              {".", false},           {"..", false},          {"a..b", false}, {"a/b", false},
              {"-x", false},          {"_x", false},          {"a b", false},  {"a\\b", false},
              {"caf\xC3\xA9", false}, {"a*", false}};
  for (const auto& row : rows) EXPECT_EQ(safe_name(row.name), row.safe) << row.name;
  // The length limit is inclusive: kMaxNameLength characters pass and one more is refused.
  EXPECT_TRUE(safe_name(std::string(kMaxNameLength, 'a')));
  EXPECT_FALSE(safe_name(std::string(kMaxNameLength + 1, 'a')));
}

// Selection takes two lists of patterns, one for builds and one for cases. An empty list picks
// everything, so three builds and three cases give nine runs. The order of the result follows the
// suite, build by build and then case by case, whatever the order of the patterns.
TEST(SuiteFile, GlobsPickBuildsAndCasesInTheFilesOrder) {
  Suite s;
  // Only the names are set; select_runs is tested on them alone, with no files behind the suite.
  for (const char* b : {"gcc-O2", "gcc-O3", "arm-port"}) s.builds.push_back({b});
  for (const char* c : {"example", "cut-slot7", "empty"}) s.cases.push_back({c});
  // A pick holds indices into the suite's builds and cases. They are turned into "build/case"
  // texts so that a failed comparison can be read.
  auto names = [&](const RunSelection& sel) {
    std::vector<std::string> out;
    for (const RunPick& p : sel.runs) out.push_back(s.builds[p.build].name + "/" + s.cases[p.kase].name);
    return out;
  };
  EXPECT_EQ(names(select_runs(s, {}, {})).size(), 9u);
  EXPECT_EQ(names(select_runs(s, {"gcc-*"}, {"e*"})),
            (std::vector<std::string>{"gcc-O2/example", "gcc-O2/empty", "gcc-O3/example", "gcc-O3/empty"}));
  // The patterns name arm-port first, yet gcc-O3 comes out first, as it stands earlier in the
  // suite.
  EXPECT_EQ(names(select_runs(s, {"arm-port", "gcc-O3"}, {"cut-slot[0-9]"})),
            (std::vector<std::string>{"gcc-O3/cut-slot7", "arm-port/cut-slot7"}));
  // A pattern that matches nothing is an error even when its neighbour matches: {"example",
  // "nope"} is refused because of 'nope'. A misspelt name on the command line therefore can't
  // quietly shrink a suite.
  EXPECT_EQ(select_runs(s, {"clang*"}, {}).error, "no build of the suite matches 'clang*'");
  EXPECT_EQ(select_runs(s, {}, {"example", "nope"}).error, "no case of the suite matches 'nope'");
}

// The duplicate case name has nothing to do with the build asked for, and the command is refused
// all the same: the whole file has to load before a run is picked. Both commands that make runs
// are tried, and neither may leave a results or a baselines directory.
TEST(SuiteCommand, BadSuiteFileExitsWith2BeforeAnythingRuns) {
  TempDir dir;
  fs::create_directories(dir.file("cases/a"));
  write_file(dir.file("suite.toml"),
             "[[build]]\nname = 'b'\ncommand = ['/bin/true']\n"
             "[[case]]\nname = 'a'\ninputs = 'cases/a'\n"
             "[[case]]\nname = 'a'\ninputs = 'cases/a'\n");
  for (const char* command : {"run", "baseline"}) {
    const ChildResult r = sstkit({"suite", command, "suite.toml", "--build", "b"}, dir.path());
    EXPECT_EQ(r.status, 2) << command;
    EXPECT_EQ(r.out, "") << command;
    // The printed refusal starts with the path as it was given, then line and column, a form that
    // editors can follow.
    EXPECT_NE(r.err.find("suite.toml:8:8: the case name 'a' is already used at line 5"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir.file("results"))) << command;
    EXPECT_FALSE(fs::exists(dir.file("baselines"))) << command;
  }
  // A suite file that can't be read is refused with the same status 2, and the message names the
  // path instead of a place inside the file.
  const ChildResult glob = sstkit({"suite", "run", dir.file("nope.toml")}, dir.path());
  EXPECT_EQ(glob.status, 2);
  EXPECT_NE(glob.err.find("nope.toml: cannot read the suite file"), std::string::npos) << glob.err;
}

// ---------------------------------------------------------------------------
// Small suites of stand-in commands: what a run sees and how it is judged.

struct SmallSuite {
  TempDir dir;
  // Lays out one case 'a' with two small input files and writes suite.toml from `builds` followed
  // by the case. `builds` comes first because it may open with top-level keys, which TOML accepts
  // only before the first table header. A test that rewrites suite.toml later has to append the
  // [[case]] entry itself.
  explicit SmallSuite(const std::string& builds) {
    fs::create_directories(dir.file("cases/a"));
    write_file(dir.file("cases/a/monthly_sst01.bin"), "input bytes");
    write_file(dir.file("cases/a/tempo_init_sst.txt"), "0\n");
    write_file(dir.file("suite.toml"), builds + "[[case]]\nname = 'a'\ninputs = 'cases/a'\n");
  }
  // Reads a file from the run of `build` on case 'a'. A run judged OK keeps few files, so its
  // listing.txt can be read this way only after --keep all; runs that differ or fail keep theirs
  // by default.
  std::string run_file(const std::string& build, const std::string& name) const {
    return read_file(dir.file("results/" + build + "/a/" + name));
  }
};

// A [[build]] whose command is /bin/sh -c SCRIPT. The script goes into a TOML literal string,
// where backslashes stay as they are, so it must hold no single quote. `extra` follows directly
// and its lines therefore belong to the same [[build]] table, as with "timeout = 1\n".
std::string sh_build(const std::string& name, const std::string& script, const std::string& extra = "") {
  return "[[build]]\nname = '" + name + "'\ncommand = ['/bin/sh', '-c', " + quoted(script) + "]\n" + extra;
}

// The writer spoils its inputs on purpose and the reader then prints its own. If the two shared
// files, or ran in the case's directory, the reader's listing would show "changed" or miss a file.
// FOR016 is set in sstkit's environment below and must print as unset. `${PWD%.new-*}` cuts the
// process id off the directory's name so that the text can be predicted.
TEST(SuiteRun, EachRunSeesFreshCopiesAndItsOwnDirectory) {
  SmallSuite s(sh_build("writer",
                        "echo changed > monthly_sst01.bin; rm tempo_init_sst.txt; "
                        "echo ${FOR016:-unset}; echo ${PWD%.new-*}; echo err >&2; exit 0") +
               sh_build("reader", "cat monthly_sst01.bin tempo_init_sst.txt; ls"));
  const std::string before_a = read_file(s.dir.file("cases/a/monthly_sst01.bin"));
  // A file from an earlier run is planted where the reader's results go. The reader ends with
  // `ls`, so a directory reused instead of made anew would show "left-over" in its listing.
  fs::create_directories(s.dir.file("results/reader/a"));
  write_file(s.dir.file("results/reader/a/left-over"), "from an earlier run");
  // Both builds are judged against the writer's run, the one baseline the case has.
  ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", "writer"}, s.dir.path()).status, 0);
  const ChildResult r =
      sstkit({"suite", "run", "suite.toml", "--keep", "all"}, s.dir.path(), {"FOR016=/tmp/elsewhere"});
  // The case is untouched, each run had its own copies, FOR016 was not passed on.
  EXPECT_EQ(read_file(s.dir.file("cases/a/monthly_sst01.bin")), before_a);
  EXPECT_TRUE(fs::exists(s.dir.file("cases/a/tempo_init_sst.txt")));
  const std::string results = fs::canonical(s.dir.file("results")).string();
  // Made in a staging directory beside its own (.a.new-PID), renamed into place when it ended.
  EXPECT_EQ(s.run_file("writer", "listing.txt"), "unset\n" + results + "/writer/.a\n");
  EXPECT_EQ(s.run_file("writer", "report.txt"), "err\n");
  // The first line joins the two inputs because "input bytes" has no line end before "0". The `ls`
  // also names listing.txt and report.txt: both are open in the run's directory while the command
  // is running.
  EXPECT_EQ(s.run_file("reader", "listing.txt"),
            "input bytes0\nlisting.txt\nmonthly_sst01.bin\nreport.txt\ntempo_init_sst.txt\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("writer / a ... OK\n"), std::string::npos) << r.out;
  // The baseline is writer's run: reader's, also of status 0, wrote nothing on standard error.
  EXPECT_NE(r.out.find("reader / a ... DIFFERS: standard error differs at line 1: '' where the baseline "
                       "has 'err'\n"),
            std::string::npos)
      << r.out;
  // The sentence is compared up to the opening bracket; the time the suite took follows it.
  EXPECT_NE(r.out.find("2 runs: 1 OK, 1 DIFFERS, 0 FAILED, 0 TIMEOUT, 0 NOT RUN ("), std::string::npos)
      << r.out;
}

// One build for each way a command can end, judged against a baseline that itself ended with
// status 3. A non-zero status is therefore no failure when the baseline has the same one, and a
// status of 0 differs. A program named without a '/' is reported as written, one with a '/' by the
// path made from the suite's directory.
TEST(SuiteRun, StatusesSignalsTimeoutsAndPrograms) {
  SmallSuite s(sh_build("base", "echo listing; exit 0") + sh_build("three", "exit 3") +
               sh_build("status0", "echo listing") + sh_build("killed", "kill -SEGV $$") +
               sh_build("slow", "sleep 30", "timeout = 1\n") +
               "[[build]]\nname = 'absent'\ncommand = ['no-such-program-here']\n"
               "[[build]]\nname = 'relative'\ncommand = ['./not/here']\n");
  // Storing a baseline succeeds although the run ended with status 3: the baseline records how the
  // case ends, good or bad.
  ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", "three"}, s.dir.path()).status, 0);
  const auto start = std::chrono::steady_clock::now();
  const ChildResult r = sstkit({"suite", "run", "suite.toml", "--json"}, s.dir.path());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The slow build would sleep for 30 s and its limit is 1 s, so staying under 10 s shows that the
  // suite stopped it and didn't wait for it.
  EXPECT_LT(seconds, 10.0) << "the slow run was not stopped at its time limit";
  EXPECT_EQ(r.status, 1) << r.err;
  const json doc = json::parse(r.out);
  // Gathered into one map so that a single comparison shows each build that is off, not just the
  // first one.
  std::map<std::string, std::pair<std::string, std::string>> got;
  for (const json& run : doc.at("runs")) got[run.at("build")] = {run.at("verdict"), run.at("why")};
  const std::string dir = fs::canonical(s.dir.path()).string();
  const std::map<std::string, std::pair<std::string, std::string>> want = {
      {"base", {"DIFFERS", "status 0 where the baseline ended with status 3"}},
      {"three", {"OK", ""}},
      {"status0", {"DIFFERS", "status 0 where the baseline ended with status 3"}},
      {"killed", {"FAILED", "killed by signal 11 (Segmentation fault)"}},
      {"slow", {"TIMEOUT", "no end within 1 s"}},
      {"absent", {"FAILED", "cannot run no-such-program-here: No such file or directory"}},
      {"relative", {"FAILED", "cannot run " + dir + "/not/here: No such file or directory"}},
  };
  EXPECT_EQ(got, want);
  // The seven runs by verdict: three is OK; base and status0 differ; killed, absent and relative
  // failed; slow timed out. The counts name NOT RUN even when it is 0.
  EXPECT_EQ(doc.at("counts"),
            (json{{"OK", 1}, {"DIFFERS", 2}, {"FAILED", 3}, {"TIMEOUT", 1}, {"NOT RUN", 0}}));
}

// Measures how many runs are made at once from wall time alone. Six builds sleep 1 s each: with
// six jobs they overlap and take about 1 s, with two jobs they go in three rounds and can't take
// less than 3 s.
TEST(SuiteRun, RunsAtOnceUpToJobs) {
  std::string builds;
  for (int k = 0; k < 6; ++k) {
    std::string name = "b";  // built piece by piece: GCC 12 under the sanitizers warns of "b" + text
    builds += sh_build(name.append(std::to_string(k)), "sleep 1");
  }
  SmallSuite s(builds);
  // Runs the whole suite with `jobs` at a time and returns the seconds it took. The runs fail for
  // want of a baseline, which costs no time worth measuring and leaves the sleeps as the whole
  // duration.
  const auto timed = [&](const char* jobs) {
    const auto start = std::chrono::steady_clock::now();
    const ChildResult r = sstkit({"suite", "run", "suite.toml", "-j", jobs}, s.dir.path());
    EXPECT_EQ(r.status, 1) << r.err;  // no baselines
    EXPECT_NE(r.out.find("b5 / a ... FAILED: no baseline in "), std::string::npos) << r.out;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // Under 2.5 s leaves room for start-up on a slow machine and still rules out three rounds of a
  // second each.
  EXPECT_LT(timed("6"), 2.5);
  const double two = timed("2");
  // The lower bound shows that -j 2 is kept to, no third run at a time; the upper bound shows that
  // two really overlap, since six runs in a row would need 6 s.
  EXPECT_GE(two, 3.0);
  EXPECT_LT(two, 4.5);
}

// A baseline is replaced only on --force, and its baseline.toml says which build made it. The
// order of steps matters: first is stored, second is refused with first's files left as they were,
// then second is forced in.
TEST(SuiteBaseline, RefusesToReplaceWithoutForceAndSaysWhoMadeIt) {
  SmallSuite s(sh_build("first", "echo one") + sh_build("second", "echo two; exit 4"));
  const ChildResult made = sstkit({"suite", "baseline", "suite.toml", "--build", "first"}, s.dir.path());
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string dir = fs::canonical(s.dir.path()).string();
  // The sentence gives the run's time to a tenth of a second, and a lone echo is expected to come
  // out as 0.0.
  EXPECT_EQ(made.out, "stored first / a in " + dir + "/baselines/a (status 0, 0.0 s)\n");
  const std::string about = read_file(s.dir.file("baselines/a/baseline.toml"));
  EXPECT_NE(about.find("build = 'first'"), std::string::npos) << about;
  const size_t made_at = about.find("made = '");
  ASSERT_NE(made_at, std::string::npos) << about;
  // "YYYY-MM-DDThh:mm:ssZ": digits but for the separators.
  const std::string made_text = about.substr(made_at + 8, 20);
  EXPECT_TRUE(shaped_like(made_text, "dddd-dd-ddTdd:dd:ddZ")) << about;

  const ChildResult refused = sstkit({"suite", "baseline", "suite.toml", "--build", "second"}, s.dir.path());
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("a baseline of case a exists in " + dir + "/baselines/a; give --force"),
            std::string::npos)
      << refused.err;
  // A refusal has to leave the stored run itself alone, not just its baseline.toml.
  EXPECT_EQ(read_file(s.dir.file("baselines/a/listing.txt")), "one\n");
  EXPECT_FALSE(fs::exists(s.dir.file("results/second")));  // refused before running

  const ChildResult forced =
      sstkit({"suite", "baseline", "suite.toml", "--build", "second", "--force", "--json"}, s.dir.path());
  ASSERT_EQ(forced.status, 0) << forced.err;
  // second ends with status 4 and is stored all the same; the status becomes part of what later
  // runs are held to.
  EXPECT_EQ(json::parse(forced.out).at("runs").at(0).at("status"), 4);
  EXPECT_EQ(read_file(s.dir.file("baselines/a/listing.txt")), "two\n");
  EXPECT_NE(read_file(s.dir.file("baselines/a/baseline.toml")).find("build = 'second'"), std::string::npos);
  // The replacement must leave nothing beside the baseline, neither a half-made directory nor the
  // old one under another name.
  EXPECT_EQ(testing::names_in(s.dir.file("baselines")), (std::vector<std::string>{"a"}));

  // '*' matches both builds of this suite. A case has one baseline, so a pattern that names two
  // makers is refused, not settled by picking one.
  const ChildResult two = sstkit({"suite", "baseline", "suite.toml", "--build", "*"}, s.dir.path());
  EXPECT_EQ(two.status, 2);
  EXPECT_NE(two.err.find("--build must name one build"), std::string::npos) << two.err;
}

// ---------------------------------------------------------------------------
// Whole runs of sstwalk and of stand-in builds.

using testing::RunSuite;  // the example and a case with slot 7 cut (kit/support/run_suite.h)

// A [[build]] entry whose command is given word by word, each one quoted on its own: no shell
// comes between, so words reach the program unsplit. As in sh_build, `extra` adds keys to this
// same table and the words must hold no single quote.
std::string build_entry(const std::string& name, const std::vector<std::string>& command,
                        const std::string& extra = "") {
  std::string entry = "[[build]]\nname = '";
  entry.append(name).append("'\ncommand = [");
  for (size_t k = 0; k < command.size(); ++k) entry.append(k == 0 ? "" : ", ").append(quoted(command[k]));
  return entry.append("]\n").append(extra);
}

// What the fused stand-in build must be told apart by: the steps whose
// sample a fused multiply-add changes, the largest change, the first such step.
struct FusedDifference {
  // Steps whose sample has other bits when the blend is fused.
  size_t steps = 0;
  // The largest distance between the two samples of a step, in units in the last place; 0 when no
  // step changes.
  uint64_t max_ulp = 0;
  // Steps count from 1, so 0 means that no step has changed.
  int32_t first = 0;
};

// Works out from a case's inputs what a build with a fused multiply-add must get wrong, so the
// tests' expected texts follow from the inputs and not from copied numbers. It walks the step
// plan, blends the two months' samples once with two roundings and once with std::fma, and
// compares the bits. `inputs` must hold the twelve monthly files, each long enough for the sample
// read here.
FusedDifference fused_difference(const std::string& inputs) {
  // Indexed by the slot number, 1 to 12, as the plan's IMESS and IMESSS are; element 0 is unused.
  float at[13] = {};
  for (int slot = 1; slot <= 12; ++slot) {
    const std::string bytes = read_file(inputs + "/" + testing::monthly_name(slot));
    // Steps over the four-byte length that leads an unformatted record, then over kSampleOffset
    // floats of four bytes. memcpy is used because the bytes of a string have no alignment for a
    // float.
    std::memcpy(&at[slot], bytes.data() + 4 + kSampleOffset * 4, 4);
  }
  FusedDifference d;
  for (int32_t step = 1; step <= kStepCount; ++step) {
    const StepPlan p = plan_step(step);
    // Both blends share the product q, already rounded. They differ in the other product: the next
    // line rounds FB times the sample and then the sum, std::fma rounds once at the end. This file
    // must therefore be compiled without contraction of multiply-add, or the compiler may fuse the
    // plain line as well and no step would seem to change.
    const float q = p.FA * at[p.IMESS];
    const float exact = p.FB * at[p.IMESSS] + q;
    const float fused = std::fma(p.FB, at[p.IMESSS], q);
    // Compared as bit patterns, so that a change of one bit counts and no tolerance creeps in.
    const auto a = std::bit_cast<int32_t>(exact), b = std::bit_cast<int32_t>(fused);
    if (a == b) continue;
    ++d.steps;
    // For two finite floats of the same sign, the difference of their bit patterns taken as
    // integers is the number of representable steps between them: neighbouring floats give 1. The
    // blends of one step lie that close together, so the subtraction is their distance in ulp.
    d.max_ulp = std::max<uint64_t>(d.max_ulp, static_cast<uint64_t>(std::abs(a - b)));
    // The loop goes upwards, so the first step stored is the earliest one and later changes leave
    // it alone.
    if (d.first == 0) d.first = step;
  }
  return d;
}

// Takes the paths of a JSON document and of a schema. The validator is chosen by the draft the
// schema declares, and the schema is checked before it is used, so a broken schema fails loudly
// instead of accepting anything. The errors are printed as a list, not raised, which lets a failed
// test show them together; a valid document gives {"errors": []}.
constexpr const char* kValidate = R"(
import json, sys, jsonschema
doc = json.load(open(sys.argv[1]))
schema = json.load(open(sys.argv[2]))
cls = jsonschema.validators.validator_for(schema)
cls.check_schema(schema)
print(json.dumps({"errors": [e.message for e in cls(schema).iter_errors(doc)]}))
)";

// Reads a JUnit file with a parser that is not sstkit's own and prints it as JSON for the tests. A
// passed case has an empty `results` list; otherwise each result carries its kind, Failure or
// Error, with its message and type.
constexpr const char* kReadJunit = R"(
import json, sys
from junitparser import JUnitXml, Failure, Error
xml = JUnitXml.fromfile(sys.argv[1])
out = {"tests": xml.tests, "failures": xml.failures, "errors": xml.errors, "suites": []}
for suite in xml:
    cases = []
    for case in suite:
        results = [{"kind": type(r).__name__, "message": r.message, "type": r.type} for r in case.result]
        cases.append({"name": case.name, "classname": case.classname, "results": results})
    out["suites"].append({"name": suite.name, "tests": suite.tests, "failures": suite.failures,
                          "errors": suite.errors, "cases": cases})
print(json.dumps(out))
)";

// The policy a build declares in the suite file is the one its runs are
// judged by: the fused port within its ulp is OK and says so, the same port
// without it differs.
TEST(SuiteRun, TheSuiteFilesPolicyJudgesTheBuildsRuns) {
  // port and strict run the same program and differ only in the policy, so a difference in their
  // verdicts can come from nothing else.
  RunSuite s(build_entry("reference", {SSTWALK_BINARY}) +
             build_entry("port", {SUITE_BUILD, "fused"}, "policy = { records = { ulp = 1 } }\n") +
             build_entry("strict", {SUITE_BUILD, "fused"}));
  const FusedDifference fused = fused_difference(s.example);
  // The policy above allows one ulp. If the example inputs ever gave a larger change, port would
  // rightly differ, and this line names that cause before the verdicts are looked at.
  ASSERT_EQ(fused.max_ulp, 1u) << "the example inputs' fused blend is expected within one ulp";
  const ChildResult base = sstkit({"suite", "baseline", "suite.toml", "--build", "reference"}, s.dir.path());
  ASSERT_EQ(base.status, 0) << base.out << base.err;
  const ChildResult r = sstkit({"suite", "run", "suite.toml", "--json"}, s.dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  testing::expect_schema("suite", r.out);
  // Parsed without exceptions: text that isn't JSON gives a discarded value, and the check below
  // then prints sstkit's output instead of ending the test with a throw.
  const json doc = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << r.out;
  // The runs come build by build with two cases each, example first, so the run of build b on case
  // c is at 2 * b + c: 2 is port on the example, 4 is strict on it.
  const json& port = doc.at("runs").at(2);
  EXPECT_EQ(port.at("build"), "port");
  EXPECT_EQ(port.at("verdict"), "OK");
  EXPECT_EQ(port.at("why"), "within 1 ulp: " + std::to_string(fused.steps) + " steps differ");
  // The build's policy names records alone. The document shows the policy in full, with the
  // defaults in place: NaN by bits and the listing by values.
  EXPECT_EQ(port.at("policy"), (json{{"records", {{"ulp", 1}}}, {"nan", "bits"}, {"listing", "values"}}));
  const json& strict = doc.at("runs").at(4);
  EXPECT_EQ(strict.at("build"), "strict");
  EXPECT_EQ(strict.at("verdict"), "DIFFERS");
  EXPECT_EQ(strict.at("policy").at("records"), "bits");
  // Picked alone, port leaves nothing that differs, and the command's status goes from 1 to 0.
  const ChildResult text = sstkit({"suite", "run", "suite.toml", "--build", "port"}, s.dir.path());
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(testing::split_lines(text.out).at(0),
            "port / example ... OK within 1 ulp: " + std::to_string(fused.steps) + " steps differ");
}

// A real build whose listing goes on after sstwalk's last line: the suite
// names that line as compare does on the same two runs, in its line and as
// compare's cause object.
TEST(SuiteRun, AListingLineAfterItsEndIsNamedAsCompareNamesIt) {
  // The `&&` adds the extra line only after sstwalk has succeeded. On the cut case sstwalk fails,
  // so nothing is added there.
  RunSuite s(build_entry("reference", {SSTWALK_BINARY}) +
             sh_build("trailing", "\"" + std::string(SSTWALK_BINARY) + "\" && echo \"one more line\""));
  ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", "reference"}, s.dir.path()).status, 0);
  const ChildResult r = sstkit({"suite", "run", "suite.toml", "--build", "trailing", "--json"}, s.dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  const json doc = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << r.out;
  const json& run = doc.at("runs").at(0);
  EXPECT_EQ(run.at("verdict"), "DIFFERS");
  EXPECT_EQ(run.at("reason"), "listing");
  // compare reads the two directories the suite has just judged. It can, because a run that
  // differs keeps its whole listing.
  const ChildResult c = sstkit({"compare", s.dir.file("baselines/example"), s.dir.file("results/trailing/example"),
                                "--inputs", s.example, "--json"},
                               s.dir.path());
  const json compared = json::parse(c.out, nullptr, false);
  ASSERT_TRUE(compared.is_object()) << c.out << c.err;
  // The whole cause object has to agree, not just its sentence, so a reader gets the same
  // explanation from either command.
  EXPECT_EQ(run.at("cause"), compared.at("cause"));
  const std::string text = compared.at("cause").at("text");
  EXPECT_NE(text.find("line 927363"), std::string::npos) << text;  // the line after sstwalk's 927362
  // An added line changes no value in the steps. The reason given must say what happened, not
  // count zero changed values.
  EXPECT_EQ(run.at("why").get<std::string>().find("0 values"), std::string::npos) << run.at("why");
}

// The long end-to-end test: five builds on two cases, then the text lines, the JUnit file, the
// HTML page and a --rerun-failed run, each held to the same list of expected lines. Between them
// the builds give OK, DIFFERS, FAILED and TIMEOUT.
TEST(SuiteRun, RealRunsVerdictsReportsAndRerunOfTheFailed) {
  RunSuite s(build_entry("reference", {SSTWALK_BINARY}) + build_entry("fused", {SUITE_BUILD, "fused"}) +
             build_entry("listing", {SUITE_BUILD, "listing"}) + build_entry("broken", {SUITE_BUILD, "cut"}) +
             build_entry("slow", {"/bin/sleep", "30"}, "timeout = 1\n"));
  const ChildResult base = sstkit({"suite", "baseline", "suite.toml", "--build", "reference"}, s.dir.path());
  ASSERT_EQ(base.status, 0) << base.out << base.err;
  // Taken after the baseline's runs and compared again after the suite, to show that ten runs
  // leave the case directories as they were.
  const std::map<std::string, std::string> cases_before = s.cases();

  const ChildResult r =
      sstkit({"suite", "run", "suite.toml", "--junit", "junit.xml", "--html", "page.html"}, s.dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  const FusedDifference fused = fused_difference(s.example);
  // With no changed step the fused build would pass and its expected line would make no sense.
  ASSERT_GT(fused.steps, 0u);
  const std::string n = std::to_string(fused.steps);
  // The line is put together from the computed count, largest change and first step. The cause
  // claims a fused multiply-add on n of n divergent steps, which holds because fused_difference
  // counts exactly the steps where std::fma gives other bits.
  const std::string fused_why = n + " of 132480 steps, at most " + std::to_string(fused.max_ulp) +
                                " ulp, from step " + std::to_string(fused.first) +
                                "; cause: the listings are identical and the records differ: the blend or "
                                "the inputs. TEST matches a fused multiply-add fma(FB, b, FA x a) on " +
                                n + " of " + n + " divergent steps: the build contracts multiply-add";
  const std::string failed_why =
      "status 127, RTERR-F-217/unformatted read/unit=43/attempt to read past end of file.";
  // In the order of the runs, build by build and example before cut-slot7, so the line of build b
  // and case c is lines[2 * b + c]; the JUnit and JSON checks below use the same index. The fused
  // and the listing build are OK on the cut case because it fails before either could show its
  // difference.
  const std::vector<std::string> lines = {
      "reference / example ... OK",
      "reference / cut-slot7 ... OK",
      "fused / example ... DIFFERS: " + fused_why,
      "fused / cut-slot7 ... OK",
      "listing / example ... DIFFERS: the listing differs on 1 of 927362 lines, first at line 9 (step 1, "
      "statement 151): FB 0.9672132 where the baseline has 0.9672131; cause: the listings differ in the "
      "steps' dates, months or weights: the calendar or the weight logic differs; TEST's listing departs "
      "from sstwalk's step plan",
      "listing / cut-slot7 ... OK",
      "broken / example ... FAILED: " + failed_why,
      "broken / cut-slot7 ... DIFFERS: the failure report differs at line 2: "
      "' File name = monthly_sst05.bin    unformatted, sequential access   record = 1' where the "
      "baseline has ' File name = monthly_sst07.bin    unformatted, sequential access   record = 1'",
      "slow / example ... TIMEOUT: no end within 1 s",
      "slow / cut-slot7 ... TIMEOUT: no end within 1 s",
  };
  std::vector<std::string> out = testing::split_lines(r.out);
  // One line for each run and the line of counts after them. The size has to be right before
  // out[k] is indexed.
  ASSERT_EQ(out.size(), lines.size() + 1) << r.out;
  for (size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(out[k], lines[k]);
  // From the ten lines above: reference twice, fused and listing on the cut case make 4 OK; fused
  // and listing on the example and broken on the cut case make 3 DIFFERS; then 1 FAILED and 2
  // TIMEOUT.
  EXPECT_TRUE(out.back().rfind("10 runs: 4 OK, 3 DIFFERS, 1 FAILED, 2 TIMEOUT, 0 NOT RUN (", 0) == 0)
      << out.back();
  EXPECT_EQ(s.cases(), cases_before) << "a run changed the inputs of its case";

  // JUnit, read by junitparser: one suite per build, one case per case, the line as the message.
  const json junit = testing::python_json(kReadJunit, {s.dir.file("junit.xml")});
  ASSERT_TRUE(junit.is_object());
  EXPECT_EQ(junit.at("tests"), 10);
  // JUnit knows two kinds of trouble. The three runs that differ are failures; the one that failed
  // and the two that timed out are errors.
  EXPECT_EQ(junit.at("failures"), 3);
  EXPECT_EQ(junit.at("errors"), 3);
  const std::vector<std::string> builds = {"reference", "fused", "listing", "broken", "slow"};
  ASSERT_EQ(junit.at("suites").size(), builds.size());
  for (size_t b = 0; b < builds.size(); ++b) {
    const json& suite = junit.at("suites").at(b);
    EXPECT_EQ(suite.at("name"), builds[b]);
    ASSERT_EQ(suite.at("cases").size(), 2u);
    for (size_t c = 0; c < 2; ++c) {
      const json& kase = suite.at("cases").at(c);
      const std::string& line = lines[2 * b + c];
      EXPECT_EQ(kase.at("name"), c == 0 ? "example" : "cut-slot7");
      EXPECT_EQ(kase.at("classname"), builds[b]);
      if (line.find("... OK") != std::string::npos) {
        EXPECT_TRUE(kase.at("results").empty()) << line;
        continue;
      }
      // A run that isn't OK has one result and not several, so a reader of the JUnit file counts
      // it once.
      ASSERT_EQ(kase.at("results").size(), 1u) << line;
      const json& result = kase.at("results").at(0);
      EXPECT_EQ(result.at("message"), line);
      EXPECT_EQ(result.at("kind"), line.find("DIFFERS") != std::string::npos ? "Failure" : "Error") << line;
    }
  }

  // The page: self-contained, loads in Chromium without a console message, shows the table.
  const std::string page = read_file(s.dir.file("page.html"));
  // No attribute that loads something: the page has to work as one file, copied or opened from a
  // disk.
  EXPECT_EQ(page.find(" src="), std::string::npos);
  const size_t svg = page.find("<svg");
  ASSERT_NE(svg, std::string::npos);
  // The position of viewBox must come before the end of the svg tag. Found any later, it would
  // belong to another element, and the picture would not scale.
  EXPECT_LT(page.find("viewBox", svg), page.find('>', svg));
  // Every link is to a place on the page, or relative to the page to a run's results directory.
  for (size_t at = page.find("href=\""); at != std::string::npos; at = page.find("href=\"", at + 1)) {
    // The six characters skipped are href=" and the link runs to the next quote.
    const std::string href = page.substr(at + 6, page.find('"', at + 6) - at - 6);
    // A link within the page is good only if some element has that id.
    if (href.rfind('#', 0) == 0) {
      EXPECT_NE(page.find("id=\"" + href.substr(1) + "\""), std::string::npos) << href;
      continue;
    }
    EXPECT_EQ(href.rfind("results/", 0), 0u) << href;
    // The page was written into the suite's directory, so a relative link is resolved from there,
    // as a browser would do.
    EXPECT_TRUE(fs::is_directory(s.dir.file(href))) << href;
  }
  TempDir profile;
  // --dump-dom prints the document as it stands after loading, so the texts are looked for in what
  // the browser has built and not in the file's source.
  const ChildResult dom = chromium({"--dump-dom", "file://" + s.dir.file("page.html")}, profile);
  EXPECT_EQ(dom.status, 0) << dom.err;
  // Chromium writes a page's console messages to its standard error, marked CONSOLE; a script
  // error would show up there.
  EXPECT_EQ(dom.err.find("CONSOLE"), std::string::npos) << dom.err;
  for (const std::string& text : {std::string("SST input checks"), std::string("cut-slot7"), fused_why,
                                  std::string("first divergent step"), std::string("TIMEOUT")}) {
    EXPECT_NE(dom.out.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(dom.out.find("no picture"), std::string::npos);

  // Again with --rerun-failed: only the FAILED and TIMEOUT runs are made again.
  fs::file_time_type fused_made = fs::last_write_time(s.dir.file("results/fused/example/fort.16"));
  const ChildResult again = sstkit({"suite", "run", "suite.toml", "--rerun-failed", "--json"}, s.dir.path());
  EXPECT_EQ(again.status, 1) << again.err;
  write_file(s.dir.file("suite.json"), again.out);
  const json doc = json::parse(again.out);
  // --rerun-failed still reports the whole suite: the runs it left alone are judged from their
  // results and listed with the others.
  ASSERT_EQ(doc.at("runs").size(), lines.size());
  for (size_t k = 0; k < lines.size(); ++k) {
    const json& run = doc.at("runs").at(k);
    // Rebuilds the text line from the JSON fields, leaving out the colon when there is no reason.
    // Equality with the earlier lines shows that the two outputs agree and that a second run of
    // the failed builds fails in the same way.
    const std::string line = run.at("build").get<std::string>() + " / " + run.at("case").get<std::string>() +
                             " ... " + run.at("verdict").get<std::string>() +
                             (run.at("why") == "" ? "" : ": " + run.at("why").get<std::string>());
    EXPECT_EQ(line, lines[k]);
    // DIFFERS is not among the failures that get rerun: such a run ended, and its files can be
    // judged without it.
    const bool failed = run.at("verdict") == "FAILED" || run.at("verdict") == "TIMEOUT";
    EXPECT_EQ(run.at("made"), failed) << lines[k];
  }
  EXPECT_EQ(fs::last_write_time(s.dir.file("results/fused/example/fort.16")), fused_made);
  // Run 2 is fused on the example. Its cause and comparison must name the variant and the first
  // step that fused_difference found.
  const json& fused_run = doc.at("runs").at(2);
  EXPECT_EQ(fused_run.at("cause").at("kind"), "values");
  EXPECT_EQ(fused_run.at("cause").at("variant"), "fma_p");
  EXPECT_EQ(fused_run.at("reason"), "records");
  EXPECT_EQ(fused_run.at("comparison").at("first_step"), fused.first);
  EXPECT_EQ(fused_run.at("paths").at("records"),
            fs::canonical(s.dir.file("results/fused/example")).string() + "/fort.16");
  EXPECT_EQ(fused_run.at("status"), 0);
  // Run 8 is slow on the example. A run stopped from outside has no exit status of its own, so the
  // field is null and not some number.
  EXPECT_EQ(doc.at("runs").at(8).at("status"), nullptr);  // stopped at its time limit
  const json valid = testing::python_json(kValidate, {s.dir.file("suite.json"), SUITE_SCHEMA});
  EXPECT_EQ(valid, (json{{"errors", json::array()}}));
}

// ---------------------------------------------------------------------------
// Planted runs judged in-process: the suite's cause is compare's, and the
// run's equivalence policy decides what passes.

using testing::Samples;

// A baseline and a run of one case in `dir`: the baseline the records and
// the listing `base` (sstwalk's own when empty), the run `records` and
// `listing`; both exited 0 with nothing on standard error. The run is
// judged under `policy` with the case's inputs `inputs`.
SuiteRunEntry judge_planted(const std::string& dir, const std::string& inputs, const Samples& base,
                            const Samples& records, const std::string& listing,
                            const EquivalencePolicy& policy) {
  const std::string base_dir = dir + "/baseline", run_dir = dir + "/run";
  // `inputs` is a finished sstwalk run as well as a case: it has to hold listing.txt and fort.16
  // beside the monthly files.
  const std::string own_listing = read_file(inputs + "/listing.txt");
  // An empty report.txt stands for nothing on standard error. It is written on both sides so that
  // the reports can't be what differs.
  for (const std::string& d : {base_dir, run_dir}) {
    fs::create_directories(d);
    write_file(d + "/report.txt", "");
  }
  if (base.empty()) {
    // This form of copy_file fails when the target exists, so `dir` must be new for each call; the
    // callers number their directories.
    fs::copy_file(inputs + "/fort.16", base_dir + "/fort.16");
  } else {
    write_file(base_dir + "/fort.16", testing::sample_records(base));
  }
  // The baseline's listing is sstwalk's own even when its records are planted, so a difference
  // between the listings comes from `listing` alone.
  write_file(base_dir + "/listing.txt", own_listing);
  write_file(run_dir + "/fort.16", testing::sample_records(records));
  write_file(run_dir + "/listing.txt", listing);
  // Filled in by hand as the suite would have done after a local run, because no program runs
  // here.
  SuiteRunEntry e;
  e.order.build = "port";
  e.order.kase = "example";
  e.order.inputs = inputs;
  e.order.directory = run_dir;
  e.order.policy = policy;
  e.outcome.ran = true;
  e.outcome.status = 0;
  e.baseline = base_dir;
  BaselineInfo info;
  info.present = true;
  info.directory = base_dir;
  // The baseline takes the run's outcome, so the statuses agree and the verdict depends on the
  // planted files and the policy.
  info.outcome = e.outcome;
  e.verdict = judge_run(e.order, e.outcome, info);
  return e;
}

// The suite's JSON document of one run, checked against its schema.
json suite_doc_of(const SuiteRunEntry& e) {
  // The suite object has a name and a file but no builds or cases: the document's runs are taken
  // from the result, and one entry is enough.
  Suite suite;
  suite.name = "planted";
  suite.file = "suite.toml";
  SuiteRunResult result;
  result.runs = {e};
  const json doc = suite_json({suite, result, "local"});
  testing::expect_schema("suite", doc.dump());
  return doc.at("runs").at(0);
}

// Reads the samples back from a run's fort.16, in step order from index 0. A record takes 12
// bytes: a four-byte length, the float, and the length again. 132480 steps therefore make
// 1,589,760 bytes, and sample k lies at 12 * k + 4.
Samples samples_of_run(const std::string& run) {
  const std::string bytes = read_file(run + "/fort.16");
  Samples s(bytes.size() / 12);
  for (size_t k = 0; k < s.size(); ++k) std::memcpy(&s[k], bytes.data() + 12 * k + 4, 4);
  return s;
}

// Plants runs whose causes are known, then asks the suite's code in-process and the compare
// command on the same files. The two must give the same cause object, and the suite's line, text
// report and page must each pass on its sentence.
TEST(SuiteCause, TheRunsCauseIsComparesCauseOnTheSameFiles) {
  const std::string shared = testing::shared_run_directory("suite_test");
  ASSERT_FALSE(shared.empty());
  const Samples own = samples_of_run(shared);
  const std::string listing = read_file(shared + "/listing.txt");
  const struct {
    const char* name;
    // An empty `base` means sstwalk's own records. The NaN row needs a planted base, since there
    // both sides must hold NaN and differ in its bits alone.
    Samples base, records;
    std::string listing;
    // The expected kind comes from compare's set of causes and is a matter apart from the reason:
    // in the last row the kind is "weights" while what failed is the listing.
    const char* kind;
    Reason reason;
  } rows[] = {
      {"a tie of the fused and the double blend",
       {},
       testing::tied_run(shared),
       listing,
       "values",
       Reason::records},
      {"NaN bits only", testing::with_nan(own, 1000, 1999, 0xFFC00000),
       testing::with_nan(own, 1000, 1999, 0x7FC00000), listing, "nan_bits", Reason::records},
      {"weights differ, the records follow a fused multiply-add",
       {},
       testing::blended_run(shared, testing::Blend::fused),
       testing::listing_with_fa(listing, "   0.5000001     "),
       "weights",
       Reason::records},
      {"a listing with a line after its end", {}, own, listing + "junk line\n", "weights", Reason::listing},
  };
  TempDir dir;
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new number for each row, because judge_planted needs a directory that holds no earlier
    // records.
    const std::string at = dir.file(std::to_string(++n));
    const SuiteRunEntry e = judge_planted(at, shared, row.base, row.records, row.listing, {});
    EXPECT_EQ(e.verdict.verdict, Verdict::differs);
    EXPECT_EQ(e.verdict.reason, row.reason);
    const json run = suite_doc_of(e);
    const ChildResult c =
        sstkit({"compare", e.baseline, e.order.directory, "--inputs", shared, "--json"}, "");
    testing::expect_schema("compare", c.out);
    const json compared = json::parse(c.out, nullptr, false);
    ASSERT_TRUE(compared.is_object()) << c.out << c.err;
    EXPECT_EQ(run.at("cause"), compared.at("cause"));
    EXPECT_EQ(run.at("cause").at("kind"), row.kind);
    // The line ends with compare's sentence, or holds its start when the
    // sentence does not fit the why's bound and follows it whole on a line
    // of its own; the page says it too.
    const std::string text = compared.at("cause").at("text");
    const std::string line = run_line(e);
    EXPECT_TRUE(line.starts_with("port / example ... DIFFERS: ")) << line;
    // The bound is on the reason alone; the build, the case and the verdict come before it on the
    // line.
    EXPECT_LE(why_text(e).size(), kMaxWhyLength);
    Suite suite;
    SuiteRunResult result;
    result.runs = {e};
    const std::string report = suite_text({suite, result, "local"});
    // When the sentence fits, the extra cause line would only repeat it and is left out. When it
    // doesn't, the line ends in "..." and the report carries the whole sentence, indented, on a
    // line after it.
    if (line.ends_with(text)) {
      EXPECT_EQ(cause_note(e), "");
    } else {
      EXPECT_TRUE(line.ends_with("...")) << line;
      EXPECT_NE(report.find("\n    cause: " + text + "\n"), std::string::npos) << report;
    }
    // The sentence is looked for as the page holds it, with the characters that HTML reserves
    // written as markup_text writes them.
    EXPECT_NE(suite_html({suite, result, "local"}, 1, "").find(markup_text(text)), std::string::npos);
  }
}

// The same planted runs under different policies: what passes under one fails under another. The
// line has to say when a run passed only thanks to its policy, and the JSON gives the policy in
// full.
TEST(SuiteCause, ThePolicyDecidesWhatPassesAndTheLineSaysSo) {
  const std::string shared = testing::shared_run_directory("suite_test");
  ASSERT_FALSE(shared.empty());
  const Samples own = samples_of_run(shared);
  const std::string listing = read_file(shared + "/listing.txt");
  const Samples fused = testing::blended_run(shared, testing::Blend::fused);
  const FusedDifference d = fused_difference(shared);
  ASSERT_GT(d.steps, 0u);
  // Needed before the row that allows one ulp less: with a largest change of 0 the subtraction
  // would wrap round.
  ASSERT_GT(d.max_ulp, 0u);
  // Steps 1000 to 1999 hold NaN on both sides, 1000 samples in all. The two patterns differ in the
  // sign bit alone, so the samples differ bit for bit while both are NaN.
  const Samples nan_base = testing::with_nan(own, 1000, 1999, 0xFFC00000);
  const Samples nan_run = testing::with_nan(own, 1000, 1999, 0x7FC00000);
  // sstwalk's values in another layout.
  const std::string relaid = testing::port_listing(kStepCount);
  // Spells out the four settings of a policy in one call. `ulp` counts only with RecordsRule::ulp,
  // and the rows with another rule pass 0.
  auto policy = [](RecordsRule records, uint32_t ulp, NanRule nan, ListingRule listing_rule) {
    EquivalencePolicy p;
    p.records = records;
    p.ulp = ulp;
    p.nan = nan;
    p.listing = listing_rule;
    return p;
  };
  const std::string fused_steps = std::to_string(d.steps);
  // The row with one ulp less expects the full number of changed steps to lie beyond the bound.
  // That holds when each change is as large as the largest, as it is when the largest is 1 and the
  // bound becomes 0. Changes of mixed sizes would need a count of their own.
  const struct {
    const char* name;
    Samples base, records;
    std::string listing;
    EquivalencePolicy policy;
    // Compared whole where the text is fully known. The rows with line_start check the verdict and
    // the counts and leave out the cause that follows.
    std::string line;  // the whole line, or its start when `line_start`
    bool line_start;
    // The policy as the document must show it, with defaults filled in: the rows with an empty
    // policy expect bits, bits and values.
    json policy_json;
  } rows[] = {
      {"within the largest ulp",
       {},
       fused,
       listing,
       policy(RecordsRule::ulp, static_cast<uint32_t>(d.max_ulp), NanRule::bits, ListingRule::values),
       "port / example ... OK within " + std::to_string(d.max_ulp) + " ulp: " + fused_steps + " steps differ",
       false,
       {{"records", {{"ulp", d.max_ulp}}}, {"nan", "bits"}, {"listing", "values"}}},
      {"one ulp less",
       {},
       fused,
       listing,
       policy(RecordsRule::ulp, static_cast<uint32_t>(d.max_ulp - 1), NanRule::bits, ListingRule::values),
       "port / example ... DIFFERS: " + fused_steps + " of 132480 steps beyond " +
           std::to_string(d.max_ulp - 1) + " ulp",
       true,
       {{"records", {{"ulp", d.max_ulp - 1}}}, {"nan", "bits"}, {"listing", "values"}}},
      {"bits",
       {},
       fused,
       listing,
       {},
       "port / example ... DIFFERS: " + fused_steps + " of 132480 steps, at most",
       true,
       {{"records", "bits"}, {"nan", "bits"}, {"listing", "values"}}},
      {"any NaN for any NaN",
       nan_base,
       nan_run,
       listing,
       policy(RecordsRule::bits, 0, NanRule::any, ListingRule::values),
       "port / example ... OK within the NaN policy: 1000 NaN samples differ in their bits",
       false,
       {{"records", "bits"}, {"nan", "any"}, {"listing", "values"}}},
      {"NaN bits, an ulp policy",
       nan_base,
       nan_run,
       listing,
       policy(RecordsRule::ulp, 5, NanRule::bits, ListingRule::values),
       "port / example ... DIFFERS: 1000 of 132480 steps beyond 5 ulp, 1000 with NaN, from step 1000; "
       "cause: the processors' NaN rules differ: 1000 NaN samples, no other value",
       false,
       {{"records", {{"ulp", 5}}}, {"nan", "bits"}, {"listing", "values"}}},
      {"the listing in another text, by values",
       {},
       own,
       relaid,
       {},
       "port / example ... OK",
       false,
       {{"records", "bits"}, {"nan", "bits"}, {"listing", "values"}}},
      {"the listing in another text, by bytes",
       {},
       own,
       relaid,
       policy(RecordsRule::bits, 0, NanRule::bits, ListingRule::bytes),
       "port / example ... DIFFERS: the listing is not the baseline's byte for byte (the policy compares "
       "listings as bytes); cause: the runs are identical; the listings hold the same values in another "
       "layout",
       false,
       {{"records", "bits"}, {"nan", "bits"}, {"listing", "bytes"}}},
  };
  TempDir dir;
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const SuiteRunEntry e =
        judge_planted(dir.file(std::to_string(++n)), shared, row.base, row.records, row.listing, row.policy);
    const std::string line = run_line(e);
    if (row.line_start) {
      EXPECT_TRUE(line.starts_with(row.line)) << line;
    } else {
      EXPECT_EQ(line, row.line);
    }
    const json run = suite_doc_of(e);
    EXPECT_EQ(run.at("policy"), row.policy_json);
    // The JSON's reason has to be the name of the verdict's own reason, for runs that pass as well
    // as for those that differ.
    EXPECT_EQ(run.at("reason"), reason_name(e.verdict.reason));
  }
}

// ---------------------------------------------------------------------------
// Runs not made, hostile builds, and what the suite may touch.

// Every entry under `root` (links not followed) with its bytes, or its link's
// target: what a run must leave as it was.
std::map<std::string, std::string> tree_of(const std::string& root) {
  std::map<std::string, std::string> all;
  // With an error code the iterator ends instead of throwing, so a root that doesn't exist gives
  // an empty map. Callers that need the tree to be there check a file in it.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root).string();
    // Links are tested for first: is_regular_file follows a link and would record the target's
    // bytes in place of the link.
    if (it->is_symlink()) {
      all[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      all[rel] = read_file(it->path().string());
    } else {
      // A directory is recorded as well, so an empty one that appears or goes away makes two trees
      // unequal.
      all[rel] = "/";
    }
  }
  return all;
}

// The pids of the processes whose command line holds `marker`.
std::vector<pid_t> processes_with(const std::string& marker) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    // The entries of /proc whose names are all digits are the processes; the others are the
    // system's own files.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The arguments are read as raw bytes, separated by zero bytes, so `marker` has to lie within
    // one argument. A process that ended meanwhile reads as empty and isn't counted, and neither
    // is one that has ended but was not yet waited for.
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (line.find(marker) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// Waits up to `seconds` for `done`; returns whether it came.
bool eventually(double seconds, const std::function<bool()>& done) {
  // A steady clock, so that setting the machine's time can't shorten or stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tested before the clock. It returns at once when already true, and it is
  // tried again after the last sleep even if the deadline passed during that sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Whether `text` holds only printable ASCII and line feeds.
bool only_printable_lines(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    // A plain char may be signed. Without the cast a byte such as 0xFF would be negative, and the
    // comparisons below would depend on the platform.
    const auto c = static_cast<unsigned char>(ch);
    return c == '\n' || (c >= 0x20 && c < 0x7f);
  });
}

// Builds that write far too much, or terminal control bytes, to standard error. The suite has to
// keep its own memory small, cut the reason to its bound and print nothing that a terminal would
// act on.
TEST(SuiteRun, HostileStandardErrorIsBoundedAndEscaped) {
  // The baseline ends with status 127 and "boom". The first flood ends with 127 too, so its text
  // is compared and it differs; the second ends with 3 and is a failure that quotes the text. The
  // control row shows the escapes: ESC becomes \x1B, bytes 0xFF and 0xFE become \xFF and \xFE, and
  // the carriage return \x0D.
  const struct {
    const char* build;
    std::string script;
    std::string line;  // the run's line, up to its end or to the "..." of a cut why
  } rows[] = {
      {"flood", "head -c 300000000 /dev/zero | tr \\\\0 x >&2; exit 127",
       "flood / a ... DIFFERS: the failure report differs at line 1: 'xxxxxxxx"},
      {"flood-failed", "head -c 30000000 /dev/zero | tr \\\\0 x >&2; exit 3",
       "flood-failed / a ... FAILED: status 3, xxxxxxxx"},
      {"control", "printf \"a\\033[2J\\377\\376b\\r\\nsecond\\n\" >&2; exit 127",
       "control / a ... DIFFERS: the failure report differs at line 1: 'a\\x1B[2J\\xFF\\xFEb\\x0D' where "
       "the baseline has 'boom'"},
  };
  std::string builds = sh_build("quiet", "echo boom >&2; exit 127");
  for (const auto& row : rows) builds += sh_build(row.build, row.script);
  SmallSuite s(builds);
  ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", "quiet"}, s.dir.path()).status, 0);
  // The suite runs in a child of its own, whose children's peak resident
  // memory is then the suite's (or one of its runs', which are small).
  testing::ChildLaunch launch;
  launch.directory = s.dir.path();
  // The function runs in the child, which starts sstkit and waits for it. The child's standard
  // output carries just the status and the peak, so the suite's own output goes to out.txt and is
  // read from there afterwards.
  testing::RunningChild child = testing::start_child(launch, [&] {
    const ChildResult r = testing::run_program(SSTKIT_BINARY, {"suite", "run", "suite.toml", "-j", "1"}, ".");
    testing::write_file("out.txt", r.out);
    rusage usage{};
    // RUSAGE_CHILDREN covers children that have been waited for, so it must come after run_program
    // returns. On Linux ru_maxrss is in kilobytes.
    getrusage(RUSAGE_CHILDREN, &usage);
    std::printf("%d %ld\n", r.status, usage.ru_maxrss);
  });
  const ChildResult measured = testing::finish_child(child);
  ASSERT_EQ(measured.status, 0) << measured.out << measured.err;
  int status = -1;
  long peak_kb = 0;
  ASSERT_EQ(std::sscanf(measured.out.c_str(), "%d %ld", &status, &peak_kb), 2) << measured.out;
  EXPECT_EQ(status, 1);
#ifndef SSTWALK_SANITIZED
  // 100 MB is well below the 300 MB the first flood writes, so a suite that held the whole text in
  // memory could not pass. The sanitizers' own memory would spoil the figure, hence the condition
  // round it.
  EXPECT_LT(peak_kb, 100 * 1024) << "KB";
#endif
  const std::string out = read_file(s.dir.file("out.txt"));
  EXPECT_TRUE(only_printable_lines(out)) << out.substr(0, 2000);
  const std::vector<std::string> lines = testing::split_lines(out);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.build);
    const std::string prefix = std::string(row.build) + " / a ... ";
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    // The iterator is dereferenced below, so a missing line has to end the test.
    ASSERT_NE(line, lines.end()) << out.substr(0, 2000);
    EXPECT_EQ(line->substr(0, row.line.size()), row.line);
    // The reason starts after the first ": ", which is the one that follows the verdict.
    const std::string why = line->substr(line->find(": ") + 2);
    EXPECT_LE(why.size(), 300u);
    // The floods' expected lines end in 'x'; those are the two whose reason has to be cut, which
    // shows as three dots at its end.
    if (row.line.back() == 'x') {
      EXPECT_EQ(why.substr(why.size() - 3), "...") << why;
    }
  }
}

// A link planted in the results points to a directory outside them. The suite must refuse to run
// there and say so, and neither follow the link nor replace it.
TEST(SuiteRun, LinksInTheResultsAreNotFollowed) {
  const struct {
    const char* name;
    const char* link;  // under results/, to the outside directory
  } rows[] = {
      {"the build's directory", "b"},
      {"the run's directory", "b/a"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The script deletes what lies two levels above its directory, so if a run were made here
    // after all, the loss would show in the trees compared below.
    SmallSuite s(sh_build("b", "echo new > listing-copy; rm -rf ../../* 2>/dev/null; echo run"));
    const std::string outside = s.dir.file("outside");
    fs::create_directories(outside + "/a");
    write_file(outside + "/a/listing.txt", "kept\n");
    write_file(outside + "/keep", "kept\n");
    // The folder that holds the link has to exist first: results for the link "b", results/b for
    // the link "b/a".
    fs::create_directories(fs::path(s.dir.file("results/" + std::string(row.link))).parent_path());
    // The link at the build's level points to `outside`, the one at the run's level to outside/a.
    // std::string makes this a comparison of the text and not of two pointers.
    fs::create_directory_symlink(row.link == std::string("b") ? outside : outside + "/a",
                                 s.dir.file("results/" + std::string(row.link)));
    const auto before = tree_of(outside);
    const ChildResult r = sstkit({"suite", "run", "suite.toml"}, s.dir.path());
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    const std::string results = fs::canonical(s.dir.file("results")).string();
    EXPECT_NE(r.out.find("b / a ... NOT RUN: " + results + "/" + row.link +
                         " is a symbolic link; the suite writes and removes only inside its results "
                         "directory\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(tree_of(outside), before);
    // The tree of the target can't tell whether the link itself survived, so it is looked at
    // separately.
    EXPECT_TRUE(fs::is_symlink(s.dir.file("results/" + std::string(row.link))));
  }
}

// Stops a suite in the middle of a run that would have replaced an earlier OK result. The run must
// count as NOT RUN, and the earlier result must stay byte for byte.
TEST(SuiteRun, StoppedSuiteSaysNotRunAndKeepsTheLastResults) {
  SmallSuite s(sh_build("b", "echo one"));
  ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", "b"}, s.dir.path()).status, 0);
  ASSERT_EQ(sstkit({"suite", "run", "suite.toml"}, s.dir.path()).status, 0);
  // Taken of the whole build directory and not of the run's alone, so the last comparison also
  // shows that no staging directory was left beside it.
  const auto before = tree_of(s.dir.file("results/b"));
  ASSERT_EQ(read_file(s.dir.file("results/b/a/verdict.txt")), "OK\n");
  // The new script writes a line and then sleeps; the line is the sign that the run is under way.
  // With `exec` the sleep takes over the shell's process, so there is one process to stop.
  write_file(s.dir.file("suite.toml"),
             sh_build("b", "echo two; exec sleep 30") + "[[case]]\nname = 'a'\ninputs = 'cases/a'\n");
  testing::RunningChild suite =
      testing::start_child({{SSTKIT_BINARY, "suite", "run", "suite.toml", "--json"}, s.dir.path(), {}});
  // The staging directory's name ends in the suite's process id, known here from the child that
  // was started.
  const std::string staging = s.dir.file("results/b/.a.new-" + std::to_string(suite.pid));
  // Waits for the run's first output. A signal sent any earlier could arrive before the run had
  // begun and would test less.
  ASSERT_TRUE(eventually(10, [&] {
    std::error_code ec;
    const auto size = fs::file_size(staging + "/listing.txt", ec);
    return !ec && size > 0;
  }));
  kill(suite.pid, SIGTERM);
  const ChildResult r = testing::finish_child(suite);
  EXPECT_EQ(r.status, 2) << r.err;
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc.at("runs").at(0).at("verdict"), "NOT RUN");
  EXPECT_EQ(doc.at("runs").at(0).at("why"), "stopped");
  EXPECT_EQ(doc.at("counts").at("NOT RUN"), 1);
  EXPECT_EQ(tree_of(s.dir.file("results/b")), before);
}

TEST(SuiteRun, RunWhoseCopyFailsIsNotRunAndKeepsItsResults) {
  SmallSuite s(sh_build("b", "echo one"));
  ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", "b"}, s.dir.path()).status, 0);
  ASSERT_EQ(sstkit({"suite", "run", "suite.toml"}, s.dir.path()).status, 0);
  const auto before = tree_of(s.dir.file("results/b"));
  // A FIFO is something the copy can't take: opening one to read would wait for a writer that
  // never comes here. The suite has to notice its kind and refuse it by name.
  ASSERT_EQ(mkfifo(s.dir.file("cases/a/pipe").c_str(), 0600), 0);
  const ChildResult r = sstkit({"suite", "run", "suite.toml"}, s.dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("b / a ... NOT RUN: " + fs::canonical(s.dir.path()).string() + "/cases/a/pipe" +
                       " is neither a file nor a directory; it cannot be copied\n"),
            std::string::npos)
      << r.out;
  // The copy failed before the command could start, and the earlier results stay, with no part of
  // the failed copy beside them.
  EXPECT_EQ(tree_of(s.dir.file("results/b")), before);
}

TEST(SuiteRun, SecondSuiteOnTheSameResultsRefusesNamingTheFirst) {
  SmallSuite s(sh_build("b", "sleep 1; echo done"));
  ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", "b"}, s.dir.path()).status, 0);
  testing::RunningChild first =
      testing::start_child({{SSTKIT_BINARY, "suite", "run", "suite.toml"}, s.dir.path(), {}});
  const std::string staging = s.dir.file("results/b/.a.new-" + std::to_string(first.pid));
  // The staging directory shows that the first suite has got as far as its run and so holds the
  // results; starting the second any earlier would be a race between the two.
  ASSERT_TRUE(eventually(10, [&] { return fs::exists(staging); }));
  const auto start = std::chrono::steady_clock::now();
  const ChildResult second = sstkit({"suite", "run", "suite.toml"}, s.dir.path());
  // The first suite's run sleeps for a second, so an answer within 0.9 s means that the second
  // refused at once and did not wait its turn.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.9);
  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "sstkit suite: " + fs::canonical(s.dir.file("results")).string() +
                            " is in use by sstkit suite, pid " + std::to_string(first.pid) + "\n");
  // The first suite must finish as if the second had never been started.
  const ChildResult one = testing::finish_child(first);
  EXPECT_EQ(one.status, 0) << one.out << one.err;
  EXPECT_EQ(one.out.rfind("b / a ... OK\n", 0), 0u) << one.out;
}

TEST(SuiteRun, WhatARunLeavesRunningEndsWithIt) {
  // Used as the length of a sleep, such as `sleep 1002.12345`. The process id makes it this test's
  // own, so the search through /proc finds no one else's sleep; the whole part differs from those
  // used in the next test.
  const std::string marker = "1002." + std::to_string(getpid());
  // The shell ends after the echo and leaves the sleep behind. The suite has to end that process
  // too, and must not wait for it.
  SmallSuite s(sh_build("b", "sleep " + marker + " & echo started"));
  const ChildResult r = sstkit({"suite", "run", "suite.toml"}, s.dir.path());
  EXPECT_EQ(r.status, 1) << r.err;  // no baseline
  EXPECT_EQ(s.run_file("b", "listing.txt"), "started\n");
  // Ending a process takes a moment, so its absence is waited for and not tested once.
  EXPECT_TRUE(eventually(5, [&] { return processes_with(marker).empty(); }));
}

TEST(SuiteRun, KilledSuiteLeavesNoRunBehind) {
  // Two sleeps of a length no other process has: one the build's own
  // command, one it left in the background.
  const std::string marker = "1000." + std::to_string(getpid());
  const std::string kept = "1001." + std::to_string(getpid());
  // `kept` is left in the background and `marker` takes over the shell, which gives both kinds of
  // process a killed suite could leave behind.
  SmallSuite s(sh_build("b", "sleep " + kept + " & exec sleep " + marker));
  testing::RunningChild suite =
      testing::start_child({{SSTKIT_BINARY, "suite", "run", "suite.toml"}, s.dir.path(), {}});
  // Both sleeps have to be running before the kill, or their absence afterwards would prove
  // nothing.
  ASSERT_TRUE(
      eventually(10, [&] { return !processes_with(marker).empty() && !processes_with(kept).empty(); }));
  // Copied before finish_child is given the child, since the staging directory's name is looked up
  // by this id afterwards.
  const pid_t suite_pid = suite.pid;
  // SIGKILL can't be caught, so the suite has no chance to clean up: its runs have to end without
  // its help, and its staging directory stays until the next suite.
  kill(suite.pid, SIGKILL);
  EXPECT_EQ(testing::finish_child(suite).status, 128 + SIGKILL);
  EXPECT_TRUE(eventually(5, [&] { return processes_with(marker).empty() && processes_with(kept).empty(); }))
      << "left running: " << processes_with(marker).size() << " + " << processes_with(kept).size();
  // The next suite finds the results free and clears what the killed one left.
  EXPECT_TRUE(fs::exists(s.dir.file("results/b/.a.new-" + std::to_string(suite_pid))));
  write_file(s.dir.file("suite.toml"),
             sh_build("b", "echo one") + "[[case]]\nname = 'a'\ninputs = 'cases/a'\n");
  EXPECT_EQ(sstkit({"suite", "run", "suite.toml"}, s.dir.path()).status, 1);  // no baseline
  // The results hold the new run and nothing else: the directory the killed suite left was cleared
  // away.
  EXPECT_EQ(testing::names_in(s.dir.file("results/b")), (std::vector<std::string>{"a"}));
}

// An unusable report path should show at once and not after hours of runs. The folders of a good
// path are made as needed, two levels deep in the last row.
TEST(SuiteCommand, ReportPathsAreCheckedBeforeAnyRun) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    const char* message;  // "" for a path that is fine
  } rows[] = {
      {"junit under a file", {"--junit", "file/j.xml"}, "cannot make the folder file for file/j.xml: "},
      {"html a directory", {"--html", "folder"}, "cannot write folder: it is a directory"},
      {"a folder made", {"--junit", "out/deep/j.xml", "--html", "out/p.html"}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new suite for each row, so that the absence of results below means that this row's command
    // made no run.
    SmallSuite s(sh_build("b", "echo one"));
    write_file(s.dir.file("file"), "x");
    fs::create_directories(s.dir.file("folder"));
    std::vector<std::string> args = {"suite", "run", "suite.toml"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    const ChildResult r = sstkit(args, s.dir.path());
    // The row without a message is the good one: its runs are made, they fail for want of a
    // baseline, and the reports are written all the same.
    if (*row.message == '\0') {
      EXPECT_EQ(r.status, 1) << r.err;  // no baseline
      EXPECT_TRUE(fs::exists(s.dir.file("out/deep/j.xml")));
      EXPECT_TRUE(fs::exists(s.dir.file("out/p.html")));
      continue;
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(s.dir.file("results"))) << "a run was made";
  }
}

// ---------------------------------------------------------------------------
// What made each run, what it cost, what it keeps, and what it cannot touch.

// The digest `sha256sum` gives of a file.
std::string sha256sum(const std::string& path) {
  // A tool from outside sstkit, so its digests are checked against another implementation. The
  // output starts with 64 hexadecimal digits, and the file's name follows them.
  const ChildResult r = testing::run_program("/usr/bin/sha256sum", {path}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out.substr(0, 64);
}

// The buffer starts as zeros and its last byte is kept out of the call, so the name is terminated
// even if it had to be cut.
std::string host_name() {
  char name[256] = {};
  EXPECT_EQ(gethostname(name, sizeof name - 1), 0);
  return name;
}

// The present time in UTC in the form of a run's `started`. The fields have fixed widths and go
// from year to second, so two such texts compare in the order of their times.
std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// The bytes a directory takes on the disk, as du counts them.
uint64_t disk_bytes(const std::string& directory) {
  // One total in bytes. It counts the blocks taken, which can be more than the sum of the file
  // sizes. std::stoull reads the number and stops at the blank before the directory's name.
  const ChildResult r = testing::run_program("/usr/bin/du", {"-s", "-B1", directory}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  return std::stoull(r.out);
}

// processor_facts is given texts of /proc/cpuinfo from two architectures. It takes the first
// processor's block, joins implementer and part where there is no model name, wants a key at the
// start of a line, copes with a last line that has no line end, and cuts a value at
// kMaxProcessorFactBytes.
TEST(SuiteProvenance, ProcessorFactsFromCpuinfo) {
  const struct {
    const char* name;
    std::string cpuinfo;
    std::string model, flags;
  } rows[] = {
      {"x86-64: the first processor's",
       "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) Gold 6248 CPU @ 2.50GHz\n"
       "flags\t\t: fpu vme de sse2 avx2\n\nprocessor\t: 1\nmodel name\t: other\nflags\t\t: other\n",
       "Intel(R) Xeon(R) Gold 6248 CPU @ 2.50GHz", "fpu vme de sse2 avx2"},
      {"aarch64: implementer and part, Features",
       "processor\t: 0\nBogoMIPS\t: 50.00\nFeatures\t: fp asimd evtstrm aes pmull sha1 sha2 crc32 atomics\n"
       "CPU implementer\t: 0x41\nCPU architecture: 8\nCPU variant\t: 0x3\nCPU part\t: 0xd0c\n"
       "CPU revision\t: 1\n\nprocessor\t: 1\nFeatures\t: fp\nCPU implementer\t: 0x42\nCPU part\t: 0x1\n",
       "CPU implementer 0x41, CPU part 0xd0c", "fp asimd evtstrm aes pmull sha1 sha2 crc32 atomics"},
      {"nothing", "", "", ""},
      {"a key inside a value is no key", "bugs\t: model name: x flags: y\n", "", ""},
      {"the last line without its line end", "flags\t: a b\nmodel name : M", "M", "a b"},
      {"a value cut at its bound", "flags\t: " + std::string(kMaxProcessorFactBytes + 10, 'f') + "\n", "",
       std::string(kMaxProcessorFactBytes, 'f')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ProcessorFacts p = processor_facts(row.cpuinfo);
    EXPECT_EQ(p.model, row.model);
    EXPECT_EQ(p.flags, row.flags);
  }
}

// Each run records its command, the program that command found (with a '/',
// resolved from the suite's directory, or in PATH) and that program's
// digest, sstkit's version, the host and processor, and its start in UTC;
// in run.toml, in the baseline's baseline.toml and run.toml, and in both
// commands' JSON.
TEST(SuiteProvenance, RunsAndBaselinesRecordWhatMadeThem) {
  // The four ways a command can name its program: an absolute path, a name looked up in PATH, a
  // path from the suite's directory, and a name that isn't found anywhere.
  SmallSuite s(sh_build("path", "echo one") +
               "[[build]]\nname = 'in-path'\ncommand = ['prov-tool', 'x y']\n"
               "[[build]]\nname = 'relative'\ncommand = ['tools/prov-tool']\n"
               "[[build]]\nname = 'missing'\ncommand = ['no-such-prov-tool']\n");
  const std::string dir = fs::canonical(s.dir.path()).string();
  fs::create_directories(s.dir.file("bin"));
  fs::create_directories(s.dir.file("tools"));
  // The two tools share a name and differ in their text, so a mix-up between the one in PATH and
  // the one in the suite's directory shows in both path and digest.
  write_file(s.dir.file("bin/prov-tool"), "#!/bin/sh\necho in-path\n");
  write_file(s.dir.file("tools/prov-tool"), "#!/bin/sh\necho relative\n");
  // Without the permission to execute them, the tools could not be run, and the one in PATH would
  // not count as found.
  fs::permissions(s.dir.file("bin/prov-tool"), fs::perms::owner_all);
  fs::permissions(s.dir.file("tools/prov-tool"), fs::perms::owner_all);
  // A time zone far from UTC: the start is UTC all the same.
  const std::vector<std::string> env = {"PATH=" + dir + "/bin:/usr/bin:/bin", "TZ=JST-9"};
  const struct {
    const char* build;
    // The command as it is recorded: a first word with a '/' appears as the absolute path, one
    // without stays as written, and `program` then says where it was found.
    std::vector<std::string> command;
    std::string program;
  } rows[] = {
      {"path", {"/bin/sh", "-c", "echo one"}, "/bin/sh"},
      {"in-path", {"prov-tool", "x y"}, dir + "/bin/prov-tool"},
      {"relative", {dir + "/tools/prov-tool"}, dir + "/tools/prov-tool"},
      {"missing", {"no-such-prov-tool"}, ""},
  };
  const ChildResult version = sstkit({"--version"}, "");
  ASSERT_TRUE(version.out.starts_with("sstkit ")) << version.out;
  // Cuts "sstkit ", seven characters, from the front and takes the rest of the first line as the
  // version.
  const std::string sstkit_version = version.out.substr(7, version.out.find('\n') - 7);
  const ProcessorFacts processor = processor_facts(read_file("/proc/cpuinfo").substr(0, kMaxCpuinfoBytes));
  // Taken before the first run, as `after` is taken once the last has ended; each recorded start
  // has to lie between the two. A start written in local time would be nine hours off in the zone
  // set above.
  const std::string before = utc_now();
  const ChildResult base =
      sstkit({"suite", "baseline", "suite.toml", "--build", "path", "--json"}, s.dir.path(), env);
  ASSERT_EQ(base.status, 0) << base.err;
  testing::expect_schema("suite-baseline", base.out);
  const ChildResult r = sstkit({"suite", "run", "suite.toml", "--json"}, s.dir.path(), env);
  EXPECT_EQ(r.status, 1) << r.err;
  testing::expect_schema("suite", r.out);
  const std::string after = utc_now();
  const json runs = json::parse(r.out).at("runs");
  ASSERT_EQ(runs.size(), std::size(rows));

  // A provenance in JSON is the row's; the one read back from a file is the JSON's.
  auto expect_row = [&](const json& p, const auto& row) {
    EXPECT_EQ(p.at("command"), json(row.command));
    EXPECT_EQ(p.at("program"), row.program);
    // No program was found, so there is no digest: null in the JSON, an empty text when read back
    // from a file.
    EXPECT_EQ(p.at("program_sha256"), row.program.empty() ? json(nullptr) : json(sha256sum(row.program)));
    EXPECT_EQ(p.at("sstkit_version"), sstkit_version);
    EXPECT_EQ(p.at("host"), host_name());
    EXPECT_EQ(p.at("processor"), processor.model);
    EXPECT_EQ(p.at("processor_flags"), processor.flags);
    const std::string started = p.at("started");
    EXPECT_TRUE(shaped_like(started, "dddd-dd-ddTdd:dd:ddZ")) << started;
    EXPECT_LE(before, started);
    EXPECT_LE(started, after);
  };
  auto expect_file = [](const RunProvenance& f, const json& p) {
    EXPECT_TRUE(f.present);
    EXPECT_EQ(json(f.command), p.at("command"));
    EXPECT_EQ(f.program, p.at("program"));
    EXPECT_EQ(f.program_sha256, p.at("program_sha256").is_null() ? "" : p.at("program_sha256"));
    EXPECT_EQ(f.sstkit_version, p.at("sstkit_version"));
    EXPECT_EQ(f.host, p.at("host"));
    EXPECT_EQ(f.processor_flags, p.at("processor_flags"));
    EXPECT_EQ(f.started, p.at("started"));
  };
  for (size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE(rows[k].build);
    const json& run = runs.at(k);
    ASSERT_EQ(run.at("build"), rows[k].build);
    expect_row(run.at("provenance"), rows[k]);
    // Reads the run's directory with the kit's own reader and compares it with what the command
    // printed, so both the writing and the reading of run.toml are covered.
    expect_file(read_outcome(s.dir.file("results/" + std::string(rows[k].build) + "/a")).provenance,
                run.at("provenance"));
  }
  EXPECT_NE(runs.at(1).at("provenance").at("program_sha256"),
            runs.at(2).at("provenance").at("program_sha256"));

  const json stored = json::parse(base.out).at("runs").at(0);
  SCOPED_TRACE("the baseline");
  expect_row(stored.at("provenance"), rows[0]);
  const BaselineInfo info = read_baseline(s.dir.file("baselines/a"));
  ASSERT_TRUE(info.present);
  // A baseline holds its provenance twice, once of its own and once with the outcome of the run it
  // came from; both have to match what the command reported.
  expect_file(info.provenance, stored.at("provenance"));
  expect_file(info.outcome.provenance, stored.at("provenance"));
}

// Each run records its wall time and the largest resident set of its
// process and of the processes it waited for; a baseline keeps its run's.
TEST(SuiteFigures, WallTimeAndPeakMemoryRecordedAndReadBack) {
  constexpr int64_t kMiB = 1 << 20;
  // The bounds are wide because the machine's load is unknown. dd with a block of 64 MiB has to
  // hold a buffer of that size, which sets the lower limit of the peak. One row runs it as a child
  // of the shell and one in the shell's place, so both the process and what it waited for are
  // measured.
  const struct {
    const char* build;
    std::string script, extra;
    double min_seconds, max_seconds;
    int64_t min_peak, max_peak;  // 0, 0: not known
  } rows[] = {
      {"quick", "exit 0", "", 0.0, 1.0, 1, 32 * kMiB},
      {"sleeps", "sleep 1", "", 1.0, 5.0, 1, 32 * kMiB},
      {"child-holds-64-mib", "dd if=/dev/zero of=/dev/null bs=64M count=1 2>/dev/null", "", 0.0, 10.0,
       64 * kMiB, 128 * kMiB},
      {"holds-64-mib", "exec dd if=/dev/zero of=/dev/null bs=64M count=1 2>/dev/null", "", 0.0, 10.0,
       64 * kMiB, 128 * kMiB},
      {"killed-at-its-limit", "sleep 30", "timeout = 1\n", 1.0, 5.0, 0, 0},
  };
  std::string builds;
  for (const auto& row : rows) builds += sh_build(row.build, row.script, row.extra);
  SmallSuite s(builds);
  const ChildResult base =
      sstkit({"suite", "baseline", "suite.toml", "--build", "child-holds-64-mib", "--json"}, s.dir.path());
  ASSERT_EQ(base.status, 0) << base.err;
  const json stored = json::parse(base.out).at("runs").at(0);
  const RunFigures kept = run_figures(s.dir.file("baselines/a"));
  EXPECT_EQ(kept.error, "");
  // Compared as equal doubles on purpose: the file must keep enough digits to give back the very
  // number that the JSON has.
  EXPECT_EQ(kept.seconds, stored.at("seconds").get<double>());
  ASSERT_TRUE(kept.peak_memory_bytes.has_value());
  EXPECT_EQ(*kept.peak_memory_bytes, stored.at("peak_memory_bytes").get<int64_t>());
  EXPECT_GE(*kept.peak_memory_bytes, 64 * kMiB);

  const ChildResult r = sstkit({"suite", "run", "suite.toml", "--json"}, s.dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  testing::expect_schema("suite", r.out);
  const json runs = json::parse(r.out).at("runs");
  for (size_t k = 0; k < std::size(rows); ++k) {
    const auto& row = rows[k];
    SCOPED_TRACE(row.build);
    const json& run = runs.at(k);
    const RunFigures f = run_figures(s.dir.file("results/" + std::string(row.build) + "/a"));
    EXPECT_EQ(f.error, "");
    EXPECT_EQ(f.seconds, run.at("seconds").get<double>());
    EXPECT_GE(f.seconds, row.min_seconds);
    EXPECT_LT(f.seconds, row.max_seconds);
    // The run that was stopped at its limit has no figure for its memory, and that must read as
    // not known, not as zero. Its wall time is still recorded and checked above.
    if (row.max_peak == 0) {
      EXPECT_EQ(f.peak_memory_bytes, std::nullopt);
      EXPECT_EQ(run.at("peak_memory_bytes"), nullptr);
      continue;
    }
    ASSERT_TRUE(f.peak_memory_bytes.has_value());
    EXPECT_EQ(*f.peak_memory_bytes, run.at("peak_memory_bytes").get<int64_t>());
    EXPECT_GE(*f.peak_memory_bytes, row.min_peak);
#ifndef SSTWALK_SANITIZED
    // The watcher's own resident set counts too; under the sanitizers it is large.
    EXPECT_LT(*f.peak_memory_bytes, row.max_peak);
#endif
  }
}

// No run can change its case: not by appending to an input, truncating one,
// or writing through a link the case holds; each copy is a file of its own.
TEST(SuiteRun, NoRunChangesItsCasesInputs) {
  // How the case holds its files. A copy that keeps links would let a run write through them into
  // files outside the case, so both kinds of link are tried beside plain files.
  enum class Layout { files, symbolic_links, hard_links };
  const struct {
    const char* name;
    Layout layout;
  } rows[] = {
      {"the case's own files", Layout::files},
      {"symbolic links to files outside the case", Layout::symbolic_links},
      {"hard links to files outside the case", Layout::hard_links},
  };
  // Changes the files in three ways: appends to one, empties one, cuts one short. The `&&` chain
  // ends at the first step that fails, so the sizes wc prints show that the run really did write.
  const std::string script =
      "echo appended >> monthly_sst01.bin && : > monthly_sst02.bin && truncate -s 10 sub/monthly_sst03.bin "
      "&& wc -c monthly_sst01.bin monthly_sst02.bin sub/monthly_sst03.bin";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string outside = dir.file("outside"), kase = dir.file("cases/a");
    fs::create_directories(outside);
    // One input lies in a folder below the case, so the copy has to go down into folders as well.
    fs::create_directories(kase + "/sub");
    const std::map<std::string, std::string> inputs = {{"monthly_sst01.bin", std::string(1000, '1')},
                                                       {"monthly_sst02.bin", std::string(2000, '2')},
                                                       {"sub/monthly_sst03.bin", std::string(3000, '3')}};
    for (const auto& [name, bytes] : inputs) {
      const std::string elsewhere = outside + "/" + fs::path(name).filename().string();
      switch (row.layout) {
        case Layout::files:
          write_file(kase + "/" + name, bytes);
          break;
        case Layout::symbolic_links:
          write_file(elsewhere, bytes);
          fs::create_symlink(elsewhere, kase + "/" + name);
          break;
        case Layout::hard_links:
          // A hard link is the same file under a second name: writing to either changes both, and
          // the two can't be told apart by looking for a link.
          write_file(elsewhere, bytes);
          fs::create_hard_link(elsewhere, kase + "/" + name);
          break;
      }
    }
    write_file(dir.file("suite.toml"), sh_build("b", script) + "[[case]]\nname = 'a'\ninputs = 'cases/a'\n");
    // Two snapshots, since a write through a link would change the file outside and leave the link
    // in the case as it was.
    const auto cases_before = tree_of(dir.file("cases"));
    const auto outside_before = tree_of(outside);
    // The baseline's run, a run kept small and a run kept whole: none touches the case.
    ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", "b"}, dir.path()).status, 0);
    EXPECT_EQ(sstkit({"suite", "run", "suite.toml"}, dir.path()).status, 0);
    EXPECT_EQ(tree_of(dir.file("cases")), cases_before);
    const ChildResult r = sstkit({"suite", "run", "suite.toml", "--keep", "all"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(tree_of(dir.file("cases")), cases_before);
    EXPECT_EQ(tree_of(outside), outside_before);
    // The run did write: into copies of its own.
    const std::string run = dir.file("results/b/a");
    // 1000 bytes and "appended" with its line end make 1009; the second file was emptied, the
    // third cut to 10; together 1019. The listing is there because of --keep all.
    EXPECT_EQ(read_file(run + "/listing.txt"),
              "1009 monthly_sst01.bin\n   0 monthly_sst02.bin\n  10 sub/monthly_sst03.bin\n1019 total\n");
    for (const auto& [name, bytes] : inputs) {
      struct stat copy {};
      struct stat original {};
      // lstat on the copy, so that a link would show as a link; stat on the original, so that its
      // link is followed to the file that must not be shared.
      ASSERT_EQ(lstat((run + "/" + name).c_str(), &copy), 0) << name;
      ASSERT_EQ(stat((kase + "/" + name).c_str(), &original), 0) << name;
      EXPECT_TRUE(S_ISREG(copy.st_mode)) << name;
      // One name only: a copy made as a hard link would count at least two.
      EXPECT_EQ(copy.st_nlink, 1u) << name;
      EXPECT_NE(copy.st_ino, original.st_ino) << name;
    }
  }
}

// Real runs: a run judged OK keeps its record file, its report, run.toml,
// its verdict and digests of its listing and inputs, under 2 MB; a run that
// differs, fails or times out keeps everything; --keep all keeps every run
// whole; --rerun-failed judges a small run again from what it kept, or makes
// it again when what it kept cannot judge it.
TEST(SuiteSmallResults, AnOkRunKeepsLittleEveryOtherRunKeepsAll) {
  // The builds are chosen so that the runs end in each of OK, OK within a policy, DIFFERS, FAILED
  // and TIMEOUT, since what is kept depends on the verdict.
  RunSuite s(build_entry("reference", {SSTWALK_BINARY}) +
             build_entry("port", {SUITE_BUILD, "fused"}, "policy = { records = { ulp = 1 } }\n") +
             build_entry("fused", {SUITE_BUILD, "fused"}) + build_entry("broken", {SUITE_BUILD, "cut"}) +
             build_entry("slow", {"/bin/sleep", "30"}, "timeout = 1\n"));
  ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", "reference"}, s.dir.path()).status, 0);
  const struct {
    const char* build;
    const char* kase;
    const char* verdict;
    // Whether a run is reduced when --keep isn't given; that goes with the verdict OK, the one
    // reached within a policy included.
    bool small;
  } rows[] = {
      {"reference", "example", "OK", true},   {"reference", "cut-slot7", "OK", true},
      {"port", "example", "OK", true},        {"port", "cut-slot7", "OK", true},
      {"fused", "example", "DIFFERS", false}, {"fused", "cut-slot7", "OK", true},
      {"broken", "example", "FAILED", false}, {"broken", "cut-slot7", "DIFFERS", false},
      {"slow", "example", "TIMEOUT", false},  {"slow", "cut-slot7", "TIMEOUT", false},
  };
  const std::vector<std::string> case_files = testing::names_in(s.example);
  // In the order in which names_in lists them, since the vectors are compared whole: a file too
  // many fails the test just as a missing one does.
  const std::vector<std::string> small_files = {"digests.toml", "fort.16", "report.txt", "run.toml",
                                                "verdict.txt"};
  // Each run's line and kept state; each small run's files, disk and digests.
  auto check = [&](const json& doc, bool keep_all) {
    std::vector<std::string> lines;
    const json& runs = doc.at("runs");
    EXPECT_EQ(runs.size(), std::size(rows));
    // The size check above doesn't stop the test, so the loop goes no further than the shorter of
    // the two.
    for (size_t k = 0; k < std::min(runs.size(), std::size(rows)); ++k) {
      const auto& row = rows[k];
      SCOPED_TRACE(std::string(row.build) + " / " + row.kase);
      const json& run = runs.at(k);
      lines.push_back(run.at("verdict").get<std::string>() + " " + run.at("why").get<std::string>());
      EXPECT_EQ(run.at("verdict"), row.verdict);
      const bool small = row.small && !keep_all;
      EXPECT_EQ(run.at("kept"), small ? "small" : "whole");
      const std::string dir = s.dir.file("results/" + std::string(row.build) + "/" + row.kase);
      const std::vector<std::string> names = testing::names_in(dir);
      if (!small) {
        EXPECT_TRUE(fs::exists(dir + "/listing.txt"));
        for (const std::string& name : case_files) {
          EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        }
        continue;
      }
      // The cut case's runs fail before their first record, as its baseline did.
      std::vector<std::string> want = small_files;
      // The baseline tells whether the case makes a record file at all; when it has none, the
      // small run can't have kept one.
      if (!fs::exists(s.dir.file("baselines/" + std::string(row.kase) + "/fort.16"))) {
        want.erase(std::find(want.begin(), want.end(), "fort.16"));
      }
      EXPECT_EQ(names, want);
      // The record file alone takes 132480 * 12 = 1,589,760 bytes, so under 2 MB there is room for
      // the small files beside it and none for a listing or the monthly inputs.
      EXPECT_LT(disk_bytes(dir), 2'000'000u);
      const RunDigests digests = read_digests(dir);
      EXPECT_EQ(digests.error, "");
      // These OK runs print the listing the baseline has, so the digest that stands in for a
      // removed listing must be that of the baseline's file.
      EXPECT_EQ(digests.listing,
                sha256sum(s.dir.file("baselines/" + std::string(row.kase) + "/listing.txt")));
      std::vector<std::pair<std::string, std::string>> inputs;
      for (const std::string& name : case_files) {
        inputs.emplace_back(name, sha256sum(s.dir.file("cases/" + std::string(row.kase) + "/" + name)));
      }
      EXPECT_EQ(digests.inputs, inputs);
    }
    return lines;
  };

  const ChildResult whole = sstkit({"suite", "run", "suite.toml", "--json", "--keep", "all"}, s.dir.path());
  EXPECT_EQ(whole.status, 1) << whole.err;
  const std::vector<std::string> lines = check(json::parse(whole.out), true);
  // The same run kept whole takes over 40 MB, which gives the small form its purpose and shows
  // that the limit above isn't met by chance.
  EXPECT_GT(disk_bytes(s.dir.file("results/reference/example")), 40'000'000u);

  const ChildResult kept = sstkit({"suite", "run", "suite.toml", "--json"}, s.dir.path());
  EXPECT_EQ(kept.status, 1) << kept.err;
  testing::expect_schema("suite", kept.out);
  EXPECT_EQ(check(json::parse(kept.out), false), lines);

  // Judged again from what they kept, the OK runs say what they said, the
  // port's run within its policy too.
  const ChildResult again = sstkit({"suite", "run", "suite.toml", "--json", "--rerun-failed"}, s.dir.path());
  EXPECT_EQ(again.status, 1) << again.err;
  const json again_doc = json::parse(again.out);
  EXPECT_EQ(check(again_doc, false), lines);
  // Run 2 is port on the example. Its listing is gone and its samples still differ by an ulp, so
  // it can pass again only if the policy is applied to the kept record file.
  EXPECT_EQ(again_doc.at("runs").at(2).at("why").get<std::string>().rfind("within 1 ulp: ", 0), 0u)
      << again_doc.at("runs").at(2).at("why");
  for (size_t k = 0; k < std::size(rows); ++k) {
    const bool failed = std::string(rows[k].verdict) == "TIMEOUT" || std::string(rows[k].verdict) == "FAILED";
    EXPECT_EQ(again_doc.at("runs").at(k).at("made"), failed) << k;
  }

  // A new baseline of the example with the same listing and other records:
  // the small run is judged from its record file, its listing standing in.
  ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", "fused", "--case", "example", "--force"},
                   s.dir.path())
                .status,
            0);
  // --rerun-failed makes no new run here: the stored run had passed, so it is judged from what it
  // kept, now against other records. It differs on them, and `made` stays false.
  const ChildResult fused_base = sstkit(
      {"suite", "run", "suite.toml", "--json", "--rerun-failed", "--build", "reference"}, s.dir.path());
  const json judged = json::parse(fused_base.out).at("runs").at(0);
  EXPECT_EQ(judged.at("made"), false);
  EXPECT_EQ(judged.at("verdict"), "DIFFERS");
  EXPECT_EQ(judged.at("reason"), "records");
  EXPECT_EQ(judged.at("kept"), "small");  // what it kept stays what it kept
  EXPECT_EQ(judged.at("cause").at("kind"), "values");

  // A new baseline whose listing is another: what the small run kept
  // cannot judge it, so it is made again.
  write_file(s.dir.file("suite.toml"),
             read_file(s.dir.file("suite.toml")) + build_entry("listing", {SUITE_BUILD, "listing"}));
  ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", "listing", "--case", "example", "--force"},
                   s.dir.path())
                .status,
            0);
  // The digest shows that the listing isn't the new baseline's, but the lines that differ can't be
  // found from a digest. Hence the run is made again, and this time it differs and is kept whole.
  const ChildResult remade = sstkit(
      {"suite", "run", "suite.toml", "--json", "--rerun-failed", "--build", "port", "--case", "example"},
      s.dir.path());
  const json made = json::parse(remade.out).at("runs").at(0);
  EXPECT_EQ(made.at("made"), true);
  EXPECT_EQ(made.at("verdict"), "DIFFERS");
  EXPECT_EQ(made.at("reason"), "listing");
  EXPECT_EQ(made.at("kept"), "whole");
  EXPECT_TRUE(fs::exists(s.dir.file("results/port/example/listing.txt")));
}

// ---------------------------------------------------------------------------
// The Slurm executor's troubles, with stand-in sbatch, squeue and scancel
// programs first (and alone) on PATH: no run is judged, every array that was
// submitted is cancelled, the last results stay.

// The stand-in sbatch refuses a script whose directives name the partition
// "nope"; it keeps its arguments, one call a line, in LOG/arguments, and
// numbers its jobs from 4242.
constexpr const char* kFakeSbatch = R"sh(#!/bin/sh
echo "$@" >> LOG/arguments
for a in "$@"; do script=$a; done
while IFS= read -r line; do
  case "$line" in *--partition=nope*) echo "sbatch: error: invalid partition specified: nope" >&2; exit 1;; esac
done < "$script"
id=4242
if [ -e LOG/submitted ]; then while read -r n; do id=$((n + 1)); done < LOG/submitted; fi
echo $id >> LOG/submitted
echo "$id"
)sh";
// Like the other fake programs, it gets by with what the shell has built in, because PATH holds
// nothing but their own directory while they run.
constexpr const char* kFakeSqueueFailing = R"sh(#!/bin/sh
echo "squeue: error: Unable to contact slurm controller (connect failure)" >&2
exit 1
)sh";
// Writes one line for each call, so the log shows which jobs were cancelled, in which order, and
// whether one was cancelled twice.
constexpr const char* kFakeScancel = "#!/bin/sh\necho \"$@\" >> LOG/cancelled\n";

// Writes the stand-in program bin/NAME, LOG in its text standing for `log`.
void fake_program(const std::string& bin, const std::string& name, std::string text, const std::string& log) {
  // The search goes on from the place just replaced, so `log` itself must not hold the letters
  // LOG.
  for (size_t at = text.find("LOG"); at != std::string::npos; at = text.find("LOG", at))
    text.replace(at, 3, log);
  write_file(bin + "/" + name, text);
  fs::permissions(bin + "/" + name, fs::perms::owner_all);
}

// The two builds name different partitions and so go into two arrays, submitted one after the
// other. Whichever Slurm program fails, and at whatever point, no run gets a verdict about its
// build: the runs are NOT RUN with the same reason, the exit status is 2, and what an earlier
// local run left is untouched.
TEST(SuiteSlurmTrouble, NoVerdictButNotRunEveryArrayCancelledResultsKept) {
  const struct {
    const char* name;
    bool sbatch;  // there is one
    // The partition "nope" is the one the fake sbatch refuses. By then the first array, 4242, has
    // been submitted, and it has to be cancelled although nothing went wrong with it.
    const char* second_partition;
    const char* squeue;  // nullptr: none
    std::string why;
    // The job numbers that scancel must have been given, one a line: none when sbatch was missing,
    // both arrays when squeue failed.
    const char* cancelled;
  } rows[] = {
      {"sbatch missing", false, "p2", kFakeSqueueFailing, "cannot run sbatch: No such file or directory", ""},
      {"sbatch failing on the second array", true, "nope", kFakeSqueueFailing,
       "sbatch failed (status 1): sbatch: error: invalid partition specified: nope", "4242\n"},
      {"squeue missing", true, "p2", nullptr, "cannot run squeue: No such file or directory", "4242\n4243\n"},
      {"squeue failing", true, "p2", kFakeSqueueFailing,
       "squeue failed (status 1): squeue: error: Unable to contact slurm controller (connect failure)",
       "4242\n4243\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SmallSuite s(
        sh_build("b1", "echo one", "slurm = { partition = 'p1' }\n") +
        sh_build("b2", "echo two", "slurm = { partition = '" + std::string(row.second_partition) + "' }\n"));
    ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", "b1"}, s.dir.path()).status, 0);
    // A local run first, so that there are results to lose. The status is 1 because b2 prints
    // something other than b1's baseline.
    ASSERT_EQ(sstkit({"suite", "run", "suite.toml", "--keep", "all"}, s.dir.path()).status, 1);
    const auto before = tree_of(s.dir.file("results/b1"));
    const auto before2 = tree_of(s.dir.file("results/b2"));
    ASSERT_EQ(before.at("a/listing.txt"), "one\n");

    const std::string bin = s.dir.file("bin"), log = s.dir.file("log");
    fs::create_directories(bin);
    fs::create_directories(log);
    if (row.sbatch) fake_program(bin, "sbatch", kFakeSbatch, log);
    if (row.squeue != nullptr) fake_program(bin, "squeue", row.squeue, log);
    fake_program(bin, "scancel", kFakeScancel, log);

    // PATH is the directory of the fakes alone. Slurm programs installed on the machine can't be
    // reached, and a fake left out of it really is missing.
    const ChildResult r = sstkit({"suite", "run", "suite.toml", "--executor", "slurm", "--poll", "0.1",
                                  "--json", "--junit", "j.xml", "--html", "p.html"},
                                 s.dir.path(), {"PATH=" + bin});
    EXPECT_EQ(r.status, 2) << r.err;
    write_file(s.dir.file("suite.json"), r.out);
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc.at("error"), row.why);
    // The counts have no PENDING here: that one belongs to collect.
    EXPECT_EQ(doc.at("counts"),
              (json{{"OK", 0}, {"DIFFERS", 0}, {"FAILED", 0}, {"TIMEOUT", 0}, {"NOT RUN", 2}}));
    for (const json& run : doc.at("runs")) {
      EXPECT_EQ(run.at("verdict"), "NOT RUN") << run.dump();
      EXPECT_EQ(run.at("why"), row.why) << run.dump();
    }
    EXPECT_EQ(testing::python_json(kValidate, {s.dir.file("suite.json"), SUITE_SCHEMA}),
              (json{{"errors", json::array()}}));
    const json junit = testing::python_json(kReadJunit, {s.dir.file("j.xml")});
    EXPECT_EQ(junit.at("errors"), 2);
    for (const json& suite : junit.at("suites")) {
      for (const json& kase : suite.at("cases")) {
        ASSERT_EQ(kase.at("results").size(), 1u);
        EXPECT_EQ(kase.at("results").at(0).at("kind"), "Error");
        // In JUnit a run not made is an error, like one that failed; the type tells them apart.
        EXPECT_EQ(kase.at("results").at(0).at("type"), "NOT RUN");
        EXPECT_EQ(kase.at("results").at(0).at("message"),
                  suite.at("name").get<std::string>() + " / a ... NOT RUN: " + row.why);
      }
    }
    const std::string page = read_file(s.dir.file("p.html"));
    // Two grey rows in the table of runs, two grey cells in the grid.
    const size_t grid = page.find("<table class=\"grid\">");
    ASSERT_NE(grid, std::string::npos);
    const std::string grid_table = page.substr(grid, page.find("</table>", grid) - grid);
    // The rows are counted on the whole page, the cells within the grid alone, so that a cell of
    // the same class in another table can't be counted with them.
    for (const auto& [part, grey] : {std::pair{page, "<tr class=\"NOT-RUN\""},
                                     std::pair{grid_table, "<td class=\"NOT-RUN\""}}) {
      size_t count = 0;
      for (size_t at = part.find(grey); at != std::string::npos; at = part.find(grey, at + 1)) ++count;
      EXPECT_EQ(count, 2u) << grey;
    }
    std::error_code ec;
    // scancel's log exists only once it was called, so a missing file means that nothing was
    // cancelled.
    EXPECT_EQ(fs::exists(log + "/cancelled") ? read_file(log + "/cancelled") : "", row.cancelled);
    EXPECT_EQ(tree_of(s.dir.file("results/b1")), before);
    EXPECT_EQ(tree_of(s.dir.file("results/b2")), before2);
  }
}

TEST(SuiteSlurmTrouble, StoppedWhileWatchingCancelsTheArrayAndKeepsTheResults) {
  SmallSuite s(sh_build("b", "echo one"));
  ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", "b"}, s.dir.path()).status, 0);
  ASSERT_EQ(sstkit({"suite", "run", "suite.toml"}, s.dir.path()).status, 0);
  const auto before = tree_of(s.dir.file("results/b"));
  const std::string bin = s.dir.file("bin"), log = s.dir.file("log");
  fs::create_directories(bin);
  fs::create_directories(log);
  fake_program(bin, "sbatch", kFakeSbatch, log);
  // This squeue says RUNNING for as long as it is asked, so the suite would watch without end and
  // only the signal can stop it. The backslashes keep the shell from reading the bar as a pipe.
  fake_program(bin, "squeue", "#!/bin/sh\necho 4242_0\\|RUNNING\n", log);
  fake_program(bin, "scancel", kFakeScancel, log);
  testing::RunningChild suite = testing::start_child(
      {{SSTKIT_BINARY, "suite", "run", "suite.toml", "--executor", "slurm", "--poll", "0.1", "--json"},
       s.dir.path(),
       {"PATH=" + bin}});
  // The job has to be submitted before the signal is sent, or there would be no array to cancel.
  ASSERT_TRUE(eventually(10, [&] { return fs::exists(log + "/submitted"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // squeue has said RUNNING
  kill(suite.pid, SIGINT);
  const ChildResult r = testing::finish_child(suite);
  EXPECT_EQ(r.status, 2) << r.err;
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc.at("runs").at(0).at("verdict"), "NOT RUN");
  EXPECT_EQ(doc.at("runs").at(0).at("why"), "stopped");
  // One line: the array is cancelled as a whole, by its job number, and once.
  EXPECT_EQ(read_file(log + "/cancelled"), "4242\n");
  EXPECT_EQ(tree_of(s.dir.file("results/b")), before);
}

// ---------------------------------------------------------------------------
// The batch scripts, with the stand-in sbatch and a stand-in squeue that
// prints what LOG/queue holds.

// The stand-ins in DIR/bin, writing into DIR/log; the PATH they are alone on.
std::string stand_in_slurm(const std::string& dir) {
  const std::string bin = dir + "/bin", log = dir + "/log";
  fs::create_directories(bin);
  fs::create_directories(log);
  // The queue file has to exist before squeue is called, as it is read by redirection. Empty, it
  // makes squeue print nothing; the tests write the tasks' states into it later.
  write_file(log + "/queue", "");
  fake_program(bin, "sbatch", kFakeSbatch, log);
  // A loop over `read`, since `cat` isn't in the PATH these programs get.
  fake_program(bin, "squeue", "#!/bin/sh\nwhile IFS= read -r line; do echo \"$line\"; done < LOG/queue\n",
               log);
  fake_program(bin, "scancel", kFakeScancel, log);
  // Returned as an environment entry, ready to be passed to sstkit().
  return "PATH=" + bin;
}

// The work directory's batch scripts, in the order they were written (their
// names end in the array's number).
std::vector<std::string> batch_scripts(const std::string& work) {
  std::vector<std::pair<int, std::string>> numbered;
  for (const auto& e : fs::directory_iterator(work)) {
    const std::string name = e.path().filename().string();
    // The plans lie in the same directory under other endings.
    if (e.path().extension() != ".sh") continue;
    const size_t dash = name.rfind('-');
    // std::stoi reads the digits after the last dash and stops at ".sh". Sorting by the number and
    // not by the name keeps script 10 after script 2.
    numbered.emplace_back(std::stoi(name.substr(dash + 1)), e.path().string());
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> paths;
  for (const auto& [n, path] : numbered) paths.push_back(path);
  return paths;
}

// Each array's script, read back: the kit's directives, the options its runs
// have (the command line's partition and time where the suite file gives
// none), the suite file's sbatch arguments after them in their order, each
// quoted as sbatch reads a directive; the setup lines, after `set -e`,
// before the task's command. Runs with the same options share an array;
// one option apart, even one setup line, makes another.
TEST(SuiteSlurmScript, EveryOptionInItsArraysScript) {
  // plain and same have equal options and share an array. The others differ from them by their
  // options, by cpus_per_task alone or by the setup line alone, and each gets its own. A build's
  // lists replace the suite's: `every` has an empty setup and its own sbatch_args, so neither the
  // module line nor --exclusive may appear in its script.
  SmallSuite s(
      "[slurm]\naccount = 'proj'\n"
      "sbatch_args = ['--exclusive', '--comment=a \"b\" #c\\d']\n"
      "setup = ['module load gcc/12', \"export SST_FLAGS='-O2 -g'\"]\n" +
      sh_build("plain", "echo one") + sh_build("same", "echo two") +
      sh_build("every", "echo three",
               "slurm = { partition = 'arm', time = '0:10:00', qos = 'long', mem = '4G', "
               "constraint = 'avx512&ib', cpus_per_task = 4, sbatch_args = ['-N', '1'], "
               "setup = [] }\n") +
      sh_build("cpus", "echo four", "slurm = { cpus_per_task = 2 }\n") +
      sh_build("setup", "echo five", "slurm = { setup = ['module load gcc/13'] }\n"));
  const std::string env = stand_in_slurm(s.dir.path());
  // The queue calls the tasks ended from the start. Nothing executes the scripts, so the suite
  // stops waiting at once and the scripts can be read. The four arrays get the numbers 4242 to
  // 4245, the first with two tasks.
  write_file(s.dir.file("log/queue"),
             "4242_0|COMPLETED\n4242_1|COMPLETED\n4243_0|COMPLETED\n"
             "4244_0|COMPLETED\n4245_0|COMPLETED\n");
  const ChildResult r = sstkit({"suite", "run", "suite.toml", "--executor", "slurm", "--json", "--poll",
                                "0.1", "--partition", "cli", "--time", "1:00:00"},
                               s.dir.path(), {env});
  ASSERT_EQ(r.status, 1) << r.out << r.err;  // no task ran, so none left an outcome
  const json doc = json::parse(r.out);

  const std::string root = fs::canonical(s.dir.path()).string();
  const std::string work = root + "/results/.slurm";
  const std::string sstkit_path = fs::canonical(SSTKIT_BINARY).string();
  // An argument is put in double quotes, with a backslash before each quote and backslash inside
  // it: a "b" #c\d becomes a \"b\" #c\\d. The quotes also keep sbatch from taking the '#' for the
  // start of a comment.
  const std::string common = R"("--comment=a \"b\" #c\\d")";
  const struct {
    std::vector<std::string> builds;  // the array's runs, task by task
    // After the job name and output, in the order the script has them: the named options first,
    // then the free sbatch arguments, which may override what comes before them.
    std::vector<std::string> directives;
    std::vector<std::string> setup;
  } arrays[] = {
      {{"plain", "same"},
       {R"("--partition=cli")", R"("--account=proj")", R"("--time=1:00:00")", R"("--exclusive")", common},
       {"module load gcc/12", "export SST_FLAGS='-O2 -g'"}},
      {{"every"},
       {R"("--partition=arm")", R"("--account=proj")", R"("--time=0:10:00")", R"("--qos=long")",
        R"("--mem=4G")", R"("--constraint=avx512&ib")", R"("--cpus-per-task=4")", R"("-N")", R"("1")"},
       {}},
      {{"cpus"},
       {R"("--partition=cli")", R"("--account=proj")", R"("--time=1:00:00")", R"("--cpus-per-task=2")",
        R"("--exclusive")", common},
       {"module load gcc/12", "export SST_FLAGS='-O2 -g'"}},
      {{"setup"},
       {R"("--partition=cli")", R"("--account=proj")", R"("--time=1:00:00")", R"("--exclusive")", common},
       {"module load gcc/13"}},
  };
  const std::vector<std::string> scripts = batch_scripts(work);
  ASSERT_EQ(scripts.size(), std::size(arrays));
  const std::vector<std::string> calls = testing::split_lines(read_file(s.dir.file("log/arguments")));
  ASSERT_EQ(calls.size(), std::size(arrays));
  // Counts the runs across the arrays. It works because the arrays come in the order of their
  // first build, and here the builds that share an array stand next to each other in the suite.
  size_t run = 0;
  for (size_t n = 0; n < std::size(arrays); ++n) {
    SCOPED_TRACE(arrays[n].builds.front());
    const std::string job = std::to_string(4242 + n);
    for (size_t t = 0; t < arrays[n].builds.size(); ++t, ++run) {
      EXPECT_EQ(doc.at("runs").at(run).at("build"), arrays[n].builds[t]);
      EXPECT_EQ(doc.at("runs").at(run).at("slurm").at("task"), job + "_" + std::to_string(t));
    }
    // Script and plan differ in their endings alone, so the plan's path is the script's with ".sh"
    // replaced.
    std::string plan = scripts[n];
    plan.replace(plan.size() - 3, 3, ".toml");
    // The whole script is compared, so a line too many fails as well. In the output's name Slurm
    // puts the job number for %A and the task's index for %a.
    std::string expected =
        "#!/bin/sh\n#SBATCH \"--job-name=sstkit-suite\"\n#SBATCH \"--output=" + work + "/slurm-%A_%a.out\"\n";
    for (const std::string& d : arrays[n].directives) expected += "#SBATCH " + d + "\n";
    // `set -e` appears only when there are setup lines: if one of them fails, the task ends there
    // instead of making its run in the wrong surroundings.
    if (!arrays[n].setup.empty()) expected += "set -e\n";
    for (const std::string& line : arrays[n].setup) expected += line + "\n";
    // The script is the same for each task of the array. The index from Slurm picks the run out of
    // the plan, and `exec` lets the task take the place of the shell.
    expected += "exec '" + sstkit_path + "' suite task '" + plan + "' \"$SLURM_ARRAY_TASK_ID\"\n";
    EXPECT_EQ(read_file(scripts[n]), expected);
    // The task numbers start at 0, so two runs give --array=0-1 and a single one 0-0. With
    // --parsable sbatch prints the job number and no sentence round it.
    EXPECT_EQ(calls[n],
              "--parsable --array=0-" + std::to_string(arrays[n].builds.size() - 1) + " " + scripts[n]);
  }
  EXPECT_EQ(run, doc.at("runs").size());
}

// A detached run returns at once; collect judges the runs whose tasks have
// ended (here the test plays the task: `sstkit suite task PLAN INDEX`),
// says PENDING for the others and keeps them in the pending record; while
// tasks are pending nothing else may use the results; a collect after
// everything ended gives the same verdicts again.
TEST(SuiteDetach, CollectJudgesEndedTasksAndSaysPendingForTheOthers) {
  // Each build has a baselines directory of its own, so both can pass although they print
  // different words.
  SmallSuite s(sh_build("b1", "echo one", "baselines = 'base1'\n") +
               sh_build("b2", "echo two", "baselines = 'base2'\n"));
  for (const char* b : {"b1", "b2"}) {
    ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", b}, s.dir.path()).status, 0);
  }
  // Earlier results for both builds: while their tasks are pending, these have to stay as they
  // are.
  ASSERT_EQ(sstkit({"suite", "run", "suite.toml"}, s.dir.path()).status, 0);
  const auto before1 = tree_of(s.dir.file("results/b1"));
  const auto before2 = tree_of(s.dir.file("results/b2"));
  const std::string env = stand_in_slurm(s.dir.path());
  const std::string queue = s.dir.file("log/queue");
  const std::string record = fs::canonical(s.dir.path()).string() + "/results/.slurm/pending.toml";
  // Runs collect with `more` options and checks its document against the schema each time, so the
  // documents with pending runs are covered as well as the finished ones.
  auto collect = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"suite", "collect", "suite.toml", "--json"};
    args.insert(args.end(), more.begin(), more.end());
    const ChildResult r = sstkit(args, s.dir.path(), {env});
    write_file(s.dir.file("collect.json"), r.out);
    EXPECT_EQ(testing::python_json(kValidate, {s.dir.file("collect.json"), SUITE_SCHEMA}),
              (json{{"errors", json::array()}}));
    return r;
  };

  const ChildResult detached = sstkit(
      {"suite", "run", "suite.toml", "--executor", "slurm", "--detach", "--json"}, s.dir.path(), {env});
  ASSERT_EQ(detached.status, 0) << detached.err;
  write_file(s.dir.file("detach.json"), detached.out);
  EXPECT_EQ(testing::python_json(kValidate, {s.dir.file("detach.json"), SUITE_DETACH_SCHEMA}),
            (json{{"errors", json::array()}}));
  const json d = json::parse(detached.out);
  // The two builds have the same Slurm options and so make one array: b1 is task 4242_0 and b2 is
  // 4242_1.
  EXPECT_EQ(d.at("jobs"), json{"4242"});
  EXPECT_EQ(d.at("record"), record);
  EXPECT_EQ(d.at("runs").at(1).at("task"), "4242_1");
  EXPECT_TRUE(fs::exists(record));

  // Nothing else may use the results while the tasks are pending.
  const std::string refusal = " has runs pending on Slurm from a detached suite run (" + record +
                              "); sstkit suite collect judges them\n";
  // Another detached run, a local run and a forced baseline: each would write where the pending
  // tasks are going to put their results. --force is about the baseline and doesn't lift this
  // refusal.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"suite", "run", "suite.toml", "--executor", "slurm", "--detach"},
        std::vector<std::string>{"suite", "run", "suite.toml"},
        std::vector<std::string>{"suite", "baseline", "suite.toml", "--build", "b1", "--force"}}) {
    const ChildResult r = sstkit(args, s.dir.path(), {env});
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
  }

  // Neither task has ended: both PENDING, nothing changes.
  write_file(queue, "4242_0|RUNNING\n4242_1|PENDING\n");
  ChildResult r = collect({});
  // Status 3 tells a script to come back later; it is neither a pass nor a failure.
  EXPECT_EQ(r.status, 3) << r.err;
  json c = json::parse(r.out);
  EXPECT_EQ(c.at("counts").at("PENDING"), 2);
  EXPECT_EQ(c.at("runs").at(0).at("verdict"), "PENDING");
  EXPECT_EQ(c.at("runs").at(0).at("why"), "slurm task 4242_0 is RUNNING");
  EXPECT_EQ(c.at("runs").at(1).at("why"), "slurm task 4242_1 is PENDING");
  EXPECT_EQ(c.at("runs").at(1).at("slurm"), (json{{"task", "4242_1"}, {"state", "PENDING"}}));
  EXPECT_EQ(tree_of(s.dir.file("results/b1")), before1);
  EXPECT_EQ(tree_of(s.dir.file("results/b2")), before2);
  const ChildResult text = sstkit({"suite", "collect", "suite.toml"}, s.dir.path(), {env});
  EXPECT_EQ(text.status, 3);
  EXPECT_TRUE(shaped_like(text.out,
                          "b1 / a ... PENDING: slurm task 4242_0 is RUNNING\n"
                          "b2 / a ... PENDING: slurm task 4242_1 is PENDING\n"
                          "2 runs: 0 OK, 0 DIFFERS, 0 FAILED, 0 TIMEOUT, 0 NOT RUN, 2 PENDING (d.d s)\n"))
      << text.out;

  // Task 0 makes its run and ends; task 1 is running.
  std::vector<std::string> plans;
  // The plan's name isn't fixed, so it is found as the one .toml file beside the pending record.
  for (const auto& e : fs::directory_iterator(s.dir.file("results/.slurm"))) {
    if (e.path().extension() == ".toml" && e.path().filename() != "pending.toml") plans.push_back(e.path());
  }
  ASSERT_EQ(plans.size(), 1u);
  // The test does what the batch script would: it runs the task with the plan and the index 0. The
  // results get no verdict until collect judges them.
  const ChildResult task = sstkit({"suite", "task", plans[0], "0"}, s.dir.path());
  ASSERT_EQ(task.status, 0) << task.err;
  write_file(queue, "4242_0|COMPLETED\n4242_1|RUNNING\n");
  r = collect({"--junit", "j.xml"});
  EXPECT_EQ(r.status, 3) << r.err;
  c = json::parse(r.out);
  EXPECT_EQ(c.at("runs").at(0).at("verdict"), "OK");
  // `made` is true for the collect that brings a run in; the later one that judges it again from
  // the results says false.
  EXPECT_EQ(c.at("runs").at(0).at("made"), true);
  EXPECT_EQ(c.at("runs").at(0).at("slurm"), (json{{"task", "4242_0"}, {"state", "COMPLETED"}}));
  EXPECT_EQ(c.at("runs").at(1).at("verdict"), "PENDING");
  EXPECT_EQ(c.at("runs").at(1).at("made"), false);
  EXPECT_EQ(c.at("counts"),
            (json{{"OK", 1}, {"DIFFERS", 0}, {"FAILED", 0}, {"TIMEOUT", 0}, {"NOT RUN", 0}, {"PENDING", 1}}));
  const std::string junit = read_file(s.dir.file("j.xml"));
  // A pending run counts as skipped in JUnit, so that a reader of the file sees neither a pass nor
  // a failure.
  EXPECT_NE(junit.find("<testsuite name=\"b2\" tests=\"1\" failures=\"0\" errors=\"0\" skipped=\"1\""),
            std::string::npos)
      << junit;
  EXPECT_NE(junit.find("<skipped message=\"b2 / a ... PENDING: slurm task 4242_1 is RUNNING\"/>"),
            std::string::npos)
      << junit;
  // The ended run is in place, judged OK and kept small: its listing is there as its digest.
  EXPECT_EQ(c.at("runs").at(0).at("kept"), "small");
  EXPECT_NE(read_file(s.dir.file("results/b1/a/digests.toml")).find(sha256_hex(std::as_bytes(std::span("one\n", 4)))),
            std::string::npos);
  // The run that was collected leaves an empty place in the record. The list keeps its length, so
  // b2 is still at index 1, the number of its task.
  EXPECT_NE(read_file(record).find("'', 'b2/a'"), std::string::npos) << read_file(record);

  // Task 1 was cancelled before it started; only b1 is asked for first.
  write_file(queue, "4242_1|CANCELLED\n");
  // Asked for b1 alone, collect judges it from its results and returns 0. The record has to stay,
  // as b2 is still pending.
  r = collect({"--build", "b1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out).at("runs").size(), 1u);
  EXPECT_TRUE(fs::exists(record));
  r = collect({});
  EXPECT_EQ(r.status, 1) << r.err;
  c = json::parse(r.out);
  // The task ended without making its run, so there is nothing to judge; the reason names the task
  // and the state Slurm gave.
  EXPECT_EQ(c.at("runs").at(1).at("verdict"), "FAILED");
  EXPECT_EQ(c.at("runs").at(1).at("why"), "slurm task 4242_1 CANCELLED");
  EXPECT_EQ(c.at("runs").at(1).at("made"), true);
  // The record goes when its last run has been collected; it was what kept other suites off the
  // results.
  EXPECT_FALSE(fs::exists(record));

  // Everything collected: the same verdicts again, judged from the results.
  const json last = c;
  r = collect({});
  EXPECT_EQ(r.status, 1) << r.err;
  c = json::parse(r.out);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(c.at("runs").at(k).at("verdict"), last.at("runs").at(k).at("verdict"));
    EXPECT_EQ(c.at("runs").at(k).at("why"), last.at("runs").at(k).at("why"));
    // With no record left, collect reads the results in place and makes or moves nothing.
    EXPECT_EQ(c.at("runs").at(k).at("made"), false);
  }
  EXPECT_EQ(sstkit({"suite", "run", "suite.toml"}, s.dir.path()).status, 0);  // the results are free again
}

// A queue that cannot be read: collect says so (status 2), its pending runs
// PENDING without a state, and neither their results nor the record change.
TEST(SuiteDetach, CollectWithoutTheQueueChangesNothing) {
  SmallSuite s(sh_build("b", "echo one"));
  ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", "b"}, s.dir.path()).status, 0);
  ASSERT_EQ(sstkit({"suite", "run", "suite.toml"}, s.dir.path()).status, 0);
  const auto before = tree_of(s.dir.file("results/b"));
  const std::string env = stand_in_slurm(s.dir.path());
  ASSERT_EQ(
      sstkit({"suite", "run", "suite.toml", "--executor", "slurm", "--detach"}, s.dir.path(), {env}).status,
      0);
  const std::string record = s.dir.file("results/.slurm/pending.toml");
  const std::string pending = read_file(record);
  // Replaced after the runs were submitted, so that the failing squeue meets a suite with a
  // pending record.
  fake_program(s.dir.file("bin"), "squeue", kFakeSqueueFailing, s.dir.file("log"));
  // --wait would ask again until the tasks end. A queue that can't be read has to end it with
  // status 2 instead of keeping it waiting.
  const ChildResult r = sstkit({"suite", "collect", "suite.toml", "--wait"}, s.dir.path(), {env});
  EXPECT_EQ(r.status, 2) << r.err;
  const std::vector<std::string> lines = testing::split_lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  // Without the queue the state isn't known, and the line names the task and claims nothing more
  // about it.
  EXPECT_EQ(lines[0], "b / a ... PENDING: slurm task 4242_0");
  EXPECT_TRUE(
      shaped_like(lines[1], "1 run: 0 OK, 0 DIFFERS, 0 FAILED, 0 TIMEOUT, 0 NOT RUN, 1 PENDING (d.d s)"));
  EXPECT_EQ(lines[2],
            "trouble: squeue failed (status 1): squeue: error: Unable to contact slurm controller (connect "
            "failure)");
  // Compared byte for byte: the runs can still be collected once the queue answers again.
  EXPECT_EQ(read_file(record), pending);
  EXPECT_EQ(tree_of(s.dir.file("results/b")), before);
}

// What --detach refuses, and a detached run the cluster refuses: nothing is
// left pending.
TEST(SuiteDetach, RefusalsLeaveNothingPending) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    const char* error;
  } rows[] = {
      {"local executor",
       {"--detach"},
       "sstkit suite: --detach submits the runs to Slurm: give --executor slurm\n"},
      {"a JUnit file",
       {"--detach", "--executor", "slurm", "--junit", "j.xml"},
       "sstkit suite: --detach judges nothing: --junit and --html belong to sstkit suite collect\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SmallSuite s(sh_build("b", "echo one"));
    std::vector<std::string> args = {"suite", "run", "suite.toml"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    // The fake Slurm programs are in place, so the refusal comes from the options and not from a
    // missing sbatch.
    const ChildResult r = sstkit(args, s.dir.path(), {stand_in_slurm(s.dir.path())});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, row.error);
    EXPECT_FALSE(fs::exists(s.dir.file("results")));
  }
  // The second array is the refused one, so the first has already been submitted when the trouble
  // comes.
  SmallSuite s(sh_build("b1", "echo one") + sh_build("b2", "echo two", "slurm = { partition = 'nope' }\n"));
  const ChildResult r = sstkit({"suite", "run", "suite.toml", "--executor", "slurm", "--detach"},
                               s.dir.path(), {stand_in_slurm(s.dir.path())});
  EXPECT_EQ(r.status, 2);
  const std::string why = "sbatch failed (status 1): sbatch: error: invalid partition specified: nope";
  // Both runs carry the reason, the one whose array was accepted too, because that array is
  // cancelled again as the log below shows.
  EXPECT_EQ(r.out, "b1 / a ... NOT RUN: " + why + "\nb2 / a ... NOT RUN: " + why +
                       "\n0 runs submitted, 2 NOT RUN\ntrouble: " + why + "\n");
  EXPECT_EQ(read_file(s.dir.file("log/cancelled")), "4242\n");
  EXPECT_FALSE(fs::exists(s.dir.file("results/.slurm/pending.toml")));
  // Nothing is left in the build's directory, no result and no staging directory either.
  EXPECT_EQ(testing::names_in(s.dir.file("results/b1")), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// The Slurm executor on a one-node cluster started here.

std::string why_lines(const json& doc) {
  // One line for each run with its build, case, verdict and reason. Times, paths and Slurm's task
  // fields are left out, so that documents from different executors can be compared as texts.
  std::string out;
  for (const json& run : doc.at("runs")) {
    out += run.at("build").get<std::string>() + " / " + run.at("case").get<std::string>() + " " +
           run.at("verdict").get<std::string>() + " " + run.at("why").get<std::string>() + "\n";
  }
  return out;
}

// Two builds misbehave on their first run alone: flaky's dies and stuck's hangs until this test
// cancels it. Their tasks are reported as failures of Slurm tasks, --rerun-failed makes just those
// again, and the final verdicts have to be the ones a local run gives.
TEST(SuiteSlurm, OneNodeClusterCancelledAndFailedTasksRerunAndAgreesWithLocal) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "the Slurm test starts munged, slurmctld and slurmd, which needs root; this user is not";
  }
  testing::SlurmCluster cluster;
  ASSERT_TRUE(cluster.start()) << cluster.problem();
  // MARKERS stands for a directory that doesn't exist yet: its path is known only once the suite
  // has its temporary directory, so the text is replaced below and the file written again. Each
  // misbehaving build gets a folder there in which it notes that it has had its first run.
  RunSuite s(build_entry("reference", {SSTWALK_BINARY}) + build_entry("fused", {SUITE_BUILD, "fused"}) +
             build_entry("flaky", {SUITE_BUILD, "die-once", "MARKERS/flaky"}) +
             build_entry("stuck", {SUITE_BUILD, "hang-once", "MARKERS/stuck"}));
  const std::string markers = s.dir.file("markers");
  fs::create_directories(markers + "/flaky");
  fs::create_directories(markers + "/stuck");
  std::string text = read_file(s.dir.file("suite.toml"));
  for (size_t at = text.find("MARKERS"); at != std::string::npos; at = text.find("MARKERS")) {
    text.replace(at, 7, markers);
  }
  write_file(s.dir.file("suite.toml"), text);
  const std::vector<std::string> env = cluster.environment();
  const std::vector<std::string> slurm = {"--executor", "slurm", "--poll", "0.5"};

  // Adds the Slurm options to a command. The first list is taken by value and returned, so the
  // caller's own list stays as it is.
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const ChildResult base =
      sstkit(with({"suite", "baseline", "suite.toml", "--build", "reference"}, slurm), s.dir.path(), env);
  ASSERT_EQ(base.status, 0) << base.out << base.err;

  // The first time, flaky's tasks die and stuck's hang until cancelled here.
  testing::RunningChild suite = testing::start_child(
      {with({SSTKIT_BINARY, "suite", "run", "suite.toml", "--json"}, slurm), s.dir.path(), env});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Waits for two things: the marker files show that stuck's programs have started, and the
  // cluster has to report at least two running tasks. Cancelling any earlier could hit tasks that
  // haven't begun.
  while (!(fs::exists(markers + "/stuck/example") && fs::exists(markers + "/stuck/cut-slot7")) ||
         cluster.tasks_in_state("RUNNING") < 2) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "stuck's tasks did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // stuck is the fourth build: runs 6 and 7 of the array.
  cluster.cancel_tasks({6, 7});
  const ChildResult first = testing::finish_child(suite);
  EXPECT_EQ(first.status, 1) << first.err;
  const json one = json::parse(first.out);
  const std::string task0 = one.at("runs").at(0).at("slurm").at("task");
  // A task is named JOB_INDEX, so what comes before the underscore is the job's number.
  const std::string job = task0.substr(0, task0.find('_'));
  // Runs 4 and 5 are flaky's two cases, by 2 * build + case; 6 and 7 below are stuck's.
  for (int k : {4, 5}) {
    const json& run = one.at("runs").at(static_cast<size_t>(k));
    EXPECT_EQ(run.at("verdict"), "FAILED");
    EXPECT_EQ(run.at("why"), "slurm task " + job + "_" + std::to_string(k) + " FAILED");
    EXPECT_EQ(run.at("slurm").at("state"), "FAILED");
  }
  for (int k : {6, 7}) {
    const json& run = one.at("runs").at(static_cast<size_t>(k));
    EXPECT_EQ(run.at("verdict"), "FAILED");
    EXPECT_EQ(run.at("why"), "slurm task " + job + "_" + std::to_string(k) + " CANCELLED");
    EXPECT_EQ(run.at("slurm").at("state"), "CANCELLED");
  }
  // The tasks record what made their runs and what the runs cost, as local runs do.
  for (size_t k : {0, 1, 2, 3}) {
    const json& run = one.at("runs").at(k);
    // Runs 0 and 1 are the reference build, 2 and 3 the fused one.
    const std::string program = k < 2 ? SSTWALK_BINARY : SUITE_BUILD;
    EXPECT_EQ(run.at("provenance").at("program"), program) << k;
    EXPECT_EQ(run.at("provenance").at("program_sha256"), sha256sum(program)) << k;
    EXPECT_GT(run.at("peak_memory_bytes").get<int64_t>(), 0) << k;
  }

  // --rerun-failed resubmits those four only; now they run sstwalk.
  const ChildResult second =
      sstkit(with({"suite", "run", "suite.toml", "--json", "--rerun-failed"}, slurm), s.dir.path(), env);
  EXPECT_EQ(second.status, 1) << second.err;
  const json two = json::parse(second.out);
  for (size_t k = 0; k < 8; ++k) {
    const json& run = two.at("runs").at(k);
    // The first four runs were judged from the results they had. They are listed, but not as made,
    // and have no task in this document.
    EXPECT_EQ(run.at("made"), k >= 4) << k;
    EXPECT_EQ(run.at("slurm").is_null(), k < 4) << k;
    if (k >= 4) {
      // A new array has a new job number, so a task that still named the first job would be an old
      // record passed off as a new run.
      EXPECT_NE(run.at("slurm").at("task").get<std::string>().rfind(job + "_", 0), 0u) << run.dump();
    }
  }

  // The same suite on this machine gives the same verdicts, for what ran
  // through the first time and for everything after the rerun.
  const ChildResult local = sstkit({"suite", "run", "suite.toml", "--json"}, s.dir.path());
  EXPECT_EQ(local.status, 1) << local.err;
  const std::vector<std::string> here = testing::split_lines(why_lines(json::parse(local.out)));
  const std::vector<std::string> there = testing::split_lines(why_lines(one));
  ASSERT_EQ(here.size(), 8u);
  // From the first Slurm run only the four runs that ended by themselves can agree with a local
  // run; the other four are compared through the rerun.
  EXPECT_EQ(std::vector<std::string>(there.begin(), there.begin() + 4),
            std::vector<std::string>(here.begin(), here.begin() + 4));
  EXPECT_EQ(here[2].rfind("fused / example DIFFERS ", 0), 0u) << here[2];
  EXPECT_EQ(why_lines(two), why_lines(json::parse(local.out)));
}

// A detached run on the cluster, collected while one build's tasks are
// still running and then with --wait, gives the verdicts a plain run gives;
// the suite file's sbatch argument reaches the job as one argument, quotes,
// blanks and '#' included, and its setup line runs in every task.
TEST(SuiteSlurm, DetachedRunCollectedLaterGivesThePlainRunsVerdicts) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "the Slurm test starts munged, slurmctld and slurmd, which needs root; this user is not";
  }
  testing::SlurmCluster cluster;
  ASSERT_TRUE(cluster.start()) << cluster.problem();
  // The setup line appends the task's number to a file, which shows at the end which tasks ran it.
  // held's program waits for a file called release in the markers directory, and that lets the
  // test decide when its tasks end.
  RunSuite s(
      "[slurm]\nsbatch_args = ['--comment=a \"b\" #c']\n"
      "setup = ['echo \"$SLURM_ARRAY_TASK_ID\" >> MARKERS/setup']\n" +
      build_entry("reference", {SSTWALK_BINARY}) + build_entry("fused", {SUITE_BUILD, "fused"}) +
      build_entry("held", {SUITE_BUILD, "held", "MARKERS"}));
  const std::string markers = s.dir.file("markers");
  fs::create_directories(markers);
  std::string text = read_file(s.dir.file("suite.toml"));
  for (size_t at = text.find("MARKERS"); at != std::string::npos; at = text.find("MARKERS")) {
    text.replace(at, 7, markers);
  }
  write_file(s.dir.file("suite.toml"), text);
  const std::vector<std::string> env = cluster.environment();

  // The plain run, on this machine, its held build let go at once.
  write_file(markers + "/release", "");
  ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", "reference"}, s.dir.path()).status, 0);
  const ChildResult plain = sstkit({"suite", "run", "suite.toml", "--json"}, s.dir.path());
  ASSERT_EQ(plain.status, 1) << plain.err;
  const std::string here = why_lines(json::parse(plain.out));
  // Taken away again, or held's tasks would end at once and there would be no pending run to
  // collect.
  fs::remove(markers + "/release");

  const ChildResult detached =
      sstkit({"suite", "run", "suite.toml", "--executor", "slurm", "--detach", "--json"}, s.dir.path(), env);
  ASSERT_EQ(detached.status, 0) << detached.out << detached.err;
  const json d = json::parse(detached.out);
  ASSERT_EQ(d.at("jobs").size(), 1u);
  const std::string job = d.at("jobs").at(0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // The three builds share their options and make one array of six tasks. The wait ends when the
  // four of reference and fused are done and held's two are running, which is the state the early
  // collect needs.
  while (cluster.tasks_in_state("COMPLETED") < 4 || cluster.tasks_in_state("RUNNING") < 2) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the tasks did not get that far";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // squeue is asked for the task's name and the job's comment. The comment must have come through
  // the batch script in one piece, with its quotes, its blanks and its '#'.
  for (const std::string& line : cluster.task_lines("%i|%k")) {
    EXPECT_EQ(line.substr(line.find('|')), "|a \"b\" #c") << line;
  }

  // held's two tasks are running: PENDING; the others as the plain run says.
  const ChildResult early = sstkit({"suite", "collect", "suite.toml", "--json"}, s.dir.path(), env);
  EXPECT_EQ(early.status, 3) << early.err;
  const json one = json::parse(early.out);
  const std::vector<std::string> lines = testing::split_lines(why_lines(one));
  const std::vector<std::string> plain_lines = testing::split_lines(here);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            std::vector<std::string>(plain_lines.begin(), plain_lines.begin() + 4));
  // held is the third build, so its runs are tasks 4 and 5.
  EXPECT_EQ(lines[4], "held / example PENDING slurm task " + job + "_4 is RUNNING");
  EXPECT_EQ(lines[5], "held / cut-slot7 PENDING slurm task " + job + "_5 is RUNNING");

  // Let them go: collect --wait judges them, and a collect after it again.
  write_file(markers + "/release", "");
  const ChildResult waited =
      sstkit({"suite", "collect", "suite.toml", "--json", "--wait", "--poll", "0.5"}, s.dir.path(), env);
  EXPECT_EQ(waited.status, 1) << waited.err;
  // After the wait the six lines equal those of the local run, the ones collected early included.
  EXPECT_EQ(why_lines(json::parse(waited.out)), here);
  const ChildResult again = sstkit({"suite", "collect", "suite.toml", "--json"}, s.dir.path(), env);
  EXPECT_EQ(again.status, 1) << again.err;
  EXPECT_EQ(why_lines(json::parse(again.out)), here);

  // Every task ran the setup line, once.
  std::vector<std::string> set_up = testing::split_lines(read_file(markers + "/setup"));
  // The tasks run side by side and write in no fixed order, so the lines are sorted before they
  // are compared. A task that ran the setup twice would show as a repeated number.
  std::sort(set_up.begin(), set_up.end());
  EXPECT_EQ(set_up, (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
}

}  // namespace
}  // namespace sstwalk::kit

// sstkit suite: the suite file's refusals in-process, then whole suites run
// by the built sstkit with real sstwalk runs and stand-in builds
// (suite-build, tests/kit/support/suite_build.cc): the verdict lines, the
// JSON against docs/json/suite.schema.json (python3-jsonschema), the JUnit
// file (python3-junitparser), the HTML page in headless Chromium,
// --rerun-failed, baselines and their refusal to be overwritten, and the
// same suite on a one-node Slurm cluster started here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/field.h"
#include "app/step_plan.h"
#include "kit/core/suite/suite_file.h"
#include "kit/support/monthly_name.h"
#include "kit/support/python_client.h"
#include "kit/support/record_bytes.h"
#include "kit/support/slurm_cluster.h"
#include "support/child_process.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChildResult;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Runs the built binary with `dir` as its working directory, so that relative names such as
// suite.toml, junit.xml and results/ land in the test's own directory. Entries of `env` have the
// form NAME=value.
ChildResult sstkit(const std::vector<std::string>& args, const std::string& dir,
                   const std::vector<std::string>& env = {}) {
  return testing::run_program(SSTKIT_BINARY, args, dir, env);
}

// Whether `text` has the shape of `shape`, where 'd' stands for any digit.
bool shaped_like(const std::string& text, const std::string& shape) {
  // The sizes are compared first because the loop indexes `shape` with positions of `text`.
  if (text.size() != shape.size()) return false;
  for (size_t k = 0; k < text.size(); ++k) {
    const bool digit = text[k] >= '0' && text[k] <= '9';
    // The conditional picks the test for this position: a 'd' in the shape accepts '0' to '9',
    // anything else must match exactly. So 'T' matches only 'T', and a shape cannot ask for a
    // literal letter d.
    if (shape[k] == 'd' ? !digit : text[k] != shape[k]) return false;
  }
  return true;
}

// A TOML string.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// ---------------------------------------------------------------------------
// The suite file.

TEST(SuiteFile, RefusalsNameTheFileLineAndColumn) {
  TempDir dir;
  // The case directory must exist, or the rows that use `kase` could be refused for missing inputs
  // instead of the mistake they are about.
  fs::create_directories(dir.file("cases/a"));
  const std::string build = "[[build]]\nname = 'b'\ncommand = ['/bin/true']\n";
  const std::string kase = "[[case]]\nname = 'a'\ninputs = 'cases/a'\n";
  // Lines and columns count from 1; 0, 0 marks a refusal about the suite as a whole. An unknown
  // key is reported where the key starts, a bad value where the value starts. The last results
  // rows rest on a run's directory being results/build/case: with results '.' and a build named
  // 'cases', the run on case 'a' would be made in cases/a, which holds the inputs.
  const struct {
    const char* name;
    std::string text;
    int line, column;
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
      {"timeout zero", "timeout = 0\n" + build + kase, 1, 11, "must be more than 0 seconds"},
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
      {"key twice", "name = 'a'\nname = 'b'\n" + build + kase, 2, 8,
       "cannot redefine existing string 'name'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The same file is overwritten for every row. It also has to exist before loading because one
    // row names suite.toml itself as its inputs, to get "not a directory" rather than a missing
    // file.
    write_file(dir.file("suite.toml"), row.text);
    const SuiteLoad load = load_suite(dir.file("suite.toml"));
    // An assertion that stops the test, since the following lines dereference the optional.
    ASSERT_TRUE(load.error.has_value());
    EXPECT_EQ(load.error->file, dir.file("suite.toml"));
    EXPECT_EQ(load.error->line, row.line);
    EXPECT_EQ(load.error->column, row.column);
    EXPECT_NE(load.error->message.find(row.message), std::string::npos) << load.error->message;
  }
}

TEST(SuiteFile, PathsFromTheSuiteFilesDirectoryAndDefaults) {
  TempDir dir;
  // The suite lives in a subdirectory so that its own directory and the working directory differ,
  // and a path resolved against the wrong one is noticed.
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
  // The loader gives resolved paths, so the expectation is made canonical too; otherwise a
  // symbolic link in the temporary path would break the comparison.
  const std::string base = fs::canonical(dir.file("s")).string();
  EXPECT_EQ(s.directory, base);
  EXPECT_EQ(s.baselines, base + "/baselines");
  EXPECT_EQ(s.results, base + "/results");
  ASSERT_EQ(s.builds.size(), 2u);
  // Only the program word is taken from the suite's directory, and only because it has a slash.
  // Arguments pass through unchanged even when they look like paths.
  EXPECT_EQ(s.builds[0].command, (std::vector<std::string>{base + "/bin/tool", "arg/with/slash"}));
  EXPECT_EQ(s.builds[0].baselines, base + "/baselines");
  EXPECT_EQ(s.builds[0].timeout, 5.0);
  EXPECT_EQ(s.builds[0].slurm.partition, "p");
  // A program name without a slash stays as written, to be looked up on PATH.
  EXPECT_EQ(s.builds[1].command, (std::vector<std::string>{"sstwalk"}));
  EXPECT_EQ(s.builds[1].baselines, "/abs/base");
  // The build's own 7.5 wins over the suite's 5, which the first build inherits above.
  EXPECT_EQ(s.builds[1].timeout, 7.5);
  // The slurm tables are merged key by key: the build replaces the partition, while the account it
  // does not mention still comes from the suite.
  EXPECT_EQ(s.builds[1].slurm.partition, "arm");
  EXPECT_EQ(s.builds[1].slurm.account, "acct");
  EXPECT_EQ(s.cases[0].inputs, base + "/cases/a");
}

TEST(SuiteFile, SafeNames) {
  // Build and case names become directory names. The rows show that a name starts with an ASCII
  // letter or digit, that single dots, dashes and underscores may follow, and that ".." is refused
  // anywhere, as are slashes, blanks, glob characters and bytes outside ASCII.
  const struct {
    const char* name;
    bool safe;
  } rows[] = {{"reference", true},    {"arm-port_2.1", true}, {"A", true},     {"", false},
              {".", false},           {"..", false},          {"a..b", false}, {"a/b", false},
              {"-x", false},          {"_x", false},          {"a b", false},  {"a\\b", false},
              {"caf\xC3\xA9", false}, {"a*", false}};
  for (const auto& row : rows) EXPECT_EQ(safe_name(row.name), row.safe) << row.name;
  // The length limit is inclusive: kMaxNameLength characters pass, one more does not.
  EXPECT_TRUE(safe_name(std::string(kMaxNameLength, 'a')));
  EXPECT_FALSE(safe_name(std::string(kMaxNameLength + 1, 'a')));
}

TEST(SuiteFile, GlobsPickBuildsAndCasesInTheFilesOrder) {
  // The suite is filled in by hand with nothing but names, since selection needs neither a file
  // nor directories.
  Suite s;
  for (const char* b : {"gcc-O2", "gcc-O3", "arm-port"}) s.builds.push_back({b});
  for (const char* c : {"example", "cut-slot7", "empty"}) s.cases.push_back({c});
  // A selection holds indices into the suite's builds and cases; this turns them back into
  // "build/case" so that the order can be compared as text.
  auto names = [&](const RunSelection& sel) {
    std::vector<std::string> out;
    for (const RunPick& p : sel.runs) out.push_back(s.builds[p.build].name + "/" + s.cases[p.kase].name);
    return out;
  };
  // Empty pattern lists select everything: 3 builds times 3 cases.
  EXPECT_EQ(names(select_runs(s, {}, {})).size(), 9u);
  // Builds are the outer loop and cases the inner one. "e*" takes example and empty and skips
  // cut-slot7, which stands between them in the suite.
  EXPECT_EQ(names(select_runs(s, {"gcc-*"}, {"e*"})),
            (std::vector<std::string>{"gcc-O2/example", "gcc-O2/empty", "gcc-O3/example", "gcc-O3/empty"}));
  // The patterns name arm-port first, yet gcc-O3 comes first in the result: the suite's order
  // decides, not the order of the patterns.
  EXPECT_EQ(names(select_runs(s, {"arm-port", "gcc-O3"}, {"cut-slot[0-9]"})),
            (std::vector<std::string>{"gcc-O3/cut-slot7", "arm-port/cut-slot7"}));
  EXPECT_EQ(select_runs(s, {"clang*"}, {}).error, "no build of the suite matches 'clang*'");
  // Each pattern has to match something. Here 'example' does, but 'nope' still makes the whole
  // selection an error, so a misspelt name cannot silently shrink a run.
  EXPECT_EQ(select_runs(s, {}, {"example", "nope"}).error, "no case of the suite matches 'nope'");
}

TEST(SuiteCommand, BadSuiteFileExitsWith2BeforeAnythingRuns) {
  TempDir dir;
  fs::create_directories(dir.file("cases/a"));
  write_file(dir.file("suite.toml"),
             "[[build]]\nname = 'b'\ncommand = ['/bin/true']\n"
             "[[case]]\nname = 'a'\ninputs = 'cases/a'\n"
             "[[case]]\nname = 'a'\ninputs = 'cases/a'\n");
  // Both subcommands must load and refuse the file in the same way, before either makes its output
  // directory.
  for (const char* command : {"run", "baseline"}) {
    const ChildResult r = sstkit({"suite", command, "suite.toml", "--build", "b"}, dir.path());
    EXPECT_EQ(r.status, 2) << command;
    EXPECT_EQ(r.out, "") << command;
    EXPECT_NE(r.err.find("suite.toml:8:8: the case name 'a' is already used at line 5"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir.file("results"))) << command;
    EXPECT_FALSE(fs::exists(dir.file("baselines"))) << command;
  }
  const ChildResult glob = sstkit({"suite", "run", dir.file("nope.toml")}, dir.path());
  EXPECT_EQ(glob.status, 2);
  EXPECT_NE(glob.err.find("nope.toml: cannot read the suite file"), std::string::npos) << glob.err;
}

// ---------------------------------------------------------------------------
// Small suites of stand-in commands: what a run sees and how it is judged.

struct SmallSuite {
  TempDir dir;
  // Writes one case 'a' with two small input files, then a suite file of the given builds followed
  // by that case. `builds` must end with a newline, because the [[case]] header is appended
  // directly to it.
  explicit SmallSuite(const std::string& builds) {
    fs::create_directories(dir.file("cases/a"));
    // There is no newline at the end of these bytes, which is why a `cat` of both files later
    // gives "input bytes0".
    write_file(dir.file("cases/a/monthly_sst01.bin"), "input bytes");
    write_file(dir.file("cases/a/tempo_init_sst.txt"), "0\n");
    write_file(dir.file("suite.toml"), builds + "[[case]]\nname = 'a'\ninputs = 'cases/a'\n");
  }
  // Reads a file that a run left in results/build/case, here always for case 'a'.
  std::string run_file(const std::string& build, const std::string& name) const {
    return read_file(dir.file("results/" + build + "/a/" + name));
  }
};

std::string sh_build(const std::string& name, const std::string& script, const std::string& extra = "") {
  // The script goes into a TOML literal string, where $ and backslashes need no escaping but a
  // single quote would end the string, so scripts must not contain one. `extra` follows the
  // command and therefore still belongs to this build's table.
  return "[[build]]\nname = '" + name + "'\ncommand = ['/bin/sh', '-c', " + quoted(script) + "]\n" + extra;
}

TEST(SuiteRun, EachRunSeesFreshCopiesAndItsOwnDirectory) {
  // writer damages its inputs in every way that could leak: it overwrites one file and removes the
  // other. reader then shows what a later run finds. writer also prints FOR016 and its directory,
  // which shows the environment and the place it was given.
  SmallSuite s(sh_build("writer",
                        "echo changed > monthly_sst01.bin; rm tempo_init_sst.txt; "
                        "echo ${FOR016:-unset}; pwd; echo err >&2; exit 0") +
               sh_build("reader", "cat monthly_sst01.bin tempo_init_sst.txt; ls"));
  const std::string before_a = read_file(s.dir.file("cases/a/monthly_sst01.bin"));
  // A file planted in reader's run directory beforehand; the `ls` in reader's listing shows
  // whether the directory was emptied first.
  fs::create_directories(s.dir.file("results/reader/a"));
  write_file(s.dir.file("results/reader/a/left-over"), "from an earlier run");
  ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", "writer"}, s.dir.path()).status, 0);
  const ChildResult r = sstkit({"suite", "run", "suite.toml"}, s.dir.path(), {"FOR016=/tmp/elsewhere"});
  // The case is untouched, each run had its own copies, FOR016 was not passed on.
  EXPECT_EQ(read_file(s.dir.file("cases/a/monthly_sst01.bin")), before_a);
  EXPECT_TRUE(fs::exists(s.dir.file("cases/a/tempo_init_sst.txt")));
  // The path is made canonical to match what `pwd` prints from inside the run.
  const std::string results = fs::canonical(s.dir.file("results")).string();
  EXPECT_EQ(s.run_file("writer", "listing.txt"), "unset\n" + results + "/writer/a\n");
  EXPECT_EQ(s.run_file("writer", "report.txt"), "err\n");
  // The whole listing is compared, so left-over would show up if it survived. listing.txt and
  // report.txt are in it because the run's two output streams are already going to those files
  // when `ls` starts.
  EXPECT_EQ(s.run_file("reader", "listing.txt"),
            "input bytes0\nlisting.txt\nmonthly_sst01.bin\nreport.txt\ntempo_init_sst.txt\n");
  // One run that is not OK is enough for exit status 1; status 2 is kept for refusals.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("writer / a ... OK\n"), std::string::npos) << r.out;
  // The baseline is writer's run: reader's, also of status 0, wrote nothing on standard error.
  EXPECT_NE(r.out.find("reader / a ... DIFFERS: standard error differs at line 1: '' where the baseline "
                       "has 'err'\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("2 runs: 1 OK, 1 DIFFERS, 0 FAILED, 0 TIMEOUT"), std::string::npos) << r.out;
}

TEST(SuiteRun, StatusesSignalsTimeoutsAndPrograms) {
  // One build for each way a run can end. The baseline is taken from 'three', which ends with
  // status 3, so a nonzero status is OK when the baseline has the same one, and a clean status 0
  // counts as DIFFERS.
  SmallSuite s(sh_build("base", "echo listing; exit 0") + sh_build("three", "exit 3") +
               sh_build("status0", "echo listing") + sh_build("killed", "kill -SEGV $$") +
               sh_build("slow", "sleep 30", "timeout = 0.5\n") +
               "[[build]]\nname = 'absent'\ncommand = ['no-such-program-here']\n"
               "[[build]]\nname = 'relative'\ncommand = ['./not/here']\n");
  ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", "three"}, s.dir.path()).status, 0);
  const auto start = std::chrono::steady_clock::now();
  const ChildResult r = sstkit({"suite", "run", "suite.toml", "--json"}, s.dir.path());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The bound lies far above the 0.5 s limit and far below the 30 s sleep, so it fails only if the
  // time limit did not stop the run.
  EXPECT_LT(seconds, 10.0) << "the slow run was not stopped at its time limit";
  EXPECT_EQ(r.status, 1) << r.err;
  const json doc = json::parse(r.out);
  // Keyed by build alone, which is unique here because the suite has a single case.
  std::map<std::string, std::pair<std::string, std::string>> got;
  for (const json& run : doc.at("runs")) got[run.at("build")] = {run.at("verdict"), run.at("why")};
  const std::string dir = fs::canonical(s.dir.path()).string();
  // The two programs that cannot be started are named differently: 'no-such-program-here' as
  // written, './not/here' as the path resolved from the suite's directory.
  const std::map<std::string, std::pair<std::string, std::string>> want = {
      {"base", {"DIFFERS", "status 0 where the baseline ended with status 3"}},
      {"three", {"OK", ""}},
      {"status0", {"DIFFERS", "status 0 where the baseline ended with status 3"}},
      {"killed", {"FAILED", "killed by signal 11 (Segmentation fault)"}},
      {"slow", {"TIMEOUT", "no end within 0.5 s"}},
      {"absent", {"FAILED", "cannot run no-such-program-here: No such file or directory"}},
      {"relative", {"FAILED", "cannot run " + dir + "/not/here: No such file or directory"}},
  };
  EXPECT_EQ(got, want);
  // The counts cover all seven builds: 1 + 2 + 3 + 1.
  EXPECT_EQ(doc.at("counts"), (json{{"OK", 1}, {"DIFFERS", 2}, {"FAILED", 3}, {"TIMEOUT", 1}}));
}

TEST(SuiteRun, RunsAtOnceUpToJobs) {
  std::string builds;
  for (int k = 0; k < 6; ++k) builds += sh_build("b" + std::to_string(k), "sleep 1");
  SmallSuite s(builds);
  // Returns the wall time of one whole suite run with the given number of jobs. No baseline is
  // ever stored here, so every run ends as FAILED and the exit status is 1; only the time matters.
  const auto timed = [&](const char* jobs) {
    const auto start = std::chrono::steady_clock::now();
    const ChildResult r = sstkit({"suite", "run", "suite.toml", "-j", jobs}, s.dir.path());
    EXPECT_EQ(r.status, 1) << r.err;  // no baselines
    EXPECT_NE(r.out.find("b5 / a ... FAILED: no baseline in "), std::string::npos) << r.out;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // Six one-second sleeps at once take about 1 s, which leaves room for start-up.
  EXPECT_LT(timed("6"), 2.5);
  const double two = timed("2");
  // With two jobs the six sleeps need three rounds, so at least 3 s. Anything less would mean that
  // more than two ran at once; the upper bound excludes running them one by one, which takes 6 s.
  EXPECT_GE(two, 3.0);
  EXPECT_LT(two, 4.5);
}

TEST(SuiteBaseline, RefusesToReplaceWithoutForceAndSaysWhoMadeIt) {
  // The two builds differ in both output and status, so the stored listing and status tell which
  // of them made the baseline.
  SmallSuite s(sh_build("first", "echo one") + sh_build("second", "echo two; exit 4"));
  const ChildResult made = sstkit({"suite", "baseline", "suite.toml", "--build", "first"}, s.dir.path());
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string dir = fs::canonical(s.dir.path()).string();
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
  // A refusal must leave the stored baseline as it was, not merely report an error.
  EXPECT_EQ(read_file(s.dir.file("baselines/a/listing.txt")), "one\n");
  EXPECT_FALSE(fs::exists(s.dir.file("results/second")));  // refused before running

  const ChildResult forced =
      sstkit({"suite", "baseline", "suite.toml", "--build", "second", "--force", "--json"}, s.dir.path());
  ASSERT_EQ(forced.status, 0) << forced.err;
  // A run that ends with status 4 can still be stored: a baseline records whatever the build did.
  EXPECT_EQ(json::parse(forced.out).at("runs").at(0).at("status"), 4);
  EXPECT_EQ(read_file(s.dir.file("baselines/a/listing.txt")), "two\n");
  EXPECT_NE(read_file(s.dir.file("baselines/a/baseline.toml")).find("build = 'second'"), std::string::npos);
  // Nothing but the case's directory may remain, so a replacement must not leave a temporary or
  // set-aside copy beside it.
  EXPECT_EQ(testing::names_in(s.dir.file("baselines")), (std::vector<std::string>{"a"}));

  // The pattern matches both builds, and a case has one baseline, so there would be no way to
  // choose between them.
  const ChildResult two = sstkit({"suite", "baseline", "suite.toml", "--build", "*"}, s.dir.path());
  EXPECT_EQ(two.status, 2);
  EXPECT_NE(two.err.find("--build must name one build"), std::string::npos) << two.err;
}

// ---------------------------------------------------------------------------
// Whole runs of sstwalk and of stand-in builds.

// The example inputs and a case whose slot 7 is cut, beside a suite file.
struct RunSuite {
  TempDir dir;
  std::string example;

  // Makes the example inputs with the real generator, copies them, and cuts one file of the copy.
  // The suite file gets a general limit of 300 s, which a build can replace through its own
  // timeout.
  explicit RunSuite(const std::string& builds) {
    example = dir.file("cases/example");
    const ChildResult made = testing::run_program(SSTWALK_MAKE_INPUTS, {example}, "");
    // A constructor cannot use the ASSERT macros, which return from the function, so a failure
    // here is recorded and the construction goes on.
    EXPECT_EQ(made.status, 0) << made.err;
    fs::copy(example, dir.file("cases/cut-slot7"));
    const std::string seven = read_file(example + "/" + testing::monthly_name(7));
    // Keeps the first 1000 bytes of slot 7, so that reading it runs past the end of the file. The
    // other files stay identical to the example's.
    write_file(dir.file("cases/cut-slot7/" + testing::monthly_name(7)), seven.substr(0, 1000));
    write_file(dir.file("suite.toml"), "name = 'SST input checks'\ntimeout = 300\n" + builds +
                                           "[[case]]\nname = 'example'\ninputs = 'cases/example'\n"
                                           "[[case]]\nname = 'cut-slot7'\ninputs = 'cases/cut-slot7'\n");
  }

  // Every file of the cases, by path, with its bytes.
  std::map<std::string, std::string> cases() const {
    std::map<std::string, std::string> all;
    // Taken before and after a suite run, the two maps compare equal only if no file was added,
    // removed or altered.
    for (const auto& e : fs::recursive_directory_iterator(dir.file("cases"))) {
      if (e.is_regular_file()) all[e.path().string()] = read_file(e.path().string());
    }
    return all;
  }
};

std::string build_entry(const std::string& name, const std::vector<std::string>& command,
                        const std::string& extra = "") {
  // Builds a [[build]] table with the command as a TOML array: {"x", "fused"} becomes command =
  // ['x', 'fused']. `extra` is added after it and so sets further keys of the same table; it needs
  // its own newline at the end.
  std::string entry = "[[build]]\nname = '";
  entry.append(name).append("'\ncommand = [");
  for (size_t k = 0; k < command.size(); ++k) entry.append(k == 0 ? "" : ", ").append(quoted(command[k]));
  return entry.append("]\n").append(extra);
}

// What the fused stand-in build must be told apart by: the steps whose
// sample a fused multiply-add changes, the largest change, the first such step.
struct FusedDifference {
  // A step counts when its two results differ in any bit. `first` stays 0 when no step differs,
  // which cannot be mistaken for a step because steps start at 1.
  size_t steps = 0;
  uint64_t max_ulp = 0;
  int32_t first = 0;
};

FusedDifference fused_difference(const std::string& inputs) {
  // Indexed by slot number from 1 to 12; element 0 is unused.
  float at[13] = {};
  for (int slot = 1; slot <= 12; ++slot) {
    const std::string bytes = read_file(inputs + "/" + testing::monthly_name(slot));
    // The sample lies 4 bytes into the file plus kSampleOffset floats of 4 bytes. The bytes are
    // copied because the string gives no float alignment. The file has to reach that far, so this
    // is called with the uncut example.
    std::memcpy(&at[slot], bytes.data() + 4 + kSampleOffset * 4, 4);
  }
  FusedDifference d;
  for (int32_t step = 1; step <= kStepCount; ++step) {
    const StepPlan p = plan_step(step);
    const float q = p.FA * at[p.IMESS];
    // Both results start from the same rounded product `q`. This one rounds the second product and
    // then the sum, while std::fma rounds once at the end; that is the whole difference being
    // measured. If the compiler contracted this line into a fused operation, no step would differ,
    // and the caller's check for more than 0 steps would fail.
    const float exact = p.FB * at[p.IMESSS] + q;
    const float fused = std::fma(p.FB, at[p.IMESSS], q);
    // For floats of the same sign, the difference of the bit patterns read as integers is the
    // distance in ulp: 1.0 is 0x3F800000 and the next float is 0x3F800001, a distance of 1.
    const auto a = std::bit_cast<int32_t>(exact), b = std::bit_cast<int32_t>(fused);
    if (a == b) continue;
    ++d.steps;
    d.max_ulp = std::max<uint64_t>(d.max_ulp, static_cast<uint64_t>(std::abs(a - b)));
    if (d.first == 0) d.first = step;
  }
  return d;
}

// The chromium on PATH (or SSTKIT_CHROMIUM), run headless on a local page.
ChildResult chromium(const std::vector<std::string>& args, const TempDir& profile) {
  // The environment variable is asked first; the macro of the same name, fixed when the test was
  // built, is the fallback.
  const char* program = std::getenv("SSTKIT_CHROMIUM");
  // A profile directory of its own keeps the run apart from the user's browser. Logging to
  // standard error is what lets the test look for console messages in `err`.
  std::vector<std::string> all = {
      "--headless",     "--disable-gpu",  "--disable-background-networking",   "--disable-component-update",
      "--disable-sync", "--no-first-run", "--user-data-dir=" + profile.path(), "--enable-logging=stderr",
      "--v=0"};
  if (geteuid() == 0) all.push_back("--no-sandbox");  // Chromium refuses to start as root otherwise
  all.insert(all.end(), args.begin(), args.end());
  return testing::run_program(program != nullptr ? program : SSTKIT_CHROMIUM, all, "");
}

// Takes the document and the schema as arguments. The schema is checked first, so a broken one
// raises an exception instead of accepting everything. Errors are collected into a list, and a
// valid document prints {"errors": []}.
constexpr const char* kValidate = R"(
import json, sys, jsonschema
doc = json.load(open(sys.argv[1]))
schema = json.load(open(sys.argv[2]))
cls = jsonschema.validators.validator_for(schema)
cls.check_schema(schema)
print(json.dumps({"errors": [e.message for e in cls(schema).iter_errors(doc)]}))
)";

// Prints what junitparser understood of the file as JSON, so that the C++ side checks a
// third-party reading rather than the raw XML. A result's kind is its Python class name, Failure
// or Error.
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

TEST(SuiteRun, RealRunsVerdictsReportsAndRerunOfTheFailed) {
  // Five builds on two cases give ten runs, in the order used by every index below: run 2b + c is
  // build b on case c.
  RunSuite s(build_entry("reference", {SSTWALK_BINARY}) + build_entry("fused", {SUITE_BUILD, "fused"}) +
             build_entry("listing", {SUITE_BUILD, "listing"}) + build_entry("broken", {SUITE_BUILD, "cut"}) +
             build_entry("slow", {"/bin/sleep", "30"}, "timeout = 1\n"));
  // The baseline covers both cases. On cut-slot7 sstwalk itself fails, so there the stored failure
  // is the expected outcome and failing in the same way is OK.
  const ChildResult base = sstkit({"suite", "baseline", "suite.toml", "--build", "reference"}, s.dir.path());
  ASSERT_EQ(base.status, 0) << base.out << base.err;
  const std::map<std::string, std::string> cases_before = s.cases();

  const ChildResult r =
      sstkit({"suite", "run", "suite.toml", "--junit", "junit.xml", "--html", "page.html"}, s.dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  // The expected numbers are worked out from the same inputs rather than written down, so they
  // follow the inputs if the generator changes.
  const FusedDifference fused = fused_difference(s.example);
  ASSERT_GT(fused.steps, 0u);
  const std::string fused_why = std::to_string(fused.steps) + " of 132480 steps, at most " +
                                std::to_string(fused.max_ulp) + " ulp, cause fma_p from step " +
                                std::to_string(fused.first);
  const std::string failed_why =
      "status 127, RTERR-F-217/unformatted read/unit=43/attempt to read past end of file.";
  // 'broken' shows how the baseline decides: on example it fails where the baseline succeeded,
  // which is FAILED; on cut-slot7 both fail but name different files, which is DIFFERS.
  const std::vector<std::string> lines = {
      "reference / example ... OK",
      "reference / cut-slot7 ... OK",
      "fused / example ... DIFFERS: " + fused_why,
      "fused / cut-slot7 ... OK",
      "listing / example ... DIFFERS: the listing differs on 1 of 927362 lines, first at line 9 (step 1, "
      "statement 151): FB 0.9672132 where the baseline has 0.9672131, cause weights",
      "listing / cut-slot7 ... OK",
      "broken / example ... FAILED: " + failed_why,
      "broken / cut-slot7 ... DIFFERS: the failure report differs at line 2: "
      "' File name = monthly_sst05.bin    unformatted, sequential access   record = 1' where the "
      "baseline has ' File name = monthly_sst07.bin    unformatted, sequential access   record = 1'",
      "slow / example ... TIMEOUT: no end within 1 s",
      "slow / cut-slot7 ... TIMEOUT: no end within 1 s",
  };
  std::vector<std::string> out = testing::split_lines(r.out);
  // One line for each run and one for the summary. The test stops here on a mismatch, because the
  // loop indexes `out` by the expected lines.
  ASSERT_EQ(out.size(), lines.size() + 1) << r.out;
  for (size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(out[k], lines[k]);
  // Only the start is compared, since the elapsed time follows the parenthesis.
  EXPECT_TRUE(out.back().rfind("10 runs: 4 OK, 3 DIFFERS, 1 FAILED, 2 TIMEOUT (", 0) == 0) << out.back();
  EXPECT_EQ(s.cases(), cases_before) << "a run changed the inputs of its case";

  // JUnit, read by junitparser: one suite per build, one case per case, the line as the message.
  const json junit = testing::python_json(kReadJunit, {s.dir.file("junit.xml")});
  ASSERT_TRUE(junit.is_object());
  EXPECT_EQ(junit.at("tests"), 10);
  // DIFFERS becomes a failure; FAILED and TIMEOUT both become errors, hence 1 + 2 = 3 in the next
  // count.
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
      ASSERT_EQ(kase.at("results").size(), 1u) << line;
      const json& result = kase.at("results").at(0);
      EXPECT_EQ(result.at("message"), line);
      EXPECT_EQ(result.at("kind"), line.find("DIFFERS") != std::string::npos ? "Failure" : "Error") << line;
    }
  }

  // The page: self-contained, loads in Chromium without a console message, shows the table.
  const std::string page = read_file(s.dir.file("page.html"));
  // No src attribute means that the page loads no script or image from elsewhere.
  EXPECT_EQ(page.find(" src="), std::string::npos);
  const size_t svg = page.find("<svg");
  ASSERT_NE(svg, std::string::npos);
  // The attribute must stand inside the first svg tag itself, before its closing bracket. If it
  // were missing, find would return npos, the largest value, and the comparison would fail.
  EXPECT_LT(page.find("viewBox", svg), page.find('>', svg));
  // Links may point only within the page: `href="` is 6 characters long, so the character at +6 is
  // the first of the target and must be '#'.
  for (size_t at = page.find("href=\""); at != std::string::npos; at = page.find("href=\"", at + 1)) {
    EXPECT_EQ(page[at + 6], '#') << page.substr(at, 40);
  }
  TempDir profile;
  // --dump-dom prints the document as the browser has parsed it, so the texts below are looked for
  // in what was loaded and not in the file's bytes.
  const ChildResult dom = chromium({"--dump-dom", "file://" + s.dir.file("page.html")}, profile);
  EXPECT_EQ(dom.status, 0) << dom.err;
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
  // A rerun still reports all ten runs, with the kept ones judged again from their files.
  ASSERT_EQ(doc.at("runs").size(), lines.size());
  for (size_t k = 0; k < lines.size(); ++k) {
    const json& run = doc.at("runs").at(k);
    // Puts the first run's text line together from the JSON fields, so both reports are held to
    // the same expected lines. The colon appears only when there is a reason to give.
    const std::string line = run.at("build").get<std::string>() + " / " + run.at("case").get<std::string>() +
                             " ... " + run.at("verdict").get<std::string>() +
                             (run.at("why") == "" ? "" : ": " + run.at("why").get<std::string>());
    EXPECT_EQ(line, lines[k]);
    const bool failed = run.at("verdict") == "FAILED" || run.at("verdict") == "TIMEOUT";
    // `made` tells whether the run was carried out this time or taken over from the results of the
    // last one.
    EXPECT_EQ(run.at("made"), failed) << lines[k];
  }
  // An unchanged modification time confirms on disk what `made` says: the fused run's records were
  // not written again.
  EXPECT_EQ(fs::last_write_time(s.dir.file("results/fused/example/fort.16")), fused_made);
  // Run 2 is fused on example, the one with a numeric cause to report.
  const json& fused_run = doc.at("runs").at(2);
  EXPECT_EQ(fused_run.at("cause").at("kind"), "fma_p");
  EXPECT_EQ(fused_run.at("cause").at("first_step"), fused.first);
  EXPECT_EQ(fused_run.at("paths").at("records"),
            fs::canonical(s.dir.file("results/fused/example")).string() + "/fort.16");
  EXPECT_EQ(fused_run.at("status"), 0);
  EXPECT_EQ(doc.at("runs").at(8).at("status"), nullptr);  // stopped at its time limit
  const json valid = testing::python_json(kValidate, {s.dir.file("suite.json"), SUITE_SCHEMA});
  EXPECT_EQ(valid, (json{{"errors", json::array()}}));
}

// ---------------------------------------------------------------------------
// The Slurm executor on a one-node cluster started here.

std::string why_lines(const json& doc) {
  // One line for each run, in report order. A run without a reason leaves a blank at the end of
  // its line, which does no harm because these texts are compared mainly with each other.
  std::string out;
  for (const json& run : doc.at("runs")) {
    out += run.at("build").get<std::string>() + " / " + run.at("case").get<std::string>() + " " +
           run.at("verdict").get<std::string>() + " " + run.at("why").get<std::string>() + "\n";
  }
  return out;
}

TEST(SuiteSlurm, OneNodeClusterCancelledAndFailedTasksRerunAndAgreesWithLocal) {
  // Skipped rather than failed, so the remaining tests stay usable for an ordinary user.
  if (geteuid() != 0) {
    GTEST_SKIP() << "the Slurm test starts munged, slurmctld and slurmd, which needs root; this user is not";
  }
  testing::SlurmCluster cluster;
  ASSERT_TRUE(cluster.start()) << cluster.problem();
  // The suite's directory is made by this constructor, so its path is not known yet when the build
  // entries are written. MARKERS stands in for it and is replaced in the file below.
  RunSuite s(build_entry("reference", {SSTWALK_BINARY}) + build_entry("fused", {SUITE_BUILD, "fused"}) +
             build_entry("flaky", {SUITE_BUILD, "die-once", "MARKERS/flaky"}) +
             build_entry("stuck", {SUITE_BUILD, "hang-once", "MARKERS/stuck"}));
  const std::string markers = s.dir.file("markers");
  fs::create_directories(markers + "/flaky");
  fs::create_directories(markers + "/stuck");
  std::string text = read_file(s.dir.file("suite.toml"));
  // The search starts again from the beginning after each replacement, so it ends only because the
  // inserted path does not itself contain MARKERS; the directory's name is in lower case. 7 is the
  // length of the word.
  for (size_t at = text.find("MARKERS"); at != std::string::npos; at = text.find("MARKERS")) {
    text.replace(at, 7, markers);
  }
  write_file(s.dir.file("suite.toml"), text);
  // Handed to each sstkit call that uses the Slurm executor, so that it talks to the cluster
  // started here.
  const std::vector<std::string> env = cluster.environment();
  const std::vector<std::string> slurm = {"--executor", "slurm", "--poll", "0.5"};

  // Takes `a` by value and returns the extended copy, so the shared option list can be appended to
  // any command.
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
  // Waits for both marker files and for two running tasks, so the cancellation hits tasks that
  // have really started. The deadline turns a cluster that never schedules them into a failure
  // instead of an endless wait.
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
  // Task names are the job number, an underscore and the index in the array: "12_0" gives job
  // "12".
  const std::string task0 = one.at("runs").at(0).at("slurm").at("task");
  const std::string job = task0.substr(0, task0.find('_'));
  // flaky is the third build, so its runs are 2 * 2 + 0 = 4 and 5. Their own failure is reported
  // as FAILED, the cancelled ones below as CANCELLED, and both have the verdict FAILED.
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

  // --rerun-failed resubmits those four only; now they run sstwalk.
  const ChildResult second =
      sstkit(with({"suite", "run", "suite.toml", "--json", "--rerun-failed"}, slurm), s.dir.path(), env);
  // Still 1 after the rerun, because fused goes on differing from the baseline.
  EXPECT_EQ(second.status, 1) << second.err;
  const json two = json::parse(second.out);
  for (size_t k = 0; k < 8; ++k) {
    const json& run = two.at("runs").at(k);
    EXPECT_EQ(run.at("made"), k >= 4) << k;
    // A run that was kept has no Slurm task in this report; the null separates it from the four
    // that were submitted again.
    EXPECT_EQ(run.at("slurm").is_null(), k < 4) << k;
    if (k >= 4) {
      // rfind with position 0 returns 0 exactly when the text starts with the prefix, so this
      // demands a new job number. The underscore belongs to the prefix so that job 12 is not taken
      // for the start of "120_4".
      EXPECT_NE(run.at("slurm").at("task").get<std::string>().rfind(job + "_", 0), 0u) << run.dump();
    }
  }

  // The same suite on this machine gives the same verdicts, for what ran
  // through the first time and for everything after the rerun.
  const ChildResult local = sstkit({"suite", "run", "suite.toml", "--json"}, s.dir.path());
  EXPECT_EQ(local.status, 1) << local.err;
  const std::vector<std::string> here = testing::split_lines(why_lines(json::parse(local.out)));
  const std::vector<std::string> there = testing::split_lines(why_lines(one));
  // Checked before the iterators below step four lines into it.
  ASSERT_EQ(here.size(), 8u);
  // Only the first four lines can agree with the first Slurm run, since flaky and stuck had failed
  // there.
  EXPECT_EQ(std::vector<std::string>(there.begin(), there.begin() + 4),
            std::vector<std::string>(here.begin(), here.begin() + 4));
  // Makes sure that a real difference is among the lines that agree, so the match does not rest on
  // OK verdicts alone.
  EXPECT_EQ(here[2].rfind("fused / example DIFFERS ", 0), 0u) << here[2];
  EXPECT_EQ(why_lines(two), why_lines(json::parse(local.out)));
}

}  // namespace
}  // namespace sstwalk::kit

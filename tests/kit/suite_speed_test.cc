// sstkit suite run --check-speed: real sstwalk runs and stand-in builds
// (shell scripts around sstwalk) judged on their time against a run of the
// baseline's build made beside them, and on their peak memory against the
// baseline's; a matching build stays OK while every processor is kept busy.
// Then the suite file's speed keys and their refusals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kit/suite/executor.h"
#include "kit/suite/suite_file.h"
#include "kit/support/json_schema.h"
#include "support/child_process.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChildResult;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

ChildResult sstkit(const std::vector<std::string>& args, const std::string& dir) {
  return testing::run_program(SSTKIT_BINARY, args, dir);
}

void write_script(const std::string& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// Processes that keep half the processors (at least two) busy until they
// are destroyed: a machine others use, where a run still finds a processor.
class BusyMachine {
 public:
  BusyMachine() {
    for (unsigned k = 0; k < std::max(2u, processor_count() / 2); ++k) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyMachine() {
    for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  BusyMachine(const BusyMachine&) = delete;
  BusyMachine& operator=(const BusyMachine&) = delete;
  size_t size() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

// The example case, sstwalk's baseline of it, and three builds: sstwalk
// itself, sstwalk then a sleep of 4 s, and one that fills 64 MB first.
struct SpeedSuite {
  TempDir dir;

  explicit SpeedSuite(const std::string& top = "") {
    const ChildResult made = testing::run_program(SSTWALK_MAKE_INPUTS, {dir.file("cases/example")}, "");
    EXPECT_EQ(made.status, 0) << made.err;
    write_script(dir.file("slow.sh"), std::string(SSTWALK_BINARY) + "\ns=$?\nsleep 4\nexit $s\n");
    // dd reads 64 MB of zeros into one buffer: every page of it is touched.
    write_script(dir.file("large.sh"), "dd if=/dev/zero of=/dev/null bs=64M count=1 2>/dev/null\nexec " +
                                           std::string(SSTWALK_BINARY) + "\n");
    write_file(dir.file("suite.toml"), top + "timeout = 120\n[[build]]\nname = 'exact'\ncommand = ['" +
                                           SSTWALK_BINARY +
                                           "']\n[[build]]\nname = 'slow'\ncommand = ['./slow.sh']\n"
                                           "[[build]]\nname = 'large'\ncommand = ['./large.sh']\n"
                                           "[[case]]\nname = 'example'\ninputs = 'cases/example'\n");
    const ChildResult base = sstkit({"suite", "baseline", "suite.toml", "--build", "exact"}, dir.path());
    EXPECT_EQ(base.status, 0) << base.out << base.err;
  }

  json run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"suite", "run", "suite.toml", "--json", "-j", "6"});
    const ChildResult r = sstkit(args, dir.path());
    EXPECT_NE(r.status, 2) << r.out << r.err;
    testing::expect_schema("suite", r.out);
    return json::parse(r.out, nullptr, false);
  }
};

std::map<std::string, json> by_build(const json& doc) {
  std::map<std::string, json> runs;
  for (const json& run : doc["runs"]) runs[run["build"].get<std::string>()] = run;
  return runs;
}

TEST(SuiteSpeed, SlowerAndLargerBuildsAreSlowerAMatchingOneIsNotOnABusyMachine) {
#ifdef SSTWALK_SANITIZED
  // Under the sanitizers a run's time and its resident memory (shadow
  // memory, the quarantine) are the sanitizers' more than the build's.
  GTEST_SKIP() << "times and peak memory are the sanitizers' in this build";
#endif
  SpeedSuite s;
  json doc;
  {
    const BusyMachine busy;
    ASSERT_GT(busy.size(), 0u);
    doc = s.run({"--check-speed"});
  }
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc["counts"]["SLOWER"], 2);
  std::map<std::string, json> runs = by_build(doc);
  // Large's dd takes a moment too, so it may be slower as well: its reason is
  // then slower, and its why says both.
  const struct {
    const char* build;
    const char* verdict;
    std::vector<std::string> reasons;  // one of them
    const char* why;                   // a part of it
    bool more_memory;
  } rows[] = {
      {"exact", "OK", {"none"}, "", false},
      {"slow", "SLOWER", {"slower"}, " x the baseline's build's time (", false},
      {"large", "SLOWER", {"more_memory", "slower"}, "uses ", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.build);
    const json& run = runs[row.build];
    ASSERT_TRUE(run.is_object());
    EXPECT_EQ(run["verdict"], row.verdict) << run.dump();
    EXPECT_NE(std::find(row.reasons.begin(), row.reasons.end(), run["reason"]), row.reasons.end())
        << run["reason"];
    EXPECT_NE(run["why"].get<std::string>().find(row.why), std::string::npos) << run["why"];
    const json& speed = run["speed"];
    ASSERT_TRUE(speed.is_object()) << run.dump();
    // Every build is timed against a run of exact made beside it.
    EXPECT_EQ(speed["reference"], "beside");
    EXPECT_EQ(speed["reference_build"], "exact");
    EXPECT_EQ(speed["slower"], run["reason"] == "slower");
    EXPECT_EQ(speed["more_memory"], row.more_memory);
  }
  EXPECT_GT(runs["slow"]["speed"]["seconds"].get<double>() -
                runs["slow"]["speed"]["reference_seconds"].get<double>(),
            2.0);
  EXPECT_GT(runs["large"]["speed"]["memory_ratio"].get<double>(), 2.0);
  // The runs made beside them are gone; the judged runs are where they are.
  EXPECT_FALSE(fs::exists(s.dir.file("results/.speed")));
  EXPECT_EQ(read_file(s.dir.file("results/slow/example/verdict.txt")), "SLOWER\n");
  EXPECT_EQ(read_file(s.dir.file("results/exact/example/verdict.txt")), "OK\n");

  // Without --check-speed nothing is timed, and nothing of the speed is said.
  const json plain = s.run({});
  ASSERT_TRUE(plain.is_object());
  EXPECT_FALSE(plain["counts"].contains("SLOWER"));
  for (const json& run : plain["runs"]) {
    EXPECT_EQ(run["verdict"], "OK") << run.dump();
    EXPECT_FALSE(run.contains("speed"));
  }
}

TEST(SuiteSpeed, TheSuiteFileChecksSpeedAndTheTextSaysTheFigures) {
#ifdef SSTWALK_SANITIZED
  // Under the sanitizers a run's time and its resident memory (shadow
  // memory, the quarantine) are the sanitizers' more than the build's.
  GTEST_SKIP() << "times and peak memory are the sanitizers' in this build";
#endif
  // check_speed at the top; the slow build's own tolerance lets it pass.
  SpeedSuite s("check_speed = true\n");
  std::string text = read_file(s.dir.file("suite.toml"));
  text.replace(text.find("command = ['./slow.sh']\n"), 24, "command = ['./slow.sh']\nspeed_tolerance = 10\n");
  // Large's own tolerance (twice) holds its time against a time recorded at
  // another moment, not its memory (six times).
  text.replace(text.find("command = ['./large.sh']\n"), 25,
               "command = ['./large.sh']\nspeed_tolerance = 1\n");
  // The baseline's build is no longer in the suite: its recorded time is the reference.
  const size_t exact = text.find("[[build]]\nname = 'exact'");
  text.erase(exact, text.find("[[build]]", exact + 1) - exact);
  write_file(s.dir.file("suite.toml"), text);
  const ChildResult r =
      sstkit({"suite", "run", "suite.toml", "-j", "2", "--junit", "junit.xml"}, s.dir.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("slow / example ... OK\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("large / example ... SLOWER: uses "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" x the baseline's peak memory ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 SLOWER"), std::string::npos) << r.out;
  EXPECT_NE(read_file(s.dir.file("junit.xml")).find("<failure message=\"large / example ... SLOWER"),
            std::string::npos);

  // A build 4 s slower, timed against the recorded time, names it.
  text.replace(text.find("speed_tolerance = 10\n"), 21, "");
  write_file(s.dir.file("suite.toml"), text);
  const ChildResult slow = sstkit({"suite", "run", "suite.toml", "--build", "slow"}, s.dir.path());
  EXPECT_EQ(slow.status, 1) << slow.out << slow.err;
  EXPECT_NE(slow.out.find("slow / example ... SLOWER: "), std::string::npos) << slow.out;
  EXPECT_NE(slow.out.find(" x the baseline's recorded time ("), std::string::npos) << slow.out;
  EXPECT_NE(slow.out.find("; its build 'exact' is not in the suite file)"), std::string::npos) << slow.out;
}

TEST(SuiteSpeed, BadSpeedKeysAreRefusedWithTheirPlace) {
  TempDir dir;
  fs::create_directories(dir.file("cases/a"));
  const std::string build = "[[build]]\nname = 'b'\ncommand = ['/bin/true']\n";
  const std::string kase = "[[case]]\nname = 'a'\ninputs = 'cases/a'\n";
  const struct {
    const char* name;
    std::string text;
    int line, column;
    const char* message;
  } rows[] = {
      {"negative", "speed_tolerance = -0.1\n" + build + kase, 1, 19,
       "speed_tolerance in the suite must be from 0 to 10"},
      {"past ten", build + "speed_tolerance = 10.5\n" + kase, 4, 19,
       "speed_tolerance in build 'b' must be from 0 to 10"},
      {"not a number", "speed_tolerance = '10 %'\n" + build + kase, 1, 19, "must be a number"},
      {"nan", "speed_tolerance = nan\n" + build + kase, 1, 19, "must be from 0 to 10"},
      {"check_speed not a flag", build + "check_speed = 'yes'\n" + kase, 4, 15,
       "check_speed in build 'b' must be true or false"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(dir.file("suite.toml"), row.text);
    const SuiteLoad load = load_suite(dir.file("suite.toml"));
    ASSERT_TRUE(load.error.has_value());
    EXPECT_EQ(load.error->line, row.line);
    EXPECT_EQ(load.error->column, row.column);
    EXPECT_NE(load.error->message.find(row.message), std::string::npos) << load.error->message;
  }
  // The build's keys over the suite's; the limits themselves pass.
  write_file(dir.file("suite.toml"),
             "check_speed = true\nspeed_tolerance = 0\n" + build + "speed_tolerance = 10\n" +
                 "[[build]]\nname = 'c'\ncommand = ['x']\ncheck_speed = false\n" + kase);
  const SuiteLoad load = load_suite(dir.file("suite.toml"));
  ASSERT_FALSE(load.error.has_value()) << load.error->text();
  EXPECT_TRUE(load.suite.builds[0].check_speed);
  EXPECT_EQ(load.suite.builds[0].speed_tolerance, 10.0);
  EXPECT_FALSE(load.suite.builds[1].check_speed);
  EXPECT_EQ(load.suite.builds[1].speed_tolerance, 0.0);
}

}  // namespace
}  // namespace sstwalk::kit

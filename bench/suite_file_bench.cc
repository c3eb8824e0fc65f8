// load_suite over suite files of 1000, 5000 and 20000 cases and four builds
// (two with their own baselines, one with its own policy, every tenth case
// with a policy), as `sstkit suite` reads one before it runs anything: the
// bounded read, the TOML parse, every check (the names, each case's inputs,
// every run directory against every kept path). BM_LoadWideSuite reads
// suites of 2, 5 and 20 builds on 24 cases (48, 120 and 480 runs), the
// shape of bench/suite-scale.sh. The files and one inputs directory per case
// are written once per size in a temporary directory. The counter
// peak_rss_MB is the process's peak resident set so far.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kit/suite/suite_file.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;

const std::string& root() {
  static const std::string made = [] {
    std::string path = (fs::temp_directory_path() / "sstkit-suite-file-bench-XXXXXX").string();
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) std::abort();
    std::atexit([] { fs::remove_all(root()); });
    return std::string(buffer.data());
  }();
  return made;
}

// The suite file of `cases` cases, made once.
const std::string& suite_of(int64_t cases) {
  static std::map<int64_t, std::string> files;
  std::string& file = files[cases];
  if (!file.empty()) return file;
  const std::string dir = root() + "/suite-" + std::to_string(cases);
  std::string text =
      "name = 'bench'\nresults = 'results'\nbaselines = 'baselines'\ntimeout = 900\n"
      "[policy]\nnan = 'any'\n"
      "[[build]]\nname = 'reference'\ncommand = ['/opt/sst/bin/sstwalk']\n"
      "[[build]]\nname = 'gcc-O3'\ncommand = ['/opt/gcc-O3/bin/sstwalk']\nbaselines = 'baselines-gcc'\n"
      "[[build]]\nname = 'arm-port'\ncommand = ['/opt/port/run-sst.sh', '--fast']\n"
      "baselines = 'baselines-arm'\npolicy = { records = { ulp = 1 } }\n"
      "[[build]]\nname = 'clang'\ncommand = ['sstwalk']\ntimeout = 1200\n";
  for (int64_t c = 0; c < cases; ++c) {
    const std::string name = "case-" + std::to_string(c);
    fs::create_directories(dir + "/cases/" + name);
    text += "[[case]]\nname = '" + name + "'\ninputs = 'cases/" + name + "'\n";
    if (c % 10 == 0) text += "policy = { listing = 'bytes' }\n";
  }
  file = dir + "/suite.toml";
  std::ofstream(file) << text;
  return file;
}

// The suite file of `builds` builds, each its own command, on 24 cases, made once.
const std::string& wide_suite_of(int64_t builds) {
  static std::map<int64_t, std::string> files;
  std::string& file = files[builds];
  if (!file.empty()) return file;
  const std::string dir = root() + "/wide-" + std::to_string(builds);
  std::string text = "name = 'bench'\n";
  for (int64_t b = 0; b < builds; ++b) {
    const std::string name = "build-" + std::to_string(b);
    text += "[[build]]\nname = '" + name + "'\ncommand = ['/opt/" + name + "/bin/sstwalk']\n";
  }
  for (int c = 0; c < 24; ++c) {
    const std::string name = "case-" + std::to_string(c);
    fs::create_directories(dir + "/cases/" + name);
    text += "[[case]]\nname = '" + name + "'\ninputs = 'cases/" + name + "'\n";
  }
  file = dir + "/suite.toml";
  std::ofstream(file) << text;
  return file;
}

// Reads `file` once an iteration; its counters are per case (`cases_per_s`)
// and, for a suite of `builds` builds, per run (`runs_per_s`).
void time_load(benchmark::State& state, const std::string& file, size_t cases, size_t builds) {
  for (auto _ : state) {
    const SuiteLoad load = load_suite(file);
    if (load.error || load.suite.cases.size() != cases || load.suite.builds.size() != builds) {
      state.SkipWithError(load.error ? load.error->text().c_str() : "cases or builds missing");
      return;
    }
    benchmark::DoNotOptimize(load.suite.cases.data());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["cases_per_s"] =
      benchmark::Counter(static_cast<double>(cases), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["runs_per_s"] =
      benchmark::Counter(static_cast<double>(cases * builds), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LoadSuite(benchmark::State& state) {
  time_load(state, suite_of(state.range(0)), static_cast<size_t>(state.range(0)), 4);
}

void BM_LoadWideSuite(benchmark::State& state) {
  time_load(state, wide_suite_of(state.range(0)), 24, static_cast<size_t>(state.range(0)));
}

BENCHMARK(BM_LoadSuite)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWideSuite)->Arg(2)->Arg(5)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sstwalk::kit

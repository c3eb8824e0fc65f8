// sstkit compare on two complete runs, records and listings (1.6 MB and
// 40 MB each), as the command does it: read, compare, decode, report.
//
// One real sstwalk run of the example inputs is REF; the TESTs are copies:
// the same run, the same run with the records of a build that contracts
// multiply-add (recomputed from the inputs, compared with --inputs), and the
// same run with one weight of its listing changed (both listings walked line
// by line). The counter peak_rss_MB is the process's peak resident set so
// far (the runs this program makes and keeps count in it).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/step_plan.h"
#include "kit/core/compare/blend_rules.h"
#include "kit/cli/compare_report.h"
#include "kit/core/compare/run_compare.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;

void run_or_abort(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "compare_bench: failed: %s\n", command.c_str());
    std::abort();
  }
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The runs, made once for the process in a temporary directory.
struct Runs {
  std::string root, ref, same, fused, weight;
};

const Runs& runs() {
  static const Runs r = [] {
    std::string path = (fs::temp_directory_path() / "sstkit-compare-bench-XXXXXX").string();
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) std::abort();
    Runs made;
    made.root = buffer.data();
    made.ref = made.root + "/ref";
    run_or_abort(std::string(SSTWALK_MAKE_INPUTS) + " " + made.ref + " >/dev/null");
    run_or_abort("cd " + made.ref + " && " + SSTWALK_BINARY + " > listing.txt");
    for (const char* name : {"same", "fused", "weight"}) {
      fs::create_directories(made.root + "/" + name);
      fs::copy_file(made.ref + "/fort.16", made.root + "/" + name + "/fort.16");
      fs::copy_file(made.ref + "/listing.txt", made.root + "/" + name + "/listing.txt");
    }
    made.same = made.root + "/same";
    made.fused = made.root + "/fused";
    made.weight = made.root + "/weight";

    const SampleInputs in = load_sample_inputs(made.ref);
    if (!in.ok()) std::abort();
    std::string records;
    const char len[4] = {4, 0, 0, 0};
    for (int32_t step = 1; step <= kStepCount; ++step) {
      const float x = recompute_step(BlendRule::fma_p, in, step);
      records.append(len, 4);
      records.append(reinterpret_cast<const char*>(&x), 4);
      records.append(len, 4);
    }
    write_all(made.fused + "/fort.16", records);

    std::string listing = read_all(made.ref + "/listing.txt");
    const std::string was = "FA   0.5000000     FB";
    const size_t at = listing.find(was);
    if (at == std::string::npos) std::abort();
    listing.replace(at, was.size(), "FA   0.5000001     FB");
    write_all(made.weight + "/listing.txt", listing);

    std::atexit([] { fs::remove_all(runs().root); });
    return made;
  }();
  return r;
}

void report_rss(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void compare_bench(benchmark::State& state, const std::string& test, bool with_inputs,
                   int expected_status) {
  CompareOptions o;
  o.ref = runs().ref;
  o.test = test;
  if (with_inputs) o.inputs = runs().ref;
  for (auto _ : state) {
    const CompareResult r = compare_runs(o);
    if (compare_status(r) != expected_status) {
      state.SkipWithError("unexpected exit status");
      return;
    }
    const std::string text = compare_text(r, kDefaultMaxReport);
    benchmark::DoNotOptimize(text.data());
  }
  report_rss(state);
}

void BM_CompareIdenticalRuns(benchmark::State& state) { compare_bench(state, runs().same, false, 0); }
void BM_CompareFusedBuildWithInputs(benchmark::State& state) {
  compare_bench(state, runs().fused, true, 1);
}
void BM_CompareListingWeightChanged(benchmark::State& state) {
  compare_bench(state, runs().weight, false, 1);
}

BENCHMARK(BM_CompareIdenticalRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareFusedBuildWithInputs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareListingWeightChanged)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sstwalk::kit

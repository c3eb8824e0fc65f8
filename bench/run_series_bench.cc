// Reading a run's record file of 132480 sample records (1.6 MB), as compare,
// export and plot do: a whole run (the walk of its chain), and a damaged run
// (the walk stops at its first fault and every record is read again at the
// 12-byte stride).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/step_plan.h"
#include "kit/core/runs/run_series.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;

// Every 1000th record of the damaged run has its header's third byte flipped.
constexpr int32_t kDamageEvery = 1000;

struct RunFiles {
  std::string root, whole, damaged;
};

std::string run_bytes(bool damaged) {
  std::string bytes;
  bytes.reserve(12 * static_cast<size_t>(kStepCount));
  const char len[4] = {4, 0, 0, 0};
  for (int32_t step = 1; step <= kStepCount; ++step) {
    const float x = 285.0f + static_cast<float>(step % 97) * 0.01f;
    bytes.append(len, 4);
    if (damaged && step % kDamageEvery == 0) bytes[bytes.size() - 2] = 0x04;
    bytes.append(reinterpret_cast<const char*>(&x), 4);
    bytes.append(len, 4);
  }
  return bytes;
}

// The two record files, made once for the process in a temporary directory.
const RunFiles& run_files() {
  static const RunFiles files = [] {
    std::string path = (fs::temp_directory_path() / "sstkit-run-series-bench-XXXXXX").string();
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) std::abort();
    RunFiles made;
    made.root = buffer.data();
    made.whole = made.root + "/whole.16";
    made.damaged = made.root + "/damaged.16";
    for (const auto& [name, damaged] : {std::pair{made.whole, false}, std::pair{made.damaged, true}}) {
      const std::string bytes = run_bytes(damaged);
      std::ofstream(name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::atexit([] { fs::remove_all(run_files().root); });
    return made;
  }();
  return files;
}

void read_bench(benchmark::State& state, const std::string& path, uint64_t expected_damaged) {
  for (auto _ : state) {
    const RunRecords r = read_run_records(path);
    if (!r.ok() || r.samples.size() != static_cast<size_t>(kStepCount) ||
        r.damaged_count != expected_damaged) {
      state.SkipWithError("the run was not read as expected");
      return;
    }
    benchmark::DoNotOptimize(r.samples.data());
  }
  state.SetItemsProcessed(state.iterations() * kStepCount);
}

void BM_ReadWholeRun(benchmark::State& state) { read_bench(state, run_files().whole, 0); }
void BM_ReadDamagedRun(benchmark::State& state) {
  read_bench(state, run_files().damaged, kStepCount / kDamageEvery);
}

BENCHMARK(BM_ReadWholeRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDamagedRun)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sstwalk::kit

/*
 * Spreads numbered work over threads and reports progress as runs start and end. `run_local` hands
 * its loop to `for_each_parallel`, whose workers draw indices from one atomic counter, while a
 * mutex guards the shared progress state.
 */
#include "kit/suite/executor.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "kit/suite/run_process.h"

namespace sstwalk::kit {

unsigned processor_count() {
  cpu_set_t set;
  // The affinity mask respects limits such as taskset; the fallback may report 0 when the count is
  // unknown, hence the floor of 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

void for_each_parallel(size_t count, unsigned jobs, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  auto worker = [&] {
    // The atomic increment gives each index to exactly one worker, so long and short items balance
    // out.
    for (size_t k = next++; k < count; k = next++) work(k);
  };
  // With 8 jobs and 3 items, 2 threads are started and the caller is the third; with no items
  // nothing starts.
  const size_t threads = std::min<size_t>(std::max(1u, jobs), count);
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  if (threads > 0) worker();
  for (std::thread& t : pool) t.join();
}

void run_local(const std::vector<RunOrder>& runs, unsigned jobs, const RunFinished& finished,
               const ProgressShown& progress) {
  std::mutex mutex;
  Progress state;
  state.total = runs.size();
  auto show = [&](auto change) {
    const std::lock_guard lock(mutex);
    change(state);
    if (progress) progress(state);
  };
  for_each_parallel(runs.size(), jobs, [&](size_t k) {
    show([](Progress& p) { ++p.running; });
    const RunOutcome outcome = make_run(runs[k]);
    // Called outside the mutex, so several threads may be in `finished` at once and it must guard
    // any state it shares.
    const bool failed = finished(k, outcome);
    show([failed](Progress& p) {
      --p.running;
      ++p.done;
      if (failed) ++p.failed;
    });
  });
}

}  // namespace sstwalk::kit

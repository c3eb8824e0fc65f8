// Where a suite's runs are made: on this machine (run_local) or as a Slurm
// job array (kit/suite/slurm_executor.h). Both make every run with
// perform_run (kit/suite/run_process.h) in its staging directory, put
// it in place when it has ended, and hand each outcome on.
//
// Contract of run_local(runs, jobs, finished, progress):
//   - Up to `jobs` runs at once (at least 1), each on a thread of its own that
//     makes the run and then calls finished(index, outcome) for it, so what
//     follows a run (its comparison) overlaps with the runs still going.
//     `finished` returns whether the run counts as failed (for the progress).
//   - progress(state) is called, one call at a time, whenever a run starts or
//     ends; it may be empty.
//   - Each run is made with make_run. Returns when every run has finished;
//     a requested stop (request_stop) ends the runs still going and skips
//     the rest (their outcome is `skipped`, `error` "stopped", and their
//     last results stay).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "kit/suite/run_files.h"

namespace sstwalk::kit {

struct Progress {
  size_t total = 0, done = 0, running = 0, failed = 0;
};

using RunFinished = std::function<bool(size_t index, const RunOutcome& outcome)>;
using ProgressShown = std::function<void(const Progress& state)>;

void run_local(const std::vector<RunOrder>& runs, unsigned jobs, const RunFinished& finished,
               const ProgressShown& progress);

// Calls work(k) for k = 0 .. count - 1 on up to `jobs` threads (the caller's
// among them); returns when all are done.
void for_each_parallel(size_t count, unsigned jobs, const std::function<void(size_t)>& work);

// The number of processors this process may run on (at least 1).
unsigned processor_count();

}  // namespace sstwalk::kit

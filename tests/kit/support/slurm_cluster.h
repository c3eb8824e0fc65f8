// Test support: a one-node Slurm cluster on this machine, for the tests of
// sstkit suite's Slurm executor.
//
// start() writes a munge key and a slurm.conf into a fresh temporary
// directory (the controller and the node on this host at 127.0.0.1, on two
// free ports; ProctrackType=proctrack/linuxproc, TaskPlugin=task/none, no
// accounting, every daemon as root), starts munged, slurmctld and slurmd
// with it, and waits until the node is idle; it needs root. problem() says
// why it did not start, with the daemons' logs. environment() is what a
// client needs to use it (SLURM_CONF). The destructor cancels every job and
// stops the daemons it started, by their process ids, and removes the
// directory.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/child_process.h"

namespace sstwalk::testing {

class SlurmCluster {
 public:
  SlurmCluster() = default;
  ~SlurmCluster();
  SlurmCluster(const SlurmCluster&) = delete;
  SlurmCluster& operator=(const SlurmCluster&) = delete;

  bool start();
  const std::string& problem() const { return problem_; }
  std::vector<std::string> environment() const;

  // How many array tasks squeue shows in `state`.
  int tasks_in_state(const std::string& state) const;
  // squeue's line for each array task, in any state, in `format` (--format).
  std::vector<std::string> task_lines(const std::string& format) const;
  // Cancels tasks `indices` of the one array job in the queue.
  void cancel_tasks(const std::vector<int>& indices) const;

 private:
  ChildResult client(const std::string& program, const std::vector<std::string>& args) const;
  std::string logs() const;

  TempDir dir_;
  std::string conf_;
  std::vector<std::string> pid_files_;
  std::string problem_;
};

}  // namespace sstwalk::testing

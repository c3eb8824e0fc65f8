/*
 * Groups runs into job arrays, submits them, polls the queue until their tasks have ended, and
 * then gathers the outcomes from the runs' directories. A plan file links the two sides: a task's
 * array index is the position of its run in the plan, and the node reads that entry back and makes
 * the run. Task states are kept per array under that index and are mapped back to the caller's run
 * numbers only after the wait. Cluster programs are called one at a time, while the judging of
 * finished runs is spread over threads.
 */
#include "kit/core/suite/slurm_executor.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

#include "kit/core/files/path_in.h"
#include "kit/core/files/staged_file.h"
#include "kit/core/suite/run_process.h"

extern char** environ;

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;

struct ProgramOutput {
  int status = -1;  // -1: could not be started
  std::string out, err;
};

// Runs argv (argv[0] looked up in PATH, no shell) and collects what it prints.
ProgramOutput capture(const std::vector<std::string>& argv) {
  ProgramOutput r;
  int out[2], err[2];
  // Close-on-exec keeps the pipe ends out of other programs started meanwhile, where an open write
  // end would hold back the end of file. The dup2 copies on 1 and 2 do not carry the flag, so the
  // program keeps those.
  if (pipe2(out, O_CLOEXEC) != 0) return r;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must go before reading: while one is open, read never returns 0 and
  // the loop below would not end.
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    r.err = argv[0] + ": " + std::strerror(spawned);
  } else {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    int open_count = 2;
    // Both pipes are read as data comes. Reading one to its end first could leave the program
    // blocked on the other once that is full.
    while (open_count > 0 && poll(fds, 2, -1) >= 0) {
      for (int k = 0; k < 2; ++k) {
        if (fds[k].fd < 0 || fds[k].revents == 0) continue;
        char buf[4096];
        const ssize_t n = read(fds[k].fd, buf, sizeof buf);
        if (n > 0) {
          into[k]->append(buf, static_cast<size_t>(n));
        } else {
          // poll skips negative descriptors, so a finished pipe drops out of the set; the
          // descriptor itself is still in out or err and is closed at the end.
          fds[k].fd = -1;
          --open_count;
        }
      }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // A program killed by signal 9 gives 137, as in a shell, so -1 stays reserved for one that did
    // not start.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  close(out[0]);
  close(err[0]);
  return r;
}

std::string first_line(const std::string& text) {
  const size_t end = text.find('\n');
  return text.substr(0, end);
}

// Prefers the first line of standard error and falls back to standard output. With status 1 and
// "bad partition" it gives "sbatch failed (status 1): bad partition". When the start failed,
// capture has already put the program's name into err.
std::string why_failed(const std::string& program, const ProgramOutput& o) {
  const std::string said = first_line(o.err.empty() ? o.out : o.err);
  if (o.status < 0) return "cannot run " + (said.empty() ? program : said);
  return program + " failed (status " + std::to_string(o.status) + ")" + (said.empty() ? "" : ": " + said);
}

// The text in single quotes for sh, any single quote closed and reopened.
std::string sh_quoted(const std::string& text) {
  std::string q = "'";
  // The text it's becomes 'it'\''s'.
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The match is exact, so a state that is not listed counts as still going on and keeps the array
// watched. "UNKNOWN" is here because watch assigns it to tasks it can learn nothing more about.
bool final_state(const std::string& state) {
  static const char* const kFinal[] = {"COMPLETED", "FAILED",    "CANCELLED",     "TIMEOUT",
                                       "NODE_FAIL", "PREEMPTED", "OUT_OF_MEMORY", "BOOT_FAIL",
                                       "DEADLINE",  "REVOKED",   "UNKNOWN"};
  return std::any_of(std::begin(kFinal), std::end(kFinal), [&](const char* s) { return state == s; });
}

// One submitted array: its runs (indices into the suite's runs) and the
// states of its tasks by array index.
struct Array {
  std::vector<size_t> runs;
  SlurmOptions options;
  // The job id is empty until sbatch has been called for this array; run_slurm uses that to tell
  // which arrays there are to cancel.
  std::string plan, script, job;
  std::map<size_t, std::string> states;
  bool ended = false;
};

// The order of the entries is the order of a.runs, so entry i belongs to array index i. The keys
// are those perform_planned_run reads.
std::string write_plan(const std::vector<RunOrder>& runs, const Array& a) {
  toml::array list;
  for (size_t k : a.runs) {
    const RunOrder& r = runs[k];
    toml::array command;
    for (const std::string& word : r.command) command.push_back(word);
    list.push_back(toml::table{{"build", r.build},
                               {"case", r.kase},
                               {"command", command},
                               {"inputs", r.inputs},
                               {"directory", r.directory},
                               {"timeout", r.timeout}});
  }
  std::ostringstream text;
  text << toml::table{{"run", list}} << "\n";
  return write_file_replacing(a.plan, text.str());
}

// "1234_5|RUNNING" lines (squeue) or "1234_5|CANCELLED by 0" (sacct) into
// the array's states.
void read_states(const std::string& text, Array& a) {
  std::istringstream in(text);
  std::string line;
  // With the underscore, job 123 does not take the lines of job 1234.
  const std::string prefix = a.job + "_";
  while (std::getline(in, line)) {
    const size_t bar = line.find('|');
    if (bar == std::string::npos || line.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string index = line.substr(prefix.size(), bar - prefix.size());
    // A line for several tasks at once, such as "1234_[5-9]|PENDING", names no single index and is
    // skipped.
    if (index.empty() || !std::all_of(index.begin(), index.end(), ::isdigit)) continue;
    std::string state = line.substr(bar + 1);
    // "CANCELLED by 0" is cut to "CANCELLED", the form final_state knows; a state without a space
    // stays whole.
    state = state.substr(0, state.find(' '));
    a.states[std::stoul(index)] = state;
  }
}

std::string submit(const std::vector<RunOrder>& runs, const SlurmSettings& s, Array& a) {
  if (std::string why = write_plan(runs, a); !why.empty()) return why;
  // The two paths are quoted here, while the task variable is left for the shell on the node to
  // expand.
  const std::string script = "#!/bin/sh\nexec " + sh_quoted(s.sstkit) + " suite task " + sh_quoted(a.plan) +
                             " \"$SLURM_ARRAY_TASK_ID\"\n";
  if (std::string why = write_file_replacing(a.script, script); !why.empty()) return why;
  // Three runs give "0-2". The subtraction cannot wrap, because run_slurm puts a run into each
  // array it opens.
  std::vector<std::string> argv = {"sbatch", "--parsable", "--array=0-" + std::to_string(a.runs.size() - 1),
                                   "--job-name=sstkit-suite",
                                   "--output=" + path_in(s.work_directory, "slurm-%A_%a.out")};
  if (!a.options.partition.empty()) argv.push_back("--partition=" + a.options.partition);
  if (!a.options.account.empty()) argv.push_back("--account=" + a.options.account);
  if (!a.options.time.empty()) argv.push_back("--time=" + a.options.time);
  argv.push_back(a.script);
  const ProgramOutput o = capture(argv);
  if (o.status != 0) return why_failed("sbatch", o);
  // With --parsable the answer is "1234" or "1234;cluster"; the part before the semicolon is the
  // id.
  a.job = first_line(o.out).substr(0, first_line(o.out).find(';'));
  if (a.job.empty() || !std::all_of(a.job.begin(), a.job.end(), ::isdigit)) {
    return "sbatch gave no job id (it printed '" + first_line(o.out) + "')";
  }
  return "";
}

// Looks at the array's tasks once; returns "" or why squeue cannot be used.
std::string watch(Array& a) {
  const ProgramOutput q =
      capture({"squeue", "--noheader", "--array", "--states=all", "--jobs=" + a.job, "--format=%i|%T"});
  if (q.status < 0) return why_failed("squeue", q);
  // States are added or overwritten but not dropped, so a final state seen once is still known
  // after squeue has forgotten the task.
  read_states(q.out, a);
  // The sizes are compared first, since a task that has not been listed yet has no entry that
  // could show it is unfinished.
  bool all_final = a.states.size() == a.runs.size();
  for (const auto& [index, state] : a.states) all_final = all_final && final_state(state);
  if (all_final) {
    a.ended = true;
    return "";
  }
  // Tasks squeue does not know (any more): their job has left its memory.
  const bool listed = q.status == 0 && q.out.find(a.job + "_") != std::string::npos;
  if (listed) return "";
  // An unknown job id is the normal sign that the job has left squeue's memory, so it leads on to
  // sacct; another failure is handed to the caller.
  if (q.status != 0 && q.err.find("Invalid job id") == std::string::npos) return why_failed("squeue", q);
  const ProgramOutput acct = capture({"sacct", "-n", "-P", "-X", "-j", a.job, "-o", "JobID,State"});
  if (acct.status == 0) read_states(acct.out, a);
  // Whatever sacct could not settle is closed as "UNKNOWN", so that the array can end. With three
  // tasks and only index 1 known as "FAILED", indices 0 and 2 become "UNKNOWN".
  for (size_t k = 0; k < a.runs.size(); ++k) {
    auto it = a.states.find(k);
    if (it == a.states.end() || !final_state(it->second)) a.states[k] = "UNKNOWN";
  }
  a.ended = true;
  return "";
}

}  // namespace

std::string run_slurm(const std::vector<RunOrder>& runs, const std::vector<SlurmOptions>& options,
                      const SlurmSettings& s, std::vector<SlurmTask>& tasks, const RunFinished& finished,
                      const ProgressShown& progress) {
  tasks.assign(runs.size(), SlurmTask{});
  std::error_code ec;
  fs::create_directories(s.work_directory, ec);
  if (ec) return "cannot create " + s.work_directory + ": " + ec.message();
  std::vector<Array> arrays;
  for (size_t k = 0; k < runs.size(); ++k) {
    // A full array no longer matches, so the next run with the same options opens another: 2500
    // such runs give arrays of 1000, 1000 and 500 tasks.
    auto same = [&](const Array& a) {
      return a.options.partition == options[k].partition && a.options.account == options[k].account &&
             a.options.time == options[k].time && a.runs.size() < kMaxArrayTasks;
    };
    auto it = std::find_if(arrays.begin(), arrays.end(), same);
    if (it == arrays.end()) {
      arrays.push_back(Array{});
      // The iterator is taken anew because push_back may have moved the arrays.
      it = std::prev(arrays.end());
      it->options = options[k];
    }
    it->runs.push_back(k);
    // All removals come before the first sbatch, so a failure here leaves no job to cancel.
    fs::remove_all(runs[k].directory, ec);
    if (ec) return "cannot remove the previous " + runs[k].directory + ": " + ec.message();
  }
  // Process id and time set these plans and scripts apart from those of earlier calls that used
  // the same work directory; the array number n sets them apart within this call.
  const std::string stamp = std::to_string(getpid()) + "-" + std::to_string(time(nullptr));
  for (size_t n = 0; n < arrays.size(); ++n) {
    Array& a = arrays[n];
    a.plan = path_in(s.work_directory, "array-" + stamp + "-" + std::to_string(n) + ".toml");
    a.script = path_in(s.work_directory, "array-" + stamp + "-" + std::to_string(n) + ".sh");
    if (std::string why = submit(runs, s, a); !why.empty()) {
      // Arrays already submitted are cancelled, so that a partly submitted suite does not go on
      // running; those not yet reached have no job id and are skipped.
      for (const Array& earlier : arrays) {
        if (!earlier.job.empty()) capture({"scancel", earlier.job});
      }
      return why;
    }
  }
  for (;;) {
    // Counted afresh on each pass, because a task's state may have changed since the last one.
    Progress p;
    p.total = runs.size();
    bool all_ended = true;
    for (Array& a : arrays) {
      if (!a.ended) {
        if (std::string why = watch(a); !why.empty()) return why;
      }
      all_ended = all_ended && a.ended;
      for (const auto& [index, state] : a.states) {
        if (final_state(state)) ++p.done;
        if (state == "RUNNING" || state == "COMPLETING") ++p.running;
        if (final_state(state) && state != "COMPLETED") ++p.failed;
      }
    }
    // Shown before the loop is left, so the final counts are seen too.
    if (progress) progress(p);
    if (all_ended) break;
    if (sleep_unless_stopped(s.poll_seconds)) {
      for (const Array& a : arrays) capture({"scancel", a.job});
      return "stopped";
    }
  }
  for (const Array& a : arrays) {
    for (size_t i = 0; i < a.runs.size(); ++i) {
      const auto it = a.states.find(i);
      // For an array whose runs are {0, 2}, index 1 belongs to run 2, so tasks[2] gets the id
      // "1234_1".
      tasks[a.runs[i]] = {a.job + "_" + std::to_string(i), it == a.states.end() ? "UNKNOWN" : it->second};
    }
  }
  std::mutex mutex;
  // A second count, from 0 again: the first followed the tasks on the cluster, this one follows
  // the runs as they are judged.
  Progress judged;
  judged.total = runs.size();
  for_each_parallel(runs.size(), s.jobs, [&](size_t k) {
    RunOutcome o = read_outcome(runs[k].directory);
    std::error_code missing;
    // A file that exists but cannot be parsed keeps the error from read_outcome; only a missing
    // one is explained by the task's state.
    if (!fs::exists(path_in(runs[k].directory, kOutcomeFile), missing)) {
      o.error = "slurm task " + tasks[k].id + " " + tasks[k].state;
      o.timed_out = tasks[k].state == "TIMEOUT";
    }
    // Called outside the lock, so that judging runs in parallel; the lock covers the counts and
    // the call to progress, which therefore comes from one thread at a time.
    const bool failed = finished(k, o);
    const std::lock_guard lock(mutex);
    ++judged.done;
    if (failed) ++judged.failed;
    if (progress) progress(judged);
  });
  return "";
}

// The node's side of a plan. The error parameter is written only when the plan gives no usable
// order; a failure of the run itself is in the returned outcome.
RunOutcome perform_planned_run(const std::string& plan, size_t index, std::string& error) {
  RunOrder order;
  try {
    const toml::table t = toml::parse_file(plan);
    const toml::array* list = t["run"].as_array();
    if (list == nullptr || index >= list->size() || !(*list)[index].is_table()) {
      error = plan + " holds no run " + std::to_string(index);
      return {};
    }
    const toml::table& r = *(*list)[index].as_table();
    order.build = r["build"].value_or(std::string());
    order.kase = r["case"].value_or(std::string());
    order.inputs = r["inputs"].value_or(std::string());
    order.directory = r["directory"].value_or(std::string());
    order.timeout = r["timeout"].value_or(kDefaultRunTimeout);
    if (const toml::array* command = r["command"].as_array()) {
      for (const toml::node& word : *command) order.command.push_back(word.value_or(std::string()));
    }
  } catch (const toml::parse_error& e) {
    error = plan + ": " + std::string(e.description());
    return {};
  }
  // Missing keys were read as empty text, and safe_name refuses an empty name, so they are caught
  // here, before perform_run removes and refills the directory.
  if (order.command.empty() || order.directory.empty() || !safe_name(order.build) || !safe_name(order.kase)) {
    error = plan + ": run " + std::to_string(index) + " is incomplete";
    return {};
  }
  return perform_run(order);
}

}  // namespace sstwalk::kit

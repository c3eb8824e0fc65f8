#include "kit/suite/slurm_executor.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

#include "kit/core/files/path_in.h"
#include "kit/core/files/staged_file.h"
#include "kit/suite/baseline.h"
#include "kit/suite/run_process.h"
#include "kit/suite/toml_text.h"

extern char** environ;

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxCaptured = 1 << 20;

struct ProgramOutput {
  int status = -1;  // -1: could not be started
  std::string out, err;
};

// Runs argv (argv[0] looked up in PATH, no shell) and collects what it prints.
ProgramOutput capture(const std::vector<std::string>& argv) {
  ProgramOutput r;
  int out[2], err[2];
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
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    r.err = argv[0] + ": " + std::strerror(spawned);
  } else {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    int open_count = 2;
    while (open_count > 0 && poll(fds, 2, -1) >= 0) {
      for (int k = 0; k < 2; ++k) {
        if (fds[k].fd < 0 || fds[k].revents == 0) continue;
        char buf[4096];
        const ssize_t n = read(fds[k].fd, buf, sizeof buf);
        if (n > 0) {
          // What a client prints is kept up to a bound; the rest is read and dropped.
          const size_t room = kMaxCaptured - std::min(kMaxCaptured, into[k]->size());
          into[k]->append(buf, std::min(room, static_cast<size_t>(n)));
        } else {
          fds[k].fd = -1;
          --open_count;
        }
      }
    }
    int st = 0;
    waitpid(pid, &st, 0);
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

std::string why_failed(const std::string& program, const ProgramOutput& o) {
  const std::string said = first_line(o.err.empty() ? o.out : o.err);
  if (o.status < 0) return "cannot run " + (said.empty() ? program : said);
  return program + " failed (status " + std::to_string(o.status) + ")" + (said.empty() ? "" : ": " + said);
}

// The text in single quotes for sh, any single quote closed and reopened.
std::string sh_quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// One argument of an #SBATCH directive: in double quotes, '"' and '\\'
// escaped with a backslash, which is how sbatch reads a directive's words
// (outside quotes it would end the word at a blank and the line at a '#').
std::string sbatch_quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

bool final_state(const std::string& state) {
  static const char* const kFinal[] = {"COMPLETED", "FAILED",    "CANCELLED",     "TIMEOUT",
                                       "NODE_FAIL", "PREEMPTED", "OUT_OF_MEMORY", "BOOT_FAIL",
                                       "DEADLINE",  "REVOKED",   "UNKNOWN"};
  return std::any_of(std::begin(kFinal), std::end(kFinal), [&](const char* s) { return state == s; });
}

// One submitted array: its runs (indices into the suite's runs), each run's
// task (its array index), and the states of its tasks by array index.
struct Array {
  std::vector<size_t> runs;
  std::vector<size_t> tasks;
  SlurmOptions options;
  std::string plan, script, job;
  std::map<size_t, std::string> states;
  bool ended = false;
};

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
                               {"directory", staging_directory(r)},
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
  const std::string prefix = a.job + "_";
  while (std::getline(in, line)) {
    const size_t bar = line.find('|');
    if (bar == std::string::npos || line.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string index = line.substr(prefix.size(), bar - prefix.size());
    if (index.empty() || !std::all_of(index.begin(), index.end(), ::isdigit)) continue;
    std::string state = line.substr(bar + 1);
    state = state.substr(0, state.find(' '));
    a.states[std::stoul(index)] = state;
  }
}

// The array's batch script: the kit's directives, the options', the suite
// file's own sbatch arguments, its setup lines, then the task's command.
std::string batch_script(const SlurmOptions& o, const SlurmSettings& s, const std::string& plan) {
  std::vector<std::string> directives = {"--job-name=sstkit-suite",
                                         "--output=" + path_in(s.work_directory, "slurm-%A_%a.out")};
  const std::pair<const char*, const std::string*> options[] = {{"--partition=", &o.partition},
                                                                {"--account=", &o.account},
                                                                {"--time=", &o.time},
                                                                {"--qos=", &o.qos},
                                                                {"--mem=", &o.mem},
                                                                {"--constraint=", &o.constraint}};
  for (const auto& [name, value] : options) {
    if (!value->empty()) directives.push_back(name + *value);
  }
  if (o.cpus_per_task > 0) directives.push_back("--cpus-per-task=" + std::to_string(o.cpus_per_task));
  directives.insert(directives.end(), o.sbatch_args.begin(), o.sbatch_args.end());
  std::string script = "#!/bin/sh\n";
  for (const std::string& d : directives) script += "#SBATCH " + sbatch_quoted(d) + "\n";
  // A setup line that fails ends the task before its run: the task fails,
  // and its log says why.
  if (!o.setup.empty()) script += "set -e\n";
  for (const std::string& line : o.setup) script += line + "\n";
  return script + "exec " + sh_quoted(s.sstkit) + " suite task " + sh_quoted(plan) +
         " \"$SLURM_ARRAY_TASK_ID\"\n";
}

std::string submit(const std::vector<RunOrder>& runs, const SlurmSettings& s, Array& a) {
  if (std::string why = write_plan(runs, a); !why.empty()) return why;
  if (std::string why = write_file_replacing(a.script, batch_script(a.options, s, a.plan)); !why.empty()) {
    return why;
  }
  const ProgramOutput o =
      capture({"sbatch", "--parsable", "--array=0-" + std::to_string(a.runs.size() - 1), a.script});
  if (o.status != 0) return why_failed("sbatch", o);
  a.job = first_line(o.out).substr(0, first_line(o.out).find(';'));
  if (a.job.empty() || !std::all_of(a.job.begin(), a.job.end(), ::isdigit)) {
    return "sbatch gave no job id (it printed '" + first_line(o.out) + "')";
  }
  return "";
}

// Whether the array's task `index` is in a final state.
bool array_task_ended(const Array& a, size_t index) {
  const auto it = a.states.find(index);
  return it != a.states.end() && final_state(it->second);
}

bool all_ended(const Array& a) {
  return std::all_of(a.tasks.begin(), a.tasks.end(), [&](size_t t) { return array_task_ended(a, t); });
}

// Looks at the array's tasks once; returns "" or why squeue cannot be used.
std::string watch(Array& a) {
  const ProgramOutput q =
      capture({"squeue", "--noheader", "--array", "--states=all", "--jobs=" + a.job, "--format=%i|%T"});
  if (q.status < 0) return why_failed("squeue", q);
  read_states(q.out, a);
  if (all_ended(a)) {
    a.ended = true;
    return "";
  }
  // Tasks squeue does not know (any more): their job has left its memory.
  const bool listed = q.status == 0 && q.out.find(a.job + "_") != std::string::npos;
  if (listed) return "";
  if (q.status != 0 && q.err.find("Invalid job id") == std::string::npos) return why_failed("squeue", q);
  const ProgramOutput acct = capture({"sacct", "-n", "-P", "-X", "-j", a.job, "-o", "JobID,State"});
  if (acct.status == 0) read_states(acct.out, a);
  for (size_t t : a.tasks) {
    if (!array_task_ended(a, t)) a.states[t] = "UNKNOWN";
  }
  a.ended = true;
  return "";
}

// Why the work directory cannot be used, or "": a directory (a symbolic link
// is not followed), created when it is missing.
std::string prepare_work_directory(const std::string& directory) {
  {
    struct stat st {};
    if (::lstat(directory.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      return directory + " is not a directory (a symbolic link is not followed)";
    }
  }
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (ec) return "cannot create " + directory + ": " + ec.message();
  return "";
}

// The runs to submit, grouped into arrays by their sbatch options, at most
// kMaxArrayTasks each. refused[k] says why run k is not submitted ("" when
// it is); a submitted run's stale staging directory is removed here.
std::vector<Array> group_into_arrays(const std::vector<RunOrder>& runs,
                                     const std::vector<SlurmOptions>& options,
                                     std::vector<std::string>& refused) {
  std::vector<Array> arrays;
  refused.assign(runs.size(), "");
  for (size_t k = 0; k < runs.size(); ++k) {
    refused[k] = results_refusal(runs[k]);
    if (refused[k].empty()) {
      // Each run's own error: a removal that failed for one run is not
      // another's reason.
      std::error_code ec;
      fs::remove_all(staging_directory(runs[k]), ec);
      if (ec) refused[k] = "cannot remove " + staging_directory(runs[k]) + ": " + ec.message();
    }
    if (!refused[k].empty()) continue;
    auto same = [&](const Array& a) { return a.options == options[k] && a.runs.size() < kMaxArrayTasks; };
    auto it = std::find_if(arrays.begin(), arrays.end(), same);
    if (it == arrays.end()) {
      arrays.push_back(Array{});
      it = std::prev(arrays.end());
      it->options = options[k];
    }
    it->tasks.push_back(it->runs.size());
    it->runs.push_back(k);
  }
  return arrays;
}

// On trouble or a stop: every array submitted is cancelled, whatever its
// tasks made is dropped, and the runs keep their last results. Returns why.
std::string give_up(const std::vector<RunOrder>& runs, const std::vector<Array>& arrays,
                    const std::string& why) {
  for (const Array& a : arrays) {
    if (!a.job.empty()) capture({"scancel", a.job});
  }
  std::error_code ec;
  for (const Array& a : arrays) {
    for (size_t k : a.runs) fs::remove_all(staging_directory(runs[k]), ec);
  }
  return why;
}

// Writes each array's plan and script into the work directory and submits
// it; "" or why not ("stopped" on a requested stop). after_each(n) is
// called once array n is submitted; what it returns is why not go on.
std::string submit_all(const std::vector<RunOrder>& runs, const SlurmSettings& s, std::vector<Array>& arrays,
                       const std::function<std::string(size_t)>& after_each = {}) {
  const std::string stamp = std::to_string(getpid()) + "-" + std::to_string(time(nullptr));
  for (size_t n = 0; n < arrays.size(); ++n) {
    Array& a = arrays[n];
    a.plan = path_in(s.work_directory, "array-" + stamp + "-" + std::to_string(n) + ".toml");
    a.script = path_in(s.work_directory, "array-" + stamp + "-" + std::to_string(n) + ".sh");
    if (std::string why = submit(runs, s, a); !why.empty()) return why;
    if (after_each) {
      if (std::string why = after_each(n); !why.empty()) return why;
    }
    if (stop_requested()) return "stopped";
  }
  return "";
}

// Adds what the array's tasks are doing to `p`.
void count_states(const Array& a, Progress& p) {
  for (size_t t : a.tasks) {
    const auto it = a.states.find(t);
    if (it == a.states.end()) continue;
    const std::string& state = it->second;
    if (final_state(state)) ++p.done;
    if (state == "RUNNING" || state == "COMPLETING") ++p.running;
    if (final_state(state) && state != "COMPLETED") ++p.failed;
  }
}

// Looks at the arrays every poll_seconds, showing the progress each time,
// until every task has ended, or only once unless `wait`; "" or why not
// ("stopped" on a requested stop).
std::string watch_arrays(std::vector<Array>& arrays, size_t total, const SlurmSettings& s,
                         const ProgressShown& progress, bool wait = true) {
  for (;;) {
    Progress p;
    p.total = total;
    bool all_ended = true;
    for (Array& a : arrays) {
      if (!a.ended) {
        if (std::string why = watch(a); !why.empty()) return why;
      }
      all_ended = all_ended && a.ended;
      count_states(a, p);
    }
    if (progress) progress(p);
    if (all_ended || !wait) return "";
    if (sleep_unless_stopped(s.poll_seconds)) return "stopped";
  }
}

// Each submitted run's task id and its state ("" when none was seen, or
// `unseen` when given).
void record_tasks(const std::vector<Array>& arrays, std::vector<SlurmTask>& tasks,
                  const std::string& unseen = "") {
  for (const Array& a : arrays) {
    for (size_t i = 0; i < a.runs.size(); ++i) {
      const auto it = a.states.find(a.tasks[i]);
      tasks[a.runs[i]] = {a.job + "_" + std::to_string(a.tasks[i]),
                          it == a.states.end() ? unseen : it->second};
    }
  }
}

// The outcome of a run whose task has ended (or that was refused), its
// staging directory put in place.
RunOutcome ended_run_outcome(const RunOrder& run, const std::string& staging, const std::string& refused,
                             const SlurmTask& task) {
  RunOutcome o;
  if (!refused.empty()) {
    o.skipped = true;
    o.error = refused;
    return o;
  }
  // A task that ended is a run made, even one the batch system stopped
  // before it left an outcome: its directory takes the old one's place.
  std::error_code missing;
  const bool left_outcome = fs::exists(path_in(staging, kOutcomeFile), missing);
  fs::create_directory(staging, missing);
  RunOutcome stopped;
  if (!left_outcome) {
    stopped.error = "slurm task " + task.id + " " + task.state;
    stopped.timed_out = task.state == "TIMEOUT";
    // Kept with the run, so that it is judged the same when judged again
    // from its directory (a collect, --rerun-failed); without it the
    // verdict is still this one.
    write_outcome(staging, stopped);
  }
  if (std::string why = put_in_place(staging, run.directory); !why.empty()) {
    o.skipped = true;
    o.error = why;
  } else {
    o = left_outcome ? read_outcome(run.directory) : stopped;
  }
  return o;
}

// Hands the outcome of every run in `which` to `finished` on up to s.jobs
// threads, showing the progress as each is judged.
void hand_on_outcomes(const std::vector<RunOrder>& runs, const std::vector<size_t>& which,
                      const std::vector<std::string>& staging, const std::vector<std::string>& refused,
                      const std::vector<SlurmTask>& tasks, const SlurmSettings& s,
                      const RunFinished& finished, const ProgressShown& progress) {
  std::mutex mutex;
  Progress judged;
  judged.total = which.size();
  for_each_parallel(which.size(), s.jobs, [&](size_t n) {
    const size_t k = which[n];
    const RunOutcome o = ended_run_outcome(runs[k], staging[k], refused[k], tasks[k]);
    const bool failed = finished(k, o);
    const std::lock_guard lock(mutex);
    ++judged.done;
    if (failed) ++judged.failed;
    if (progress) progress(judged);
  });
}

std::vector<size_t> all_of(size_t count) {
  std::vector<size_t> k(count);
  for (size_t n = 0; n < count; ++n) k[n] = n;
  return k;
}

// The pending record of the arrays submitted so far.
PendingRecord pending_of(const std::vector<RunOrder>& runs, const std::vector<Array>& arrays,
                         const std::string& submitted) {
  PendingRecord r;
  r.submitted = submitted;
  r.pid = getpid();
  for (const Array& a : arrays) {
    if (a.job.empty()) continue;
    for (size_t i = 0; i < a.runs.size(); ++i) {
      const RunOrder& o = runs[a.runs[i]];
      r.tasks.push_back({a.job + "_" + std::to_string(a.tasks[i]), o.build, o.kase, staging_directory(o)});
    }
  }
  return r;
}

// "1234_5" as its job and array index; false when it is not one.
bool split_task_id(const std::string& id, std::string& job, size_t& index) {
  const size_t bar = id.find('_');
  auto digits = [](std::string_view t) {
    return !t.empty() && t.size() <= 18 && std::all_of(t.begin(), t.end(), ::isdigit);
  };
  if (bar == std::string::npos || !digits(std::string_view(id).substr(0, bar)) ||
      !digits(std::string_view(id).substr(bar + 1))) {
    return false;
  }
  job = id.substr(0, bar);
  index = std::stoul(id.substr(bar + 1));
  return true;
}

}  // namespace

std::string run_slurm(const std::vector<RunOrder>& runs, const std::vector<SlurmOptions>& options,
                      const SlurmSettings& s, std::vector<SlurmTask>& tasks, const RunFinished& finished,
                      const ProgressShown& progress) {
  tasks.assign(runs.size(), SlurmTask{});
  if (std::string why = prepare_work_directory(s.work_directory); !why.empty()) return why;
  std::vector<std::string> refused;
  std::vector<Array> arrays = group_into_arrays(runs, options, refused);
  if (std::string why = submit_all(runs, s, arrays); !why.empty()) return give_up(runs, arrays, why);
  if (std::string why = watch_arrays(arrays, runs.size(), s, progress); !why.empty()) {
    return give_up(runs, arrays, why);
  }
  record_tasks(arrays, tasks, "UNKNOWN");
  std::vector<std::string> staging;
  for (const RunOrder& r : runs) staging.push_back(staging_directory(r));
  hand_on_outcomes(runs, all_of(runs.size()), staging, refused, tasks, s, finished, progress);
  return "";
}

std::string detach_slurm(const std::vector<RunOrder>& runs, const std::vector<SlurmOptions>& options,
                         const SlurmSettings& s, std::vector<SlurmTask>& tasks,
                         std::vector<std::string>& refused) {
  tasks.assign(runs.size(), SlurmTask{});
  refused.assign(runs.size(), "");
  if (std::string why = prepare_work_directory(s.work_directory); !why.empty()) return why;
  std::vector<Array> arrays = group_into_arrays(runs, options, refused);
  const std::string submitted = utc_now_text();
  const std::string why = submit_all(runs, s, arrays, [&](size_t) {
    return write_pending(s.work_directory, pending_of(runs, arrays, submitted));
  });
  if (!why.empty()) {
    write_pending(s.work_directory, PendingRecord{});
    return give_up(runs, arrays, why);
  }
  record_tasks(arrays, tasks);
  return "";
}

std::string look_at_tasks(const std::vector<PendingTask>& pending, const SlurmSettings& s, bool wait,
                          std::vector<SlurmTask>& tasks, const ProgressShown& progress) {
  tasks.assign(pending.size(), SlurmTask{});
  std::vector<Array> arrays;
  for (size_t k = 0; k < pending.size(); ++k) {
    std::string job;
    size_t index = 0;
    if (!split_task_id(pending[k].id, job, index))
      return "the pending task " + pending[k].id + " is no task id";
    auto it = std::find_if(arrays.begin(), arrays.end(), [&](const Array& a) { return a.job == job; });
    if (it == arrays.end()) {
      arrays.push_back(Array{});
      it = std::prev(arrays.end());
      it->job = job;
    }
    it->runs.push_back(k);
    it->tasks.push_back(index);
  }
  if (std::string why = watch_arrays(arrays, pending.size(), s, progress, wait); !why.empty()) return why;
  record_tasks(arrays, tasks);
  return "";
}

bool task_ended(const SlurmTask& task) { return final_state(task.state); }

void collect_ended(const std::vector<RunOrder>& runs, const std::vector<PendingTask>& pending,
                   const std::vector<SlurmTask>& tasks, const SlurmSettings& s, const RunFinished& finished,
                   const ProgressShown& progress) {
  std::vector<size_t> ended;
  std::vector<std::string> staging(runs.size()), refused(runs.size());
  for (size_t k = 0; k < runs.size(); ++k) {
    staging[k] = pending[k].staging;
    if (!task_ended(tasks[k])) continue;
    ended.push_back(k);
    refused[k] = results_refusal(runs[k]);
    std::error_code ec;
    if (!refused[k].empty()) fs::remove_all(staging[k], ec);
  }
  hand_on_outcomes(runs, ended, staging, refused, tasks, s, finished, progress);
}

PendingRecord read_pending(const std::string& work_directory) {
  PendingRecord r;
  const std::string path = path_in(work_directory, kPendingFile);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return r;
  r.present = true;
  const TomlText file = read_toml_text(path, kMaxPendingBytes);
  if (file.error) {
    r.error = "cannot read " + path + ": " + file.error->message;
    return r;
  }
  auto broken = [&](const std::string& what) {
    r.tasks.clear();
    r.error = path + " is not a pending record: " + what;
    return r;
  };
  try {
    const toml::table t = toml::parse(std::string_view(file.text), std::string_view(path));
    r.submitted = t["submitted"].value_or(std::string());
    r.pid = static_cast<long>(t["pid"].value_or(int64_t{0}));
    if (r.pid <= 0) return broken("no pid");
    const toml::array* list = t["array"].as_array();
    if (list == nullptr) return broken("no [[array]]");
    for (const toml::node& node : *list) {
      const toml::table* a = node.as_table();
      const toml::array* names = a != nullptr ? (*a)["runs"].as_array() : nullptr;
      const std::string job = a != nullptr ? (*a)["job"].value_or(std::string()) : "";
      if (names == nullptr || job.empty() || !std::all_of(job.begin(), job.end(), ::isdigit)) {
        return broken("an [[array]] without its job or runs");
      }
      for (size_t index = 0; index < names->size(); ++index) {
        const auto* text = (*names)[index].as_string();
        if (text == nullptr) return broken("a run of job " + job + " is not a name");
        const std::string& name = text->get();
        if (name.empty()) continue;  // collected
        const size_t slash = name.find('/');
        PendingTask task{job + "_" + std::to_string(index), name.substr(0, slash),
                         slash == std::string::npos ? "" : name.substr(slash + 1), ""};
        if (!safe_name(task.build) || !safe_name(task.kase)) return broken("a run named '" + name + "'");
        r.tasks.push_back(std::move(task));
      }
    }
  } catch (const toml::parse_error& e) {
    return broken(std::string(e.description()));
  }
  return r;
}

std::string write_pending(const std::string& work_directory, const PendingRecord& record) {
  const std::string path = path_in(work_directory, kPendingFile);
  if (record.tasks.empty()) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return "cannot remove " + path + ": " + std::strerror(errno);
    }
    return "";
  }
  // The tasks by job, each at its array index.
  std::vector<std::pair<std::string, std::vector<std::string>>> jobs;
  for (const PendingTask& task : record.tasks) {
    std::string job;
    size_t index = 0;
    if (!split_task_id(task.id, job, index) || index >= kMaxArrayTasks) {
      return "cannot record the task " + task.id + ": it is no array task id";
    }
    auto it = std::find_if(jobs.begin(), jobs.end(), [&](const auto& j) { return j.first == job; });
    if (it == jobs.end()) {
      jobs.emplace_back(job, std::vector<std::string>{});
      it = std::prev(jobs.end());
    }
    if (it->second.size() <= index) it->second.resize(index + 1);
    it->second[index] = task.build + "/" + task.kase;
  }
  toml::array arrays;
  for (const auto& [job, names] : jobs) {
    toml::array runs;
    for (const std::string& name : names) runs.push_back(name);
    arrays.push_back(toml::table{{"job", job}, {"runs", runs}});
  }
  std::ostringstream text;
  text << toml::table{{"submitted", record.submitted},
                      {"pid", static_cast<int64_t>(record.pid)},
                      {"array", arrays}}
       << "\n";
  return write_file_replacing(path, text.str());
}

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
  if (order.command.empty() || order.directory.empty() || !safe_name(order.build) || !safe_name(order.kase)) {
    error = plan + ": run " + std::to_string(index) + " is incomplete";
    return {};
  }
  return perform_run(order, order.directory);
}

}  // namespace sstwalk::kit

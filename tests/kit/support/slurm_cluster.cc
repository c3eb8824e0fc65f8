/*
 * Brings up a private Slurm controller and node from generated files, talks to them through
 * Slurm's command-line clients, and takes them down again. start() has to come first: it fills the
 * temporary directory, sets the slurm.conf path that the client calls hand on, and records a
 * process-id file for each daemon that came up. The destructor works from that same record, so a
 * start that broke off half-way is undone as far as it got.
 */
#include "kit/support/slurm_cluster.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace sstwalk::testing {
namespace {

// A TCP port nobody listens on now.
int free_port() {
  // The port field stays 0, so bind lets the kernel pick an unused port and getsockname reads back
  // which one. The result is 0 when either call fails.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

// Gives 0 when the file is missing or empty, which the destructor takes as "no process to stop".
pid_t pid_in(const std::string& file) {
  std::ifstream in(file);
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

// Tests the condition before the deadline, so `ready` runs at least once. The steady clock keeps
// the limit unaffected by changes of the system time.
bool wait_for(const std::function<bool()>& ready, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Keeps the part before the first dot: "node1.lab" gives "node1", and a name without a dot stays
// whole. The last byte of the zeroed buffer is held back as terminator.
std::string short_host_name() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  std::string host = name;
  return host.substr(0, host.find('.'));
}

}  // namespace

std::vector<std::string> SlurmCluster::environment() const { return {"SLURM_CONF=" + conf_}; }

ChildResult SlurmCluster::client(const std::string& program, const std::vector<std::string>& args) const {
  return run_program(program, args, dir_.path(), environment());
}

// Daemons that were not reached have no log yet, and read_file would fail the test on a missing
// file, hence the check.
std::string SlurmCluster::logs() const {
  std::string all;
  for (const char* log : {"munged.log", "slurmctld.log", "slurmd.log"}) {
    if (file_exists(dir_.file(log))) all += std::string("--- ") + log + "\n" + read_file(dir_.file(log));
  }
  return all;
}

bool SlurmCluster::start() {
  const std::string d = dir_.path();
  mkdir(dir_.file("munge").c_str(), 0700);
  mkdir(dir_.file("state").c_str(), 0755);
  mkdir(dir_.file("spool").c_str(), 0755);
  std::string key(1024, '\0');
  std::ifstream("/dev/urandom", std::ios::binary).read(key.data(), static_cast<std::streamsize>(key.size()));
  write_file(dir_.file("munge/munge.key"), key);
  chmod(dir_.file("munge/munge.key").c_str(), 0400);
  const std::string socket = dir_.file("munge/socket");

  // Munge comes first because the Slurm configuration below authenticates through its socket.
  // munged detaches itself, so the status is that of the launching process.
  const ChildResult munged =
      run_program("/usr/sbin/munged",
                  {"--force", "--socket=" + socket, "--key-file=" + dir_.file("munge/munge.key"),
                   "--log-file=" + dir_.file("munged.log"), "--pid-file=" + dir_.file("munged.pid"),
                   "--seed-file=" + dir_.file("munge/seed")},
                  d);
  if (munged.status != 0) {
    problem_ = "munged did not start (status " + std::to_string(munged.status) + "): " + munged.err + logs();
    return false;
  }
  // Recorded only after a successful start; the order of this list decides the order of stopping.
  pid_files_.push_back(dir_.file("munged.pid"));

  const std::string host = short_host_name();
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  std::ostringstream conf;
  // The same short host name has to appear as controller, node and partition member. MinJobAge=600
  // keeps finished jobs known to the controller for 600 s, which task_lines() relies on to list
  // them.
  conf << "ClusterName=sstkit-test\n"
       << "SlurmctldHost=" << host << "(127.0.0.1)\n"
       << "SlurmUser=root\nSlurmdUser=root\n"
       << "AuthType=auth/munge\nCredType=cred/munge\nAuthInfo=socket=" << socket << "\n"
       << "SlurmctldPort=" << free_port() << "\nSlurmdPort=" << free_port() << "\n"
       << "StateSaveLocation=" << dir_.file("state") << "\nSlurmdSpoolDir=" << dir_.file("spool") << "\n"
       << "SlurmctldPidFile=" << dir_.file("slurmctld.pid") << "\nSlurmdPidFile=" << dir_.file("slurmd.pid")
       << "\n"
       << "SlurmctldLogFile=" << dir_.file("slurmctld.log") << "\nSlurmdLogFile=" << dir_.file("slurmd.log")
       << "\n"
       << "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
       << "SelectType=select/cons_tres\nSelectTypeParameters=CR_Core\n"
       << "SchedulerType=sched/builtin\nReturnToService=2\nMpiDefault=none\nMailProg=/bin/true\n"
       << "JobAcctGatherType=jobacct_gather/none\nAccountingStorageType=accounting_storage/none\n"
       << "MinJobAge=600\n"
       << "NodeName=" << host << " NodeAddr=127.0.0.1 CPUs=" << cpus << " State=UNKNOWN\n"
       << "PartitionName=test Nodes=" << host << " Default=YES MaxTime=INFINITE State=UP\n";
  conf_ = dir_.file("slurm.conf");
  write_file(conf_, conf.str());

  // The process-id file names pushed here must match SlurmctldPidFile and SlurmdPidFile above.
  for (const char* daemon : {"slurmctld", "slurmd"}) {
    const ChildResult r = run_program(std::string("/usr/sbin/") + daemon, {"-f", conf_}, d, environment());
    if (r.status != 0) {
      problem_ =
          std::string(daemon) + " did not start (status " + std::to_string(r.status) + "): " + r.err + logs();
      return false;
    }
    pid_files_.push_back(dir_.file(std::string(daemon) + ".pid"));
  }
  // A started daemon is not yet a usable node. With one node in one partition sinfo prints one
  // line, and the exact comparison also refuses "idle*", the mark of a node that does not respond.
  const bool idle = wait_for(
      [&] {
        return client("/usr/bin/sinfo", {"--noheader", "--format=%T"}).out == "idle\n";
      },
      60);
  if (!idle) problem_ = "the node did not become idle within 60 s\n" + logs();
  return idle;
}

// --array gives each task its own line, where squeue would otherwise fold pending tasks into one;
// "7_1\n7_2\n" counts as 2.
int SlurmCluster::tasks_in_state(const std::string& state) const {
  const ChildResult r =
      client("/usr/bin/squeue", {"--noheader", "--array", "--states=" + state, "--format=%i"});
  int n = 0;
  for (const std::string& line : split_lines(r.out)) n += line.empty() ? 0 : 1;
  return n;
}

// --states=all is needed because squeue leaves finished tasks out by default.
std::vector<std::string> SlurmCluster::task_lines(const std::string& format) const {
  const ChildResult r =
      client("/usr/bin/squeue", {"--noheader", "--array", "--states=all", "--format=" + format});
  std::vector<std::string> lines;
  for (const std::string& line : split_lines(r.out)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// %F is the job id shared by the whole array. With job 12 and indices {1, 3}, scancel gets "12_1
// 12_3".
void SlurmCluster::cancel_tasks(const std::vector<int>& indices) const {
  const ChildResult q = client("/usr/bin/squeue", {"--noheader", "--format=%F"});
  const std::string job = split_lines(q.out).empty() ? "" : split_lines(q.out).front();
  std::vector<std::string> tasks;
  for (int k : indices) tasks.push_back(job + "_" + std::to_string(k));
  client("/usr/bin/scancel", tasks);
}

SlurmCluster::~SlurmCluster() {
  // Jobs are cancelled while the controller still runs to take the request.
  if (!conf_.empty()) client("/usr/bin/scancel", {"--user=root"});
  // The daemons in the reverse order of their start, each waited for.
  for (auto it = pid_files_.rbegin(); it != pid_files_.rend(); ++it) {
    // Zero or a negative number would make kill address whole process groups, so such values are
    // skipped.
    const pid_t pid = pid_in(*it);
    if (pid <= 0) continue;
    kill(pid, SIGTERM);
    // Signal 0 only asks whether the process still exists; after 15 s it is killed outright.
    if (!wait_for([pid] { return kill(pid, 0) != 0; }, 15)) kill(pid, SIGKILL);
  }
}

}  // namespace sstwalk::testing

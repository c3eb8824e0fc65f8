// suite-build MODE [DIR]: a stand-in for one build of a suite, for the suite's
// tests. It runs like sstwalk, in the working directory, by running sstwalk
// (SSTWALK_BINARY) and changing what comes out as MODE says:
//   exact      sstwalk itself
//   fused      the records recomputed as a build that contracts multiply-add
//              blends: fma(FB, b, FA x a) from the inputs' values at (30, 30)
//   listing    the last digit of line 9 (FB of step 1) changed
//   cut        monthly_sst05.bin removed first, so sstwalk fails on it
//   die-once   the first time (no DIR/CASE marker, CASE the name of the
//              run's directory, whose staging directory ".CASE.new-PID" it
//              runs in): kills the process that made the run (the parent of
//              the watcher that started it); afterwards sstwalk itself
//   hang-once  the first time: sleeps 600 s; afterwards sstwalk itself
//   held       waits (at most 600 s) until the file DIR/release exists, then
//              sstwalk itself: a run that ends when the test lets it
// Exits with sstwalk's status.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/field.h"
#include "app/step_plan.h"
#include "kit/support/monthly_name.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs sstwalk with its standard output into `listing`; returns its status.
int run_sstwalk(const char* listing) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(listing, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    close(fd);
    execl(SSTWALK_BINARY, SSTWALK_BINARY, static_cast<char*>(nullptr));
    _exit(126);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

float sample_of(int slot) {
  const std::string bytes = read_all(sstwalk::testing::monthly_name(slot));
  float v = 0.0f;
  std::memcpy(&v, bytes.data() + 4 + sstwalk::kSampleOffset * 4, 4);
  return v;
}

void rewrite_fused() {
  std::string records = read_all("fort.16");
  float at[13] = {};
  for (int slot = 1; slot <= 12; ++slot) at[slot] = sample_of(slot);
  for (size_t k = 0; 12 * k + 12 <= records.size(); ++k) {
    const sstwalk::StepPlan p = sstwalk::plan_step(static_cast<int32_t>(k + 1));
    const float q = p.FA * at[p.IMESS];
    const float fused = std::fma(p.FB, at[p.IMESSS], q);
    std::memcpy(records.data() + 12 * k + 4, &fused, 4);
  }
  std::ofstream("fort.16", std::ios::binary) << records;
}

// The case of the run: the working directory is its staging directory.
std::string case_name() {
  std::string name = std::filesystem::current_path().filename().string();
  const size_t staged = name.rfind(".new-");
  if (!name.empty() && name.front() == '.' && staged != std::string::npos) name = name.substr(1, staged - 1);
  return name;
}

// The parent of process `pid`, from /proc/PID/stat ("pid (name) state ppid ...").
pid_t parent_of(pid_t pid) {
  const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  pid_t parent = -1;
  rest >> state >> parent;
  return parent;
}

bool first_time(const char* dir) {
  const std::string marker = std::string(dir) + "/" + case_name();
  if (std::filesystem::exists(marker)) return false;
  std::ofstream(marker) << "ran\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "exact";
  if (mode == "cut") std::filesystem::remove(sstwalk::testing::monthly_name(5));
  if (mode == "die-once" && argc > 2 && first_time(argv[2])) {
    const pid_t maker = parent_of(getppid());
    if (maker > 1) kill(maker, SIGKILL);
    return 3;
  }
  if (mode == "hang-once" && argc > 2 && first_time(argv[2])) {
    sleep(600);
    return 3;
  }
  if (mode == "held" && argc > 2) {
    const std::string release = std::string(argv[2]) + "/release";
    for (int tenths = 0; tenths < 6000 && !std::filesystem::exists(release); ++tenths) usleep(100000);
  }
  const char* listing = ".suite-build-listing";
  const int status = run_sstwalk(listing);
  std::string text = read_all(listing);
  std::filesystem::remove(listing);
  if (status == 0 && mode == "fused") rewrite_fused();
  if (status == 0 && mode == "listing") {
    size_t line_start = 0;
    for (int line = 1; line < 9; ++line) line_start = text.find('\n', line_start) + 1;
    const size_t line_end = text.find('\n', line_start);
    size_t digit = text.find_last_of("0123456789", line_end);
    text[digit] = text[digit] == '9' ? '8' : static_cast<char>(text[digit] + 1);
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return status;
}

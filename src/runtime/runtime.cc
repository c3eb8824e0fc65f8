#include "runtime/runtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "app/program.h"
#include "io/statement.h"
#include "io/unit_table.h"

namespace sstwalk {
namespace {

struct Arguments {
  int count = 0;
  char** list = nullptr;
  char** environment = nullptr;
};

Arguments g_arguments;

void program_end_handler() { close_all_units(); }

// A standard descriptor that the process was started without would be taken
// by the first file opened, and the listing would then be written into an
// input file. Each closed one is reopened on /dev/null, read-only, so that
// writes to standard output or error fail (error 9) and are reported like any
// failing write.
void reopen_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// A write past the file-size limit, or into a pipe whose reader has gone,
// would kill the process by SIGXFSZ or SIGPIPE: no report, and the records
// still buffered lost. Ignored, the write fails with EFBIG or EPIPE instead
// and the run ends through the ordinary failure path.
void ignore_write_signals() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

void runtime_start() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  std::atexit(program_end_handler);
}

void runtime_exit(int32_t status) { std::exit(status); }

void run(int argc, char** argv, char** envp) {
  ignore_write_signals();
  reopen_closed_standard_descriptors();
  g_arguments = Arguments{argc, argv, envp};
  run_program(argc, argv, envp);
  runtime_exit(0);
}

}  // namespace sstwalk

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

// Called by the program flow as its first act (app/program.cc): the program
// itself decides when the handler is registered, before any I/O, while the
// handler and its registration belong to start-up and shutdown. So this is the
// one call from the layers below into the runtime: declared with the I/O
// statements (io/statement.h), defined here, resolved when the executable
// links the runtime.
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
  // The program flow receives the arguments and the environment for the run;
  // it consults none of them.
  run_program(argc, argv, envp);
  runtime_exit(0);
}

}  // namespace sstwalk

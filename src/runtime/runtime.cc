#include "runtime/runtime.h"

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

}  // namespace

void runtime_start() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  std::atexit(program_end_handler);
}

void runtime_exit(int32_t status) { std::exit(status); }

void run(int argc, char** argv, char** envp) {
  g_arguments = Arguments{argc, argv, envp};
  run_program(argc, argv, envp);
  runtime_exit(0);
}

}  // namespace sstwalk

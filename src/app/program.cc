#include "app/program.h"

#include "io/statement.h"

namespace sstwalk {

void run_program(int, char**, char**) { runtime_start(); }

}  // namespace sstwalk

// Start-up and program end.
//
// `run` is the entry point's work: it hands the argument count, the argument
// list and the environment to the program flow for the run (the program
// consults none of them) and ends the process through `runtime_exit`(0).
// `runtime_start` (declared with the I/O statements) registers the program-end
// handler once; that handler closes every unit (close_all_units), so a normal
// run leaves every record and listing line in its file. The floating-point
// environment the process starts with is never changed. Before anything else,
// SIGXFSZ and SIGPIPE are ignored, so that a write past the file-size limit or
// into a pipe without reader fails with error 27 or 32 and ends the run with
// the usual report and status 127 (after flushing what can be flushed); and a
// standard descriptor the process was started without is reopened on
// /dev/null (read-only), so no data file can take its place.
#pragma once

#include <cstdint>

namespace sstwalk {

[[noreturn]] void run(int argc, char** argv, char** envp);

// Ends the process with `status` through the normal process exit, so the
// program-end handlers run.
[[noreturn]] void runtime_exit(int32_t status);

}  // namespace sstwalk

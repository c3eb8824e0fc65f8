// Making one run: a fresh working directory with copies of the inputs, the
// build's command started there without a shell, and how it ended.
//
// Contract of perform_run(order):
//   - Removes order.directory if it exists and creates it anew, then copies
//     the case's inputs into it: regular files (a link is followed, so the
//     copy holds the file it names) with their permission bits, directories
//     recursively, a dangling link as the same link. The run only ever sees
//     copies, so it cannot change the case even where it opens an input for
//     writing or creates a missing one.
//   - Starts order.command with execve semantics (no shell; a program without
//     a '/' is looked up in PATH) in that directory, in a process group of
//     its own: standard input /dev/null, standard output into kListingFile,
//     standard error into kReportFile (kit/core/suite/run_files.h). The
//     environment is the caller's without the FORnnn variables, so a
//     sstwalk-like run writes its record file in its working directory.
//   - Waits for it at most order.timeout seconds; past that (or when a stop is
//     requested) it kills the run's process group and marks the outcome
//     timed out (or `error` "stopped"). When the command ends, whatever it
//     left running in its process group is killed too.
//   - Writes the outcome into kOutcomeFile and returns it. A directory or
//     copy that fails, or a program that cannot be started, gives an outcome
//     with ran false and `error` one sentence naming the path and the
//     system's reason; nothing is started then.
//   - Safe to call from several threads at once (each run has its own
//     directory); the processes are started with posix_spawn.
//
// Stops: request_stop() is async-signal-safe (a signal handler may call it);
//   from then on running and later runs are stopped at once, and
//   sleep_unless_stopped returns at once.
//
// Example: an order whose command is {"/bin/false"} gives ran true, status 1,
//   an empty listing.txt and report.txt beside the copied inputs.
#pragma once

#include "kit/core/suite/run_files.h"

namespace sstwalk::kit {

RunOutcome perform_run(const RunOrder& order);

void request_stop();
bool stop_requested();

// Sleeps `seconds`, or less when a stop is requested; returns whether one was.
bool sleep_unless_stopped(double seconds);

}  // namespace sstwalk::kit

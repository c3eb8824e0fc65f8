// Making one run: a fresh working directory with copies of the inputs, the
// build's command started there without a shell, and how it ended.
//
// Contract of make_run(order) (the local executor's):
//   - Refuses the run (outcome `skipped`, `error` the reason) when its
//     results path cannot be used (results_refusal,
//     kit/suite/run_files.h) or a stop was requested; nothing changes
//     on disk then.
//   - Makes it with perform_run in staging_directory(order) and, once it has
//     ended (exited, killed, timed out, or its program could not be started),
//     puts that directory in place of order.directory (put_in_place). A run
//     stopped by request_stop, or whose directory could not be prepared, is
//     `skipped`: its staging directory is removed and order.directory keeps
//     the last results.
//
// Contract of perform_run(order, directory):
//   - Removes `directory` if it exists (a link as the link) and creates it
//     anew, then copies the case's inputs into it: regular files (a link is
//     followed, so the copy holds the file it names) with their permission
//     bits, directories recursively, a dangling link as the same link. A
//     file's copy shares its blocks copy-on-write where the file system
//     offers it (a reflink), else it holds a copy of the bytes; it is never
//     a hard or symbolic link to the case's file. The run only ever sees
//     copies, so it cannot change the case even where it opens an input for
//     writing, appends to it, truncates it or creates a missing one.
//   - Starts order.command with execve semantics (no shell; a program without
//     a '/' is looked up in PATH) in that directory: standard input
//     /dev/null, standard output into kListingFile, standard error into
//     kReportFile (kit/suite/run_files.h). The environment is the
//     caller's without the FORnnn variables, so a sstwalk-like run writes its
//     record file in its working directory.
//   - The command runs under a watcher: a process of this one, leader of a
//     process group the command and all it starts belong to. The watcher
//     waits for the command and for the end of a pipe only this process
//     writes to; when the command ends, or this process dies in any way
//     (kill -9 included), the watcher kills its whole group, itself with it.
//     So nothing of a run outlives the suite, and what a command leaves
//     running is killed when it ends.
//   - Waits for it at most order.timeout seconds; past that (or when a stop is
//     requested) it kills the run's process group and marks the outcome
//     timed out (or `skipped` with `error` "stopped").
//   - Records what made the run (provenance_now, kit/suite/provenance.h:
//     the program as it was found, its digest, this host) just before it
//     starts, its wall time, and its peak memory as the watcher saw the
//     command end (wait4's ru_maxrss of the command, which holds that of
//     every process it waited for; unknown when the run was killed).
//   - Writes the outcome into kOutcomeFile and returns it. A program that
//     cannot be started gives ran false and `error` "cannot run PROGRAM:
//     reason" (the build's fault: judged FAILED). A directory or copy that
//     fails gives `skipped` and one sentence naming the path and the
//     system's reason; nothing is started then.
//   - Safe to call from several threads at once (each run has its own
//     directory): the watcher is forked with everything it needs made
//     before the fork, and calls only async-signal-safe functions.
//
// Stops: request_stop() is async-signal-safe (a signal handler may call it);
//   from then on running and later runs are stopped at once, and
//   sleep_unless_stopped returns at once.
//
// Example: an order whose command is {"/bin/false"} gives ran true, status 1,
//   an empty listing.txt and report.txt beside the copied inputs, in
//   RESULTS/BUILD/CASE once make_run returns.
#pragma once

#include "kit/suite/run_files.h"

namespace sstwalk::kit {

RunOutcome make_run(const RunOrder& order);
RunOutcome perform_run(const RunOrder& order, const std::string& directory);

void request_stop();
bool stop_requested();

// Sleeps `seconds`, or less when a stop is requested; returns whether one was.
bool sleep_unless_stopped(double seconds);

}  // namespace sstwalk::kit

// The program flow outside the time loop: prints the grid size, loads the 24
// monthly fields from monthly_sst01.bin ... monthly_sst24.bin (unit 43) into
// the monthly stack, reads the start-time value from tempo_init_sst.txt (unit
// 8) and echoes it, then runs the time loop (data_sst). It checks nothing
// itself: every I/O statement either succeeds or ends the run with a report.
#pragma once

namespace sstwalk {

// Called once by the entry point; the arguments and environment are not
// consulted.
void run_program(int argc, char** argv, char** envp);

}  // namespace sstwalk

// sstwalk: replays the SST time interpolation of the model's clock and writes
// the sample series (unit 16) and the diagnostic listing (standard output).
#include "runtime/runtime.h"

int main(int argc, char** argv, char** envp) { sstwalk::run(argc, argv, envp); }

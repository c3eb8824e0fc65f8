// A run table as CSV text.
//
// Contract:
//   - run_csv(table) returns the header line
//       step,time,seconds,sst,sst_bits,MON,DAY,MA,MB,IMESS,IMESSS,FA,FB
//     and one line per row, each ended by "\n". `time` is the step's instant
//     "YYYY-MM-DD hh:mm:ss" (step_time_text), `seconds` an integer. Reals
//     (sst, DAY, FA, FB) are their shortest round-trip text (shortest_text),
//     so reading them as binary32 gives the same bits; NaN is written "nan"
//     or "-nan" and infinities "inf"/"-inf", and `sst_bits` ("0x" + 8 hex digits)
//     carries the exact pattern, NaN payload and sign included.
//   - No field needs quoting: none holds a comma, quote or line break.
//
// Example (step 1 with sample 285.0):
//   1,2007-11-15 00:01:30,90,285,0x438E8000,11,15,10,11,10,11,0.032786906,0.9672131
#pragma once

#include <string>

#include "kit/core/runs/run_table.h"

namespace sstwalk::kit {

inline constexpr const char* kRunCsvHeader =
    "step,time,seconds,sst,sst_bits,MON,DAY,MA,MB,IMESS,IMESSS,FA,FB";

std::string run_csv(const RunTable& table);

}  // namespace sstwalk::kit

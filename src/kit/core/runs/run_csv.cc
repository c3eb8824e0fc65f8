/*
 * Builds the whole CSV text in one string, walking the table's columns by a shared row index; each
 * column read here must therefore be at least as long as t.step, which sets the row count.
 */
#include "kit/core/runs/run_csv.h"

#include <cstdio>

#include "kit/core/values/real_values.h"
#include "kit/core/plan/step_time.h"

namespace sstwalk::kit {

std::string run_csv(const RunTable& t) {
  std::string out;
  out.reserve(80 * (t.size() + 1));
  out += kRunCsvHeader;
  out += '\n';
  for (size_t k = 0; k < t.size(); ++k) {
    out += std::to_string(t.step[k]);
    out += ',';
    out += step_time_text(t.step[k]);
    out += ',';
    // Worked out again from the step, since t.seconds holds doubles and this field is an integer.
    out += std::to_string(step_seconds(t.step[k]));
    out += ',';
    out += shortest_text(t.sst[k]);
    out += ',';
    out += bits_hex(t.sst[k]);
    out += ',';
    out += std::to_string(t.MON[k]);
    out += ',';
    out += shortest_text(t.DAY[k]);
    for (const int32_t value : {t.MA[k], t.MB[k], t.IMESS[k], t.IMESSS[k]}) {
      out += ',';
      out += std::to_string(value);
    }
    out += ',';
    out += shortest_text(t.FA[k]);
    out += ',';
    out += shortest_text(t.FB[k]);
    out += '\n';
  }
  return out;
}

}  // namespace sstwalk::kit

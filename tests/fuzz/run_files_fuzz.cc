// Fuzz target: any bytes as one of the files a suite reads back from a run
// or baseline directory (kit/suite/run_files.h, baseline.h,
// verdict.h). Byte 0 chooses (its value modulo 3): run.toml read by
// read_outcome, baseline.toml read by read_baseline (beside a run.toml of a
// run that exited 0), verdict.txt read by read_verdict; the rest is the
// file.
//
// What must hold, beside not crashing and staying within libFuzzer's memory
// limit:
//   - an outcome read has an exit status from -1 to 255, a signal from 0 to
//     kMaxSignal and seconds finite and not negative; an outcome not read
//     says so in its error and did not run;
//   - a baseline that is present has the outcome beside it; one that is
//     not has no facts;
//   - a verdict is read exactly when the file is a verdict's name and its
//     line end.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_harness.h"
#include "kit/suite/baseline.h"
#include "kit/suite/run_files.h"
#include "kit/suite/verdict.h"

namespace sstwalk::fuzz {
namespace {

namespace fs = std::filesystem;

void check_outcome(const kit::RunOutcome& o) {
  if (o.status < -1 || o.status > 255) finding("an exit status of %d", o.status);
  if (o.signal < 0 || o.signal > kit::kMaxSignal) finding("a signal of %d", o.signal);
  if (!std::isfinite(o.seconds) || o.seconds < 0.0) finding("a run of %g s", o.seconds);
}

}  // namespace
}  // namespace sstwalk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sstwalk::fuzz;
  namespace kit = sstwalk::kit;
  start_harness();
  name_outcomes("read", "refused");
  static const std::string dir = [] {
    const std::string d = scratch_path("run");
    fs::create_directories(d);
    return d;
  }();
  const int which = size == 0 ? 0 : data[0] % 3;
  const uint8_t* bytes = data + (size == 0 ? 0 : 1);
  const size_t n = size == 0 ? 0 : size - 1;
  const std::string_view text(reinterpret_cast<const char*>(bytes), n);
  std::error_code ec;
  for (const char* name : {"run.toml", "baseline.toml", "verdict.txt"}) fs::remove(dir + "/" + name, ec);
  bool refused = false;
  if (which == 0) {
    write_scratch_file(dir + "/run.toml", bytes, n);
    const kit::RunOutcome o = kit::read_outcome(dir);
    check_outcome(o);
    refused = o.error.rfind("the run left no outcome (" + dir + "/run.toml: ", 0) == 0;
    if (refused && (o.ran || o.status != -1 || o.signal != 0)) finding("an outcome not read that ran");
  } else if (which == 1) {
    const std::string run = "ran = true\nstatus = 0\nseconds = 1.5\n";
    write_scratch_file(dir + "/run.toml", reinterpret_cast<const uint8_t*>(run.data()), run.size());
    write_scratch_file(dir + "/baseline.toml", bytes, n);
    const kit::BaselineInfo b = kit::read_baseline(dir);
    check_outcome(b.outcome);
    refused = !b.present;
    if (b.present && (!b.outcome.ran || b.outcome.status != 0 || b.outcome.seconds != 1.5)) {
      finding("a baseline without its outcome: %s", b.outcome.error.c_str());
    }
    if (!b.present && (!b.build.empty() || !b.made.empty())) finding("an absent baseline with facts");
  } else {
    write_scratch_file(dir + "/verdict.txt", bytes, n);
    const std::optional<kit::Verdict> v = kit::read_verdict(dir);
    bool named = false;
    for (const kit::Verdict k : kit::kVerdicts) {
      if (text == std::string(kit::verdict_name(k)) + "\n") {
        named = true;
        if (v != k) finding("verdict file '%s' not read", std::string(kit::verdict_name(k)).c_str());
      }
    }
    if (!named && v) finding("a verdict read from other bytes");
    refused = !v;
  }
  note_outcome(refused);
  return 0;
}

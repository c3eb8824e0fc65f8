// Harness shared by the fuzz targets: one fatal I/O report ends one input,
// not the process, and the report is captured so that the target can check it.
//
// start_harness() (idempotent, first thing in every LLVMFuzzerTestOneInput):
//   - installs a stop handler that throws StopRequested where the failure
//     layer would end the process with status 127;
//   - creates the preconnected units, so that unit 0 keeps the real standard
//     error stream;
//   - creates one scratch directory, "$TMPDIR/sstwalk-fuzz-XXXXXX" (or under
//     /tmp), reused by every input and removed with its files at exit.
//
// run_reporting(body) runs body with the stdio stream `stderr` pointed at a
// capture buffer of kCaptureSize bytes, so the report text never floods the
// terminal (SSTWALK_FUZZ_ECHO=1 copies it to the real standard error). It
// returns std::nullopt when body returned, or the parsed report when the
// failure layer stopped it. A report of another shape is a finding. The
// sanitizers and libFuzzer write to descriptor 2 directly, so their reports
// are never captured.
//
// Example: a start-time file "42abc" read on unit 8 at line 28 gives
//   {code 231, statement "list-directed read", unit 8, record 1, line 28}
// from the captured text
//   RTERR-F-231/list-directed read/unit=8/error on data conversion.
//    File name = /tmp/sstwalk-fuzz-Ab12Cd/tempo_init_sst.txt    formatted, ...   record = 1
//    In source file sstwalk, at line number 28
//
// finding(...) prints a message on the real standard error and aborts: a
// crash for libFuzzer, a failed run for the replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "io/statement.h"
#include "support/statement_bracket.h"

namespace sstwalk::fuzz {

// Bytes of report text kept per run_reporting call; a report is a few
// hundred bytes plus the file name.
inline constexpr size_t kCaptureSize = 16384;

// Source name the statements carry, as in the program.
inline constexpr const char* kSourceName = "sstwalk";

// Thrown by the stop handler in place of the process end.
struct StopRequested {};

struct Report {
  int32_t code = 0;       // 200-256 for the layer's own codes, below 200 an error number
  std::string statement;  // "list-directed read", "unformatted read", "OPEN", ...
  int32_t unit = 0;
  int64_t record = -1;    // the "record = N" of the location line; -1 without one
  int32_t line = 0;       // position number of the statement
  std::string text;       // the whole report
};

void start_harness();

// Path of a file in the scratch directory.
std::string scratch_path(const char* name);

// Replaces the file's contents with the bytes (a finding when that fails).
void write_scratch_file(const std::string& path, const uint8_t* data, size_t size);

// The statement bracket of the tests, released when a report unwinds it.
using testing::StatementBracket;

// Redirects the stdio stream stderr into the capture buffer while alive.
class CapturedStderr {
 public:
  CapturedStderr();
  ~CapturedStderr();
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;
  // The text written so far.
  std::string text() const;
};

// Parses a captured report; a finding when it is not one.
Report parse_report(const std::string& text);

template <typename Body>
std::optional<Report> run_reporting(Body&& body) {
  std::string text;
  {
    CapturedStderr capture;
    try {
      body();
      return std::nullopt;
    } catch (const StopRequested&) {
      text = capture.text();
    }
  }
  return parse_report(text);
}

// Tally of how inputs ended, printed by the replay: "ended as a value" and
// "as a report" unless a target names its two outcomes otherwise
// (name_outcomes("read whole", "refused")).
void note_outcome(bool reported);
void name_outcomes(const char* first, const char* second);
void print_outcomes(const char* program, size_t inputs);

[[noreturn]] void finding(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sstwalk::fuzz

// A pre-flight check of a working directory: what sstwalk would do there.
//
// sstwalk loads monthly_sst01.bin ... monthly_sst24.bin through unit 43
// (OPEN at line 18, read at line 19), reads the start-time file
// tempo_init_sst.txt through unit 8 (OPEN at line 27, free-form read at line
// 28), then, at the first step, connects unit 16 to FOR016 or fort.16 on its
// first write (line 149). Every OPEN creates a missing file empty. This
// follows the same steps over what is on disk, reading only (no file is
// opened for writing, created, changed or left behind), and predicts the
// first failure, in order.
//
// Contract of run_preflight(directory, for016):
//   - `directory` is where sstwalk would run; `for016` the value of FOR016
//     (nullptr when it is not set), a relative path taken from `directory`.
//   - `would_complete`: sstwalk would run all 132480 steps and end with
//     status 0 (true) or would fail (false); nullopt when that cannot be
//     foreseen (unit 16 on a file system whose files do not behave as files,
//     /proc or /sys), with `unknown_reason` saying why.
//   - `report`: when it would fail and the failure is known exactly, the
//     report it would print on standard error, byte for byte: it is made by
//     format_failure_report, the formatter of sstwalk's own fatal path, from
//     the statement context and unit description sstwalk would have (so
//     LANG=japan gives the Japanese headline, as it does for sstwalk). When
//     it would fail in a way whose report cannot be known in advance (a
//     write that fails only when a stream buffer goes out, a named pipe),
//     `report` is empty and `would_complete` false. `facts` gives the
//     report's code, statement, unit, file and position as fields.
//   - `findings`: what is wrong or suspicious, one entry per file (or group
//     of files), each with a stable code, what was found and the fix, in the
//     user's terms; where the fix is a command, `fix_command` is it as one
//     shell line to run in the checked directory (calling sstkit by name).
//     `error` findings are the ones that make sstwalk fail; `warning`s do
//     not stop it but change its results or its files silently: a record
//     longer than one field, NaN or an infinity at (30, 30) in slots 1 to 12,
//     slots 1 to 12 all equal, unit 16 naming an input or a device.
//   - Start-time values are read by the reader sstwalk uses
//     (read_free_form_integer of the I/O layer), never by a copy of it.
//   - It never fails itself: a file it cannot look at is a finding.
//
// Example: in a directory of the 24 example fields and "0\n" in
//   tempo_init_sst.txt, with monthly_sst03.bin written big-endian, the
//   prediction is
//     RTERR-F-217/unformatted read/unit=43/attempt to read past end of file.
//      File name = monthly_sst03.bin    unformatted, sequential access   record = 1
//      In source file sstwalk, at line number 19
//   with the error finding "monthly_sst03.bin is big-endian ..." and the fix
//   "sstkit convert monthly_sst03.bin ...".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sstwalk::kit {

struct Finding {
  std::string code;  // stable machine code: "monthly.big_endian", "unit16.read_only", ...
  std::string file;
  bool error = false;  // else a warning
  std::string what;
  std::string fix;
  std::string fix_command;  // one shell line run in the checked directory, or empty
};

// The facts of the report sstwalk would print.
struct ReportFacts {
  int32_t code = 0;         // 217, 219, or the system's error number
  std::string statement;    // "unformatted read", "OPEN", ...
  int32_t unit = 0;
  std::string file;         // the file the report names, empty when it names none
  int32_t line = 0;         // the statement's position
};

struct Preflight {
  std::optional<bool> would_complete;  // nullopt: cannot be foreseen
  std::string unknown_reason;          // why, when it cannot
  std::optional<std::string> report;
  std::optional<ReportFacts> facts;    // with `report`
  std::vector<Finding> findings;
};

Preflight run_preflight(const std::string& directory, const char* for016);

}  // namespace sstwalk::kit

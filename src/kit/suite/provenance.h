// What made a run: its command, the program that command started and the
// SHA-256 of that program's file, the sstkit that made the run, the host and
// its processor, and when the run started. Every run records it in its
// kOutcomeFile and every baseline in its kBaselineFile too, under a
// [provenance] table (kit/suite/run_files.h, baseline.h).
//
// Contract:
//   - processor_facts(cpuinfo) reads the text of /proc/cpuinfo: `model` is
//     the first "model name" (x86-64), else "CPU implementer I, CPU part P"
//     from the first such lines (aarch64, whose cpuinfo names no model);
//     `flags` the first "flags" (x86-64), else the first "Features"
//     (aarch64). A key is the text before the first ':' of a line, blanks
//     around it dropped; a value is cut at kMaxProcessorFactBytes. Missing
//     keys give "". Pure.
//   - this_processor() is processor_facts of the first kMaxCpuinfoBytes of
//     this machine's /proc/cpuinfo (the first processor's lines lie well
//     within them), read once per process; "" fields when it cannot be read.
//   - sstkit_version() is the version `sstkit --version` prints.
//   - provenance_now(command, program, host): `present`, the command and the
//     program it starts (command[0] as found in PATH, or with its '/', as
//     the run starts it; "" when none was found), the program file's digest
//     (sha256_file_hex, kit/core/files/digest.h; "" when the file cannot be
//     read), sstkit_version(), `host`, this_processor(), and the current
//     time (utc_now_text). Reads the program file whole, a window at a time.
//
// Example: on an x86-64 host, a run of ["/bin/sh", "-c", "exit 0"] records
//   program "/bin/sh", program_sha256 the 64 hex digits `sha256sum /bin/sh`
//   prints, processor "AMD EPYC", processor_flags "fpu de pse ...".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sstwalk::kit {

inline constexpr size_t kMaxCpuinfoBytes = size_t{64} << 10;
// A processor's flags line is some 1600 bytes on today's x86-64.
inline constexpr size_t kMaxProcessorFactBytes = 4096;

struct ProcessorFacts {
  std::string model;
  std::string flags;
};

struct RunProvenance {
  bool present = false;  // false: the run left none (it was not made, or an older sstkit made it)
  std::vector<std::string> command;
  std::string program;         // the file command[0] named when the run started
  std::string program_sha256;  // its digest, "" when it could not be read
  std::string sstkit_version;
  std::string host;
  std::string processor;        // ProcessorFacts::model
  std::string processor_flags;  // ProcessorFacts::flags
  std::string started;          // UTC, "YYYY-MM-DDThh:mm:ssZ"
};

ProcessorFacts processor_facts(std::string_view cpuinfo);
const ProcessorFacts& this_processor();
std::string_view sstkit_version();
RunProvenance provenance_now(const std::vector<std::string>& command, const std::string& program,
                             const std::string& host);

// The current time as "YYYY-MM-DDThh:mm:ssZ".
std::string utc_now_text();

}  // namespace sstwalk::kit

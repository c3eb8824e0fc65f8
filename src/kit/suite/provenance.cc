/*
 * Gathers the facts that identify what made a run. The processor's part comes from a bounded read
 * of /proc/cpuinfo, parsed line by line and cached for the process; the program's digest and the
 * start time are taken afresh on each `provenance_now` call. Facts that cannot be read become
 * empty strings, not errors.
 */
#include "kit/suite/provenance.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "kit/core/files/digest.h"

#ifndef SSTKIT_VERSION
#error "SSTKIT_VERSION names the version sstkit --version prints"
#endif

namespace sstwalk::kit {
namespace {

std::string_view trimmed(std::string_view s) {
  const size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const size_t end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

// The value of the first line whose key is `key`, cut at the bound; "" when none.
std::string first_value(std::string_view text, std::string_view key) {
  // The line "model name\t: X" splits at its first colon into the key "model name" and the value
  // "X". Keys are compared whole, so a line keyed "model" does not match "model name". The first
  // matching line decides, even when its value is empty.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || trimmed(line.substr(0, colon)) != key) continue;
    return std::string(trimmed(line.substr(colon + 1)).substr(0, kMaxProcessorFactBytes));
  }
  return "";
}

// At most `max_bytes` from the start of `path` (a file of /proc tells no size).
std::string file_prefix(const char* path, size_t max_bytes) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "";
  std::string text(max_bytes, '\0');
  size_t have = 0;
  // A read may return fewer bytes than asked for, so reading goes on until the buffer is full, the
  // file ends or an error occurs; what was read before an error is kept.
  while (have < text.size()) {
    const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(have);
  return text;
}

}  // namespace

ProcessorFacts processor_facts(std::string_view cpuinfo) {
  ProcessorFacts p;
  p.model = first_value(cpuinfo, "model name");
  if (p.model.empty()) {
    const std::string implementer = first_value(cpuinfo, "CPU implementer");
    const std::string part = first_value(cpuinfo, "CPU part");
    // One of the two keys is enough; the other's place in the text is then left blank.
    if (!implementer.empty() || !part.empty()) {
      p.model = "CPU implementer " + implementer + ", CPU part " + part;
    }
  }
  p.flags = first_value(cpuinfo, "flags");
  if (p.flags.empty()) p.flags = first_value(cpuinfo, "Features");
  return p;
}

const ProcessorFacts& this_processor() {
  // A function-local static is initialised once even when several threads arrive together, and the
  // returned reference stays valid until the process exits.
  static const ProcessorFacts facts = processor_facts(file_prefix("/proc/cpuinfo", kMaxCpuinfoBytes));
  return facts;
}

std::string_view sstkit_version() { return SSTKIT_VERSION; }

RunProvenance provenance_now(const std::vector<std::string>& command, const std::string& program,
                             const std::string& host) {
  RunProvenance p;
  p.present = true;
  p.command = command;
  p.program = program;
  if (!program.empty()) {
    std::string error;
    // `error` is dropped on purpose: an unreadable program leaves the digest empty and the rest of
    // the record still stands.
    p.program_sha256 = sha256_file_hex(program, error);
  }
  p.sstkit_version = std::string(sstkit_version());
  p.host = host;
  p.processor = this_processor().model;
  p.processor_flags = this_processor().flags;
  p.started = utc_now_text();
  return p;
}

std::string utc_now_text() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // `gmtime_r` fills the local `tm`, so concurrent calls share no static buffer as they would with
  // `gmtime`.
  gmtime_r(&now, &tm);
  char text[32];
  // A four-digit year gives 20 characters and the terminating null, well within the 32 bytes.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

}  // namespace sstwalk::kit

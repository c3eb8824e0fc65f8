/*
 * Gives a fuzz target a process-wide setup that turns a fatal runtime report into a value it can
 * check. One static record holds the scratch directory, the capture stream, the real error stream
 * and the tallies, and nothing here locks it, so one thread is assumed. start_harness() must come
 * first, since the capture, the scratch paths and the cleanup rest on what it stores. After that
 * each input writes its file, runs under a CapturedStderr, and has the captured text taken apart
 * by parse_report(), where a departure from the expected shape ends in finding().
 */
#include "fuzz_harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "io/failure.h"
#include "io/message_texts.h"
#include "io/unit_table.h"

namespace sstwalk::fuzz {
namespace {

struct Harness {
  bool started = false;
  std::string directory;
  FILE* real_stderr = nullptr;
  FILE* capture = nullptr;
  char capture_bytes[kCaptureSize + 1] = {};
  bool echo = false;
  size_t values = 0;
  size_t reports = 0;
  const char* value_words = "ended as a value";
  const char* report_words = "as a report";
};

Harness& harness() {
  static Harness h;
  return h;
}

[[noreturn]] void stop_by_throwing() { throw StopRequested{}; }

void remove_scratch_directory() {
  Harness& h = harness();
  if (h.directory.empty()) return;
  // The error_code overload does not report a failed removal by throwing, which matters in an exit
  // handler.
  std::error_code ignored;
  std::filesystem::remove_all(h.directory, ignored);
  h.directory.clear();
}

// Cuts `prefix` off the front of `s`; false when it is not there.
bool take(std::string_view& s, std::string_view prefix) {
  // A failed match leaves `s` untouched, so callers can probe for optional parts. substr clamps
  // the length, so a shorter `s` simply compares unequal.
  if (s.substr(0, prefix.size()) != prefix) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// Cuts one line (without its "\n") off the front of `s`.
bool take_line(std::string_view& s, std::string_view& line) {
  // Text without a closing newline is refused, so a report cut off in mid-line does not parse.
  size_t end = s.find('\n');
  if (end == std::string_view::npos) return false;
  line = s.substr(0, end);
  s.remove_prefix(end + 1);
  return true;
}

template <typename Int>
bool to_int(std::string_view s, Int& value) {
  if (s.empty()) return false;
  // The whole of `s` must be the number: "28" passes, while "28 ", "+28" and a value too large for
  // Int fail.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

void start_harness() {
  Harness& h = harness();
  if (h.started) return;
  h.started = true;
  h.echo = std::getenv("SSTWALK_FUZZ_ECHO") != nullptr;
  h.real_stderr = stderr;
  set_stop_handler(stop_by_throwing);
  ensure_preconnected_units();

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/sstwalk-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` holds the real directory name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) finding("cannot create %s", pattern.c_str());
  h.directory = pattern;
  // Registered after the static Harness was constructed, so the handler runs before that object
  // and its string are destroyed.
  std::atexit(remove_scratch_directory);

  h.capture = fmemopen(h.capture_bytes, kCaptureSize, "w");
  if (h.capture == nullptr) finding("cannot open the capture buffer");
}

std::string scratch_path(const char* name) { return harness().directory + "/" + name; }

void write_scratch_file(const std::string& path, const uint8_t* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) finding("cannot create %s: %s", path.c_str(), std::strerror(errno));
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) finding("cannot write %s: %s", path.c_str(), std::strerror(errno));
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

CapturedStderr::CapturedStderr() {
  Harness& h = harness();
  // One buffer serves every capture. Old bytes stay behind the new text, so the stream position,
  // not a terminator, marks where the text ends.
  std::rewind(h.capture);
  stderr = h.capture;
}

CapturedStderr::~CapturedStderr() {
  Harness& h = harness();
  stderr = h.real_stderr;
  if (h.echo) {
    std::string t = text();
    std::fwrite(t.data(), 1, t.size(), h.real_stderr);
  }
}

std::string CapturedStderr::text() const {
  Harness& h = harness();
  std::fflush(h.capture);
  // The flush above must come first, because it moves pending output into capture_bytes.
  long n = std::ftell(h.capture);
  if (n < 0) n = 0;
  // A full buffer may have lost its tail, so it counts as a finding instead of being parsed.
  if (static_cast<size_t>(n) >= kCaptureSize) finding("report longer than %zu bytes", kCaptureSize);
  return std::string(h.capture_bytes, static_cast<size_t>(n));
}

Report parse_report(const std::string& text) {
  Report r;
  r.text = text;
  std::string_view s = text;
  std::string_view line;
  // finding() does not return, so the code after a bad() call can rely on the check having passed.
  auto bad = [&](const char* what) {
    finding("malformed report (%s):\n%s", what, text.c_str());
  };

  bool system_error = false;
  if (take(s, "RTERR/stdio: ")) {
    if (!take_line(s, line)) bad("perror line");
    system_error = true;
  }

  // Headline.
  if (!take_line(s, line) || !take(line, "RTERR-F-")) bad("headline");
  if (!system_error) {
    size_t slash = line.find('/');
    if (slash == std::string_view::npos || !to_int(line.substr(0, slash), r.code)) bad("code");
    // The slash stays in `line`, so "231/OPEN/" and the code-less "/OPEN/" of a system error both
    // continue at the same "/" check.
    line.remove_prefix(slash);
  }
  if (!take(line, "/")) bad("statement");
  size_t slash = line.find('/');
  if (slash == std::string_view::npos) bad("statement");
  r.statement = std::string(line.substr(0, slash));
  line.remove_prefix(slash + 1);
  if (!take(line, "unit=")) bad("unit");
  slash = line.find('/');
  if (slash == std::string_view::npos || !to_int(line.substr(0, slash), r.unit)) bad("unit");
  line.remove_prefix(slash + 1);
  if (line.empty() || line.back() != '.') bad("headline end");
  line.remove_suffix(1);
  if (system_error) {
    if (!take(line, "error code returned by host stdio - ") || !to_int(line, r.code) ||
        r.code < 0 || r.code >= 200) {
      bad("system error code");
    }
  } else if (r.code < 200 || line != message_text(r.code)) {
    bad("message text");
  }

  // Location line, when the unit is connected.
  if (take(s, " File name = ")) {
    if (!take_line(s, line)) bad("file line");
    // Searched from the right because the file name earlier in the line could hold the same words;
    // 10 is the length of " record = ".
    size_t at = line.rfind(" record = ");
    if (at != std::string_view::npos && !to_int(line.substr(at + 10), r.record)) bad("record");
  }

  // Position line, and nothing after it.
  if (!take(s, " In source file ") || !take(s, kSourceName) || !take(s, ", at line number ") ||
      !take_line(s, line) || !to_int(line, r.line) || !s.empty()) {
    bad("position line");
  }
  return r;
}

void note_outcome(bool reported) {
  Harness& h = harness();
  ++(reported ? h.reports : h.values);
}

void name_outcomes(const char* first, const char* second) {
  // Only the pointers are kept, so the strings must live until print_outcomes(); literals do.
  harness().value_words = first;
  harness().report_words = second;
}

void print_outcomes(const char* program, size_t inputs) {
  Harness& h = harness();
  std::printf("%s: %zu inputs replayed, %zu %s, %zu %s\n", program, inputs, h.values,
              h.value_words, h.reports, h.report_words);
}

void finding(const char* format, ...) {
  // `stderr` may point at the capture buffer here, so the saved stream is preferred; it is null
  // until start_harness() has run.
  FILE* out = harness().real_stderr != nullptr ? harness().real_stderr : stderr;
  std::fputs("sstwalk fuzz finding: ", out);
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  std::fputc('\n', out);
  std::fflush(out);
  // abort() skips the exit handlers, so the scratch directory and the input file in it remain
  // after a finding.
  std::abort();
}

}  // namespace sstwalk::fuzz

// The start-time file: sstwalk's OPEN of it and its free-form read, run by
// the reader sstwalk uses.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "app/program_io.h"
#include "io/message_texts.h"
#include "io/unit_table.h"
#include "io/value_reader.h"
#include "kit/core/check/prediction.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/files/path_in.h"

namespace sstwalk::kit {
namespace {

// The offending text at a 1-based line and column of the file, for a
// finding: up to 40 characters, to the next separator.
std::string excerpt_at(std::FILE* file, uint32_t line, uint32_t column) {
  std::rewind(file);
  int c = 0;
  for (uint32_t l = 1; l < line; ++l) {
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
    }
    if (c == EOF) return {};
  }
  for (uint32_t k = 1; k < column; ++k) {
    if (std::fgetc(file) == EOF) return {};
  }
  std::string out;
  while (out.size() < 40 && (c = std::fgetc(file)) != EOF) {
    if (c == '\n' || c == ' ' || c == '\t' || c == ',' || c == '/') break;
    if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// sstwalk's reader holds a whole line in memory, so reading a file with a
// huge line costs what the line is long (and, where the allocator cannot
// grow a block in place, the reader's 128-byte growth steps cost the square
// of it). Check lets the reader have lines up to kLongestLineRead bytes,
// through a stream that fails the read past that; then it measures the line
// without holding it. A start-time file holds one integer.
constexpr uint64_t kLongestLineRead = uint64_t{1} << 20;

struct LineGuard {
  std::FILE* file;
  uint64_t offset = 0;     // bytes handed to the reader
  uint64_t line_start = 0;  // offset of the line being read
  int64_t line = 1;         // its 1-based number
  bool tripped = false;     // the reader asked for more of a line that is too long
};

ssize_t guarded_read(void* cookie, char* buf, size_t size) {
  auto& g = *static_cast<LineGuard*>(cookie);
  const uint64_t room = g.line_start + kLongestLineRead - g.offset;
  if (room == 0) {
    g.tripped = true;
    errno = EFBIG;
    return -1;
  }
  const size_t n = std::fread(buf, 1, static_cast<size_t>(std::min<uint64_t>(size, room)), g.file);
  for (size_t k = 0; k < n; ++k) {
    if (buf[k] == '\n') {
      g.line_start = g.offset + k + 1;
      g.line += 1;
    }
  }
  g.offset += n;
  if (n == 0 && std::ferror(g.file)) return -1;
  return static_cast<ssize_t>(n);
}

// The length of the line that begins at `start`: up to its line feed or the
// end of the file. A hole of a sparse file holds no line feed and is passed
// over without reading it. 0 when the file cannot be read.
uint64_t line_length(const std::string& path, uint64_t start) {
  const FileSource::Opened opened = FileSource::open(path);
  if (!opened.source) return 0;
  const FileSource& file = *opened.source;
  constexpr size_t kChunk = 1 << 16;
  std::byte chunk[kChunk];
  uint64_t at = start;
  while (at < file.size()) {
    if (const uint64_t hole = file.hole_at(at); hole > 0) {
      at += hole;
      continue;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, file.size() - at));
    if (!file.read(at, n, chunk)) break;
    for (size_t k = 0; k < n; ++k) {
      if (chunk[k] == std::byte{'\n'}) return at + k - start;
    }
    at += n;
  }
  return at - start;
}

// The read of a file sstwalk creates empty, or of a directory: its first
// line cannot be had.
FreeFormIntegerRead read_of_nothing() { return read_free_form_integer(std::string_view(), 0); }

constexpr const char* kFix = "write the start time as one integer on the first line, for example 0";

// The start time is only echoed: 0 serves any run.
std::string write_zero(const std::string& name) { return "printf '0\\n' > " + shell_word(name); }

// sstwalk's read statement failing with `read` on the file, as its report says.
void fail_start_read(Prediction& p, const std::string& name, const FreeFormIntegerRead& read) {
  const ReportedUnit unit{name, Form::formatted, Access::sequential, read.next_record};
  const PredictedReport r =
      predicted_report(kStartTimeUnit, kValueReadStatement, kStartTimeReadLine, read.code, &unit, nullptr);
  p.fail(r.text, r.facts);
}

// sstwalk's OPEN fails on the file.
void check_open_failure(Prediction& p, const std::string& name, const OpenPrediction& open) {
  const PredictedReport r =
      predicted_report(kStartTimeUnit, kOpenStatement, kStartTimeOpenLine, open.error, nullptr, &name);
  p.fail(r.text, r.facts);
  if (open.exists) {
    Finding& f = p.error("start_time.unreadable", name, "cannot be read: " + error_words(open.error),
                         "give the user who runs sstwalk read permission (chmod a+r " + name + ")");
    f.fix_command = "chmod a+r " + shell_word(name);
  } else if (open.link) {
    p.error("start_time.broken_link", name,
            "is a symbolic link sstwalk cannot follow to a file (" + error_words(open.error) +
                "): its OPEN fails",
            "point the link at the start-time file, or put the file there in its place");
  } else {
    p.error("start_time.missing_uncreatable", name,
            "is missing, and sstwalk cannot create it in its place: " + error_words(open.error), kFix);
  }
}

// The file is missing: sstwalk's OPEN creates it empty and its read fails.
void check_missing(Prediction& p, const std::string& name) {
  fail_start_read(p, name, read_of_nothing());
  Finding& f = p.error("start_time.missing", name,
                       "is missing; sstwalk's OPEN would create it empty and its read would then "
                       "fail at the end of the file, leaving the empty file behind (sstkit import "
                       "writes the monthly files only)",
                       std::string(kFix) + ": " + write_zero(name));
  f.fix_command = write_zero(name);
}

// sstwalk's OPEN takes a directory for reading only; its read fails there.
void check_directory(Prediction& p, const std::string& name, const std::string& path) {
  std::FILE* directory_stream = std::fopen(path.c_str(), "r");
  if (directory_stream == nullptr) {
    p.fail_unknown();
  } else {
    const FreeFormIntegerRead read = read_free_form_integer(directory_stream, 0);
    std::fclose(directory_stream);
    fail_start_read(p, name, read);
  }
  const std::string aside = "mv " + shell_word(name) + " " + shell_word(name + ".dir");
  Finding& f = p.error("start_time.directory", name, "is a directory",
                       "move the directory aside and write the start time: " + aside + " && " + write_zero(name));
  f.fix_command = aside + " && " + write_zero(name);
}

// A first line longer than check lets the reader hold: measured, not read.
void check_long_line(Prediction& p, const std::string& name, const std::string& path, const LineGuard& guard) {
  const uint64_t length = line_length(path, guard.line_start);
  const std::string line_words =
      "has a line of " + std::to_string(length) + " bytes (line " + std::to_string(guard.line) + ")";
  // The reader's line buffer counts its bytes in 32 bits.
  if (length >= std::numeric_limits<uint32_t>::max() - kLineBufferGrowth) {
    p.fail_unknown();
    p.error("start_time.line_too_long", name,
            line_words + ": sstwalk holds a whole line in memory and its buffer cannot hold one "
                         "of 4 GiB, so its read fails with error 210 (" +
                std::string(message_text(kNoMemory)) + ")",
            kFix + std::string(": ") + write_zero(name))
        .fix_command = write_zero(name);
    return;
  }
  p.cannot_tell(name + " " + line_words + ", and sstwalk holds a whole line in memory: whether its read "
                               "gets that memory depends on the machine");
  p.warning("start_time.line_too_long", name,
            line_words + ": sstwalk needs as much memory to read it, and stops with error 210 "
                         "if it cannot have it",
            kFix + std::string(": ") + write_zero(name))
      .fix_command = write_zero(name);
}

// sstwalk's read fails on the file's text: where, and what it holds there.
void explain_failed_read(Prediction& p, const std::string& name, const OpenPrediction& open,
                         const FreeFormIntegerRead& read, std::FILE* file) {
  fail_start_read(p, name, read);
  const std::string where = "line " + std::to_string(read.line) + ", column " + std::to_string(read.column) +
                            ": \"" + excerpt_at(file, read.line, read.column) + "\"";
  switch (read.code) {
    case kEndOfFile: {
      const bool empty = open.st.st_size == 0;
      Finding& f = p.error(empty ? "start_time.empty" : "start_time.no_value", name,
                           empty ? "is empty; sstwalk leaves an input it did not find as an empty "
                                   "file, so this is probably left by an earlier failed run"
                                 : "holds no value: only blank lines or separators",
                           std::string(kFix) + ": " + write_zero(name));
      f.fix_command = write_zero(name);
      break;
    }
    case kUnknownToken:
      p.error("start_time.not_a_value", name, "begins with text that cannot start a value, at " + where, kFix);
      break;
    case kConversionError:
      p.error("start_time.not_an_integer", name,
              "holds a value that is not an integer sstwalk can read, at " + where, kFix);
      break;
    default:
      p.error("start_time.unreadable_value", name,
              "cannot be read as a start time: " + std::string(message_text(read.code)) + " at " + where, kFix);
      break;
  }
}

}  // namespace

void check_start_time(Prediction& p, const std::string& directory) {
  const std::string name(kStartTimeFile);
  const std::string path = path_in(directory, name);
  const OpenPrediction open = predict_open(path);
  if (open.error != 0) return check_open_failure(p, name, open);
  if (!open.exists) return check_missing(p, name);
  if (S_ISDIR(open.st.st_mode)) return check_directory(p, name, path);
  if (!S_ISREG(open.st.st_mode)) {
    p.fail_unknown();
    p.error("start_time.not_regular", name,
            "is not a regular file (a named pipe or device): what sstwalk reads from it cannot be "
            "foreseen",
            kFix);
    return;
  }
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    p.fail_unknown();
    p.error("start_time.unreadable_by_sstkit", name, "cannot be read by sstkit: " + file_error_words(errno),
            "check the file");
    return;
  }
  LineGuard guard{file};
  std::FILE* guarded = fopencookie(&guard, "r", cookie_io_functions_t{guarded_read, nullptr, nullptr, nullptr});
  if (guarded == nullptr) {
    std::fclose(file);
    p.fail_unknown();
    p.error("start_time.unreadable_by_sstkit", name, "cannot be read by sstkit: out of memory", "check the file");
    return;
  }
  const FreeFormIntegerRead read = read_free_form_integer(guarded, 0);
  std::fclose(guarded);
  if (guard.tripped) {
    std::fclose(file);
    check_long_line(p, name, path, guard);
  } else if (read.code != 0) {
    explain_failed_read(p, name, open, read, file);
    std::fclose(file);
  } else {
    std::fclose(file);
  }
}

}  // namespace sstwalk::kit

#include "kit/core/check/preflight.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "app/field.h"
#include "app/io_statement.h"
#include "app/program_io.h"
#include "io/failure_report.h"
#include "io/message_texts.h"
#include "io/value_reader.h"
#include "kit/core/files/file_bytes.h"
#include "kit/core/files/file_kind.h"
#include "kit/core/records/framing.h"
#include "kit/core/files/grid_guess.h"
#include "kit/core/files/monthly_files.h"
#include "kit/core/records/monthly_read.h"
#include "kit/core/values/real_values.h"
#include "kit/core/values/value_stats.h"

namespace sstwalk::kit {
namespace {

constexpr const char* kDefaultSampleFile = "fort.16";
constexpr int kBlendedSlots = 12;

std::string join(const std::string& directory, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return directory + "/" + name;
}

std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The check a stream open makes, with the process's effective ids.
int access_error(const std::string& path, int mode) {
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

std::string error_words(int number) { return std::strerror(number); }

// How sstwalk's OPEN (status UNKNOWN, action READWRITE) would end on a path:
// an existing file is opened for reading and writing, failing that for
// reading only; a missing one is created empty.
struct OpenPrediction {
  int error = 0;  // the OPEN fails with this error number
  bool exists = false;
  bool read_only = false;
  struct stat st {};
};

OpenPrediction predict_open(const std::string& path) {
  OpenPrediction p;
  if (::access(path.c_str(), F_OK) == 0 && ::stat(path.c_str(), &p.st) == 0) {
    p.exists = true;
    const bool directory = S_ISDIR(p.st.st_mode);
    if (!directory && access_error(path, R_OK | W_OK) == 0) return p;
    p.read_only = true;
    p.error = access_error(path, R_OK);
    return p;
  }
  // Creating it needs a directory that can be written and searched.
  const std::string parent = parent_of(path);
  struct stat pst {};
  if (::stat(parent.c_str(), &pst) != 0) {
    p.error = errno;
  } else if (!S_ISDIR(pst.st_mode)) {
    p.error = ENOTDIR;
  } else {
    p.error = access_error(parent, W_OK | X_OK);
  }
  return p;
}

std::string report_of(int32_t unit, const char* statement, int32_t line, int32_t code,
                      const ReportedUnit* connection, const std::string* file_text) {
  StatementContext context;
  context.current_unit = unit;
  context.err_str = statement;
  context.src_info =
      SourceInfo{kSourceName.data(), static_cast<int32_t>(kSourceName.size()), line};
  if (file_text != nullptr) {
    context.file_text = file_text->data();
    context.file_text_length = static_cast<int32_t>(file_text->size());
  }
  return format_failure_report(context, code, connection, code);
}

// One at a time, in sstwalk's order: the first failure is the report.
struct Prediction {
  Preflight out;
  bool failed = false;

  void fail(std::string report) {
    if (failed) return;
    failed = true;
    out.report = std::move(report);
  }
  void fail_unknown() {
    if (failed) return;
    failed = true;
  }
  void error(std::string file, std::string what, std::string fix) {
    out.findings.push_back({std::move(file), true, std::move(what), std::move(fix)});
  }
  void warning(std::string file, std::string what, std::string fix) {
    out.findings.push_back({std::move(file), false, std::move(what), std::move(fix)});
  }
};

std::string convert_fix(const std::string& name) {
  return "sstkit convert " + name + " " + name + ".new && mv " + name + ".new " + name;
}

constexpr const char* kWriteAsRecord =
    "write the field as one record of 79677 little-endian 32-bit reals (227 x 351, first index "
    "fastest) between two 4-byte lengths 318708";

// What the bytes of a monthly file are, when sstwalk's read fails on them.
void explain_monthly_content(Prediction& p, const std::string& name,
                             std::span<const std::byte> bytes, const MonthlyRead& read) {
  if (bytes.empty()) {
    p.error(name,
            "is empty (0 bytes); sstwalk leaves an input it did not find as an empty file, so "
            "this is probably left by an earlier failed run",
            "put the monthly field there (replace the empty file)");
    return;
  }
  if (const auto framing = detect_framing(bytes)) {
    const ParseResult parse = parse_records(bytes, *framing);
    if (*framing == kSstwalkFraming) {
      const uint64_t length = parse.records[0].length;
      if (length < kFieldBytes) {
        std::string what =
            "holds a field of the wrong size: its record has " + std::to_string(length) + " bytes";
        if (length % 4 != 0) {
          what += ", not a whole number of 32-bit values";
        } else {
          what += " (" + std::to_string(length / 4) + " values, which would be a " +
                  grids_text(grids_near(length / 4)) + " grid)";
        }
        what +=
            "; sstwalk needs 79677 values (227 x 351) and fails with a read past the end of "
            "the record";
        p.error(name, what, "regrid the field to 227 x 351 and write it again");
        return;
      }
    } else if (framing->byte_order == ByteOrder::big && framing->marker_bytes == 4) {
      p.error(name,
              "is big-endian (a whole record file with big-endian 4-byte markers); sstwalk reads "
              "little-endian only and its first length reads as " +
                  std::to_string(read.header_length) + " bytes",
              convert_fix(name));
      return;
    } else {
      p.error(name,
              "is framed with 8-byte record markers (" +
                  std::string(byte_order_name(framing->byte_order)) +
                  "-endian); sstwalk reads 4-byte markers, so its trailer check fails",
              convert_fix(name));
      return;
    }
  }
  if (bytes.size() == kFieldBytes) {
    p.error(name,
            "holds exactly one field's 318708 bytes but no record markers (a stream or "
            "direct-access file): sstwalk takes its first value for a record length",
            "add the 4-byte length 318708 before and after the values");
    return;
  }
  const ParseResult own = parse_records(bytes, kSstwalkFraming);
  const FileKind kind = sniff_file_kind(bytes);
  if (kind == FileKind::netcdf_classic || kind == FileKind::hdf5 || kind == FileKind::text) {
    p.error(name, "is " + std::string(kind_description(kind)) + ", not a record file",
            kWriteAsRecord);
    return;
  }
  if (own.cut && own.records.empty() && own.cut->in != CutIn::header && read.header_length > 0 &&
      read.header_length <= 16 * kFieldBytes) {
    p.error(name,
            "is cut short: its header announces " + std::to_string(read.header_length) +
                " bytes, but the file ends at byte " + std::to_string(bytes.size()) +
                " inside the " + std::string(cut_in_name(own.cut->in)) + " of the record",
            "the file is incomplete (an interrupted copy or write): copy or write it again");
    return;
  }
  p.error(name, "is not a record file sstwalk can read: " + read.why, kWriteAsRecord);
}

void check_monthly(Prediction& p, const std::string& directory,
                   std::vector<std::vector<std::byte>>& blended) {
  // Slots 13 to 24 all missing while 1 to 12 are there: one finding.
  bool later_missing = true;
  for (int slot = 13; slot <= kMonthlySlots; ++slot) {
    if (::access(join(directory, monthly_file_name(slot)).c_str(), F_OK) == 0) later_missing = false;
  }

  for (int slot = 1; slot <= kMonthlySlots; ++slot) {
    const std::string name = monthly_file_name(slot);
    const std::string path = join(directory, name);
    std::string file_text = name;
    file_text.resize(static_cast<size_t>(kMonthlyFileNameLength), ' ');
    const OpenPrediction open = predict_open(path);
    if (open.error != 0) {
      p.fail(report_of(kMonthlyUnit, "OPEN", kMonthlyOpenLine, open.error, nullptr, &file_text));
      if (open.exists) {
        p.error(name, "cannot be read: " + error_words(open.error),
                "give the user who runs sstwalk read permission (chmod a+r " + name + ")");
      } else {
        p.error(name,
                "is missing, and sstwalk cannot create it in its place: " + error_words(open.error),
                "put the monthly field there");
      }
      continue;
    }
    const ReportedUnit unit{name, Form::unformatted, Access::sequential, 2};
    if (!open.exists) {
      p.fail(report_of(kMonthlyUnit, "unformatted read", kMonthlyReadLine, kEndOfFile, &unit, nullptr));
      if (slot >= 13 && later_missing) {
        if (slot == 13) {
          p.error("monthly_sst13.bin ... monthly_sst24.bin",
                  "are missing; sstwalk blends only slots 1 to 12 but still loads all 24, so it "
                  "stops at monthly_sst13.bin (and leaves it behind empty)",
                  "put 12 more fields there, for example copies of monthly_sst01.bin ... "
                  "monthly_sst12.bin: their values are never used");
        }
      } else {
        p.error(name,
                "is missing; sstwalk's OPEN would create it empty and its read would then fail "
                "at the end of the file, leaving the empty file behind",
                "put the monthly field there");
      }
      continue;
    }
    if (S_ISDIR(open.st.st_mode)) {
      p.fail(report_of(kMonthlyUnit, "unformatted read", kMonthlyReadLine, EISDIR, &unit, nullptr));
      p.error(name, "is a directory", "put the monthly field there in place of the directory");
      continue;
    }
    if (!S_ISREG(open.st.st_mode)) {
      p.fail_unknown();
      p.error(name,
              S_ISFIFO(open.st.st_mode)
                  ? "is a named pipe: sstwalk opens it for reading and writing, so it holds both "
                    "ends and waits for data that never ends; what it reads cannot be foreseen"
                  : "is not a regular file (a device or socket); what sstwalk reads from it cannot "
                    "be foreseen",
              "put the monthly field there as a regular file");
      continue;
    }
    FileBytes bytes = map_file(path);
    if (!bytes.ok()) {
      p.fail_unknown();
      p.error(name, "cannot be read by sstkit: " + bytes.error, "check the file");
      continue;
    }
    MonthlyRead read = predict_monthly_read(bytes.bytes());
    if (read.code != 0) {
      p.fail(
          report_of(kMonthlyUnit, "unformatted read", kMonthlyReadLine, read.code, &unit, nullptr));
      explain_monthly_content(p, name, bytes.bytes(), read);
      continue;
    }
    // It loads. What does not stop sstwalk but changes its results.
    const uint64_t length = read.record_length;
    if (length > kFieldBytes) {
      std::string what = "holds " + std::to_string(length) +
                         " bytes in its record, more than one "
                         "field: sstwalk uses the first 79677 values and ignores the rest";
      if (length % 4 == 0) {
        what += "; " + std::to_string(length / 4) + " values would be a " +
                grids_text(grids_near(length / 4)) + " grid";
      }
      p.warning(name, what,
                "if the field is on another grid, regrid it to 227 x 351: the values sstwalk uses "
                "are then at the wrong points");
    }
    const ParseResult own = parse_records(bytes.bytes(), kSstwalkFraming);
    if (own.records.size() > 1) {
      p.warning(
          name,
          "holds " + std::to_string(own.records.size()) + " records; sstwalk reads only the first",
          "keep one field per monthly file");
    }
    if (slot <= kBlendedSlots) {
      const float v = *value_at(read.field, ByteOrder::little, kSampleI, kSampleJ);
      if (!std::isfinite(v)) {
        p.warning(name,
                  "holds " + shortest_text(v) + " (" + bits_hex(v) +
                      ") at (30, 30), the point sstwalk samples: every step that blends this "
                      "month writes a non-finite sample",
                  "give the field a valid value at (30, 30)");
      }
      blended[static_cast<size_t>(slot - 1)] = std::move(read.field);
    }
  }

  bool all_loaded = true;
  for (const auto& field : blended) all_loaded = all_loaded && !field.empty();
  if (all_loaded) {
    bool equal = true;
    for (int slot = 2; slot <= kBlendedSlots; ++slot) {
      equal = equal && blended[static_cast<size_t>(slot - 1)] == blended[0];
    }
    if (equal) {
      p.warning("monthly_sst01.bin ... monthly_sst12.bin",
                "hold the same field, bit for bit: every blend gives that field, so the sample "
                "series is constant and shows nothing of the seasons",
                "put the twelve calendar months' fields in slots 1 to 12");
    }
  }
}

// The offending text at a 1-based line and column, for a finding.
std::string excerpt_at(std::string_view text, uint32_t line, uint32_t column) {
  size_t at = 0;
  for (uint32_t l = 1; l < line && at < text.size(); ++l) {
    const size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) return {};
    at = nl + 1;
  }
  if (column >= 1) at += column - 1;
  std::string out;
  for (size_t k = at; k < text.size() && out.size() < 40; ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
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

void check_start_time(Prediction& p, const std::string& directory) {
  const std::string name(kStartTimeFile);
  const std::string path = join(directory, name);
  const std::string file_text = name;
  const OpenPrediction open = predict_open(path);
  constexpr const char* kFix =
      "write the start time as one integer on the first line, for example 0";
  if (open.error != 0) {
    p.fail(report_of(kStartTimeUnit, "OPEN", kStartTimeOpenLine, open.error, nullptr, &file_text));
    p.error(name,
            open.exists ? "cannot be read: " + error_words(open.error)
                        : "is missing, and sstwalk cannot create it in its place: " +
                              error_words(open.error),
            open.exists ? "give the user who runs sstwalk read permission (chmod a+r " + name + ")"
                        : kFix);
    return;
  }
  if (!open.exists) {
    const ReportedUnit unit{name, Form::formatted, Access::sequential, 2};
    p.fail(report_of(kStartTimeUnit, kValueReadStatement, kStartTimeReadLine, kEndOfFile, &unit, nullptr));
    p.error(name,
            "is missing; sstwalk's OPEN would create it empty and its read would then fail at "
            "the end of the file, leaving the empty file behind",
            kFix);
    return;
  }
  if (S_ISDIR(open.st.st_mode)) {
    const ReportedUnit unit{name, Form::formatted, Access::sequential, 2};
    p.fail(report_of(kStartTimeUnit, kValueReadStatement, kStartTimeReadLine, EISDIR, &unit, nullptr));
    p.error(name, "is a directory", kFix);
    return;
  }
  if (!S_ISREG(open.st.st_mode)) {
    p.fail_unknown();
    p.error(name,
            "is not a regular file (a named pipe or device): what sstwalk reads from it cannot be "
            "foreseen",
            kFix);
    return;
  }
  FileBytes bytes = map_file(path);
  if (!bytes.ok()) {
    p.fail_unknown();
    p.error(name, "cannot be read by sstkit: " + bytes.error, "check the file");
    return;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.bytes().data()),
                              bytes.bytes().size());
  const FreeFormIntegerRead read = read_free_form_integer(text, 0);
  if (read.code == 0) return;
  const ReportedUnit unit{name, Form::formatted, Access::sequential, read.lines + 1};
  p.fail(report_of(kStartTimeUnit, kValueReadStatement, kStartTimeReadLine, read.code, &unit, nullptr));
  const std::string where = "line " + std::to_string(read.line) + ", column " +
                            std::to_string(read.column) + ": \"" +
                            excerpt_at(text, read.line, read.column) + "\"";
  switch (read.code) {
    case kEndOfFile:
      p.error(name,
              text.empty() ? "is empty; sstwalk leaves an input it did not find as an empty file, "
                             "so this is probably left by an earlier failed run"
                           : "holds no value: only blank lines or separators",
              kFix);
      break;
    case kUnknownToken:
      p.error(name, "begins with text that cannot start a value, at " + where, kFix);
      break;
    case kConversionError:
      p.error(name, "holds a value that is not an integer sstwalk can read, at " + where, kFix);
      break;
    default:
      p.error(name,
              "cannot be read as a start time: " + std::string(message_text(read.code)) + " at " +
                  where,
              kFix);
      break;
  }
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void check_sample_file(Prediction& p, const std::string& directory, const char* for016) {
  const std::string name = for016 != nullptr ? for016 : kDefaultSampleFile;
  const std::string label = for016 != nullptr ? "FOR016=" + name : name;
  auto no_connection = [&](int32_t code) {
    p.fail(report_of(kSampleUnit, "unformatted write", kSampleWriteLine, code, nullptr, nullptr));
  };
  // The names other units hold for the whole run: the two inputs still
  // connected, and the standard streams' fixed names (each ends in a blank).
  if (name == kStartTimeFile || name == monthly_file_name(kMonthlySlots)) {
    no_connection(kConnectedElsewhere);
    p.error(label,
            "names " + name + ", which sstwalk holds open as an input (unit " +
                std::to_string(name == kStartTimeFile ? kStartTimeUnit : kMonthlyUnit) +
                "): its first record write fails",
            "point FOR016 at a new file, or unset it to write fort.16");
    return;
  }
  if (name == "stdin " || name == "stdout " || name == "stderr ") {
    no_connection(kConnectedElsewhere);
    p.error(label, "is the name sstwalk gives a standard stream: its first record write fails",
            "point FOR016 at a file name without the trailing blank");
    return;
  }
  if (name.empty()) {
    no_connection(ENOENT);
    p.error(label, "is set but empty: no file can be opened under an empty name",
            "unset FOR016 or give it a file name");
    return;
  }
  const std::string path = join(directory, name);
  const OpenPrediction open = predict_open(path);
  const std::string fix_path =
      "point FOR016 at a file in a directory that exists and can be written";
  if (!open.exists) {
    if (open.error != 0) {
      no_connection(open.error);
      p.error(
          label,
          (open.error == ENOENT   ? "is in a directory that does not exist"
           : open.error == EACCES ? "is in a directory sstwalk may not write in"
                                  : "cannot be created: " + error_words(open.error)) +
              std::string(": sstwalk fails at its first record write, after loading every input"),
          fix_path);
    }
    return;
  }
  if (open.error != 0) {
    no_connection(open.error);
    p.error(label, "exists but cannot be opened: " + error_words(open.error),
            "give the user who runs sstwalk read and write permission, or point FOR016 elsewhere");
    return;
  }
  // Inputs that would be overwritten: the same file under another name.
  for (int slot = 0; slot <= kMonthlySlots; ++slot) {
    const std::string input = slot == 0 ? std::string(kStartTimeFile) : monthly_file_name(slot);
    struct stat st {};
    if (::stat(join(directory, input).c_str(), &st) == 0 && same_file(st, open.st) &&
        S_ISREG(st.st_mode)) {
      p.warning(label,
                "is the input " + input +
                    " under another name: sstwalk does not see that and overwrites it with the "
                    "record series",
                "point FOR016 at a file that is not an input");
    }
  }
  const ReportedUnit unit{name, Form::unformatted, Access::sequential, 1};
  if (S_ISCHR(open.st.st_mode)) {
    if (open.st.st_rdev == makedev(1, 3)) {
      p.warning(label, "is /dev/null: the record series is thrown away",
                "point FOR016 at a file to keep the samples");
    } else {
      p.fail_unknown();
      p.error(label, "is a character device: whether its writes succeed cannot be foreseen",
              "point FOR016 at a regular file");
    }
    return;
  }
  if (S_ISFIFO(open.st.st_mode)) {
    p.fail_unknown();
    p.error(label,
            "is a named pipe: sstwalk holds both of its ends, and a pipe nobody reads fills up",
            "point FOR016 at a regular file");
    return;
  }
  if (!open.read_only) return;  // opened for writing: the run goes through
  // Opened for reading only: the first write cuts the file at its start,
  // which a read-only stream cannot do (a directory cannot be cut at all).
  off_t end = open.st.st_size;
  if (S_ISDIR(open.st.st_mode)) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      end = ::lseek(fd, 0, SEEK_END);
      const int e = errno;
      ::close(fd);
      if (end < 0) {
        p.fail(report_of(kSampleUnit, "unformatted write", kSampleWriteLine, e, &unit, nullptr));
        end = 0;
      }
    }
  }
  if (end != 0) {
    p.fail(report_of(kSampleUnit, "unformatted write", kSampleWriteLine, EINVAL, &unit, nullptr));
  } else {
    // Nothing to cut: the writes are buffered and fail when the buffer
    // first goes out, at a record that depends on the stream's buffer.
    p.fail_unknown();
  }
  p.error(
      label,
      S_ISDIR(open.st.st_mode)
          ? "is a directory: sstwalk opens it for reading only and fails at its first record write"
          : "cannot be written by sstwalk (no write permission): it is opened for reading only "
            "and the record writes fail",
      S_ISDIR(open.st.st_mode) ? "point FOR016 at a file, not a directory"
                               : "give the user who runs sstwalk write permission, or point "
                                 "FOR016 elsewhere");
}

}  // namespace

Preflight run_preflight(const std::string& directory, const char* for016) {
  Prediction p;
  std::vector<std::vector<std::byte>> blended(kBlendedSlots);
  check_monthly(p, directory, blended);
  check_start_time(p, directory);
  check_sample_file(p, directory, for016);
  p.out.would_complete = !p.failed;
  return std::move(p.out);
}

}  // namespace sstwalk::kit

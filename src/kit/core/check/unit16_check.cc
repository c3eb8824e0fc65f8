// Unit 16, the record file: the connection sstwalk makes on its first
// record write, under FOR016 or its fallback name.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/field.h"
#include "app/program_io.h"
#include "io/message_texts.h"
#include "io/record_file.h"
#include "io/unit_table.h"
#include "kit/core/check/prediction.h"
#include "kit/core/monthly/monthly_files.h"
#include "kit/core/files/path_in.h"

namespace sstwalk::kit {
namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// sstwalk's first record write failing with `code`; `unit` is the
// connection it made, nullptr when it made none.
void fail_write(Prediction& p, int32_t code, const ReportedUnit* unit) {
  const PredictedReport r =
      predicted_report(kSampleUnit, kRecordWriteStatement, kSampleWriteLine, code, unit, nullptr);
  p.fail(r.text, r.facts);
}

// The names other units hold for the whole run: the two inputs still
// connected, and the standard streams' fixed names (each ends in a blank);
// and the empty name. Returns whether the name is one of them.
bool check_reserved_name(Prediction& p, const std::string& name, const std::string& label) {
  if (name == kStartTimeFile || name == monthly_file_name(kMonthlySlots)) {
    fail_write(p, kConnectedElsewhere, nullptr);
    p.error("unit16.names_input", label,
            "names " + name + ", which sstwalk holds open as an input (unit " +
                std::to_string(name == kStartTimeFile ? kStartTimeUnit : kMonthlyUnit) +
                "): its first record write fails",
            "point FOR016 at a new file, or unset it to write fort.16");
    return true;
  }
  if (name == kStandardInputName || name == kStandardOutputName || name == kStandardErrorName) {
    fail_write(p, kConnectedElsewhere, nullptr);
    p.error("unit16.standard_stream_name", label, "is the name sstwalk gives a standard stream: its first record write fails",
            "point FOR016 at a file name without the trailing blank");
    return true;
  }
  if (name.empty()) {
    fail_write(p, ENOENT, nullptr);
    p.error("unit16.empty_name", label, "is set but empty: no file can be opened under an empty name",
            "unset FOR016 or give it a file name");
    return true;
  }
  return false;
}

// The file does not exist and sstwalk's first record write cannot create it.
void check_uncreatable(Prediction& p, const std::string& name, const std::string& label,
                       const OpenPrediction& open) {
  fail_write(p, open.error, nullptr);
  if (open.link) {
    p.error("unit16.broken_link", label,
            "is a symbolic link that leads to no file sstwalk can create (" + error_words(open.error) +
                "): sstwalk fails at its first record write, after loading every input",
            "point the link at a file in a directory that exists, or point FOR016 elsewhere");
    return;
  }
  Finding& f = p.error(
      open.error == ENOENT   ? "unit16.missing_directory"
      : open.error == EACCES ? "unit16.unwritable_directory"
                             : "unit16.cannot_create",
      label,
      (open.error == ENOENT   ? "is in a directory that does not exist"
       : open.error == EACCES ? "is in a directory sstwalk may not write in"
                              : "cannot be created: " + error_words(open.error)) +
          std::string(": sstwalk fails at its first record write, after loading every input"),
      "point FOR016 at a file in a directory that exists and can be written");
  if (open.error == ENOENT && name.find('/') != std::string::npos) {
    f.fix_command = "mkdir -p " + shell_word(parent_of(name));
    f.fix += " (mkdir -p " + parent_of(name) + ")";
  }
}

// Inputs that would be overwritten: the same file under another name.
void check_inputs_overwritten(Prediction& p, const std::string& directory, const std::string& label,
                              const OpenPrediction& open) {
  for (int slot = 0; slot <= kMonthlySlots; ++slot) {
    const std::string input = slot == 0 ? std::string(kStartTimeFile) : monthly_file_name(slot);
    struct stat st {};
    if (::stat(path_in(directory, input).c_str(), &st) == 0 && same_file(st, open.st) &&
        S_ISREG(st.st_mode)) {
      p.warning("unit16.input_under_another_name", label,
                "is the input " + input +
                    " under another name: sstwalk does not see that and overwrites it with the "
                    "record series",
                "point FOR016 at a file that is not an input");
    }
  }
}

// A character device or a named pipe. Returns whether the file is one.
bool check_special_file(Prediction& p, const std::string& label, const OpenPrediction& open) {
  if (S_ISCHR(open.st.st_mode)) {
    if (open.st.st_rdev == makedev(1, 3)) {
      p.warning("unit16.dev_null", label, "is /dev/null: the record series is thrown away",
                "point FOR016 at a file to keep the samples");
    } else {
      p.fail_unknown();
      p.error("unit16.character_device", label, "is a character device: whether its writes succeed cannot be foreseen",
              "point FOR016 at a regular file");
    }
    return true;
  }
  if (!S_ISFIFO(open.st.st_mode)) return false;
  // sstwalk opens a named pipe for writing only and without waiting, so the
  // run depends on a reader that check cannot see coming: none at the first
  // record write stops it with error 6, one that leaves early with error 32.
  // Check does not open the pipe to find out: a reader already waiting on it
  // would take the close for the end of the series.
  p.cannot_tell("FOR016 names a named pipe, and the run goes through only if a reader holds "
                "it open from the first record to the last");
  p.warning("unit16.named_pipe", label,
            "is a named pipe: sstwalk streams the record series into it; with no reader at its "
            "first record write it stops with error 6, and a reader that leaves early stops it "
            "with error 32",
            "start the reader before sstwalk, or point FOR016 at a regular file");
  return true;
}

// Opened for reading only: the first write cuts the file at its start, which
// a read-only stream cannot do (a directory cannot be cut at all).
void check_read_only(Prediction& p, const std::string& path, const std::string& name, const std::string& label,
                     const OpenPrediction& open) {
  // The connection is made by the first record write, which fails before
  // any record is counted.
  const ReportedUnit unit{name, Form::unformatted, Access::sequential, kFirstRecordNumber};
  off_t end = open.st.st_size;
  if (S_ISDIR(open.st.st_mode)) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      end = ::lseek(fd, 0, SEEK_END);
      const int e = errno;
      ::close(fd);
      if (end < 0) {
        fail_write(p, e, &unit);
        end = 0;
      }
    }
  }
  if (end != 0) {
    fail_write(p, EINVAL, &unit);
  } else {
    // Nothing to cut: the writes are buffered and fail when the buffer
    // first goes out, at a record that depends on the stream's buffer.
    p.fail_unknown();
  }
  if (S_ISDIR(open.st.st_mode)) {
    p.error("unit16.directory", label,
            "is a directory: sstwalk opens it for reading only and fails at its first record write",
            "point FOR016 at a file, not a directory");
    return;
  }
  Finding& f = p.error("unit16.read_only", label,
                       "cannot be written by sstwalk (no write permission): it is opened for "
                       "reading only and the record writes fail",
                       "give the user who runs sstwalk write permission (chmod u+w " + name +
                           "), or point FOR016 elsewhere");
  f.fix_command = "chmod u+w " + shell_word(name);
}

}  // namespace

void check_unit16(Prediction& p, const std::string& directory, const char* for016) {
  const std::string name = for016 != nullptr ? for016 : unit_fallback_name(kSampleUnit);
  const std::string label = for016 != nullptr ? unit_name_variable(kSampleUnit) + "=" + name : name;
  if (check_reserved_name(p, name, label)) return;
  const std::string path = path_in(directory, name);
  const OpenPrediction open = predict_open(path);
  if (open.pseudo) {
    // /proc, /sys and their kin: what an open and a write do there is up to
    // the kernel, not to the rules of files.
    p.cannot_tell(label + " lies on a file system whose entries are not files (such as /proc or "
                  "/sys): whether sstwalk's record writes succeed there cannot be foreseen");
    p.warning("unit16.pseudo_file_system", label,
              "lies on a file system whose entries are not files (such as /proc or /sys): "
              "whether sstwalk can write its records there cannot be foreseen",
              "point FOR016 at a file on an ordinary file system");
    return;
  }
  if (!open.exists) {
    if (open.error != 0) check_uncreatable(p, name, label, open);
    return;
  }
  if (open.error != 0) {
    fail_write(p, open.error, nullptr);
    p.error("unit16.cannot_open", label, "exists but cannot be opened: " + error_words(open.error),
            "give the user who runs sstwalk read and write permission, or point FOR016 elsewhere");
    return;
  }
  check_inputs_overwritten(p, directory, label, open);
  if (check_special_file(p, label, open)) return;
  if (open.read_only) check_read_only(p, path, name, label, open);
}

}  // namespace sstwalk::kit

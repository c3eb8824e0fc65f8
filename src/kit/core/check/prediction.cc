#include "kit/core/check/prediction.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/io_statement.h"
#include "kit/core/files/path_in.h"

namespace sstwalk::kit {
namespace {

// The check a stream open makes, with the process's effective ids.
int access_error(const std::string& path, int mode) {
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace

std::string error_words(int number) { return std::strerror(number); }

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

}  // namespace sstwalk::kit

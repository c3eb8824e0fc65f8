/*
 * Works out from file metadata how an OPEN would end on a path, and turns a failing statement into
 * the text and facts that Prediction::fail takes. predict_open starts from stat; when that fails
 * it finds where the file would be created, through a dangling link if need be, and tests that
 * directory. predicted_report builds the report and the facts from the same arguments, so the two
 * agree. The functions keep no state between calls.
 */
#include "kit/core/check/prediction.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/io_statement.h"
#include "kit/core/files/path_in.h"

namespace sstwalk::kit {
namespace {

// The check a stream open makes, with the process's effective ids.
int access_error(const std::string& path, int mode) {
  // AT_EACCESS matters in a set-user-ID process: without it the real ids would be tested.
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace

std::string error_words(int number) { return std::strerror(number); }

// File systems whose entries are not files: creating one fails, and writing
// one is up to the kernel.
bool on_pseudo_file_system(const std::string& path) {
  struct statfs fs {};
  // A file system that cannot be queried counts as an ordinary one.
  if (::statfs(path.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
      return true;
    default:
      return false;
  }
}

OpenPrediction predict_open(const std::string& path) {
  OpenPrediction p;
  if (::stat(path.c_str(), &p.st) == 0) {
    p.exists = true;
    p.pseudo = on_pseudo_file_system(path);
    const bool directory = S_ISDIR(p.st.st_mode);
    // A directory skips this test, because it cannot be opened for writing even where its
    // permissions allow writing.
    if (!directory && access_error(path, R_OK | W_OK) == 0) return p;
    p.read_only = true;
    p.error = access_error(path, R_OK);
    return p;
  }
  // Saved at once, since the lstat below may overwrite errno.
  const int stat_error = errno;
  // Where the file would be created: the path, or the target of a link that
  // leads nowhere (the open creates the target).
  std::string created = path;
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    // ENOENT means the target is missing and could be created. Any other error stops the open
    // itself.
    if (stat_error != ENOENT) {
      p.error = stat_error;  // a loop of links, or a link through a file
      p.link = true;
      return p;
    }
    // For a link st_size is the length of its target; 4096 serves where the file system reports 0.
    std::string target(static_cast<size_t>(lst.st_size > 0 ? lst.st_size : 4096), '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      p.error = errno;
      p.link = true;
      return p;
    }
    target.resize(static_cast<size_t>(n));
    // A relative target counts from the link's own directory: data/a pointing to ../b gives
    // data/../b.
    created = !target.empty() && target[0] == '/' ? target : path_in(parent_of(path), target);
  }
  // Creating it needs a directory that can be written and searched.
  const std::string parent = parent_of(created);
  struct stat pst {};
  if (::stat(parent.c_str(), &pst) != 0) {
    p.error = errno;
  } else if (!S_ISDIR(pst.st_mode)) {
    p.error = ENOTDIR;
  } else {
    p.error = access_error(parent, W_OK | X_OK);
    p.pseudo = on_pseudo_file_system(parent);
  }
  // A dangling link whose target can be created is no error, so `link` stays false.
  p.link = created != path && p.error != 0;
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

PredictedReport predicted_report(int32_t unit, const char* statement, int32_t line, int32_t code,
                                 const ReportedUnit* connection, const std::string* file_text) {
  ReportFacts facts{code, statement, unit, {}, line};
  if (connection != nullptr) {
    facts.file = std::string(connection->file_name);
  } else if (file_text != nullptr) {
    std::string name = *file_text;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    facts.file = name;
  }
  return {report_of(unit, statement, line, code, connection, file_text), std::move(facts)};
}

std::string shell_word(const std::string& word) {
  // An empty word is not plain and comes out as '', so it still counts as an argument.
  bool plain = !word.empty();
  for (const char c : word) {
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-' || c == '/');
  }
  if (plain) return word;
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace sstwalk::kit

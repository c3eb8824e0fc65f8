// A file written beside its target and renamed over it when complete.
//
// Contract:
//   - StagedFile(target) creates an empty temporary file in the target's
//     directory, named after the target (".NAME.XXXXXX", mode 0666 less
//     the umask, like any newly created file); temp_path() is its name, for
//     writers that open files by name (the netCDF library).
//   - commit() renames the temporary onto the target, so the target is
//     either its old content or the complete new one, never half a file. It
//     returns an empty string on success, else one sentence naming the
//     target and the system's reason.
//   - A StagedFile that is destroyed without a successful commit() removes
//     its temporary: a failed or abandoned write leaves nothing behind.
//   - ok() is false when the temporary could not be created (the directory
//     is missing or not writable); `error` says why, naming the target.
//   - write_file_replacing(target, bytes) writes `bytes` through a StagedFile
//     and commits it; it returns "" or the error sentence.
//
// Example: write_file_replacing("out/run.csv", text) writes
//   "out/.run.csv.a1B2c3", then renames it to "out/run.csv".
#pragma once

#include <string>
#include <string_view>

namespace sstwalk::kit {

class StagedFile {
 public:
  explicit StagedFile(const std::string& target);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  bool ok() const { return error.empty(); }
  const std::string& temp_path() const { return temp_; }
  const std::string& target() const { return target_; }

  // Makes `bytes` the temporary's whole content; returns "" or the error
  // sentence.
  std::string write(std::string_view bytes);
  std::string commit();

  std::string error;

 private:
  std::string target_;
  std::string temp_;
  bool committed_ = false;
};

std::string write_file_replacing(const std::string& target, std::string_view bytes);

}  // namespace sstwalk::kit

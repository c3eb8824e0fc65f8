// A file written beside its target and renamed over it when complete: the
// kit's one way of writing an output.
//
// Contract:
//   - StagedFile(target) finds the file a write to `target` lands in
//     (path()): `target` itself, or, when it is a symbolic link, the file the
//     link leads to, followed link by link as open() follows them (a link
//     whose target is missing leads to that missing name, which is then
//     created). The link is kept and written through: the new content
//     replaces the file it leads to. A link that loops, or a target that
//     exists and is not a regular file (a directory, a device, a pipe), is
//     refused. It then creates an empty temporary file in that file's
//     directory, named after it (".NAME.XXXXXX"), with the mode of the file
//     it replaces, or, for a new file, 0666 less the umask, as any newly
//     created file. temp_path() is the temporary's name, for writers that
//     open files by name.
//   - write(bytes) makes `bytes` the temporary's whole content. Every write,
//     the flush to the disk (fsync) and the close are checked; it returns an
//     empty string or one sentence naming the target and the system's reason
//     ("out/run.csv: cannot write: No space left on device"). A file-size
//     limit is such a reason ("File too large") once SIGXFSZ is ignored, as
//     sstkit's main does.
//   - commit() renames the temporary onto path(), so the file is either its
//     old content or the complete new one, never half a file. It returns "" or
//     the sentence.
//   - A StagedFile destroyed without a successful commit() removes its
//     temporary: a failed or abandoned write leaves nothing behind and the
//     old file as it was.
//   - ok() is false when no temporary could be made (the directory is missing
//     or not writable, the link loops, the target is no regular file); `error`
//     says why, naming the target.
//   - write_file_replacing(target, bytes) writes `bytes` through a StagedFile
//     and commits it; it returns "" or the error sentence.
//
// Contract of replaced_input(output, inputs): the input that writing `output`
// would replace, that is the first of `inputs` that is the same file (device
// and inode) as the existing file `output` names, through symbolic links, hard
// links or any spelling of the path ("./x/../x"); nullptr when none is (or
// `output` does not exist yet).
//
// Example: write_file_replacing("out/run.csv", text) writes
//   "out/.run.csv.a1B2c3", then renames it to "out/run.csv"; when run.csv is a
//   link to ../keep/run.csv, the temporary is "../keep/.run.csv.a1B2c3" and
//   the link stays.
#pragma once

#include <span>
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
  const std::string& path() const { return path_; }

  // Makes `bytes` the temporary's whole content; returns "" or the error
  // sentence.
  std::string write(std::string_view bytes);
  std::string commit();

  std::string error;

 private:
  std::string target_;
  std::string path_;
  std::string temp_;
  bool committed_ = false;
};

std::string write_file_replacing(const std::string& target, std::string_view bytes);

const std::string* replaced_input(const std::string& output, std::span<const std::string> inputs);

}  // namespace sstwalk::kit

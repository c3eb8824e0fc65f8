// Every command that writes, run where its output cannot be written: a full
// disk (a small tmpfs), the file-size limit, a standard output whose reader
// has gone; the old output is kept, no temporary is left and the status is 2
// with the system's reason. An output keeps the mode of the file it replaces
// and is written through a symbolic link. An output that is one of the
// command's inputs, under any name, is refused. Out of memory is a sentence.
// Every command's refusal of an input it cannot read is one JSON document
// carrying `error` and `error_code`.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kit/support/json_schema.h"
#include "kit/support/record_bytes.h"
#include "kit/support/shared_run.h"
#include "support/child_process.h"

namespace sstwalk::testing {
namespace {

// One command that writes OUT: its arguments, with "RUN" the shared run's
// directory, "FIELDS" a fields file of it and "OUT" the output; `file` is
// the file it writes in OUT (import writes a directory of monthly files).
struct Writer {
  const char* name;
  std::vector<std::string> args;
  const char* out;
  const char* file;
};

const Writer kWriters[] = {
    {"plot png", {"plot", "RUN", "-o", "OUT"}, "pic.png", ""},
    {"plot svg", {"plot", "RUN", "-o", "OUT"}, "pic.svg", ""},
    {"plot pdf", {"plot", "RUN", "-o", "OUT"}, "pic.pdf", ""},
    {"export netCDF", {"export", "RUN", "-o", "OUT"}, "run.nc", ""},
    {"export CSV", {"export", "RUN", "-o", "OUT"}, "run.csv", ""},
    {"fields", {"fields", "RUN", "-o", "OUT"}, "fields.nc", ""},
    {"import", {"import", "FIELDS", "-o", "OUT"}, "work", "monthly_sst01.bin"},
    {"convert", {"convert", "RUN/monthly_sst01.bin", "OUT"}, "field.bin", ""},
};

constexpr const char* kOldContent = "the old output\n";

// The shared run and a fields file of it, made once for the program.
class HostileOutput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = shared_run_directory("hostile_output_test");
    ASSERT_FALSE(run_.empty());
    inputs_ = std::make_unique<TempDir>();
    const ChildResult r =
        run_program(SSTKIT_BINARY, {"fields", run_, "-o", inputs_->file("fields.nc")}, "");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() { inputs_.reset(); }

  static std::vector<std::string> argv(const Writer& w, const std::string& out) {
    std::vector<std::string> args = {SSTKIT_BINARY};
    for (const std::string& a : w.args) {
      args.push_back(a == "RUN"                    ? run_
                     : a == "FIELDS"               ? inputs_->file("fields.nc")
                     : a == "OUT"                  ? out
                     : a == "RUN/monthly_sst01.bin" ? run_ + "/monthly_sst01.bin"
                                                   : a);
    }
    return args;
  }

  // The file `w` writes when its output is `out`.
  static std::string written(const Writer& w, const std::string& out) {
    return *w.file == '\0' ? out : out + "/" + w.file;
  }

  // Puts the old output in place (the directory too, for import).
  static void put_old_output(const Writer& w, const std::string& out) {
    if (*w.file != '\0') std::filesystem::create_directory(out);
    write_file(written(w, out), kOldContent);
  }

  static std::string run_;
  static std::unique_ptr<TempDir> inputs_;
};

std::string HostileOutput::run_;
std::unique_ptr<TempDir> HostileOutput::inputs_;

// A tmpfs mounted over a fresh directory for one test, unmounted after.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& bytes) {
    mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                     ("size=" + bytes).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  std::string file(const std::string& name) const { return dir_.file(name); }
  const std::string& path() const { return dir_.path(); }

  // Fills the disk up to `left` free bytes.
  void fill_leaving(uint64_t left) {
    struct statvfs fs {};
    ASSERT_EQ(statvfs(dir_.path().c_str(), &fs), 0);
    const uint64_t free = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    ASSERT_GT(free, left);
    write_file(file("filler"), std::string(free - left, 'x'));
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

TEST_F(HostileOutput, AFullDiskKeepsTheOldOutputAndSaysSo) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    SmallDisk disk("256k");
    if (!disk.mounted()) {
      GTEST_SKIP() << "a tmpfs cannot be mounted here (it needs root and the right to mount): "
                      "the full-disk cases are not run";
    }
    const std::string out = disk.file(w.out);
    put_old_output(w, out);
    ASSERT_NO_FATAL_FAILURE(disk.fill_leaving(4096));
    const std::vector<std::string> before = names_in(disk.path());

    ChildLaunch launch;
    launch.argv = argv(w, out);
    const ChildResult r = run_child(launch);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(written(w, out)), kOldContent);
    EXPECT_EQ(names_in(disk.path()), before);
    if (*w.file != '\0') {
      EXPECT_EQ(names_in(out), std::vector<std::string>{w.file});
    }
  }
}

TEST_F(HostileOutput, TheFileSizeLimitIsAnErrorNotASignal) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    const std::string out = dir.file(w.out);
    put_old_output(w, out);
    const std::vector<std::string> before = names_in(dir.path());
    ChildLaunch launch;
    launch.argv = argv(w, out);
    launch.file_size_limit = 16384;  // each output is larger
    const ChildResult r = run_child(launch);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(written(w, out)), kOldContent);
    EXPECT_EQ(names_in(dir.path()), before);
    if (*w.file != '\0') {
      EXPECT_EQ(names_in(out), std::vector<std::string>{w.file});
    }
  }
}

TEST_F(HostileOutput, AnOutputKeepsItsModeAndIsWrittenThroughALink) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    // The output is a link into another directory; the file it names is
    // private to its owner.
    const std::string kept = dir.file("kept");
    std::filesystem::create_directory(kept);
    const std::string target = kept + "/" + (*w.file != '\0' ? w.file : w.out);
    write_file(target, kOldContent);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    std::string out = dir.file(w.out);
    if (*w.file != '\0') std::filesystem::create_directory(out);
    const std::string link = written(w, out);
    std::filesystem::create_symlink(*w.file != '\0' ? "../kept/" + std::string(w.file)
                                                    : "kept/" + std::string(w.out),
                                    link);
    ChildLaunch launch;
    launch.argv = argv(w, out);
    const ChildResult r = run_child(launch);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(read_file(target), kOldContent);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(names_in(kept), std::vector<std::string>{*w.file != '\0' ? w.file : w.out});
  }
}

TEST_F(HostileOutput, AStandardOutputWithoutReaderIsAnError) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    ChildLaunch launch;
    launch.argv = argv(w, dir.file(w.out));
    launch.out = StreamSetup::pipe_without_reader();
    const ChildResult r = run_child(launch);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "sstkit: standard output: cannot write: Broken pipe\n");
  }
}

// An output that is an input under another name: the same file through a
// hard link, a symbolic link or another spelling of its path.
TEST(OutputIsInput, EveryCommandRefusesToReplaceItsInput) {
  TempDir dir;
  const std::string run = shared_run_directory("hostile_output_test");
  ASSERT_FALSE(run.empty());
  // A record file and a listing named as exports, a monthly file named as a
  // picture, a fields file named as a monthly file, links to them.
  std::filesystem::copy_file(run + "/fort.16", dir.file("run.csv"));
  std::filesystem::copy_file(run + "/listing.txt", dir.file("lst.csv"));
  std::filesystem::create_directory(dir.file("d"));
  for (const std::string& name : names_in(run)) {
    if (name.starts_with("monthly_sst")) std::filesystem::copy_file(run + "/" + name, dir.file("d/" + name));
  }
  std::filesystem::copy_file(run + "/monthly_sst01.bin", dir.file("field.png"));
  ASSERT_EQ(run_program(SSTKIT_BINARY, {"fields", dir.file("d"), "-o", dir.file("f.nc")}, "").status, 0);
  std::filesystem::create_directory(dir.file("w"));
  std::filesystem::copy_file(dir.file("f.nc"), dir.file("w/monthly_sst05.bin"));
  std::filesystem::create_hard_link(dir.file("run.csv"), dir.file("hard.csv"));
  std::filesystem::create_symlink("d/monthly_sst01.bin", dir.file("link.nc"));
  std::filesystem::create_symlink("run.csv", dir.file("run.svg"));
  std::filesystem::create_directory(dir.file("sub"));

  struct Case {
    const char* command;
    std::vector<std::string> args;  // after the command, in `dir`
    const char* input;              // the input the output names
  } cases[] = {
      {"export", {"run.csv", "-o", "run.csv"}, "run.csv"},
      {"export", {"run.csv", "-o", "./sub/../run.csv"}, "run.csv"},
      {"export", {"run.csv", "-o", "hard.csv"}, "run.csv"},
      {"export", {"run.csv", "--listing", "lst.csv", "-o", "lst.csv"}, "lst.csv"},
      {"fields", {"d", "-o", "link.nc"}, "d/monthly_sst01.bin"},
      {"import", {"w/monthly_sst05.bin", "-o", "w"}, "w/monthly_sst05.bin"},
      {"plot", {"--field", "field.png", "-o", "field.png"}, "field.png"},
      {"plot", {"run.csv", "-o", "run.svg"}, "run.csv"},
      {"plot", {"--compare", "hard.csv", "run.csv", "-o", "run.svg"}, "run.csv"},
      {"convert", {"run.csv", "./run.csv"}, "run.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.back());
    const std::string before = read_file(dir.file(c.input));
    std::vector<std::string> args = {c.command};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--json");
    const ChildResult r = run_program(SSTKIT_BINARY, args, dir.path());
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("is the input"), std::string::npos) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << r.out;
    EXPECT_EQ(doc.at("error_code"), std::string(c.command) + ".output_is_input");
    expect_schema(c.command, r.out);
    EXPECT_TRUE(read_file(dir.file(c.input)) == before);
  }
}

// Every command refused for an input that is not there: status 2, nothing
// on standard output in text, the same error lines in both modes, and with
// --json one document whose `error` is the sentence of the first error line
// and whose `error_code` names the refusal. Two unreadable files are two
// lines, the first of them the document's error.
TEST(CommandError, EveryCommandsDocumentCarriesErrorAndErrorCode) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;  // in `dir`, where no input exists
    const char* said_as;            // the command as its error line names it
    const char* schema;             // docs/json/SCHEMA.schema.json
    const char* code;
    size_t lines;                   // error lines on standard error
  } cases[] = {
      {{"inspect", "nowhere.bin"}, "inspect", "inspect", "inspect.unreadable", 1},
      {{"inspect", "nowhere.bin", "nowhere2.bin"}, "inspect", "inspect", "inspect.unreadable", 2},
      {{"check", "nowhere"}, "check", "check", "check.not_a_directory", 1},
      {{"convert", "nowhere.bin", "out.bin"}, "convert", "convert", "convert.unreadable", 1},
      {{"compare", "nowhere", "nowhere2"}, "compare", "compare", "compare.unreadable", 1},
      {{"export", "nowhere", "-o", "out.csv"}, "export", "export", "export.unreadable", 1},
      {{"fields", "nowhere", "-o", "out.nc"}, "fields", "fields", "fields.unreadable", 1},
      {{"import", "nowhere.nc", "-o", "out"}, "import", "import", "import.unreadable", 1},
      {{"plot", "nowhere", "-o", "out.svg"}, "plot", "plot", "plot.unreadable", 1},
      {{"suite", "run", "nowhere.toml"}, "suite", "suite", "suite.bad_suite_file", 1},
      {{"suite", "baseline", "nowhere.toml", "--build", "b"}, "suite baseline", "suite-baseline",
       "suite.bad_suite_file", 1},
      {{"fingerprint", "nowhere", "-o", "out.fp.json"}, "fingerprint", "fingerprint", "fingerprint.unreadable",
       1},
      {{"suite", "bless", "nowhere.toml", "--build", "b", "--case", "c", "--reason", "r"}, "suite bless",
       "suite-bless", "suite.bad_suite_file", 1},
      {{"suite", "history", "nowhere.toml"}, "suite history", "suite-history", "suite.bad_suite_file", 1},
      {{"suite", "collect", "nowhere.toml"}, "suite collect", "suite", "suite.bad_suite_file", 1},
      {{"suite", "run", "nowhere.toml", "--executor", "slurm", "--detach"}, "suite", "suite-detach",
       "suite.bad_suite_file", 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    std::string call = "sstkit";
    for (const std::string& a : args) call += " " + a;
    SCOPED_TRACE(call);
    const ChildResult text = run_program(SSTKIT_BINARY, args, dir.path());
    args.push_back("--json");
    const ChildResult r = run_program(SSTKIT_BINARY, args, dir.path());
    EXPECT_EQ(text.status, 2) << text.err;
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(r.err, text.err);
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << r.out;
    ASSERT_TRUE(doc.contains("error") && doc.at("error").is_string()) << r.out;
    EXPECT_EQ(doc.value("error_code", nlohmann::json()), c.code) << r.out;
    const std::string first =
        "sstkit " + std::string(c.said_as) + ": " + doc.at("error").get<std::string>() + "\n";
    EXPECT_EQ(r.err.substr(0, first.size()), first);
    EXPECT_EQ(static_cast<size_t>(std::count(r.err.begin(), r.err.end(), '\n')), c.lines) << r.err;
    expect_schema(c.schema, r.out);
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

#ifndef SSTWALK_SANITIZED
// The least address space (in steps of 4 MiB) in which sstkit starts and
// prints its version.
long long startup_address_space() {
  for (long long limit = 32ll << 20; limit < 1ll << 30; limit += 4ll << 20) {
    ChildLaunch launch;
    launch.argv = {SSTKIT_BINARY, "--version"};
    launch.address_space_limit = limit;
    if (run_child(launch).status == 0) return limit;
  }
  return 0;
}

TEST(OutOfMemory, IsASentenceNamingTheFileAndWhatCouldNotBeHeld) {
  const std::string run = shared_run_directory("hostile_output_test");
  ASSERT_FALSE(run.empty());
  const long long start = startup_address_space();
  ASSERT_GT(start, 0);
  TempDir dir;
  // A whole run's table (about 6 MB) and its CSV text (12 MB) do not fit in
  // 4 MiB more than sstkit needs to start.
  ChildLaunch launch;
  launch.argv = {SSTKIT_BINARY, "export", run, "-o", dir.file("run.csv"), "--json"};
  launch.address_space_limit = start + (4ll << 20);
  const ChildResult r = run_child(launch);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("sstkit export: out of memory holding the "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(run + "/fort.16"), std::string::npos) << r.err;
  const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << r.out;
  EXPECT_EQ(doc.at("error_code"), "export.out_of_memory");
  expect_schema("export", r.out);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}
#endif

}  // namespace
}  // namespace sstwalk::testing

// The build installed into a temporary prefix (`cmake --install` of this
// build tree) and run from there with nothing of the build tree: the
// programs, a man page for sstwalk, sstkit and every command --help lists,
// the completion, the schemas and the documents in their places; the
// example made and run by the installed programs, compared with the build's
// own run; a fix that the installed sstkit check prints, run with only the
// prefix's bin/ before the system's on PATH; and no library an installed
// program loads from the build tree. Then the Debian package `cpack -G DEB`
// makes of the same install: its name, version and dependencies (the
// libraries' packages found by dpkg-shlibdeps), its files, and the package
// installed by dpkg into a throwaway root, its sstkit naming the sstwalk
// beside it there.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/support/help_text.h"
#include "kit/support/record_bytes.h"
#include "kit/support/shared_run.h"
#include "support/child_process.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChildLaunch;
using testing::ChildResult;
using testing::read_file;
using testing::run_program;
using testing::TempDir;

constexpr uintmax_t kRecordFileBytes = 1589760;

// A lock held while it lives: installs of this build tree one at a time.
class InstallLock {
 public:
  InstallLock() : fd_(::open((std::string(SSTWALK_BUILD_DIR) + "/install_test.lock").c_str(),
                             O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~InstallLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;

 private:
  int fd_;
};

class Installed : public ::testing::Test {
 protected:
  // Each test process installs for itself, one at a time: an install writes
  // its manifest into the build tree.
  static void SetUpTestSuite() {
    holder_ = new TempDir;
    prefix_ = holder_->file("prefix");
    ChildResult r;
    {
      InstallLock lock;
      r = run_program(SSTWALK_CMAKE, {"--install", SSTWALK_BUILD_DIR, "--prefix", prefix_}, "");
    }
    install_status_ = r.status;
    install_said_ = r.out + r.err;
  }
  static void TearDownTestSuite() {
    delete holder_;
    holder_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(install_status_, 0) << install_said_; }

  static std::string in_prefix(const std::string& path) { return prefix_ + "/" + path; }
  // PATH with the prefix's programs first and the system's after them.
  static std::string path_variable() { return "PATH=" + in_prefix("bin") + ":/usr/bin:/bin"; }

  static TempDir* holder_;
  static std::string prefix_;
  static int install_status_;
  static std::string install_said_;
};

TempDir* Installed::holder_ = nullptr;
std::string Installed::prefix_;
int Installed::install_status_ = -1;
std::string Installed::install_said_;

TEST_F(Installed, LaysOutProgramsPagesCompletionSchemasAndDocuments) {
  for (const char* program : {"sstwalk", "sstkit", "make-example-inputs"}) {
    const fs::path p = in_prefix(std::string("bin/") + program);
    EXPECT_TRUE(fs::is_regular_file(p)) << p;
    EXPECT_EQ(::access(p.c_str(), X_OK), 0) << p;
  }
  std::vector<std::string> pages = {"sstwalk.1", "sstkit.1"};
  for (std::string command : testing::sstkit_commands()) {
    std::replace(command.begin(), command.end(), ' ', '-');
    pages.push_back("sstkit-" + command + ".1");
  }
  for (const std::string& page : pages) {
    EXPECT_TRUE(fs::is_regular_file(in_prefix("share/man/man1/" + page))) << page;
  }
  const std::string completion = in_prefix("share/bash-completion/completions/sstkit");
  ASSERT_TRUE(fs::is_regular_file(completion));
  const ChildResult loaded =
      run_program("/bin/bash", {"-c", "source \"$1\" && complete -p sstkit", "bash", completion}, "");
  EXPECT_EQ(loaded.out, "complete -F _sstkit sstkit\n") << loaded.err;

  size_t schemas = 0;
  for (const auto& entry : fs::directory_iterator(SSTKIT_SCHEMAS)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(read_file(in_prefix("share/sstwalk/json/" + name)), read_file(entry.path().string())) << name;
    ++schemas;
  }
  EXPECT_GT(schemas, 10u);
  for (const char* doc : {"README.md", "CHANGELOG.md", "LICENSE", "architecture.md"}) {
    EXPECT_TRUE(fs::is_regular_file(in_prefix(std::string("share/doc/sstwalk/") + doc))) << doc;
  }
}

TEST_F(Installed, RunsTheExampleAndComparesItWithTheBuildsRun) {
  TempDir work;
  const ChildResult made = run_program(in_prefix("bin/make-example-inputs"), {"example"}, work.path());
  ASSERT_EQ(made.status, 0) << made.err;

  ChildLaunch run;
  run.argv = {in_prefix("bin/sstwalk")};
  run.directory = work.file("example");
  run.environment = {"FOR016", "LANG"};
  testing::write_file(work.file("example/listing.txt"), "");
  run.out = testing::StreamSetup::on(work.file("example/listing.txt"));
  const ChildResult ran = testing::run_child(run);
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(fs::file_size(work.file("example/fort.16")), kRecordFileBytes);

  const std::string built = testing::shared_run_directory("install_test");
  ASSERT_FALSE(built.empty());
  const ChildResult compared =
      run_program(in_prefix("bin/sstkit"), {"compare", built, work.file("example"), "--json"}, "", {path_variable()});
  EXPECT_EQ(compared.status, 0) << compared.out << compared.err;
  ASSERT_FALSE(compared.out.empty()) << compared.err;
  EXPECT_EQ(json::parse(compared.out)["identical"], true);
}

TEST_F(Installed, CarriesOutAFixCheckPrintsWithItsBinOnPath) {
  TempDir work;
  ASSERT_EQ(run_program(in_prefix("bin/make-example-inputs"), {"."}, work.path()).status, 0);
  const std::string slot3 = work.file("monthly_sst03.bin");
  testing::write_file(slot3, testing::reversed_words(read_file(slot3)));

  const std::string sstkit = in_prefix("bin/sstkit");
  const ChildResult checked = run_program(sstkit, {"check", "--json"}, work.path(), {path_variable()});
  ASSERT_EQ(checked.status, 1) << checked.out << checked.err;
  std::string fix;
  const json found = json::parse(checked.out);
  for (const json& f : found["findings"]) {
    if (f["code"] == "monthly.big_endian" && f["fix_command"].is_string()) {
      fix = f["fix_command"].get<std::string>();
    }
  }
  ASSERT_NE(fix.find("sstkit "), std::string::npos) << checked.out;

  const ChildResult fixed = run_program("/bin/sh", {"-c", fix}, work.path(), {path_variable()});
  ASSERT_EQ(fixed.status, 0) << fix << "\n" << fixed.err;
  const ChildResult again = run_program(sstkit, {"check", "--json"}, work.path(), {path_variable()});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(json::parse(again.out)["would_complete"], true);

  // The installed sstkit says the fix ran itself, beside its own sstwalk.
  const json info = json::parse(run_program(sstkit, {"info", "--json"}, "", {path_variable()}).out);
  EXPECT_EQ(info["fix_sstkit"], sstkit);
  EXPECT_EQ(info["fix_sstkit_is_this"], true);
  std::error_code ec;
  EXPECT_TRUE(info["sstwalk"].is_string() &&
              fs::equivalent(info["sstwalk"].get<std::string>(), in_prefix("bin/sstwalk"), ec))
      << info["sstwalk"];
}

// What the dynamic loader would load for each installed program, as ldd
// lists it: nothing from the build tree (no run path into it).
TEST_F(Installed, LoadsNothingFromTheBuildTree) {
  const std::string build = fs::canonical(SSTWALK_BUILD_DIR).string();
  for (const char* program : {"sstwalk", "sstkit", "make-example-inputs"}) {
    const ChildResult r = run_program(SSTWALK_LDD, {in_prefix(std::string("bin/") + program)}, "");
    EXPECT_EQ(r.status, 0) << program << ": " << r.err;
    EXPECT_NE(r.out.find("libc.so"), std::string::npos) << program << ": " << r.out;
    EXPECT_EQ(r.out.find(build), std::string::npos) << program << " loads from the build tree:\n" << r.out;
  }
}

std::string field_of(const std::string& deb, const std::string& field) {
  const ChildResult r = run_program(SSTWALK_DPKG_DEB, {"--field", deb, field}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out.empty() ? "" : r.out.substr(0, r.out.size() - 1);
}

TEST(DebianPackage, HoldsTheInstallAndInstallsInAThrowawayRoot) {
  if (std::string(SSTWALK_SHLIBDEPS).empty()) {
    GTEST_SKIP() << "dpkg-shlibdeps is not installed (Debian dpkg-dev)";
  }
  TempDir out;
  ChildResult made;
  {
    InstallLock lock;
    made = run_program(SSTWALK_CPACK, {"-G", "DEB", "-B", out.path(), "--config",
                                       std::string(SSTWALK_BUILD_DIR) + "/CPackConfig.cmake"},
                       SSTWALK_BUILD_DIR);
  }
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  std::string deb;
  for (const auto& entry : fs::directory_iterator(out.path())) {
    if (entry.path().extension() == ".deb") deb = entry.path().string();
  }
  ASSERT_FALSE(deb.empty()) << made.out;

  EXPECT_EQ(field_of(deb, "Package"), "sstwalk");
  EXPECT_EQ(field_of(deb, "Version"), SSTWALK_PROJECT_VERSION);
  const std::string depends = field_of(deb, "Depends");
  // dpkg-shlibdeps' part names the C and C++ runtimes with their versions.
  EXPECT_NE(depends.find("libc6 (>= "), std::string::npos) << depends;
  EXPECT_NE(depends.find("libstdc++6 (>= "), std::string::npos) << depends;
  EXPECT_NE(depends.find("plplot-driver-cairo"), std::string::npos) << depends;
  EXPECT_FALSE(field_of(deb, "Maintainer").empty());
  EXPECT_FALSE(field_of(deb, "Description").empty());

  const ChildResult listed = run_program(SSTWALK_DPKG_DEB, {"--contents", deb}, "");
  for (const char* file : {"./usr/bin/sstwalk", "./usr/bin/sstkit", "./usr/bin/make-example-inputs",
                           "./usr/share/man/man1/sstwalk.1", "./usr/share/man/man1/sstkit-suite-run.1",
                           "./usr/share/bash-completion/completions/sstkit",
                           "./usr/share/sstwalk/json/info.schema.json", "./usr/share/doc/sstwalk/LICENSE"}) {
    EXPECT_NE(listed.out.find(std::string(file) + "\n"), std::string::npos) << file;
  }

  // dpkg's own install into an empty root with a database of its own; the
  // libraries come from this machine, which has them (they were linked).
  TempDir root;
  fs::create_directories(root.file("var/lib/dpkg/info"));
  fs::create_directories(root.file("var/lib/dpkg/updates"));
  testing::write_file(root.file("var/lib/dpkg/status"), "");
  std::vector<std::string> install = {"--root=" + root.path(), "--force-depends", "--install", deb};
  if (::geteuid() != 0) install.insert(install.begin(), "--force-not-root");
  const ChildResult installed = run_program(SSTWALK_DPKG, install, "");
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  const ChildResult info = run_program(root.file("usr/bin/sstkit"), {"info", "--json"}, "");
  ASSERT_EQ(info.status, 0) << info.err;
  std::error_code ec;
  const json j = json::parse(info.out);
  EXPECT_TRUE(j["sstwalk"].is_string() &&
              fs::equivalent(j["sstwalk"].get<std::string>(), root.file("usr/bin/sstwalk"), ec))
      << j["sstwalk"];
}

}  // namespace
}  // namespace sstwalk::kit

// sstkit info: the blend kernel it names is the one sstwalk's blend chooses
// here (asked in this process of the same function), the library versions
// are the ones the build found (CMake's packages, passed in), the sstwalk it
// names is the one beside it or the build tree's, and the sstkit the fixes
// of check would run is the first runnable one on PATH; text and JSON, the
// JSON against its schema.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/blend.h"
#include "kit/support/json_schema.h"
#include "support/child_process.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChildResult;
using testing::run_program;
using testing::TempDir;

json info_json(const std::string& sstkit, const std::vector<std::string>& env) {
  const ChildResult r = run_program(sstkit, {"info", "--json"}, "", env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  testing::expect_schema("info", r.out);
  return json::parse(r.out);
}

bool same_file(const json& value, const std::string& path) {
  std::error_code ec;
  return value.is_string() && fs::equivalent(value.get<std::string>(), path, ec);
}

TEST(Info, NamesTheKernelAndTheLibrariesOfThisBuild) {
  const json j = info_json(SSTKIT_BINARY, {});
  EXPECT_EQ(j["version"], SSTWALK_PROJECT_VERSION);
  EXPECT_EQ(j["blend_kernel"], std::string(instruction_set_name(best_instruction_set())));
  EXPECT_TRUE(same_file(j["program"], SSTKIT_BINARY)) << j["program"];
  EXPECT_TRUE(same_file(j["sstwalk"], SSTWALK_BINARY)) << j["sstwalk"];
  const json& l = j["libraries"];
  EXPECT_EQ(l["cli11"], SSTKIT_CLI11_VERSION);
  EXPECT_EQ(l["nlohmann_json"], SSTKIT_JSON_VERSION);
  EXPECT_EQ(l["netcdf"], SSTKIT_NETCDF_VERSION);
  EXPECT_EQ(l["plplot"], SSTKIT_PLPLOT_VERSION);
  EXPECT_EQ(l["tomlplusplus"], SSTKIT_TOML_VERSION);
  EXPECT_EQ(l["openssl"], SSTKIT_OPENSSL_VERSION);
  EXPECT_TRUE(l["udunits2"].is_null());

  const ChildResult text = run_program(SSTKIT_BINARY, {"info"}, "");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("blend kernel: " + j["blend_kernel"].get<std::string>() + " "),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  netCDF         " + std::string(SSTKIT_NETCDF_VERSION) + "\n"),
            std::string::npos)
      << text.out;
}

// A file of `mode` at dir/name: a copy of `from`, or a script when `from` is "".
void place(const std::string& dir, const std::string& name, const std::string& from, mode_t mode) {
  const std::string path = dir + "/" + name;
  if (from.empty()) {
    testing::write_file(path, "#!/bin/sh\nexit 0\n");
  } else {
    fs::copy_file(from, path);
  }
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

struct PathRow {
  const char* name;
  bool script_first;      // a runnable sstkit that is another program, in the first entry
  bool unrunnable_first;  // an sstkit without execute permission in the first entry
  bool this_second;       // this sstkit in the second entry
  int expected_entry;     // 0 none, 1 or 2
  bool expected_this;
};

void PrintTo(const PathRow& row, std::ostream* os) { *os << row.name; }

class InfoPath : public ::testing::TestWithParam<PathRow> {};

TEST_P(InfoPath, FindsTheSstkitTheFixesRun) {
  const PathRow& row = GetParam();
  TempDir first, second;
  if (row.script_first) place(first.path(), "sstkit", "", 0755);
  if (row.unrunnable_first) place(first.path(), "sstkit", "", 0644);
  if (row.this_second) {
    ASSERT_EQ(::symlink(SSTKIT_BINARY, second.file("sstkit").c_str()), 0);
  }
  const json j = info_json(SSTKIT_BINARY, {"PATH=" + first.path() + ":" + second.path()});
  switch (row.expected_entry) {
    case 0: EXPECT_TRUE(j["fix_sstkit"].is_null()) << j["fix_sstkit"]; break;
    case 1: EXPECT_EQ(j["fix_sstkit"], first.file("sstkit")); break;
    case 2: EXPECT_EQ(j["fix_sstkit"], second.file("sstkit")); break;
  }
  EXPECT_EQ(j["fix_sstkit_is_this"], row.expected_this);
}

INSTANTIATE_TEST_SUITE_P(Rows, InfoPath, ::testing::Values(
    PathRow{"NoneOnPath", false, false, false, 0, false},
    PathRow{"ThisOne", false, false, true, 2, true},
    PathRow{"AnotherFirst", true, false, true, 1, false},
    PathRow{"UnrunnableSkipped", false, true, true, 2, true},
    PathRow{"OnlyUnrunnable", false, true, false, 0, false}),
    [](const auto& row) { return std::string(row.param.name); });

// An sstkit outside the build tree names the sstwalk beside it, or none.
TEST(Info, NamesTheSstwalkBesideIt) {
  TempDir with, without;
  place(with.path(), "sstkit", SSTKIT_BINARY, 0755);
  place(with.path(), "sstwalk", SSTWALK_BINARY, 0755);
  place(without.path(), "sstkit", SSTKIT_BINARY, 0755);
  if (HasFatalFailure()) return;
  EXPECT_EQ(info_json(with.file("sstkit"), {})["sstwalk"], with.file("sstwalk"));
  EXPECT_TRUE(info_json(without.file("sstkit"), {})["sstwalk"].is_null());
}

}  // namespace
}  // namespace sstwalk::kit

// sstkit check against the real sstwalk, one table row per broken working
// directory: each row breaks a copy of the example inputs, runs
// `sstkit check --json` there and then sstwalk itself (as the same user and
// with the same FOR016 and LANG), and asserts that the predicted report is
// sstwalk's standard error byte for byte, that would_complete is (status ==
// 0), that check changed nothing in the directory, and that the findings
// name the cause.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kit/support/monthly_name.h"
#include "kit/support/record_bytes.h"
#include "support/child_process.h"
#include "support/fault_support.h"

namespace sstwalk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChildLaunch;
using testing::ChildResult;
using testing::marker;
using testing::TempDir;

constexpr size_t kFieldBytes = 318708;

// The example inputs, written once for the whole program.
const TempDir& example() {
  static TempDir* dir = [] {
    auto* d = new TempDir;
    const ChildResult r = testing::run_program(SSTWALK_MAKE_INPUTS, {d->path()}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    return d;
  }();
  return *dir;
}

std::string example_bytes(const std::string& name) {
  return testing::read_file(example().file(name));
}

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int k = 0; k < 4; ++k) s[static_cast<size_t>(k)] = static_cast<char>(v >> (8 * k));
  return s;
}

std::string reversed_words(const std::string& payload) {
  std::string out = payload;
  for (size_t k = 0; k + 4 <= out.size(); k += 4) {
    std::swap(out[k], out[k + 3]);
    std::swap(out[k + 1], out[k + 2]);
  }
  return out;
}

// The example field of a slot, framed another way.
std::string framed_as(const std::string& name, int marker_bytes, bool big) {
  std::string payload = example_bytes(name).substr(4, kFieldBytes);
  if (big) payload = reversed_words(payload);
  return marker(payload.size(), marker_bytes, big) + payload + marker(payload.size(), marker_bytes, big);
}

// A record of `values` values taken from the example field (repeated).
std::string record_of_values(const std::string& name, size_t values) {
  const std::string field = example_bytes(name).substr(4, kFieldBytes);
  std::string payload;
  while (payload.size() < 4 * values) payload += field;
  payload.resize(4 * values);
  return le32(static_cast<uint32_t>(payload.size())) + payload + le32(static_cast<uint32_t>(payload.size()));
}

// The example field of a slot as one record in two sub-records (200000
// bytes, then the rest), with the second trailer's length as given.
std::string chained(const std::string& name, uint32_t second_trailer) {
  const std::string payload = example_bytes(name).substr(4, kFieldBytes);
  const uint32_t first = 200000;
  const auto second = static_cast<uint32_t>(kFieldBytes - first);
  return le32(first | 0x80000000u) + payload.substr(0, first) + le32(first) + le32(second) +
         payload.substr(first) + le32(second_trailer | 0x80000000u);
}

using Prepare = std::function<void(const TempDir&)>;

// File contents, made when the row runs (the example inputs exist by then).
using Bytes = std::function<std::string()>;

Prepare with_bytes(const std::string& name, Bytes bytes) {
  return [=](const TempDir& d) { testing::write_file(d.file(name), bytes()); };
}
Prepare with_bytes(const std::string& name, const char* text) {
  const std::string bytes = text;
  return with_bytes(name, [=] { return bytes; });
}
Prepare with_bytes(const std::string& name, const std::string& literal) {
  return with_bytes(name, [=] { return literal; });
}
Prepare without(const std::vector<std::string>& names) {
  return [=](const TempDir& d) {
    for (const std::string& n : names) fs::remove(d.file(n));
  };
}
Prepare as_directory(const std::string& name, bool with_entry) {
  return [=](const TempDir& d) {
    fs::remove(d.file(name));
    fs::create_directory(d.file(name));
    if (with_entry) testing::write_file(d.file(name) + "/entry", "x");
  };
}
Prepare with_mode(const std::string& name, unsigned mode) {
  return [=](const TempDir& d) { ::chmod(d.file(name).c_str(), mode); };
}
Prepare both(Prepare a, Prepare b) {
  return [=](const TempDir& d) {
    a(d);
    b(d);
  };
}
Prepare nothing() {
  return [](const TempDir&) {};
}

std::vector<std::string> slot_names(int first, int last) {
  std::vector<std::string> names;
  for (int k = first; k <= last; ++k) names.push_back(testing::monthly_name(k));
  return names;
}

// Slots 1 to 12 all the same 228 x 351 record with NaN at (30, 30): sstwalk
// completes, but with four kinds of warning.
void same_long_fields_with_nan(const TempDir& d) {
  std::string record = record_of_values("monthly_sst01.bin", 228 * 351);
  const size_t at = 4 + 4 * ((30 - 1) + 227 * (30 - 1));
  record.replace(at, 4, le32(0x7FC00000u));
  for (const std::string& n : slot_names(1, 12)) testing::write_file(d.file(n), record);
}

struct CheckRow {
  const char* name;
  Prepare prepare;
  std::vector<std::string> env;  // on top of FOR016 and LANG unset
  bool unprivileged = false;
  // A finding that must be there: its file, severity, and words of its text.
  std::string file;
  std::string severity = "error";
  std::string words;
};

const std::vector<CheckRow>& rows() {
  static const std::vector<CheckRow> table = {
      // Monthly files.
      {"MonthlyMissing", without({"monthly_sst07.bin"}), {}, false, "monthly_sst07.bin", "error",
       "create it empty"},
      {"MonthlyEmptyLeftOver", with_bytes("monthly_sst01.bin", ""), {}, false, "monthly_sst01.bin",
       "error", "earlier failed run"},
      {"MonthlyBigEndian", with_bytes("monthly_sst03.bin", [] { return framed_as("monthly_sst03.bin", 4, true); }),
       {}, false, "monthly_sst03.bin", "error", "big-endian"},
      {"MonthlyEightByteMarkers",
       with_bytes("monthly_sst04.bin", [] { return framed_as("monthly_sst04.bin", 8, false); }), {}, false,
       "monthly_sst04.bin", "error", "8-byte record markers"},
      {"MonthlyEightByteMarkersBigEndian",
       with_bytes("monthly_sst04.bin", [] { return framed_as("monthly_sst04.bin", 8, true); }), {}, false,
       "monthly_sst04.bin", "error", "8-byte record markers (big-endian)"},
      {"MonthlyGridTooSmall",
       with_bytes("monthly_sst05.bin", [] { return record_of_values("monthly_sst05.bin", 226 * 351); }), {}, false,
       "monthly_sst05.bin", "error", "79326 values, which would be a 226 x 351 or 351 x 226 grid"},
      {"MonthlyOddLength",
       with_bytes("monthly_sst05.bin",
                  le32(1001) + std::string(1001, 'x') + le32(1001)), {}, false,
       "monthly_sst05.bin", "error", "not a whole number of 32-bit values"},
      {"MonthlyWithoutMarkers",
       with_bytes("monthly_sst07.bin", [] { return example_bytes("monthly_sst07.bin").substr(4, kFieldBytes); }),
       {}, false, "monthly_sst07.bin", "error", "no record markers"},
      {"MonthlyNetcdfClassic",
       with_bytes("monthly_sst06.bin", std::string("CDF\x01", 4) + std::string(2000, '\0')), {},
       false, "monthly_sst06.bin", "error", "netCDF file (classic format)"},
      {"MonthlyHdf5",
       with_bytes("monthly_sst08.bin", std::string("\x89HDF\r\n\x1a\n", 8) + std::string(400000, '\x01')),
       {}, false, "monthly_sst08.bin", "error", "HDF5 file"},
      {"MonthlyText", with_bytes("monthly_sst09.bin", "# sst\n271.5 272.0\n"), {}, false,
       "monthly_sst09.bin", "error", "a text file"},
      {"MonthlyCut",
       with_bytes("monthly_sst12.bin", [] { return example_bytes("monthly_sst12.bin").substr(0, 1004); }), {},
       false, "monthly_sst12.bin", "error", "cut short"},
      {"MonthlyTrailerCut",
       with_bytes("monthly_sst02.bin", [] { return example_bytes("monthly_sst02.bin").substr(0, 4 + kFieldBytes + 2); }),
       {}, false, "monthly_sst02.bin", "error", "inside the trailer"},
      {"MonthlyDirectory", as_directory("monthly_sst10.bin", false), {}, false, "monthly_sst10.bin",
       "error", "is a directory"},
      {"MonthlyUnreadable", with_mode("monthly_sst11.bin", 0), {}, true, "monthly_sst11.bin",
       "error", "Permission denied"},
      {"MonthlyMissingInUnwritableDirectory",
       [](const TempDir& d) {
         fs::remove(d.file("monthly_sst02.bin"));
         ::chmod(d.path().c_str(), 0555);
       },
       {}, true, "monthly_sst02.bin", "error", "cannot create it"},
      // A chain loads: the run goes on to the missing last slot.
      {"MonthlySubRecordChain",
       both(with_bytes("monthly_sst01.bin",
                       [] { return chained("monthly_sst01.bin", kFieldBytes - 200000); }),
            without({"monthly_sst24.bin"})),
       {}, false, "monthly_sst24.bin", "error", "create it empty"},
      {"MonthlyChainTrailerMismatch",
       with_bytes("monthly_sst01.bin", [] { return chained("monthly_sst01.bin", 12); }), {},
       false, "monthly_sst01.bin", "error", "trailer at byte 318720 says 12 bytes"},
      // A header longer than the file: the field is there, the trailer is not.
      {"MonthlyHeaderBeyondTheEnd",
       with_bytes("monthly_sst06.bin",
                  [] { return le32(400000) + example_bytes("monthly_sst06.bin").substr(4, kFieldBytes); }),
       {}, false, "monthly_sst06.bin", "error", "cut short"},
      {"LaterSlotsMissing", without(slot_names(13, 24)), {}, false,
       "monthly_sst13.bin ... monthly_sst24.bin", "error", "still loads all 24"},
      {"JapaneseReport",
       with_bytes("monthly_sst05.bin", [] { return record_of_values("monthly_sst05.bin", 79676); }),
       {"LANG=japan"}, false, "monthly_sst05.bin", "error", "wrong size"},

      // The start-time file.
      {"StartTimeMissing", without({"tempo_init_sst.txt"}), {}, false, "tempo_init_sst.txt",
       "error", "create it empty"},
      {"StartTimeMalformed", with_bytes("tempo_init_sst.txt", "\n  42abc\n"), {}, false,
       "tempo_init_sst.txt", "error", "line 2, column 3: \"42abc\""},
      {"StartTimeLetter", with_bytes("tempo_init_sst.txt", "start 0\n"), {}, false,
       "tempo_init_sst.txt", "error", "line 1, column 1: \"start\""},
      {"StartTimeByteOrderMark", with_bytes("tempo_init_sst.txt", "\xEF\xBB\xBF" "42\n"), {}, false,
       "tempo_init_sst.txt", "error", "\\xEF\\xBB\\xBF42"},
      {"StartTimeBlankLines", with_bytes("tempo_init_sst.txt", "\n \n\t;\n"), {}, false,
       "tempo_init_sst.txt", "error", "no value"},
      {"StartTimeDirectory", as_directory("tempo_init_sst.txt", false), {}, false,
       "tempo_init_sst.txt", "error", "is a directory"},
      {"StartTimeUnreadable", with_mode("tempo_init_sst.txt", 0200), {}, true,
       "tempo_init_sst.txt", "error", "Permission denied"},

      // Unit 16.
      {"For016Directory", as_directory("d16", true), {"FOR016=d16"}, false, "FOR016=d16", "error",
       "is a directory"},
      {"For016MissingDirectory", nothing(), {"FOR016=missing/samples.bin"}, false,
       "FOR016=missing/samples.bin", "error", "does not exist"},
      {"For016UnwritableDirectory",
       [](const TempDir& d) { fs::create_directory(d.file("ro")); ::chmod(d.file("ro").c_str(), 0555); },
       {"FOR016=ro/samples.bin"}, true, "FOR016=ro/samples.bin", "error", "may not write"},
      {"For016ReadOnlyFile", both(with_bytes("old16", "old samples"), with_mode("old16", 0444)), {"FOR016=old16"}, true,
       "FOR016=old16", "error", "no write permission"},
      {"For016StartTimeFile", nothing(), {"FOR016=tempo_init_sst.txt"}, false,
       "FOR016=tempo_init_sst.txt", "error", "holds open as an input (unit 8)"},
      {"For016LastMonthlyFile", nothing(), {"FOR016=monthly_sst24.bin"}, false,
       "FOR016=monthly_sst24.bin", "error", "holds open as an input (unit 43)"},
      {"For016StandardStreamName", nothing(), {"FOR016=stdout "}, false, "FOR016=stdout ", "error",
       "standard stream"},
      {"For016Empty", nothing(), {"FOR016="}, false, "FOR016=", "error", "empty"},

      // Complete runs: one run for every warning.
      {"WarningsOnly", same_long_fields_with_nan, {"FOR016=./tempo_init_sst.txt"}, false,
       "FOR016=./tempo_init_sst.txt", "warning", "input tempo_init_sst.txt under another name"},
  };
  return table;
}

// Gives the directory and its entries to the unprivileged user, keeping the
// modes the row set.
void hand_over(const TempDir& dir) {
  if (geteuid() != 0) return;
  ASSERT_EQ(::lchown(dir.path().c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0);
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0);
  }
}

void copy_example(const TempDir& to) {
  for (const auto& entry : fs::directory_iterator(example().path())) {
    fs::copy_file(entry.path(), to.path() + "/" + entry.path().filename().string());
  }
}

ChildResult run_as(const CheckRow& row, const TempDir& dir, std::vector<std::string> command) {
  ChildLaunch launch;
  if (row.unprivileged) launch.argv = testing::unprivileged_prefix();
  launch.argv.insert(launch.argv.end(), command.begin(), command.end());
  launch.directory = dir.path();
  launch.environment = {"FOR016", "LANG"};
  launch.environment.insert(launch.environment.end(), row.env.begin(), row.env.end());
  launch.out = testing::StreamSetup::captured();
  return testing::run_child(launch);
}

void PrintTo(const CheckRow& row, std::ostream* os) { *os << row.name; }

class Check : public ::testing::TestWithParam<CheckRow> {};

TEST_P(Check, PredictsSstwalkAndChangesNothing) {
  const CheckRow& row = GetParam();
  if (row.unprivileged) {
    const std::string why = testing::unprivileged_unavailable();
    if (!why.empty()) GTEST_SKIP() << "needs an unprivileged run: " << why;
  }
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  copy_example(dir);
  row.prepare(dir);
  if (row.unprivileged) hand_over(dir);
  if (HasFatalFailure()) return;

  const testing::DirectorySnapshot before = testing::snapshot_directory(dir.path());
  const ChildResult c = run_as(row, dir, {SSTKIT_BINARY, "check", "--json"});
  EXPECT_TRUE(before == testing::snapshot_directory(dir.path())) << "check changed the directory";
  ASSERT_TRUE(c.status == 0 || c.status == 1) << c.status << "\n" << c.err;
  const json j = json::parse(c.out);

  const ChildResult s = run_as(row, dir, {SSTWALK_BINARY});
  bool japanese = false;
  for (const std::string& e : row.env) japanese = japanese || e == "LANG=japan";
  EXPECT_EQ(j["would_complete"].get<bool>(), s.status == 0) << "sstwalk status " << s.status;
  EXPECT_EQ(c.status, s.status == 0 ? 0 : 1);
  if (s.status == 0) {
    EXPECT_TRUE(j["report"].is_null());
  } else {
    ASSERT_TRUE(j["report"].is_string()) << "no report predicted; sstwalk said:\n" << s.err;
    if (japanese) {
      // JSON carries the report in UTF-8; the text output in sstwalk's own
      // bytes, which must be there whole.
      const ChildResult text = run_as(row, dir, {SSTKIT_BINARY, "check"});
      EXPECT_NE(text.out.find("\n\n" + s.err + "\n"), std::string::npos) << text.out;
      EXPECT_NE(j["report"].get<std::string>(), s.err) << "the report was not converted to UTF-8";
    } else {
      EXPECT_EQ(j["report"].get<std::string>(), s.err);
    }
  }

  bool found = false;
  for (const json& f : j["findings"]) {
    if (f["file"] == row.file && f["severity"] == row.severity &&
        f["what"].get<std::string>().find(row.words) != std::string::npos) {
      found = true;
      EXPECT_FALSE(f["fix"].get<std::string>().empty());
    }
  }
  EXPECT_TRUE(found) << "no " << row.severity << " finding on " << row.file << " with \""
                     << row.words << "\" in\n" << j["findings"].dump(2);
  // Errors are exactly what makes sstwalk fail.
  if (s.status == 0) {
    for (const json& f : j["findings"]) EXPECT_EQ(f["severity"], "warning") << f.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, Check, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<CheckRow>& row_info) {
                           return std::string(row_info.param.name);
                         });

// The warnings of the complete run, each one, and nothing for clean inputs.
TEST(CheckFindings, WarningsOfACompleteRunAndNoneForCleanInputs) {
  TempDir dir;
  copy_example(dir);
  ChildResult clean = testing::run_program(SSTKIT_BINARY, {"check", "--json", dir.path()}, "",
                                           {"FOR016", "LANG"});
  ASSERT_EQ(clean.status, 0) << clean.err;
  json j = json::parse(clean.out);
  EXPECT_TRUE(j["would_complete"].get<bool>());
  EXPECT_TRUE(j["report"].is_null());
  EXPECT_TRUE(j["findings"].empty()) << j["findings"].dump(2);

  same_long_fields_with_nan(dir);
  ChildResult warned = testing::run_program(SSTKIT_BINARY, {"check", "--json", dir.path()}, "",
                                            {"FOR016", "LANG"});
  ASSERT_EQ(warned.status, 0) << warned.err;
  j = json::parse(warned.out);
  const std::string all = j["findings"].dump();
  EXPECT_NE(all.find("80028 values would be a 228 x 351 or 234 x 342"), std::string::npos) << all;
  EXPECT_NE(all.find("holds nan (0x7FC00000) at (30, 30)"), std::string::npos) << all;
  EXPECT_NE(all.find("hold the same field"), std::string::npos) << all;
}

TEST(CheckUsage, DirectoryThatIsNotOne) {
  TempDir dir;
  testing::write_file(dir.file("f"), "x");
  for (const std::string& path : {dir.file("f"), dir.file("none")}) {
    ChildResult r = testing::run_program(SSTKIT_BINARY, {"check", path}, "");
    EXPECT_EQ(r.status, 2) << path;
    EXPECT_NE(r.err.find("is not a directory"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace sstwalk

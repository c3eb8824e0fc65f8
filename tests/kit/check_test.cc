// sstkit check against the real sstwalk, one table row per broken working
// directory: each row breaks a copy of the example inputs, runs
// `sstkit check --json` there and then sstwalk itself (as the same user and
// with the same FOR016 and LANG), and asserts that the predicted report is
// sstwalk's standard error byte for byte, that would_complete is (status ==
// 0), that check changed nothing in the directory, and that the findings
// name the cause.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kit/support/json_schema.h"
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
using testing::reversed_words;
using testing::TempDir;

constexpr size_t kFieldBytes = 318708;

// The example inputs, written once for the whole program and removed at
// its exit.
const TempDir& example() {
  static const TempDir dir;
  static const bool made = [] {
    const ChildResult r = testing::run_program(SSTWALK_MAKE_INPUTS, {dir.path()}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    return true;
  }();
  (void)made;
  return dir;
}

std::string example_bytes(const std::string& name) {
  return testing::read_file(example().file(name));
}

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int k = 0; k < 4; ++k) s[static_cast<size_t>(k)] = static_cast<char>(v >> (8 * k));
  return s;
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

// A field of the example's slot with every value changed.
Prepare with_field(const std::string& name, std::function<float(size_t, float)> change) {
  return with_bytes(name, [=] {
    std::string bytes = example_bytes(name);
    for (size_t k = 0; k < kFieldBytes / 4; ++k) {
      float v = 0.0f;
      std::memcpy(&v, bytes.data() + 4 + 4 * k, 4);
      v = change(k, v);
      std::memcpy(bytes.data() + 4 + 4 * k, &v, 4);
    }
    return bytes;
  });
}
Prepare with_link(const std::string& name, const std::string& target) {
  return [=](const TempDir& d) {
    fs::remove(d.file(name));
    fs::create_symlink(target, d.file(name));
  };
}
// The example's fields as a netCDF file, as sstkit fields writes them.
Prepare with_fields_netcdf(const std::string& name) {
  return [=](const TempDir& d) {
    const std::string nc = d.path() + "/../" + fs::path(d.path()).filename().string() + ".nc";
    const ChildResult r = testing::run_program(SSTKIT_BINARY, {"fields", example().path(), "-o", nc}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    fs::remove(d.file(name));
    fs::copy_file(nc, d.file(name));
    fs::remove(nc);
  };
}
constexpr size_t kSamplePoint = (30 - 1) + 227 * (30 - 1);

struct CheckRow {
  const char* name;
  Prepare prepare;
  std::vector<std::string> env;  // on top of FOR016 and LANG unset
  bool unprivileged = false;
  // A finding that must be there: its file, severity, and words of its text.
  std::string file;
  std::string severity = "error";
  std::string words;
  std::string code;      // its machine code
  bool fixable = false;  // it carries a fix command, and carrying it out removes it
};

const std::vector<CheckRow>& rows() {
  static const std::vector<CheckRow> table = {
      // Monthly files.
      {"MonthlyMissing", without({"monthly_sst07.bin"}), {}, false, "monthly_sst07.bin", "error",
       "create it empty", "monthly.missing"},
      {"MonthlyEmptyLeftOver", with_bytes("monthly_sst01.bin", ""), {}, false, "monthly_sst01.bin",
       "error", "earlier failed run", "monthly.empty"},
      {"MonthlyBigEndian", with_bytes("monthly_sst03.bin", [] { return framed_as("monthly_sst03.bin", 4, true); }),
       {}, false, "monthly_sst03.bin", "error", "big-endian", "monthly.big_endian", true},
      {"MonthlyEightByteMarkers",
       with_bytes("monthly_sst04.bin", [] { return framed_as("monthly_sst04.bin", 8, false); }), {}, false,
       "monthly_sst04.bin", "error", "8-byte record markers", "monthly.eight_byte_markers", true},
      {"MonthlyEightByteMarkersBigEndian",
       with_bytes("monthly_sst04.bin", [] { return framed_as("monthly_sst04.bin", 8, true); }), {}, false,
       "monthly_sst04.bin", "error", "8-byte record markers (big-endian)", "monthly.eight_byte_markers", true},
      {"MonthlyGridTooSmall",
       with_bytes("monthly_sst05.bin", [] { return record_of_values("monthly_sst05.bin", 226 * 351); }), {}, false,
       "monthly_sst05.bin", "error", "79326 values, which would be a 226 x 351 or 351 x 226 grid", "monthly.wrong_size"},
      {"MonthlyOddLength",
       with_bytes("monthly_sst05.bin",
                  le32(1001) + std::string(1001, 'x') + le32(1001)), {}, false,
       "monthly_sst05.bin", "error", "not a whole number of 32-bit values", "monthly.wrong_size"},
      {"MonthlyWithoutMarkers",
       with_bytes("monthly_sst07.bin", [] { return example_bytes("monthly_sst07.bin").substr(4, kFieldBytes); }),
       {}, false, "monthly_sst07.bin", "error", "no record markers", "monthly.no_markers", true},
      {"MonthlyNetcdfClassic",
       with_bytes("monthly_sst06.bin", std::string("CDF\x01", 4) + std::string(2000, '\0')), {},
       false, "monthly_sst06.bin", "error", "netCDF file (classic format)", "monthly.netcdf"},
      {"MonthlyHdf5",
       with_bytes("monthly_sst08.bin", std::string("\x89HDF\r\n\x1a\n", 8) + std::string(400000, '\x01')),
       {}, false, "monthly_sst08.bin", "error", "HDF5 file", "monthly.hdf5"},
      {"MonthlyText", with_bytes("monthly_sst09.bin", "# sst\n271.5 272.0\n"), {}, false,
       "monthly_sst09.bin", "error", "a text file", "monthly.text"},
      {"MonthlyCut",
       with_bytes("monthly_sst12.bin", [] { return example_bytes("monthly_sst12.bin").substr(0, 1004); }), {},
       false, "monthly_sst12.bin", "error", "cut short", "monthly.cut"},
      {"MonthlyTrailerCut",
       with_bytes("monthly_sst02.bin", [] { return example_bytes("monthly_sst02.bin").substr(0, 4 + kFieldBytes + 2); }),
       {}, false, "monthly_sst02.bin", "error", "inside the trailer", "monthly.cut"},
      {"MonthlyDirectory", as_directory("monthly_sst10.bin", false), {}, false, "monthly_sst10.bin",
       "error", "is a directory", "monthly.directory"},
      {"MonthlyUnreadable", with_mode("monthly_sst11.bin", 0), {}, true, "monthly_sst11.bin",
       "error", "Permission denied", "monthly.unreadable", true},
      {"MonthlyMissingInUnwritableDirectory",
       [](const TempDir& d) {
         fs::remove(d.file("monthly_sst02.bin"));
         ::chmod(d.path().c_str(), 0555);
       },
       {}, true, "monthly_sst02.bin", "error", "cannot create it", "monthly.missing_uncreatable"},
      // A chain loads: the run goes on to the missing last slot.
      {"MonthlySubRecordChain",
       both(with_bytes("monthly_sst01.bin",
                       [] { return chained("monthly_sst01.bin", kFieldBytes - 200000); }),
            without({"monthly_sst24.bin"})),
       {}, false, "monthly_sst24.bin", "error", "create it empty", "monthly.missing"},
      {"MonthlyChainTrailerMismatch",
       with_bytes("monthly_sst01.bin", [] { return chained("monthly_sst01.bin", 12); }), {},
       false, "monthly_sst01.bin", "error", "trailer at byte 318720 says 12 bytes", "monthly.not_a_record_file"},
      // A header longer than the file: the field is there, the trailer is not.
      {"MonthlyHeaderBeyondTheEnd",
       with_bytes("monthly_sst06.bin",
                  [] { return le32(400000) + example_bytes("monthly_sst06.bin").substr(4, kFieldBytes); }),
       {}, false, "monthly_sst06.bin", "error", "cut short", "monthly.cut"},
      // Several files of another framing: one command for all of them.
      {"SeveralBigEndian",
       both(with_bytes("monthly_sst03.bin", [] { return framed_as("monthly_sst03.bin", 4, true); }),
            with_bytes("monthly_sst15.bin", [] { return framed_as("monthly_sst15.bin", 8, false); })),
       {}, false, "monthly_sst03.bin", "error", "big-endian", "monthly.big_endian", true},
      {"MonthlyNetcdfFields", with_fields_netcdf("monthly_sst06.bin"), {}, false,
       "monthly_sst06.bin", "error", "netCDF file", "monthly.netcdf", true},
      // Symbolic links, as the OPEN follows them.
      {"MonthlyLinkLoop", with_link("monthly_sst05.bin", "monthly_sst05.bin"), {}, false,
       "monthly_sst05.bin", "error", "symbolic link", "monthly.broken_link"},
      {"MonthlyDanglingLink", with_link("monthly_sst05.bin", "nodir/m.bin"), {}, false,
       "monthly_sst05.bin", "error", "symbolic link", "monthly.broken_link"},
      {"MonthlyLinkToMissingFile", with_link("monthly_sst05.bin", "gone.bin"), {}, false,
       "monthly_sst05.bin", "error", "create it empty", "monthly.missing"},
      {"StartTimeLinkToDirectory",
       both(as_directory("somedir", false), with_link("tempo_init_sst.txt", "somedir")), {},
       false, "tempo_init_sst.txt", "error", "is a directory", "start_time.directory", true},
      {"For016LinkLoop", with_link("fort.16", "fort.16"), {}, false, "fort.16", "error",
       "symbolic link", "unit16.broken_link"},
      {"For016DanglingLink", with_link("fort.16", "nodir/f.16"), {}, false, "fort.16", "error",
       "symbolic link", "unit16.broken_link"},
      {"For016LinkToDevNull", with_link("fort.16", "/dev/null"), {}, false, "fort.16", "warning",
       "/dev/null", "unit16.dev_null"},
      // Fields that load but are not what the model expects.
      {"MonthlyFillAtSample",
       with_field("monthly_sst11.bin", [](size_t k, float v) { return k == kSamplePoint ? -999.0f : v; }),
       {}, false, "monthly_sst11.bin", "warning", "marks missing data", "monthly.fill_at_sample"},
      {"MonthlyFillValues",
       with_field("monthly_sst02.bin", [](size_t k, float v) { return k % 100 == 7 ? 1e20f : v; }),
       {}, false, "monthly_sst02.bin", "warning", "1e+20", "monthly.fill_values"},
      {"MonthlyCelsius",
       with_field("monthly_sst01.bin", [](size_t, float v) { return v - 273.15f; }), {}, false,
       "monthly_sst01.bin", "warning", "degrees Celsius", "monthly.celsius"},
      {"MonthlyTenthsOfADegree",
       with_field("monthly_sst12.bin", [](size_t, float v) { return (v - 273.15f) * 10.0f; }), {},
       false, "monthly_sst12.bin", "warning", "tenths of a degree", "monthly.tenths_celsius"},
      {"LaterSlotsMissing", without(slot_names(13, 24)), {}, false,
       "monthly_sst13.bin ... monthly_sst24.bin", "error", "still loads slots 13 to 24", "monthly.later_slots_missing", true},
      {"JapaneseReport",
       with_bytes("monthly_sst05.bin", [] { return record_of_values("monthly_sst05.bin", 79676); }),
       {"LANG=japan"}, false, "monthly_sst05.bin", "error", "wrong size", "monthly.wrong_size"},

      // The start-time file.
      {"StartTimeMissing", without({"tempo_init_sst.txt"}), {}, false, "tempo_init_sst.txt",
       "error", "create it empty", "start_time.missing", true},
      {"StartTimeMalformed", with_bytes("tempo_init_sst.txt", "\n  42abc\n"), {}, false,
       "tempo_init_sst.txt", "error", "line 2, column 3: \"42abc\"", "start_time.not_an_integer"},
      {"StartTimeLetter", with_bytes("tempo_init_sst.txt", "start 0\n"), {}, false,
       "tempo_init_sst.txt", "error", "line 1, column 1: \"start\"", "start_time.not_a_value"},
      {"StartTimeByteOrderMark", with_bytes("tempo_init_sst.txt", "\xEF\xBB\xBF" "42\n"), {}, false,
       "tempo_init_sst.txt", "error", "\\xEF\\xBB\\xBF42", "start_time.not_a_value"},
      {"StartTimeBlankLines", with_bytes("tempo_init_sst.txt", "\n \n\t;\n"), {}, false,
       "tempo_init_sst.txt", "error", "no value", "start_time.no_value", true},
      {"StartTimeDirectory", as_directory("tempo_init_sst.txt", false), {}, false,
       "tempo_init_sst.txt", "error", "is a directory", "start_time.directory", true},
      {"StartTimeUnreadable", with_mode("tempo_init_sst.txt", 0200), {}, true,
       "tempo_init_sst.txt", "error", "Permission denied", "start_time.unreadable", true},

      // Unit 16.
      {"For016Directory", as_directory("d16", true), {"FOR016=d16"}, false, "FOR016=d16", "error",
       "is a directory", "unit16.directory"},
      {"For016MissingDirectory", nothing(), {"FOR016=missing/samples.bin"}, false,
       "FOR016=missing/samples.bin", "error", "does not exist", "unit16.missing_directory", true},
      {"For016UnwritableDirectory",
       [](const TempDir& d) { fs::create_directory(d.file("ro")); ::chmod(d.file("ro").c_str(), 0555); },
       {"FOR016=ro/samples.bin"}, true, "FOR016=ro/samples.bin", "error", "may not write", "unit16.unwritable_directory"},
      {"For016ReadOnlyFile", both(with_bytes("old16", "old samples"), with_mode("old16", 0444)), {"FOR016=old16"}, true,
       "FOR016=old16", "error", "no write permission", "unit16.read_only", true},
      {"For016StartTimeFile", nothing(), {"FOR016=tempo_init_sst.txt"}, false,
       "FOR016=tempo_init_sst.txt", "error", "holds open as an input (unit 8)", "unit16.names_input"},
      {"For016LastMonthlyFile", nothing(), {"FOR016=monthly_sst24.bin"}, false,
       "FOR016=monthly_sst24.bin", "error", "holds open as an input (unit 43)", "unit16.names_input"},
      {"For016StandardStreamName", nothing(), {"FOR016=stdout "}, false, "FOR016=stdout ", "error",
       "standard stream", "unit16.standard_stream_name"},
      {"For016Empty", nothing(), {"FOR016="}, false, "FOR016=", "error", "empty", "unit16.empty_name"},

      // Complete runs: one run for every warning.
      {"WarningsOnly", same_long_fields_with_nan, {"FOR016=./tempo_init_sst.txt"}, false,
       "FOR016=./tempo_init_sst.txt", "warning", "input tempo_init_sst.txt under another name", "unit16.input_under_another_name"},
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
  // The unprivileged user runs copies that it can reach wherever the build is.
  testing::ReachablePrograms copies;
  const std::string sstkit = row.unprivileged ? copies.add(SSTKIT_BINARY).back() : SSTKIT_BINARY;
  const std::string sstwalk = row.unprivileged ? copies.add(SSTWALK_BINARY).back() : SSTWALK_BINARY;
  if (HasFatalFailure()) return;

  const testing::DirectorySnapshot before = testing::snapshot_directory(dir.path());
  const ChildResult c = run_as(row, dir, {sstkit, "check", "--json"});
  EXPECT_TRUE(before == testing::snapshot_directory(dir.path())) << "check changed the directory";
  ASSERT_TRUE(c.status == 0 || c.status == 1) << c.status << "\n" << c.err;
  testing::expect_schema("check", c.out);
  const json j = json::parse(c.out);

  const ChildResult s = run_as(row, dir, {sstwalk});
  bool japanese = false;
  for (const std::string& e : row.env) japanese = japanese || e == "LANG=japan";
  ASSERT_TRUE(j["would_complete"].is_boolean()) << j.dump(2);
  EXPECT_EQ(j["would_complete"].get<bool>(), s.status == 0) << "sstwalk status " << s.status;
  EXPECT_EQ(c.status, s.status == 0 ? 0 : 1);
  if (j["report_facts"].is_object()) {
    EXPECT_NE(s.err.find("RTERR-F-"), std::string::npos);
    EXPECT_NE(s.err.find("unit=" + std::to_string(j["report_facts"]["unit"].get<int>())),
              std::string::npos)
        << s.err;
  }
  if (s.status == 0) {
    EXPECT_TRUE(j["report"].is_null());
  } else {
    ASSERT_TRUE(j["report"].is_string()) << "no report predicted; sstwalk said:\n" << s.err;
    if (japanese) {
      // JSON carries the report in UTF-8; the text output in sstwalk's own
      // bytes, which must be there whole.
      const ChildResult text = run_as(row, dir, {sstkit, "check"});
      EXPECT_NE(text.out.find("\n\n" + s.err + "\n"), std::string::npos) << text.out;
      EXPECT_NE(j["report"].get<std::string>(), s.err) << "the report was not converted to UTF-8";
    } else {
      EXPECT_EQ(j["report"].get<std::string>(), s.err);
    }
  }

  const json* found = nullptr;
  for (const json& f : j["findings"]) {
    if (f["file"] == row.file && f["severity"] == row.severity &&
        f["what"].get<std::string>().find(row.words) != std::string::npos) {
      found = &f;
      EXPECT_EQ(f["code"], row.code);
      EXPECT_FALSE(f["fix"].get<std::string>().empty());
    }
  }
  ASSERT_TRUE(found) << "no " << row.severity << " finding on " << row.file << " with \""
                     << row.words << "\" in\n" << j["findings"].dump(2);
  if (row.fixable) {
    EXPECT_TRUE((*found)["fix_command"].is_string()) << (*found).dump();
  }
  if (row.fixable && (*found)["fix_command"].is_string()) {
    // The fix as written, in the directory, as the same user; then the
    // finding is gone, and what check says of the run is what sstwalk does.
    const std::string command = (*found)["fix_command"];
    CheckRow as_user = row;
    as_user.env.push_back("PATH=" + fs::path(sstkit).parent_path().string() + ":" +
                          std::getenv("PATH"));
    const ChildResult fixed = run_as(as_user, dir, {"/bin/sh", "-c", command});
    ASSERT_EQ(fixed.status, 0) << command << "\n" << fixed.err;
    const ChildResult again = run_as(row, dir, {sstkit, "check", "--json"});
    testing::expect_schema("check", again.out);
    const json k = json::parse(again.out);
    for (const json& f : k["findings"]) {
      EXPECT_FALSE(f["code"] == row.code && f["file"] == row.file) << command << ": " << f.dump();
    }
    const ChildResult rerun = run_as(row, dir, {sstwalk});
    if (k["would_complete"].is_boolean()) {
      EXPECT_EQ(k["would_complete"].get<bool>(), rerun.status == 0) << rerun.err;
    }
  }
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
  testing::expect_schema("check", clean.out);
  json j = json::parse(clean.out);
  EXPECT_TRUE(j["would_complete"].get<bool>());
  EXPECT_TRUE(j["report"].is_null());
  EXPECT_TRUE(j["findings"].empty()) << j["findings"].dump(2);

  same_long_fields_with_nan(dir);
  ChildResult warned = testing::run_program(SSTKIT_BINARY, {"check", "--json", dir.path()}, "",
                                            {"FOR016", "LANG"});
  ASSERT_EQ(warned.status, 0) << warned.err;
  testing::expect_schema("check", warned.out);
  j = json::parse(warned.out);
  const std::string all = j["findings"].dump();
  EXPECT_NE(all.find("80028 values, which would be a 228 x 351 or 234 x 342"), std::string::npos) << all;
  EXPECT_NE(all.find("holds nan (0x7FC00000) at (30, 30)"), std::string::npos) << all;
  EXPECT_NE(all.find("hold the same field"), std::string::npos) << all;
}

// Unit 16 on a file system whose entries are not files: check says it cannot
// tell, never that the run would complete (sstwalk fails there).
TEST(CheckFindings, UnitSixteenOnAPseudoFileSystemCannotBeForeseen) {
  TempDir dir;
  copy_example(dir);
  for (const char* for016 : {"/proc/fort.16", "/sys/fort.16"}) {
    SCOPED_TRACE(for016);
    const std::vector<std::string> env = {"LANG", std::string("FOR016=") + for016};
    const ChildResult c =
        testing::run_program(SSTKIT_BINARY, {"check", "--json", dir.path()}, "", env);
    EXPECT_EQ(c.status, 1) << c.err;
    testing::expect_schema("check", c.out);
    const json j = json::parse(c.out);
    EXPECT_TRUE(j["would_complete"].is_null()) << j.dump(2);
    EXPECT_NE(j["unknown_reason"].get<std::string>().find("/proc or /sys"), std::string::npos);
    const ChildResult text = testing::run_program(SSTKIT_BINARY, {"check", dir.path()}, "", env);
    EXPECT_NE(text.out.find("cannot be foreseen"), std::string::npos) << text.out;
  }
}

// Unit 16 on a named pipe: the run depends on a reader check cannot see
// coming, so check cannot tell, and it names the two ways the run stops.
TEST(CheckFindings, UnitSixteenOnANamedPipeCannotBeForeseen) {
  TempDir dir;
  copy_example(dir);
  ASSERT_EQ(::mkfifo(dir.file("pipe16").c_str(), 0644), 0);
  const std::vector<std::string> env = {"LANG", "FOR016=pipe16"};
  const ChildResult c = testing::run_program(SSTKIT_BINARY, {"check", "--json", dir.path()}, "", env);
  EXPECT_EQ(c.status, 1) << c.err;
  testing::expect_schema("check", c.out);
  const json j = json::parse(c.out);
  EXPECT_TRUE(j["would_complete"].is_null()) << j.dump(2);
  EXPECT_NE(j["unknown_reason"].get<std::string>().find("named pipe"), std::string::npos);
  bool found = false;
  for (const json& f : j["findings"]) {
    if (f["code"] != "unit16.named_pipe") continue;
    found = true;
    EXPECT_EQ(f["severity"], "warning");
    const std::string what = f["what"];
    EXPECT_NE(what.find("error 6"), std::string::npos) << what;
    EXPECT_NE(what.find("error 32"), std::string::npos) << what;
  }
  EXPECT_TRUE(found) << j["findings"].dump(2);
}

// sstwalk reads a whole line of the start-time file into memory before it
// takes the value. Check does not hold such a line: past 1 MiB it measures
// it instead. A line of 4 GiB cannot be held by sstwalk's reader at all (its
// read fails with error 210); a shorter one depends on the machine's memory.
// Both files are sparse, so they cost no disk; check's peak memory stays
// small either way.
TEST(CheckFindings, AStartTimeLineTooLongToHoldIsMeasuredNotRead) {
  const struct {
    const char* name;
    off_t hole;         // bytes of zeros before the tail
    const char* tail;   // written after them
    bool certain;       // sstwalk's read surely fails
    const char* words;  // in the finding
  } rows[] = {
      {"4 GiB of zeros", off_t{4} << 30, "", true, "a line of 4294967296 bytes (line 1)"},
      {"80 MiB of zeros, then a value", off_t{80} << 20, "\n0\n", false,
       "a line of 83886080 bytes (line 1)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    copy_example(dir);
    const std::string path = dir.file("tempo_init_sst.txt");
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    ASSERT_EQ(::truncate(path.c_str(), r.hole), 0);
    if (*r.tail != '\0') {
      FILE* f = std::fopen(path.c_str(), "a");
      ASSERT_NE(f, nullptr);
      std::fputs(r.tail, f);
      std::fclose(f);
    }
    const ChildResult c = testing::run_program(SSTKIT_BINARY, {"check", "--json", dir.path()}, "", {"LANG"});
    EXPECT_EQ(c.status, 1) << c.err;
    testing::expect_schema("check", c.out);
    const json j = json::parse(c.out);
    if (r.certain) {
      EXPECT_EQ(j["would_complete"], false) << j.dump(2);
    } else {
      EXPECT_TRUE(j["would_complete"].is_null()) << j.dump(2);
      EXPECT_NE(j["unknown_reason"].get<std::string>().find(r.words), std::string::npos);
    }
    bool found = false;
    for (const json& f : j["findings"]) {
      if (f["code"] != "start_time.line_too_long") continue;
      found = true;
      EXPECT_EQ(f["severity"], r.certain ? "error" : "warning");
      EXPECT_NE(f["what"].get<std::string>().find(r.words), std::string::npos) << f.dump();
      EXPECT_NE(f["what"].get<std::string>().find("error 210"), std::string::npos) << f.dump();
    }
    EXPECT_TRUE(found) << j["findings"].dump(2);
  }
#ifndef SSTWALK_SANITIZED
  // The largest resident set of this test's children: the check runs above.
  // (Under the sanitizers a process starts with hundreds of MB of its own.)
  rusage usage{};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 100 * 1024) << "KB";
#endif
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

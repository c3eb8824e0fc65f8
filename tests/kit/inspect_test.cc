// sstkit inspect on crafted files, one table row per framing case: each
// framing sstkit knows, sub-record chains, cuts in each part of a record, a
// mismatched trailer, an empty file, a netCDF header and small records; each
// with the framing, records, cut and what sstwalk's monthly read makes of it.
// Then the value statistics in the file's byte order, the grid point option
// and the exit statuses.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kit/core/files/grid_guess.h"
#include "kit/support/json_schema.h"
#include "support/child_process.h"

namespace sstwalk {
namespace {

using nlohmann::json;
using testing::ChildResult;
using testing::TempDir;

constexpr uint64_t kField = 318708;

// Byte-string builder for record files of a given framing.
struct File {
  int marker_bytes = 4;
  bool big = false;
  std::string out;

  File& marker(uint64_t v) {
    for (int k = 0; k < marker_bytes; ++k) {
      const int shift = 8 * (big ? marker_bytes - 1 - k : k);
      out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
    return *this;
  }
  File& real(float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(bits >> (8 * (big ? 3 - k : k))));
    return *this;
  }
  // A record of n values i * 0.5 (i from 0).
  File& record(uint64_t values) {
    marker(4 * values);
    for (uint64_t i = 0; i < values; ++i) real(static_cast<float>(i) * 0.5f);
    return marker(4 * values);
  }
  File& raw(const std::string& bytes) {
    out += bytes;
    return *this;
  }
  File& cut(size_t n) {
    out.resize(out.size() - n);
    return *this;
  }
};

constexpr uint64_t flag4 = 0x80000000u;
const char* const kCutShort = "a record file cut short";

struct InspectRow {
  const char* name;
  std::string bytes;
  std::string byte_order;
  int marker_bytes;
  bool consistent;
  std::vector<uint64_t> lengths;  // payload bytes of each record
  std::optional<std::string> cut_in;  // header, payload, trailer
  uint64_t cut_record = 0;
  uint64_t cut_offset = 0;
  int sstwalk_code;  // what sstwalk's monthly read ends with
  size_t subrecords_of_first = 1;
  std::string looks_like;  // words of looks_like, when not consistent
};

std::vector<InspectRow> rows() {
  return {
      {"SstwalkLayout", File{}.record(79677).out, "little", 4, true, {kField}, {}, 0, 0, 0},
      {"BigEndian", File{4, true}.record(79677).out, "big", 4, true, {kField}, {}, 0, 0, 217},
      {"EightByteLittle", File{8, false}.record(79677).out, "little", 8, true, {kField}, {}, 0, 0, 219},
      {"EightByteBig", File{8, true}.record(79677).out, "big", 8, true, {kField}, {}, 0, 0, 219},
      {"LongerField", File{}.record(228 * 351).out, "little", 4, true, {4 * 228 * 351}, {}, 0, 0, 0},
      {"ShortField", File{}.record(226 * 351).out, "little", 4, true, {4 * 226 * 351}, {}, 0, 0, 219},
      // One record of 200000 + 118708 bytes in two sub-records.
      {"SubRecordChain",
       [] {
         File f;
         f.marker(200000 | flag4).raw(std::string(200000, '\x01')).marker(200000);
         f.marker(kField - 200000).raw(std::string(kField - 200000, '\x02')).marker((kField - 200000) | flag4);
         return f.out;
       }(),
       "little", 4, true, {kField}, {}, 0, 0, 0, 2},
      {"SampleRecords", File{}.record(1).record(1).record(1).out, "little", 4, true, {4, 4, 4}, {}, 0, 0, 219},
      {"CutInHeader", File{}.record(1).raw("\x04").out, "little", 4, false, {4}, "header", 2, 13, 219, 1, kCutShort},
      {"CutInPayload", File{}.record(79677).cut(kField / 2).out, "little", 4, false, {}, "payload", 1, kField / 2 + 8, 217, 1, kCutShort},
      {"CutInTrailer", File{}.record(79677).cut(2).out, "little", 4, false, {}, "trailer", 1, 6 + kField, 217, 1, kCutShort},
      {"TrailerMismatch", File{}.marker(8).real(1).real(2).marker(12).out, "little", 4, false, {8}, {}, 0, 0, 219},
      {"Empty", "", "little", 4, false, {}, {}, 0, 0, 217, 1, "an empty file"},
      // Other kinds of file are named as such, never as records cut short.
      {"NetcdfClassic", std::string("CDF\x01", 4) + std::string(60, '\0'), "little", 4, false, {}, {}, 0, 0,
       217, 1, "netCDF file (classic format)"},
      {"Text", "0\n", "little", 4, false, {}, {}, 0, 0, 217, 1, "a text file"},
      // A first word that reads as far more than a record holds is other
      // binary data, and so are two bytes.
      {"BinaryNotCut", std::string(100, '\x07'), "little", 4, false, {}, {}, 0, 0, 217, 1, "binary data"},
      {"TwoBytes", "\x04\x00", "little", 4, false, {}, {}, 0, 0, 217, 1, "binary data"},
  };
}

json inspect_json(const std::string& path, const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"inspect", "--json", path};
  args.insert(args.end(), more.begin(), more.end());
  const ChildResult r = testing::run_program(SSTKIT_BINARY, args, "");
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << " " << r.err;
  testing::expect_schema("inspect", r.out);
  return json::parse(r.out);
}

class Inspect : public ::testing::TestWithParam<InspectRow> {};

void PrintTo(const InspectRow& row, std::ostream* os) { *os << row.name; }

TEST_P(Inspect, FramingRecordsCutAndSstwalkRead) {
  const InspectRow& row = GetParam();
  TempDir dir;
  const std::string path = dir.file("f.bin");
  testing::write_file(path, row.bytes);
  const ChildResult r = testing::run_program(SSTKIT_BINARY, {"inspect", "--json", path}, "");
  EXPECT_EQ(r.status, row.consistent ? 0 : 1) << r.err;
  testing::expect_schema("inspect", r.out);
  const json all = json::parse(r.out);
  ASSERT_EQ(all["files"].size(), 1u);
  const json& f = all["files"][0];
  EXPECT_EQ(f["path"], path);
  EXPECT_EQ(f["size"], row.bytes.size());
  EXPECT_EQ(f["framing"]["byte_order"], row.byte_order);
  EXPECT_EQ(f["framing"]["marker_bytes"], row.marker_bytes);
  EXPECT_EQ(f["framing"]["consistent"], row.consistent);
  ASSERT_EQ(f["records"].size(), row.lengths.size()) << f.dump(1);
  for (size_t k = 0; k < row.lengths.size(); ++k) {
    const json& rec = f["records"][k];
    EXPECT_EQ(rec["index"], k + 1);
    EXPECT_EQ(rec["length"], row.lengths[k]);
    EXPECT_EQ(rec["stats"]["count"], row.lengths[k] / 4);
    EXPECT_EQ(!rec["at"].is_null(), row.lengths[k] >= kField);
  }
  if (!row.lengths.empty()) {
    EXPECT_EQ(f["records"][0]["subrecords"].size(), row.subrecords_of_first);
    EXPECT_EQ(f["records"][0]["trailer_ok"], std::string(row.name) != "TrailerMismatch");
  }
  if (row.cut_in) {
    ASSERT_TRUE(f["cut"].is_object()) << f.dump(1);
    EXPECT_EQ(f["cut"]["in"], *row.cut_in);
    EXPECT_EQ(f["cut"]["record"], row.cut_record);
    EXPECT_EQ(f["cut"]["offset"], row.cut_offset);
  } else {
    EXPECT_TRUE(f["cut"].is_null()) << f["cut"].dump();
  }
  EXPECT_EQ(f["sstwalk_read"]["code"], row.sstwalk_code) << f["sstwalk_read"].dump();
  if (!row.looks_like.empty()) {
    EXPECT_NE(f["looks_like"].get<std::string>().find(row.looks_like), std::string::npos)
        << f["looks_like"];
  }
  // The text form names the same framing and, when cut, where.
  const ChildResult text = testing::run_program(SSTKIT_BINARY, {"inspect", path}, "");
  if (row.looks_like.empty() || row.looks_like == "binary data" || row.looks_like == kCutShort) {
    EXPECT_NE(text.out.find(row.byte_order + "-endian, " + std::to_string(row.marker_bytes) +
                            "-byte markers"),
              std::string::npos)
        << text.out;
  } else {
    // Text, netCDF and nothing at all are named as such, not as a framing.
    EXPECT_NE(text.out.find("framing: none: "), std::string::npos) << text.out;
  }
  // The kind line and the cut line agree: a cut is told of a record file
  // cut short and of nothing else, and another kind of file has no records.
  EXPECT_EQ(text.out.find("\n  cut: ") != std::string::npos, row.cut_in.has_value()) << text.out;
  if (!row.looks_like.empty() && !row.bytes.empty()) {
    EXPECT_NE(text.out.find(row.looks_like), std::string::npos) << text.out;
  }
  if (row.looks_like == "a text file" || row.looks_like.starts_with("netCDF")) {
    EXPECT_EQ(text.out.find(" records"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("record 1"), std::string::npos) << text.out;
  }
  if (row.cut_in) {
    // The cut is named by where the file ends, and the part missing.
    const std::string part = *row.cut_in == "header" ? "inside a header" : "inside its " + *row.cut_in;
    EXPECT_NE(text.out.find("the file ends at byte " + std::to_string(row.bytes.size()) + ", " + part),
              std::string::npos)
        << text.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, Inspect, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<InspectRow>& row_info) {
                           return std::string(row_info.param.name);
                         });

// Statistics are taken in the file's byte order: a big-endian record of
// special values, read as big-endian.
TEST(InspectStats, SpecialValuesInTheFilesByteOrder) {
  const float subnormal = std::numeric_limits<float>::denorm_min();
  File f{4, true};
  f.marker(28)
      .real(1.0f)
      .real(std::numeric_limits<float>::quiet_NaN())
      .real(std::numeric_limits<float>::infinity())
      .real(-std::numeric_limits<float>::infinity())
      .real(subnormal)
      .real(-0.0f)
      .real(3.0f)
      .marker(28);
  TempDir dir;
  testing::write_file(dir.file("s.bin"), f.out);
  const json j = inspect_json(dir.file("s.bin"));
  const json& s = j["files"][0]["records"][0]["stats"];
  EXPECT_EQ(s["count"], 7);
  EXPECT_EQ(s["finite"], 4);
  EXPECT_EQ(s["nan"], 1);
  EXPECT_EQ(s["pos_inf"], 1);
  EXPECT_EQ(s["neg_inf"], 1);
  EXPECT_EQ(s["subnormal"], 1);
  EXPECT_EQ(s["neg_zero"], 1);
  EXPECT_EQ(s["max"].get<double>(), 3.0);
  EXPECT_EQ(s["min"].get<double>(), 0.0);
  EXPECT_TRUE(std::signbit(s["min"].get<double>())) << "min is the negative zero";
  EXPECT_EQ(s["mean"].get<double>(), (1.0 + static_cast<double>(subnormal) + 3.0) / 4.0);
}

// The value at a grid point: (i, j) lies at (i - 1) + 227 (j - 1).
TEST(InspectStats, ValueAtAGridPoint) {
  TempDir dir;
  testing::write_file(dir.file("f.bin"), File{8, true}.record(79677).out);
  json j = inspect_json(dir.file("f.bin"));
  json at = j["files"][0]["records"][0]["at"];
  EXPECT_EQ(at["i"], 30);
  EXPECT_EQ(at["j"], 30);
  EXPECT_EQ(at["value"].get<double>(), 6612 * 0.5);
  EXPECT_EQ(at["bits"], "0x454EA000");
  j = inspect_json(dir.file("f.bin"), {"--at", "227,351"});
  at = j["files"][0]["records"][0]["at"];
  EXPECT_EQ(at["value"].get<double>(), 79676 * 0.5);
}

TEST(InspectUsage, BadPointAndUnreadableFiles) {
  TempDir dir;
  testing::write_file(dir.file("f.bin"), File{}.record(1).out);
  for (const char* at : {"0,1", "228,1", "1,352", "30", "a,b", "3,4x"}) {
    const ChildResult r =
        testing::run_program(SSTKIT_BINARY, {"inspect", dir.file("f.bin"), "--at", at}, "");
    EXPECT_EQ(r.status, 2) << at;
    EXPECT_NE(r.err.find("--at"), std::string::npos) << r.err;
  }
  // A missing file and a directory beside a good file: the good one is still
  // described, and the status says some file could not be read.
  const ChildResult r = testing::run_program(
      SSTKIT_BINARY, {"inspect", "--json", dir.file("none"), dir.path(), dir.file("f.bin")}, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("none: no such file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("is a directory"), std::string::npos) << r.err;
  testing::expect_schema("inspect", r.out);
  const json j = json::parse(r.out);
  EXPECT_EQ(j["files"].size(), 1u);
  ASSERT_EQ(j["errors"].size(), 2u);
  EXPECT_EQ(j["errors"][0]["error_code"], "inspect.unreadable");
  EXPECT_EQ(j["errors"][0]["error"], "no such file");
  // The first of them is the document's error, as the first line says it.
  EXPECT_EQ(j["error"], dir.file("none") + ": no such file");
  EXPECT_EQ(j["error_code"], "inspect.unreadable");
}

TEST(GridGuess, FactorsNearTheGrid) {
  EXPECT_EQ(kit::grids_text(kit::grids_near(226 * 351)), "226 x 351 or 351 x 226");
  EXPECT_EQ(kit::grids_text(kit::grids_near(227 * 351)), "227 x 351 or 351 x 227");
  EXPECT_TRUE(kit::grids_near(79677 + 1).empty());
  EXPECT_TRUE(kit::grids_near(0).empty());
  // The phrase of the reports, for grids near sstwalk's, global grids and none.
  const struct {
    uint64_t count;
    const char* words;
  } phrases[] = {
      {226 * 351, "79326 values, which would be a 226 x 351 or 351 x 226 grid"},
      {360 * 180, "64800 values: the 1-degree global grid (360 x 180 or 180 x 360)"},
      {1440 * 720, "1036800 values: the 0.25-degree global grid (1440 x 720 or 720 x 1440)"},
      {361 * 181, "65341 values: the 1-degree global grid with one more row and column (361 x 181 or 181 x 361)"},
      {720 * 361, "259920 values: the 0.5-degree global grid with one more row (720 x 361 or 361 x 720)"},
      {79678, "79678 values, which fit no grid near 227 x 351"},
  };
  for (const auto& p : phrases) EXPECT_EQ(kit::grid_words(p.count), p.words);
}

}  // namespace
}  // namespace sstwalk

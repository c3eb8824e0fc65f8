// sstkit plot: each picture written as PNG and SVG from a real sstwalk run on
// the example inputs (its page size read from the PNG header, its content
// compared with a blank page drawn the same way), the refusals with their exit
// status and no file left behind; and the pure pieces the pictures rest on
// (where brackets and months change, how two runs differ, what a field holds,
// how a monthly file is read, which extension names which device).
#include <dirent.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <plplot.h>

#include "app/field.h"
#include "kit/core/files/monthly_field.h"
#include "kit/plot/plot_output.h"
#include "kit/core/plan/spans.h"
#include "kit/core/values/value_stats.h"
#include "kit/support/monthly_name.h"
#include "kit/support/record_bytes.h"
#include "support/child_process.h"

namespace sstwalk::kit {
namespace {

using sstwalk::testing::ChildResult;
using sstwalk::testing::read_file;
using sstwalk::testing::run_program;
using sstwalk::testing::sample_records;
using sstwalk::testing::TempDir;
using sstwalk::testing::write_file;

ChildResult sstkit(const std::vector<std::string>& args, const std::string& dir = "") {
  return run_program(SSTKIT_BINARY, args, dir);
}

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(d);
  return names;
}

uint32_t big_endian_at(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(bytes[offset + k]);
  return v;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One record in sstwalk's layout: the length, the payload, the length.
std::string framed_record(const std::string& payload) {
  const auto n = static_cast<uint32_t>(payload.size());
  std::string marker(4, '\0');
  std::memcpy(marker.data(), &n, 4);
  return marker + payload + marker;
}

std::vector<float> samples_of(const std::string& record_bytes) {
  std::vector<float> out(record_bytes.size() / 12);
  for (size_t k = 0; k < out.size(); ++k) std::memcpy(&out[k], record_bytes.data() + 12 * k + 4, 4);
  return out;
}

// The example inputs, blank pages drawn the way every picture is, and, made
// only for the test that needs it, one real run of sstwalk on the inputs and a
// test run that departs from it.
class PlotTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    const ChildResult made = run_program(SSTWALK_MAKE_INPUTS, {run_dir()}, "");
    ASSERT_EQ(made.status, 0) << made.err;
    blank_png_ = dir_->file("blank.png");
    blank_svg_ = dir_->file("blank.svg");
    ASSERT_EQ(write_picture(blank_png_, "pngcairo", [] { pladv_blank(); }), "");
    ASSERT_EQ(write_picture(blank_svg_, "svgcairo", [] { pladv_blank(); }), "");
  }
  static void TearDownTestSuite() { dir_.reset(); }

  // Runs sstwalk in the inputs' directory, and writes test.16: the run one
  // ulp up from step 40000 on, with a NaN at step 50000.
  static void run_sstwalk() {
    const ChildResult ran = run_program(SSTWALK_BINARY, {}, run_dir());
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::vector<float> test = samples_of(read_file(run_dir() + "/fort.16"));
    ASSERT_EQ(test.size(), 132480u);
    for (size_t k = 39999; k < test.size(); ++k) {
      test[k] = std::nextafter(test[k], std::numeric_limits<float>::infinity());
    }
    test[49999] = std::numeric_limits<float>::quiet_NaN();
    write_file(dir_->file("test.16"), sample_records(test));
  }

  static void pladv_blank();

  static std::string run_dir() { return dir_->file("run"); }
  static std::string monthly(int slot) { return run_dir() + "/" + testing::monthly_name(slot); }

  static std::unique_ptr<TempDir> dir_;
  static std::string blank_png_;
  static std::string blank_svg_;
};

std::unique_ptr<TempDir> PlotTest::dir_;
std::string PlotTest::blank_png_;
std::string PlotTest::blank_svg_;

void PlotTest::pladv_blank() { pladv(0); }

struct PictureCase {
  const char* kind;
  std::vector<std::string> args;  // before -o; "RUN", "TEST", "FIELD" are replaced
};

std::vector<std::string> expand(const std::vector<std::string>& args, const std::string& run,
                                const std::string& test, const std::string& field) {
  std::vector<std::string> out;
  for (const std::string& a : args) {
    out.push_back(a == "RUN" ? run : a == "TEST" ? test : a == "FIELD" ? field : a);
  }
  return out;
}

TEST_F(PlotTest, EachPictureAsPngAndSvg) {
  ASSERT_NO_FATAL_FAILURE(run_sstwalk());
  const PictureCase cases[] = {
      {"run", {"RUN"}},
      {"field", {"--field", "FIELD"}},
      {"compare", {"--compare", "RUN", "TEST"}},
  };
  const std::string blank_png = read_file(blank_png_);
  const std::string blank_svg = read_file(blank_svg_);
  ASSERT_EQ(blank_png.substr(1, 3), "PNG");
  for (const PictureCase& c : cases) {
    for (const char* ext : {".png", ".svg"}) {
      SCOPED_TRACE(std::string(c.kind) + ext);
      TempDir out;
      const std::string path = out.file(std::string("picture") + ext);
      std::vector<std::string> args = {"plot"};
      for (const std::string& a : expand(c.args, run_dir(), dir_->file("test.16"), monthly(1))) {
        args.push_back(a);
      }
      args.insert(args.end(), {"-o", path, "--json"});
      const ChildResult r = sstkit(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      const nlohmann::json j = nlohmann::json::parse(r.out);
      EXPECT_EQ(j["kind"], c.kind);
      EXPECT_EQ(j["output"], path);
      if (std::string(c.kind) == "run") {
        EXPECT_EQ(j["steps"], 132480);
        EXPECT_EQ(j["nan"], 0);
      } else if (std::string(c.kind) == "compare") {
        EXPECT_EQ(j["first_divergence"], 40000);
        EXPECT_EQ(j["differing"], 132480 - 39999);
        EXPECT_EQ(j["common_steps"], 132480);
      }
      EXPECT_EQ(entries(out.path()), std::set<std::string>{std::string("picture") + ext});
      const std::string bytes = read_file(path);
      if (std::string(ext) == ".png") {
        ASSERT_GT(bytes.size(), 24u);
        EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(bytes.substr(12, 4), "IHDR");
        EXPECT_EQ(big_endian_at(bytes, 16), 1200u);
        EXPECT_EQ(big_endian_at(bytes, 20), 700u);
        // A white page compresses to a few kilobytes; a drawn one does not.
        EXPECT_GT(bytes.size(), 8 * blank_png.size())
            << "blank page " << blank_png.size() << " bytes";
      } else {
        EXPECT_NE(bytes.find("width=\"1200pt\" height=\"700pt\""), std::string::npos);
        EXPECT_GT(count_of(bytes, "<path"), 20 * std::max<size_t>(1, count_of(blank_svg, "<path")));
      }
    }
  }
}

TEST_F(PlotTest, FieldCountsNanAndInfinities) {
  TempDir out;
  // Slot 5 with a block of NaN and a row of -Inf.
  std::string bytes = read_file(monthly(5));
  std::vector<float> values(kGridPoints);
  std::memcpy(values.data(), bytes.data() + 4, kFieldBytes);
  for (int32_t j = 200; j < 210; ++j) {
    for (int32_t i = 50; i < 60; ++i) values[field_offset(i, j)] = std::nanf("");
  }
  for (int32_t i = 1; i <= 7; ++i) values[field_offset(i, 300)] = -HUGE_VALF;
  std::memcpy(bytes.data() + 4, values.data(), kFieldBytes);
  write_file(out.file("odd.bin"), bytes);
  const ChildResult r =
      sstkit({"plot", "--field", out.file("odd.bin"), "-o", out.file("f.svg"), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["nan"], 100);
  EXPECT_EQ(j["neg_inf"], 7);
  EXPECT_EQ(j["pos_inf"], 0);
}

TEST_F(PlotTest, PartialEmptyAndOddRunsStillDraw) {
  TempDir out;
  // 100 records with a NaN and an infinity; a run of no records.
  std::vector<float> few(100, 285.0f);
  few[10] = std::nanf("");
  few[20] = HUGE_VALF;
  write_file(out.file("few.16"), sample_records(few));
  write_file(out.file("none.16"), "");
  for (const char* name : {"few.16", "none.16"}) {
    SCOPED_TRACE(name);
    const ChildResult r =
        sstkit({"plot", out.file(name), "-o", out.file(std::string(name) + ".png"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["steps"], std::string(name) == "few.16" ? 100 : 0);
    EXPECT_EQ(j["nan"], std::string(name) == "few.16" ? 1 : 0);
    EXPECT_EQ(j["infinite"], std::string(name) == "few.16" ? 1 : 0);
  }
  // Comparing runs of different lengths.
  write_file(out.file("more.16"), sample_records(std::vector<float>(300, 285.0f)));
  const ChildResult r = sstkit({"plot", "--compare", out.file("few.16"), out.file("more.16"), "-o",
                                out.file("c.png"), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["common_steps"], 100);
}

TEST_F(PlotTest, RefusalsExitTwoAndLeaveNoFile) {
  TempDir out;
  const std::string ok = out.file("ok.16");
  write_file(ok, sample_records({280.0f, 281.0f}));
  write_file(out.file("cut.16"), sample_records({280.0f, 281.0f}).substr(0, 20));
  write_file(out.file("short.bin"), framed_record(std::string(400, '\0')));
  write_file(out.file("keep.png"), "old picture");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"plot", ok, "-o", out.file("p.gif")}, "'.gif' names no picture format"},
      {{"plot", ok, "-o", out.file("noext")}, "no extension"},
      {{"plot", out.file("missing"), "-o", out.file("p.png")}, "missing: no such file"},
      {{"plot", out.file("cut.16"), "-o", out.file("p.png")}, "an incomplete run: 1 whole record"},
      {{"plot", "--field", out.file("short.bin"), "-o", out.file("p.png")},
       "record 1 holds 400 bytes, fewer than the 318708"},
      {{"plot", "--field", out.file("missing"), "-o", out.file("p.png")}, "no such file"},
      {{"plot", "--compare", ok, out.file("cut.16"), "-o", out.file("keep.png")},
       "an incomplete run"},
      {{"plot", ok, "-o", out.file("no/such/dir/p.png")}, "cannot create a file beside it"},
      {{"plot", "-o", out.file("p.png")}, "give one of"},
      {{"plot", ok, ok, "-o", out.file("p.png")}, "one RUN at a time"},
      {{"plot", ok}, "--output is required"},
      {{"plot", "--field", monthly(1), "--compare", ok, ok, "-o",
        out.file("p.png")},
       "excludes"},
  };
  const std::set<std::string> before = entries(out.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ChildResult r = sstkit(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(entries(out.path()), before);
  }
  EXPECT_EQ(read_file(out.file("keep.png")), "old picture");
}

TEST_F(PlotTest, PictureReplacesAnOldFileWhole) {
  TempDir out;
  write_file(out.file("p.png"), "old picture");
  write_file(out.file("ok.16"), sample_records({280.0f, 281.0f}));
  const ChildResult r = sstkit({"plot", "ok.16", "-o", "p.png"}, out.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "wrote p.png (run picture)\n");
  EXPECT_EQ(r.err, "");
  const std::string bytes = read_file(out.file("p.png"));
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  EXPECT_EQ(entries(out.path()), (std::set<std::string>{"ok.16", "p.png"}));
}

// ---- the pure pieces ----

TEST(PlotPieces, BracketAndMonthChangesComeFromThePlan) {
  const std::vector<BracketSpan> b = bracket_spans();
  const struct {
    int32_t first_step, MA, MB;
  } brackets[] = {{1, 10, 11},     {960, 11, 12},  {30720, 12, 1},
                  {60480, 1, 2},   {89280, 2, 3},  {118080, 3, 4}};
  ASSERT_EQ(b.size(), std::size(brackets));
  for (size_t k = 0; k < b.size(); ++k) {
    EXPECT_EQ(b[k].first_step, brackets[k].first_step) << k;
    EXPECT_EQ(b[k].MA, brackets[k].MA) << k;
    EXPECT_EQ(b[k].MB, brackets[k].MB) << k;
    EXPECT_EQ(b[k].last_step, k + 1 < b.size() ? brackets[k + 1].first_step - 1 : 132480);
  }
  const std::vector<MonthSpan> m = month_spans();
  const struct {
    int32_t first_step, year, month;
  } months[] = {{1, 2007, 11},      {15360, 2007, 12}, {45120, 2008, 1},
                {74880, 2008, 2},   {102720, 2008, 3}, {132480, 2008, 4}};
  ASSERT_EQ(m.size(), std::size(months));
  for (size_t k = 0; k < m.size(); ++k) {
    EXPECT_EQ(m[k].first_step, months[k].first_step) << k;
    EXPECT_EQ(m[k].year, months[k].year) << k;
    EXPECT_EQ(m[k].month, months[k].month) << k;
  }
}

TEST(PlotPieces, ValueStatsOfSamplesInMemory) {
  const float nan = std::nanf("");
  const std::vector<float> values = {1.5f, nan, -HUGE_VALF, 0.5f, HUGE_VALF, nan, -2.0f};
  const ValueStats s = value_stats(values);
  EXPECT_EQ(s.finite, 3u);
  EXPECT_EQ(s.nan, 2u);
  EXPECT_EQ(s.pos_inf, 1u);
  EXPECT_EQ(s.neg_inf, 1u);
  EXPECT_EQ(s.min, -2.0f);
  EXPECT_EQ(s.max, 1.5f);
  const ValueStats none = value_stats(std::vector<float>{nan, HUGE_VALF});
  EXPECT_EQ(none.finite, 0u);
  EXPECT_EQ(none.non_finite(), 2u);
  EXPECT_EQ(none.min, 0.0f);
  EXPECT_EQ(none.max, 0.0f);
}

TEST(PlotPieces, MonthlyFieldInEitherByteOrder) {
  TempDir dir;
  std::vector<float> values(kGridPoints);
  for (size_t k = 0; k < values.size(); ++k) values[k] = 270.0f + static_cast<float>(k % 100);
  std::string little(kFieldBytes, '\0');
  std::memcpy(little.data(), values.data(), kFieldBytes);
  little += std::string(8, '\0');  // a longer record: its first 79677 values count
  write_file(dir.file("little.bin"), framed_record(little));
  // The same values, big-endian, behind big-endian markers.
  std::string big;
  const auto put_be = [&big](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) big.push_back(static_cast<char>((v >> s) & 0xFF));
  };
  put_be(static_cast<uint32_t>(kFieldBytes));
  for (const float v : values) put_be(std::bit_cast<uint32_t>(v));
  put_be(static_cast<uint32_t>(kFieldBytes));
  write_file(dir.file("big.bin"), big);

  for (const char* name : {"little.bin", "big.bin"}) {
    SCOPED_TRACE(name);
    const MonthlyField f = load_monthly_field(dir.file(name));
    ASSERT_TRUE(f.ok()) << f.error;
    EXPECT_EQ(f.framing.byte_order, std::string(name) == "big.bin" ? ByteOrder::big : ByteOrder::little);
    ASSERT_EQ(f.values.size(), kGridPoints);
    EXPECT_EQ(f.values[kSampleOffset], values[kSampleOffset]);
    EXPECT_EQ(f.values.back(), values.back());
  }
  write_file(dir.file("empty.bin"), "");
  write_file(dir.file("junk.bin"), "not a record file");
  const struct {
    const char* name;
    const char* says;
  } bad[] = {{"empty.bin", "the file is empty"},
             {"junk.bin", "not a record file"},
             {"missing.bin", "no such file"}};
  for (const auto& b : bad) {
    const MonthlyField f = load_monthly_field(dir.file(b.name));
    EXPECT_FALSE(f.ok()) << b.name;
    EXPECT_NE(f.error.find(b.says), std::string::npos) << f.error;
    EXPECT_NE(f.error.find(b.name), std::string::npos) << f.error;
  }
}

TEST(PlotPieces, DeviceFromExtension) {
  const struct {
    const char* path;
    const char* device;
  } cases[] = {{"a.png", "pngcairo"},     {"dir.v1/a.PNG", "pngcairo"}, {"a.svg", "svgcairo"},
               {"a.pdf", "pdfcairo"},     {"a.gif", ""},                {"a", ""},
               {"dir.png/a", ""},         {"a.png.txt", ""}};
  for (const auto& c : cases) {
    const PictureDevice d = picture_device(c.path);
    EXPECT_EQ(d.device, c.device) << c.path;
    EXPECT_EQ(d.error.empty(), std::string(c.device) != "") << c.path;
  }
}

}  // namespace
}  // namespace sstwalk::kit

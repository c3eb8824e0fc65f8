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
#include <csignal>
#include <cstdint>
#include <cstdlib>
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
#include "kit/core/monthly/monthly_field.h"
#include "kit/plot/picture_layout.h"
#include "kit/plot/plot_output.h"
#include "kit/plot/plot_pictures.h"
#include "kit/core/plan/spans.h"
#include "kit/core/values/value_stats.h"
#include "kit/support/json_schema.h"
#include "kit/support/monthly_name.h"
#include "kit/support/record_bytes.h"
#include "support/child_process.h"

namespace sstwalk::kit {
namespace {

using sstwalk::testing::ChildResult;
using sstwalk::testing::expect_schema;
using sstwalk::testing::read_file;
using sstwalk::testing::run_program;
using sstwalk::testing::sample_records;
using sstwalk::testing::TempDir;
using sstwalk::testing::write_file;

// Runs the sstkit binary with the given arguments; dir is handed on as the directory to run in,
// which only the test with relative paths needs.
ChildResult sstkit(const std::vector<std::string>& args, const std::string& dir = "") {
  return run_program(SSTKIT_BINARY, args, dir);
}

// Lists a directory by name so that a test can compare the whole set, which shows up a stray
// temporary file as well as an unwanted picture. A directory that cannot be opened gives the same
// empty set as an empty one.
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

// Reads four bytes, most significant first, as PNG stores its sizes: 00 00 04 B0 gives 0x4B0,
// which is 1200. The caller must make sure that offset + 4 lies within the bytes.
uint32_t big_endian_at(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
  // sign-extended, and its high ones would overwrite the bytes already shifted in.
  for (size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(bytes[offset + k]);
  return v;
}

// Counts occurrences, overlapping ones included, because each search resumes one character after
// the last hit: "aa" occurs twice in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One record in sstwalk's layout: the length, the payload, the length.
std::string framed_record(const std::string& payload) {
  // The marker is the payload's byte count in 32 bits, copied in the host's own byte order; the
  // big-endian file of MonthlyFieldInEitherByteOrder is therefore built by hand instead.
  const auto n = static_cast<uint32_t>(payload.size());
  std::string marker(4, '\0');
  std::memcpy(marker.data(), &n, 4);
  return marker + payload + marker;
}

// Takes the values out of a run file without checking its markers. A record is 12 bytes, a 4-byte
// length, a 4-byte float and the length again, so value k starts at byte 12k + 4. The division
// drops a partial record at the end.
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
  // Runs once before the suite's tests. The temporary directory has to come first, since run_dir()
  // and the blank pages' paths are built from it. write_picture returns an empty string on success
  // and otherwise the problem as text, hence the comparisons with "".
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    const ChildResult made = run_program(SSTWALK_MAKE_INPUTS, {run_dir()}, "");
    ASSERT_EQ(made.status, 0) << made.err;
    blank_png_ = dir_->file("blank.png");
    blank_svg_ = dir_->file("blank.svg");
    ASSERT_EQ(write_picture(blank_png_, "pngcairo", [] { pladv_blank(); }), "");
    ASSERT_EQ(write_picture(blank_svg_, "svg", [] { pladv_blank(); }), "");
  }
  // Lets go of the directory once the last test of the suite is done; run_dir() and monthly() must
  // not be called after this, as they go through dir_.
  static void TearDownTestSuite() { dir_.reset(); }

  // Runs sstwalk in the inputs' directory, and writes test.16: the run one
  // ulp up from step 40000 on, with a NaN at step 50000.
  static void run_sstwalk() {
    // sstwalk takes no arguments here: it finds its inputs in the directory it runs in and leaves
    // its record file there as fort.16.
    const ChildResult ran = run_program(SSTWALK_BINARY, {}, run_dir());
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::vector<float> test = samples_of(read_file(run_dir() + "/fort.16"));
    // The fixed indices below, up to 49999, rely on this length, and so do the step counts the
    // compare picture is checked against.
    ASSERT_EQ(test.size(), 132480u);
    // Index k holds step k + 1, so 39999 is step 40000. From there to the end 132480 - 39999 =
    // 92481 steps differ, the number in the compare picture's title.
    for (size_t k = 39999; k < test.size(); ++k) {
      test[k] = std::nextafter(test[k], std::numeric_limits<float>::infinity());
    }
    // Step 50000 already lies in the changed stretch, so the NaN alters how that step differs but
    // leaves the count at 92481.
    test[49999] = std::numeric_limits<float>::quiet_NaN();
    write_file(dir_->file("test.16"), sample_records(test));
  }

  // A drawing callback that only opens a page. It gives the size of an empty picture, against
  // which the drawn ones are measured.
  static void pladv_blank();

  static std::string run_dir() { return dir_->file("run"); }
  static std::string monthly(int slot) { return run_dir() + "/" + testing::monthly_name(slot); }

  // Static because the suite's set-up fills them once and the tests share them. dir_ owns the
  // directory in which both blank pages and the run lie, so the two paths are good only while it
  // is set.
  static std::unique_ptr<TempDir> dir_;
  static std::string blank_png_;
  static std::string blank_svg_;
};

std::unique_ptr<TempDir> PlotTest::dir_;
std::string PlotTest::blank_png_;
std::string PlotTest::blank_svg_;

// pladv(0) advances PLplot to the next page; nothing is drawn on it afterwards.
void PlotTest::pladv_blank() { pladv(0); }

struct PictureCase {
  // Compared with "kind" in the JSON, and also used to choose which of the counts are checked.
  const char* kind;
  std::vector<std::string> args;  // before -o; "RUN", "TEST", "FIELD" are replaced
  // Looked for in the SVG only, where text can be found as written; the PNG is judged by its size
  // in pixels and bytes.
  const char* title;              // the picture's title, or its start
};

// Replaces an argument only when the whole of it equals a placeholder; options such as "--field"
// pass through unchanged and the order is kept.
std::vector<std::string> expand(const std::vector<std::string>& args, const std::string& run,
                                const std::string& test, const std::string& field) {
  std::vector<std::string> out;
  for (const std::string& a : args) {
    out.push_back(a == "RUN" ? run : a == "TEST" ? test : a == "FIELD" ? field : a);
  }
  return out;
}

// Draws three kinds of picture in two formats, six runs of sstkit in all, from one run of sstwalk.
TEST_F(PlotTest, EachPictureAsPngAndSvg) {
  // An ASSERT inside run_sstwalk only leaves that helper. The wrapper turns its failure into the
  // end of this test, which would otherwise go on with missing files.
  ASSERT_NO_FATAL_FAILURE(run_sstwalk());
  const PictureCase cases[] = {
      {"run", {"RUN"}, "sstwalk run: steps 1 to 132480 of its 132480 steps"},
      {"field", {"--field", "FIELD"}, "monthly field of slot 1 (Jan): 227 x 351"},
      {"compare", {"--compare", "RUN", "TEST"}, "compare: 92481 of 132480 common steps shown differ"},
  };
  const std::string blank_png = read_file(blank_png_);
  const std::string blank_svg = read_file(blank_svg_);
  // Byte 0 of a PNG is not a letter, so the name is read from byte 1. This makes sure the size
  // comparison below has a real PNG as its yardstick.
  ASSERT_EQ(blank_png.substr(1, 3), "PNG");
  for (const PictureCase& c : cases) {
    for (const char* ext : {".png", ".svg"}) {
      SCOPED_TRACE(std::string(c.kind) + ext);
      // A fresh directory for each picture, so that the check of its entries sees what this one
      // run left and nothing from the run before.
      TempDir out;
      const std::string path = out.file(std::string("picture") + ext);
      std::vector<std::string> args = {"plot"};
      for (const std::string& a : expand(c.args, run_dir(), dir_->file("test.16"), monthly(1))) {
        args.push_back(a);
      }
      args.insert(args.end(), {"-o", path, "--json"});
      const ChildResult r = sstkit(args);
      ASSERT_EQ(r.status, 0) << r.err;
      // A successful run says nothing on stderr, even with --json.
      EXPECT_EQ(r.err, "");
      expect_schema("plot", r.out);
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
      // The picture is the sole entry, so no intermediate file stays behind after a success.
      EXPECT_EQ(entries(out.path()), std::set<std::string>{std::string("picture") + ext});
      const std::string bytes = read_file(path);
      if (std::string(ext) == ".png") {
        // The reads below reach byte 23, the last byte of the height, so a shorter file has to
        // stop the test here.
        ASSERT_GT(bytes.size(), 24u);
        EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        // After the 8-byte signature comes the first chunk: its length at byte 8, its type at 12,
        // then the width at 16 and the height at 20.
        EXPECT_EQ(bytes.substr(12, 4), "IHDR");
        EXPECT_EQ(big_endian_at(bytes, 16), 1200u);
        EXPECT_EQ(big_endian_at(bytes, 20), 700u);
        // A white page compresses to a few kilobytes; a drawn one does not.
        EXPECT_GT(bytes.size(), 8 * blank_png.size())
            << "blank page " << blank_png.size() << " bytes";
      } else {
        EXPECT_NE(bytes.find("width=\"1200pt\""), std::string::npos);
        EXPECT_NE(bytes.find("height=\"700pt\""), std::string::npos);
        // A drawn page needs more than twenty times the polylines of a blank one. The max keeps
        // the threshold at 20 when the blank page has none, where a product of zero would let a
        // single line pass.
        EXPECT_GT(count_of(bytes, "<polyline"),
                  20 * std::max<size_t>(1, count_of(blank_svg, "<polyline")));
        // Text as text: the title is there as it reads, and no glyph outlines.
        EXPECT_GT(count_of(bytes, "<text"), 20u);
        EXPECT_NE(bytes.find(c.title), std::string::npos) << c.title;
        EXPECT_EQ(bytes.find("glyph"), std::string::npos);
      }
    }
  }
}

// Overwrites part of a real monthly file in place and checks that each sort of non-finite value is
// counted under its own key.
TEST_F(PlotTest, FieldCountsNanAndInfinities) {
  TempDir out;
  // Slot 5 with a block of NaN and a row of -Inf.
  std::string bytes = read_file(monthly(5));
  std::vector<float> values(kGridPoints);
  // The 4 skips the leading marker. The same number of bytes is written back below, so both
  // markers still agree with the payload and the file remains a well-formed record.
  std::memcpy(values.data(), bytes.data() + 4, kFieldBytes);
  // Ten rows of ten points give the 100 NaN expected. The -Inf points lie in row 300, outside this
  // block, so neither group overwrites the other and the counts stay 100 and 7.
  for (int32_t j = 200; j < 210; ++j) {
    for (int32_t i = 50; i < 60; ++i) values[field_offset(i, j)] = std::nanf("");
  }
  for (int32_t i = 1; i <= 7; ++i) values[field_offset(i, 300)] = -HUGE_VALF;
  std::memcpy(bytes.data() + 4, values.data(), kFieldBytes);
  write_file(out.file("odd.bin"), bytes);
  const ChildResult r =
      sstkit({"plot", "--field", out.file("odd.bin"), "-o", out.file("f.svg"), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_schema("plot", r.out);
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["nan"], 100);
  EXPECT_EQ(j["neg_inf"], 7);
  EXPECT_EQ(j["pos_inf"], 0);
}

// Odd content is no reason to refuse: runs with non-finite values, with no records, of unequal
// length or cut inside a record all exit 0 and still give a picture.
TEST_F(PlotTest, PartialEmptyAndOddRunsStillDraw) {
  TempDir out;
  // 100 records with a NaN and an infinity; a run of no records.
  std::vector<float> few(100, 285.0f);
  few[10] = std::nanf("");
  few[20] = HUGE_VALF;
  write_file(out.file("few.16"), sample_records(few));
  // An empty file counts as a run of zero steps, not as an unreadable one.
  write_file(out.file("none.16"), "");
  for (const char* name : {"few.16", "none.16"}) {
    SCOPED_TRACE(name);
    const ChildResult r =
        sstkit({"plot", out.file(name), "-o", out.file(std::string(name) + ".png"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_schema("plot", r.out);
    const nlohmann::json j = nlohmann::json::parse(r.out);
    // The NaN and the infinity are steps like the others: the 100 includes them, and they are
    // counted a second time under their own keys.
    EXPECT_EQ(j["steps"], std::string(name) == "few.16" ? 100 : 0);
    EXPECT_EQ(j["nan"], std::string(name) == "few.16" ? 1 : 0);
    EXPECT_EQ(j["infinite"], std::string(name) == "few.16" ? 1 : 0);
  }
  // Comparing runs of different lengths.
  write_file(out.file("more.16"), sample_records(std::vector<float>(300, 285.0f)));
  const ChildResult r = sstkit({"plot", "--compare", out.file("few.16"), out.file("more.16"), "-o",
                                out.file("c.png"), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_schema("plot", r.out);
  // Only the steps both runs have are compared: the shorter has 100, the longer 300.
  EXPECT_EQ(nlohmann::json::parse(r.out)["common_steps"], 100);

  // A run killed inside a record, on either side: compared over its whole
  // records, and its cut named in the text and the JSON.
  std::string killed = sample_records(std::vector<float>(300, 285.0f));
  // 300 records are 3600 bytes; less 1800 and 5 that leaves 1795, which is 149 * 12 + 7.
  killed.resize(killed.size() - 150 * 12 - 5);  // 149 whole records, 7 bytes of the 150th
  write_file(out.file("killed.16"), killed);
  const std::string stop =
      "an incomplete run: 149 whole records (steps 1 to 149), and the file ends 7 of 12 bytes into "
      "record 150";
  // The same two files in both orders, so that the cut is reported for the side it is on,
  // whichever that is.
  const struct {
    const char* ref;
    const char* test;
    const char* stop_key;
    const char* side;
  } cut_runs[] = {
      {"more.16", "killed.16", "test_stop", "test"},
      {"killed.16", "more.16", "reference_stop", "reference"},
  };
  for (const auto& c : cut_runs) {
    SCOPED_TRACE(c.stop_key);
    const std::vector<std::string> args = {"plot", "--compare", out.file(c.ref), out.file(c.test),
                                           "-o", out.file("cut.png")};
    const ChildResult text = sstkit(args);
    ASSERT_EQ(text.status, 0) << text.err;
    // The newline and two spaces tie the sentence to its own line under the right side's name; a
    // bare search for it would also pass if it stood under the other side.
    EXPECT_NE(text.out.find("\n  " + std::string(c.side) + ": " + stop), std::string::npos)
        << text.out;
    // The JSON run writes to the same cut.png as the text run, so the second picture replaces the
    // first.
    std::vector<std::string> json_args = args;
    json_args.push_back("--json");
    const ChildResult j = sstkit(json_args);
    ASSERT_EQ(j.status, 0) << j.err;
    expect_schema("plot", j.out);
    const nlohmann::json doc = nlohmann::json::parse(j.out);
    EXPECT_EQ(doc["common_steps"], 149);
    // Both runs hold 285 throughout, so nothing differs within the 149 common steps; the cut
    // itself is not counted as a difference.
    EXPECT_EQ(doc["differing"], 0);
    EXPECT_NE(doc[c.stop_key].get<std::string>().find(stop), std::string::npos) << doc[c.stop_key];
    // The run that is whole has null under its key, which is how a reader of the JSON tells which
    // side stopped early.
    EXPECT_TRUE(
        doc[std::string(c.stop_key) == "test_stop" ? "reference_stop" : "test_stop"].is_null());
  }
}

// Each case is run as text and, unless the option parser refuses it first, again with --json. Both
// must exit 2 with the same message on stderr and leave the directory as it was.
TEST_F(PlotTest, RefusalsExitTwoAndLeaveNoFile) {
  TempDir out;
  const std::string ok = out.file("ok.16");
  // A sound run of two steps, used where something other than the run is at fault. With --from 3
  // its window goes from step 3 to the last step, 2, and so is empty.
  write_file(ok, sample_records({280.0f, 281.0f}));
  // Two records are 24 bytes; 20 of them make one whole record and 8 bytes of the second.
  write_file(out.file("cut.16"), sample_records({280.0f, 281.0f}).substr(0, 20));
  std::string damaged = sample_records({280.0f, 281.0f, 282.0f});
  // Byte 12 is the first of record 2. Changing it spoils the length there while the file keeps its
  // full 36 bytes, so this is a damaged run and not one cut short.
  damaged[12] = '\x05';  // record 2's header
  write_file(out.file("damaged.16"), damaged);
  // The framing is right but the payload is too small: a field needs 227 * 351 = 79677 floats,
  // which is 318708 bytes.
  write_file(out.file("short.bin"), framed_record(std::string(400, '\0')));
  // The opposite case: the leading marker promises a full field, but the file ends at byte 1000.
  write_file(out.file("cut_field.bin"), framed_record(std::string(318708, '\0')).substr(0, 1000));
  // The bytes "CDF" and 1 open a classic netCDF file. That is enough for a message naming the
  // format, for run and field pictures alike.
  write_file(out.file("run.nc"), std::string("CDF\x01", 4) + std::string(60, '\0'));
  // The output path of the damaged comparison. A refusal must leave a picture that is already
  // there untouched, which the last line of the test checks.
  write_file(out.file("keep.png"), "old picture");
  const struct {
    std::vector<std::string> args;
    std::string says;
    const char* code;  // null: refused by the option parser, before any JSON
  } cases[] = {
      {{"plot", ok, "-o", out.file("p.gif")}, "'.gif' names no picture format", "plot.unknown_format"},
      {{"plot", ok, "-o", out.file("noext")}, "no extension", "plot.unknown_format"},
      {{"plot", out.file("missing"), "-o", out.file("p.png")}, "missing: no such file", "plot.unreadable"},
      {{"plot", out.file("cut.16"), "-o", out.file("p.png")}, "an incomplete run: 1 whole record", "plot.not_a_run"},
      {{"plot", "--field", out.file("short.bin"), "-o", out.file("p.png")},
       "record 1 holds 400 bytes, fewer than the 318708", "plot.not_a_field"},
      {{"plot", "--field", out.file("missing"), "-o", out.file("p.png")}, "no such file", "plot.not_a_field"},
      {{"plot", "--field", out.file("cut_field.bin"), "-o", out.file("p.png")},
       "cut_field.bin: a record file cut short: record 1: the file ends at byte 1000", "plot.not_a_field"},
      {{"plot", "--field", out.file("run.nc"), "-o", out.file("p.png")},
       "run.nc: this is a netCDF file (classic format), not a record file", "plot.not_a_field"},
      {{"plot", out.file("run.nc"), "-o", out.file("p.png")},
       "run.nc: this is a netCDF file (classic format), not a record file", "plot.not_a_run"},
      {{"plot", "--compare", ok, out.file("damaged.16"), "-o", out.file("keep.png")},
       "a damaged run: record 2 at byte 12", "plot.not_a_run"},
      {{"plot", ok, "-o", out.file("no/such/dir/p.png")}, "cannot create a file beside it", "plot.cannot_write"},
      {{"plot", "-o", out.file("p.png")}, "give one of", "plot.usage"},
      {{"plot", ok, ok, "-o", out.file("p.png")}, "one RUN at a time", "plot.usage"},
      {{"plot", ok}, "--output is required", nullptr},
      {{"plot", "--field", monthly(1), "--compare", ok, ok, "-o",
        out.file("p.png")},
       "excludes", nullptr},
      {{"plot", ok, "--from", "bananas", "-o", out.file("p.png")},
       "--from: 'bananas' is neither a step number nor a date", "plot.usage"},
      {{"plot", ok, "--from", "2007-02-30", "-o", out.file("p.png")}, "is not a date of the calendar", "plot.usage"},
      {{"plot", ok, "--from", "3", "-o", out.file("p.png")},
       "the window from step 3 to step 2 holds no steps of a run of 2 steps", "plot.empty_window"},
      {{"plot", "--field", monthly(1), "--to", "5", "-o", out.file("p.png")},
       "--to belongs to run and compare pictures", "plot.usage"},
      {{"plot", ok, "--units", "degC", "-o", out.file("p.png")},
       "--units and --fill-value belong to field pictures", "plot.usage"},
      {{"plot", "--field", monthly(1), "--units", "m", "-o", out.file("p.png")},
       "--units: 'm' (meter) is not a unit of temperature", "plot.usage"},
  };
  // Taken after all the input files are written, so any later change to the set comes from sstkit.
  const std::set<std::string> before = entries(out.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ChildResult r = sstkit(c.args);
    EXPECT_EQ(r.status, 2);
    // In text mode the refusal goes to stderr alone; with --json the document goes to stdout and
    // stderr still carries the same message.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(entries(out.path()), before);
    if (c.code == nullptr) continue;
    std::vector<std::string> json_args = c.args;
    json_args.push_back("--json");
    const ChildResult j = sstkit(json_args);
    EXPECT_EQ(j.status, 2);
    EXPECT_EQ(j.err, r.err);
    // With exceptions turned off, text that is not JSON gives a discarded value. That is no
    // object, so the next line fails and prints the output instead of a parse error being thrown.
    const nlohmann::json doc = nlohmann::json::parse(j.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << j.out;
    EXPECT_EQ(doc.at("error_code"), c.code);
    expect_schema("plot", j.out);
  }
  EXPECT_EQ(read_file(out.file("keep.png")), "old picture");
}

// Both paths are relative and sstkit runs in the directory itself, so the message has to repeat
// the path as given. Afterwards the two names are all there is: the old file was replaced and
// nothing lies beside it.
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

// The signal is raised inside the drawing callback, yet write_picture returns with a message and
// this process goes on. The old bytes and the single entry show that a half-made drawing reaches
// neither the target nor the directory.
TEST_F(PlotTest, ADrawingThatCrashesLeavesTheOldPicture) {
  TempDir out;
  write_file(out.file("p.png"), "old picture");
  const std::string problem = write_picture(out.file("p.png"), "pngcairo", [] {
    pladv(0);
    std::raise(SIGSEGV);
  });
  // The signal's number and its wording are those of Linux.
  EXPECT_EQ(problem, out.file("p.png") + ": PLplot stopped: it crashed (signal 11, Segmentation fault)");
  EXPECT_EQ(read_file(out.file("p.png")), "old picture");
  EXPECT_EQ(entries(out.path()), std::set<std::string>{"p.png"});
}

// ---- the pure pieces ----

TEST(PlotPieces, BracketAndMonthChangesComeFromThePlan) {
  // Steps are 90 seconds apart, 960 to a day, and step n lies 90n seconds after 2007-11-15 00:00.
  // Step 960 is thus midnight of 16 November, and step 30720, 32 days in, that of 17 December.
  const std::vector<BracketSpan> b = bracket_spans();
  const struct {
    int32_t first_step, MA, MB;
  } brackets[] = {{1, 10, 11},     {960, 11, 12},  {30720, 12, 1},
                  {60480, 1, 2},   {89280, 2, 3},  {118080, 3, 4}};
  // Stops the test on a wrong count, as the loop indexes the expected table with the plan's own
  // length.
  ASSERT_EQ(b.size(), std::size(brackets));
  for (size_t k = 0; k < b.size(); ++k) {
    EXPECT_EQ(b[k].first_step, brackets[k].first_step) << k;
    EXPECT_EQ(b[k].MA, brackets[k].MA) << k;
    EXPECT_EQ(b[k].MB, brackets[k].MB) << k;
    // Each span must end one step before the next begins, and the last at step 132480, so the
    // spans cover the run without gap or overlap.
    EXPECT_EQ(b[k].last_step, k + 1 < b.size() ? brackets[k + 1].first_step - 1 : 132480);
  }
  // The month changes at the step that falls on midnight of the 1st: 16 days * 960 = 15360 for
  // December. February 2008 has 29 days, so March starts at 74880 + 29 * 960 = 102720. April
  // consists of the run's final step alone.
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

// Minimum and maximum are taken over the finite values only, here 1.5, 0.5 and -2; the infinities
// do not stretch the range.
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
  // With no finite value at all, both ends are 0, so callers have to look at finite before they
  // use them.
  const ValueStats none = value_stats(std::vector<float>{nan, HUGE_VALF});
  EXPECT_EQ(none.finite, 0u);
  EXPECT_EQ(none.non_finite(), 2u);
  EXPECT_EQ(none.min, 0.0f);
  EXPECT_EQ(none.max, 0.0f);
}

TEST(PlotPieces, MonthlyFieldInEitherByteOrder) {
  TempDir dir;
  std::vector<float> values(kGridPoints);
  // Neighbouring values differ, so a field read from the wrong offset or in the wrong byte order
  // does not match.
  for (size_t k = 0; k < values.size(); ++k) values[k] = 270.0f + static_cast<float>(k % 100);
  std::string little(kFieldBytes, '\0');
  std::memcpy(little.data(), values.data(), kFieldBytes);
  little += std::string(8, '\0');  // a longer record: its first 79677 values count
  write_file(dir.file("little.bin"), framed_record(little));
  // The same values, big-endian, behind big-endian markers.
  std::string big;
  // Appends one 32-bit word, highest byte first, whatever the host's order. Markers and values
  // both go through it, the floats as their bit patterns.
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
    // The caller does not name the byte order; the loader reports the one it found. framed_record
    // writes the host's order, so the first file is little-endian on a little-endian host.
    EXPECT_EQ(f.framing.byte_order, std::string(name) == "big.bin" ? ByteOrder::big : ByteOrder::little);
    ASSERT_EQ(f.values.size(), kGridPoints);
    EXPECT_EQ(f.values[kSampleOffset], values[kSampleOffset]);
    // The last value shows that the field was read to its end, and the size check above that the 8
    // extra bytes were left out.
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
    // The message names the file as well as the trouble, so it can be shown to the user as it is.
    EXPECT_NE(f.error.find(b.name), std::string::npos) << f.error;
  }
}

// Letter case does not matter, only the last extension counts, and a dot in a directory's name is
// not one: "dir.png/a" has no extension.
TEST(PlotPieces, DeviceFromExtension) {
  const struct {
    const char* path;
    const char* device;
  } cases[] = {{"a.png", "pngcairo"},     {"dir.v1/a.PNG", "pngcairo"}, {"a.svg", "svg"},
               {"a.pdf", "pdfcairo"},     {"a.gif", ""},                {"a", ""},
               {"dir.png/a", ""},         {"a.png.txt", ""}};
  for (const auto& c : cases) {
    const PictureDevice d = picture_device(c.path);
    EXPECT_EQ(d.device, c.device) << c.path;
    // Exactly one of the two is filled in: a device, or an error saying why there is none.
    EXPECT_EQ(d.error.empty(), std::string(c.device) != "") << c.path;
  }
}

// ---- what the pictures show: their layouts ----

float up(float v, int ulps = 1) {
  // Each turn moves to the next float upwards, so the result is ulps representable values above v,
  // whatever its size.
  for (int k = 0; k < ulps; ++k) v = std::nextafter(v, std::numeric_limits<float>::infinity());
  return v;
}

// Value axes over ranges from one ulp to every float: the labels are distinct,
// each reads back as its tick's value, and the ticks lie in the range.
TEST(PictureLayout, TickLabelsAreDistinctAndRightFromOneUlpToEveryFloat) {
  const float big = std::numeric_limits<float>::max();
  const struct {
    const char* name;
    // Doubles, because they hold each float exactly and also the width from -big to big, which is
    // too large for a float.
    double low, high;
  } cases[] = {
      {"one ulp at 281", 281.11435f, up(281.11435f)},
      {"a short run's 0.06 K", 281.114f, 281.17f},
      {"one ulp at 1e20", 1e20f, up(1e20f)},
      {"three ulp at 1e-30", 1e-30f, up(1e-30f, 3)},
      {"one ulp among subnormals", std::numeric_limits<float>::denorm_min(),
       2 * std::numeric_limits<float>::denorm_min()},
      {"every float", -big, big},
      {"across zero", -0.0005, 0.0005},
      {"a field in K", 271.35, 302.74835},
      {"a field in 1e20", 2.7135e20, 3.0274836e20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ValueRange r = padded_range(c.low, c.high, 0.08, 0.16);
    const Ticks t = value_ticks(r.low, r.high, 6);
    // Two ticks at least, since the spacing below is taken from the first two; six is the limit
    // passed to value_ticks.
    ASSERT_GE(t.at.size(), 2u);
    ASSERT_LE(t.at.size(), 6u);
    // A set drops repeats, so equal sizes mean that no two ticks carry the same label, as rounding
    // to too few digits would cause.
    EXPECT_EQ(std::set<std::string>(t.labels.begin(), t.labels.end()).size(), t.labels.size());
    // The tolerance is a fraction of the tick spacing and not a fixed amount, as the cases run
    // from subnormal numbers to the largest float.
    const double step = t.at[1] - t.at[0];
    for (size_t k = 0; k < t.at.size(); ++k) {
      EXPECT_GE(t.at[k], r.low);
      EXPECT_LE(t.at[k], r.high);
      // The label is the tick's value, to well within its last digit.
      EXPECT_NEAR(std::strtod(t.labels[k].c_str(), nullptr), t.at[k], step * 1e-6) << t.labels[k];
    }
  }
  // A single value still gets a range of its own size.
  const ValueRange one = padded_range(1e20, 1e20, 0.0, 0.0);
  EXPECT_LT(one.low, 1e20);
  EXPECT_GT(one.high, 1e20);
}

TEST(PictureLayout, TheTimeAxisFitsTheWindow) {
  const struct {
    const char* name;
    // Seconds after 2007-11-15 00:00. A window reaches half a step, 45 seconds, past its first and
    // last step, so steps 500 to 512 run from 44955 to 46125.
    double t0, t1;
    double spacing;  // 0 for the calendar's
    std::vector<std::string> first_labels;
    std::vector<std::string> dates;  // below a day: the dates under the ticks
  } cases[] = {
      {"13 steps", 44955, 45045 + 12 * 90, 120, {"12:30", "12:32"}, {"Nov 15"}},
      {"a day and an hour", 45, 90045, 10800, {"03:00", "06:00"}, {"Nov 15", "Nov 16"}},
      {"two weeks", 0, 14 * 86400, 172800, {"Nov 15", "Nov 17"}, {}},
      {"the whole run", -45, 132480 * 90 + 45, 0, {"Nov 15", "Dec 1", "Dec 15"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // At most 10 ticks decide the spacing. Two weeks from midnight to midnight would need 15 daily
    // ticks, so they come every two days (172800 seconds), which makes 8.
    const TimeTicks t = time_ticks(c.t0, c.t1, 10);
    // Over the whole run the ticks fall on the 1st and 15th of the months, which are not evenly
    // spaced, so spacing is 0.
    EXPECT_EQ(t.spacing, c.spacing);
    ASSERT_GE(t.labels.size(), c.first_labels.size());
    for (size_t k = 0; k < c.first_labels.size(); ++k) EXPECT_EQ(t.labels[k], c.first_labels[k]);
    EXPECT_LE(t.at.size(), 10u);
    EXPECT_GE(t.at.front(), c.t0);
    EXPECT_LE(t.at.back(), c.t1);
    std::vector<std::string> dates;
    for (const auto& d : t.dates) dates.push_back(d.second);
    EXPECT_EQ(dates, c.dates);
  }
}

TEST(PictureLayout, WindowBoundsAreStepsOrDates) {
  const struct {
    const char* from;
    const char* to;
    // Steps lie at multiples of 90 seconds, and a date selects the steps from it or up to it. From
    // 00:01:00 the first is step 1 at 90 seconds; up to 00:04:29, which is 269 seconds, the last
    // is step 2 at 180, as step 3 comes at 270.
    int32_t first, last;
    const char* error;
  } cases[] = {
      {"", "", 1, 132480, ""},
      {"100", "200", 100, 200, ""},
      {"2008-01-01", "2008-01-01 12:00", 45120, 45600, ""},
      {"2007-11-15T00:01:00", "2007-11-15 00:04:29", 1, 2, ""},
      {"2008-04-02", "", 0, 0, "holds no steps"},
      {"200", "100", 0, 0, "holds no steps"},
      {"Jan", "", 0, 0, "neither a step number nor a date"},
      {"2008-02-30", "", 0, 0, "not a date of the calendar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " .. " + c.to);
    // An empty string means the option was not given. The default bound then leaves that end open,
    // so the window reaches to step 1 or to the run's last step.
    const StepBound from = *c.from ? parse_step_bound(c.from) : StepBound{};
    const StepBound to = *c.to ? parse_step_bound(c.to) : StepBound{};
    const std::string error = from.error + to.error;
    // step_window is called only when both bounds could be read; otherwise the parser's message is
    // carried in the window, so both sorts of failure are checked in one place.
    const StepWindow w = error.empty() ? step_window(from, to, 132480) : StepWindow{0, 0, error};
    if (*c.error) {
      EXPECT_NE(w.error.find(c.error), std::string::npos) << w.error;
      continue;
    }
    EXPECT_EQ(w.error, "");
    EXPECT_EQ(w.first, c.first);
    EXPECT_EQ(w.last, c.last);
  }
}

TEST(PictureLayout, AShortRunGetsAnAxisOfItsOwn) {
  std::vector<float> part(1000, 281.11435f);
  // Index 959 is step 960, where the plan also changes bracket, so the jump in value and the
  // second bracket fall on the same step.
  for (size_t k = 959; k < part.size(); ++k) part[k] = 281.17f;
  const RunPicture p = run_picture("part.16", part, {});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.time.window.first, 1);
  EXPECT_EQ(p.time.window.last, 1000);
  // Step 1 lies at 90 seconds and step 1000 at 90000; half a step either side gives 45 and 90045.
  EXPECT_DOUBLE_EQ(p.time.x0, 45.0);
  EXPECT_DOUBLE_EQ(p.time.x1, 90045.0);
  ASSERT_EQ(p.time.months.size(), 1u);
  EXPECT_EQ(p.time.months[0].month, 11);
  ASSERT_EQ(p.time.brackets.size(), 2u);  // the bracket changes at step 960
  EXPECT_EQ(p.time.brackets[1].first_step, 960);
  EXPECT_LT(p.sample.range.low, 281.11435);
  EXPECT_GT(p.sample.range.high, 281.17);
  // The values span about 0.056, so a width under 0.1 shows that the axis follows the data, with a
  // little padding.
  EXPECT_LT(p.sample.range.width(), 0.1);
  const std::vector<std::string>& labels = p.sample.ticks.labels;
  EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), labels.size());

  // A window of a run: its steps only.
  PictureOptions window;
  window.from = parse_step_bound("2007-11-15 12:00");
  const RunPicture later = run_picture("part.16", part, window);
  // Noon is 43200 seconds, and 43200 / 90 = 480. The end was not given, so the window runs to the
  // last step this run has, 1000, not to 132480.
  EXPECT_EQ(later.time.window.first, 480);
  EXPECT_EQ(later.time.window.last, 1000);
}

TEST(PictureLayout, NanAndInfinitiesAreCountedApartFromUlps) {
  std::vector<float> ref(2000, 281.5f);
  std::vector<float> nan_test = ref;
  // Every second index from 100 to 1998 gives 950 NaN. The infinity at index 7 is step 8, which
  // makes it the first difference and brings the total to 951.
  for (size_t k = 100; k < nan_test.size(); k += 2) nan_test[k] = std::nanf("");
  nan_test[7] = HUGE_VALF;
  const ComparePicture nan = compare_picture("ref", "test", ref, nan_test, {});
  EXPECT_EQ(nan.differing, 951u);
  EXPECT_EQ(nan.nan_differences, 950u);
  EXPECT_EQ(nan.inf_differences, 1u);
  EXPECT_EQ(nan.value_differences, 0u);
  // No pair has two finite values that differ, so there is no ulp distance to report; the title
  // must then not speak of "0 ulp", which would read as equality.
  EXPECT_EQ(nan.max_ulp, 0u);
  EXPECT_EQ(nan.first_differing, 8);
  EXPECT_EQ(nan.title.find("0 ulp"), std::string::npos) << nan.title;
  EXPECT_EQ(nan.subtitle.at(1), "950 where a side is NaN, 1 where a side is infinite");
  EXPECT_NE(nan.subtitle.at(2).find("test +Inf (0x7F800000)"), std::string::npos);

  // One differing step, in a run otherwise the same.
  std::vector<float> one = ref;
  one[1499] = up(one[1499]);
  const ComparePicture single = compare_picture("ref", "test", ref, one, {});
  EXPECT_EQ(single.differing, 1u);
  EXPECT_EQ(single.first_differing, 1500);
  EXPECT_EQ(single.max_ulp, 1u);
  EXPECT_EQ(single.subtitle.at(1), "1 by at most 1 ulp");
  const std::vector<std::string>& labels = single.difference.ticks.labels;
  // The largest difference is a single ulp, and the axis for it must still have labels that
  // differ.
  EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), labels.size());
}

TEST(PictureLayout, FieldsNameTheirSlotAndMaskFillValues) {
  std::vector<float> values(kGridPoints, 290.0f);
  // The three groups of odd points do not overlap: 1000 fill values, then one NaN at 2000 and the
  // lowest real value at 3000. That leaves kGridPoints - 1001 finite points.
  for (size_t k = 0; k < 1000; ++k) values[k] = 1e20f;
  values[2000] = std::nanf("");
  values[3000] = 271.5f;
  PictureOptions options;
  options.units = "degC";
  options.fill_values = {1e20f};
  const FieldPicture p = field_picture("work/monthly_sst14.bin", values, options);
  EXPECT_EQ(p.slot, 14);
  EXPECT_NE(p.title.find("slot 14 (Feb, never blended)"), std::string::npos) << p.title;
  EXPECT_NE(p.title.find("1 NaN, 1000 fill"), std::string::npos) << p.title;
  EXPECT_EQ(p.fill, 1000u);
  EXPECT_EQ(p.nan, 1u);
  EXPECT_EQ(p.finite, kGridPoints - 1001);
  // The colours span the sea, not the fill values.
  EXPECT_DOUBLE_EQ(p.colours.range.low, 271.5);
  EXPECT_DOUBLE_EQ(p.colours.range.high, 290.0);
  EXPECT_EQ(p.units, "degC");
  // The slot comes from the file's name, 14 from monthly_sst14.bin; a name without that pattern
  // gives 0, for no known slot.
  EXPECT_EQ(field_picture("values.bin", values, options).slot, 0);

  // A field in 1e20 keeps its colours spread over its own range.
  std::vector<float> big(kGridPoints);
  // A hundred distinct values from 2.7e20 to 3.0e20. No fill value is passed this time, so numbers
  // this large are data and all of them count as finite.
  for (size_t k = 0; k < big.size(); ++k) big[k] = 1e20f * (2.7f + 0.3f * float(k % 100) / 99.0f);
  const FieldPicture b = field_picture("big.bin", big, {});
  EXPECT_EQ(b.finite, kGridPoints);
  EXPECT_GT(b.colours.ticks.at.size(), 3u);
  const size_t filled = static_cast<size_t>(
      std::count_if(b.histogram.begin(), b.histogram.end(), [](uint64_t n) { return n > 0; }));
  // With colours spread over the field's own range, the hundred values fall into many bins; a
  // range far wider than the data would crowd them into a few.
  EXPECT_GT(filled, 30u);
}

TEST(PictureLayout, TitlesAndSubtitlesFitThePage) {
  const std::string deep = "/scratch/a-very-long-project-name/experiments/2026-12-20/"
                           "the-reference-build-with-every-option/run-directory-number-0001";
  const std::vector<float> ref(500, 281.0f);
  std::vector<float> test = ref;
  test[10] = 282.0f;
  const ComparePicture c = compare_picture(deep, deep + "-test", ref, test, {});
  // Both runs cut short, each with its long sentence.
  const std::string stop =
      "an incomplete run: 131999 whole records (steps 1 to 131999), and the file ends 11 of 12 "
      "bytes into record 132000 (the run was stopped, or is still being written)";
  // The reference has 500 steps and the test its first 400. The title takes its stopping steps
  // from these lengths, not from the numbers inside the stop sentences.
  const ComparePicture cut =
      compare_picture(deep, deep + "-test", ref, std::span(test).first(400), {}, stop, stop);
  const RunPicture r = run_picture(deep + "/fort.16", ref, {});
  const FieldPicture f = field_picture(deep + "/monthly_sst01.bin",
                                       std::vector<float>(kGridPoints, 280.0f), {});
  // The limits are counted in characters, and the long paths and stop sentences have to be
  // shortened or wrapped to stay within them.
  for (const auto* lines : {&c.subtitle, &cut.subtitle, &r.subtitle, &f.subtitle}) {
    for (const std::string& line : *lines) EXPECT_LE(line.size(), kLineChars) << line;
  }
  for (const std::string* title : {&c.title, &cut.title, &r.title, &f.title}) {
    EXPECT_LE(title->size(), kTitleChars) << *title;
  }
  EXPECT_NE(cut.title.find("; reference stops after step 500, test after step 400"),
            std::string::npos)
      << cut.title;
  // The ends of the paths, which tell the runs apart, are kept.
  EXPECT_NE(c.subtitle.at(0).find("run-directory-number-0001-test against"), std::string::npos)
      << c.subtitle.at(0);
  EXPECT_EQ(fit_path("a/b/c", 10), "a/b/c");
  // The cut falls at a slash when the last parts fit: ".../three/four" is exactly 14 characters.
  // When the final name alone is too long, as in the next line, the cut goes through it and its
  // end is kept.
  EXPECT_EQ(fit_path("/one/two/three/four", 14), ".../three/four");
  EXPECT_EQ(fit_path("/x/averyveryverylongname", 10), "...ongname");
  EXPECT_EQ(wrap_words("one two three", 7), (std::vector<std::string>{"one two", "three"}));
}

// A single differing step is a bar a few pixels wide, drawn over the line that
// marks the first difference (the SVG lists shapes in drawing order).
TEST_F(PlotTest, ASingleDifferingStepIsAVisibleBar) {
  TempDir out;
  std::vector<float> ref(132480, 281.0f);
  std::vector<float> test = ref;
  // Index 69999 is step 70000, one ulp up and the only difference in the run.
  test[69999] = up(test[69999]);
  write_file(out.file("ref.16"), testing::sample_records(ref));
  write_file(out.file("test.16"), testing::sample_records(test));
  const ChildResult r = sstkit({"plot", "--compare", out.file("ref.16"), out.file("test.16"), "-o",
                                out.file("c.svg")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = read_file(out.file("c.svg"));
  const size_t line = svg.find("stroke=\"#00963C\"");  // the first difference
  const size_t bar = svg.find("fill=\"#1F64B4\"");     // the ulp distance, filled
  ASSERT_NE(line, std::string::npos);
  ASSERT_NE(bar, std::string::npos);
  // Shapes later in an SVG are painted over earlier ones, so a higher position in the text means
  // the bar is on top.
  EXPECT_GT(bar, line);
  // The 8 is the length of points=" and puts the index on the first coordinate.
  const size_t points = svg.find("points=\"", bar) + 8;
  std::vector<double> xs;
  // Points are written as "x,y " pairs. strtod stops at the comma, so only x is kept, and the
  // search for a space skips y. The loop relies on a space after the last pair too, since that is
  // what brings it to the closing quote.
  for (size_t at = points; svg[at] != '"';) {
    xs.push_back(std::strtod(svg.c_str() + at, nullptr));
    at = svg.find(' ', at) + 1;
  }
  ASSERT_FALSE(xs.empty());
  const auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
  // Drawn to scale, one step of 132480 on a page 1200 wide would be less than a hundredth of a
  // point and could not be seen, so the bar has to be widened to at least 3.
  EXPECT_GE(*hi - *lo, 3.0);  // of the page's 1200
}

}  // namespace
}  // namespace sstwalk::kit

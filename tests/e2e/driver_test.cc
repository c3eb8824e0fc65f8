// The built sstwalk binary, run from start to end in temporary directories.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/integer_text.h"
#include "io/real_text.h"
#include "support/bits.h"
#include "support/child_process.h"
#include "support/monthly_inputs.h"

namespace sstwalk {
namespace {

using testing::bits_of;
using testing::ChildResult;
using testing::from_bits;
using testing::read_file;
using testing::run_program;
using testing::split_lines;
using testing::TempDir;
using testing::write_file;

// The two totals below follow from this count: 12 bytes a record give 132480 * 12 = 1589760, and 7
// lines a step after 2 opening lines give 132480 * 7 + 2 = 927362. Change them together.
constexpr int kSteps = 132480;
// Zero-based, with the first index running fastest over 227 points: 29 * 227 + 29 = 6612.
constexpr int kSampleOffset = 6612;  // point (30, 30)
constexpr size_t kRecordFileBytes = 1589760;
constexpr size_t kListingLines = 927362;

// By default FOR016 is passed without a value, and the tests then look for the samples in fort.16.
// For016RedirectsUnit16 passes it with one.
ChildResult run_sstwalk(const std::string& dir, const std::vector<std::string>& args = {},
                        const std::vector<std::string>& env = {"FOR016", "LANG"}) {
  return run_program(SSTWALK_BINARY, args, dir, env);
}

// The seven listing lines of step n (1-based), after the two opening lines.
std::vector<std::string> step_lines(const std::vector<std::string>& lines, int n) {
  // Step 960 starts at index 2 + 7 * 959 = 6715. There is no bounds check here, so callers assert
  // the line count first.
  size_t first = 2 + 7 * static_cast<size_t>(n - 1);
  return {lines.begin() + static_cast<long>(first), lines.begin() + static_cast<long>(first + 7)};
}

// The sample of step n in a record file, checking its framing.
uint32_t sample_bits(const std::string& records, int n) {
  // A record is header, payload and trailer of 4 bytes each, so step 960 starts at byte 11508.
  // Callers assert the file size first, since the copies below are unchecked.
  size_t at = 12 * static_cast<size_t>(n - 1);
  uint32_t header, payload, trailer;
  std::memcpy(&header, records.data() + at, 4);
  std::memcpy(&payload, records.data() + at + 4, 4);
  std::memcpy(&trailer, records.data() + at + 8, 4);
  EXPECT_EQ(header, 4u) << "record " << n;
  EXPECT_EQ(trailer, 4u) << "record " << n;
  return payload;
}

// Slots 10, 11, 12 and 1 at (30, 30) carry the values of the blend examples;
// every other point and slot holds `other`.
testing::FieldValue example_fields(float other) {
  // `other` is captured by value because the returned function outlives this call.
  return [other](int slot, int k) -> float {
    if (k != kSampleOffset) return other;
    switch (slot) {
      case 10: return from_bits(0x43870000);  // 270.0
      case 11: return from_bits(0x43878CCD);
      case 12: return 280.0f;
      case 1: return 290.0f;
      default: return other;
    }
  };
}

// One full run is shared by the tests of this suite, which only read its results. A test that
// needs different inputs makes its own directory and run.
class DriverRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // Away from the sample point every field holds 271.5, so a sample taken from a wrong point
    // would miss the expected bits.
    testing::write_monthly_files(dir_->path(), example_fields(271.5f));
    write_file(dir_->file("tempo_init_sst.txt"), "  20071115\n");
    *result_ = run_sstwalk(dir_->path());
    *records_ = read_file(dir_->file("fort.16"));
    *lines_ = split_lines(result_->out);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static TempDir* dir_;
  static ChildResult* result_;
  static std::string* records_;
  static std::vector<std::string>* lines_;
};

TempDir* DriverRun::dir_ = nullptr;
// These three exist before the suite starts because SetUpTestSuite assigns through the pointers;
// only `dir_` is created there.
ChildResult* DriverRun::result_ = new ChildResult;
std::string* DriverRun::records_ = new std::string;
std::vector<std::string>* DriverRun::lines_ = new std::vector<std::string>;

TEST_F(DriverRun, EndsNormallyAndSilently) {
  EXPECT_EQ(result_->status, 0);
  EXPECT_EQ(result_->err, "");
}

TEST_F(DriverRun, ListingBeginsWithGridSizeEchoAndFirstStep) {
  // The two opening lines and the seven of step 1. The blanks after the reals belong to their
  // 15-character fields and must stay.
  const std::string expected =
      "          227          351\n"
      "     20071115\n"
      " MA2           10 MB           11\n"
      " MA           10 MB           11 YR         2007 MON           11 DAY \n"
      "    15.00000    \n"
      " NTSD=            1\n"
      " IMESS           10 IMESSS           11 INITSST           11 CALC \n"
      "   -1.000000    \n"
      " IMES=           10 IMES2=           11 FA   3.2786906E-02 FB   0.9672131    \n";
  EXPECT_EQ(result_->out.substr(0, expected.size()), expected);
}

TEST_F(DriverRun, ListingHasSevenLinesPerStep) {
  EXPECT_EQ(lines_->size(), kListingLines);
  ASSERT_FALSE(result_->out.empty());
  EXPECT_EQ(result_->out.back(), '\n');
  // The 19 characters are the label and the first slot number, which is 3 at the last step, as in
  // the last row of the step table.
  EXPECT_EQ(lines_->back().substr(0, 19), " IMES=            3");
}

std::string integer_text(int32_t v) {
  char text[12];
  // Exactly the 12 characters of the field, with no room for a terminator, so the string is built
  // with an explicit length. real_text does the same with 15.
  format_integer(v, text);
  return std::string(text, 12);
}

std::string real_text(uint32_t bits) {
  char text[15];
  format_real_general(from_bits(bits), text);
  return std::string(text, 15);
}

// Rows of the step table, as the seven lines of their step in the listing.
TEST_F(DriverRun, StepTableRowsAtTheirSteps) {
  // The raw columns hold slot numbers before they are wrapped into 1 to 12: step 30720 has 13 for
  // slot 1, step 45120 has 0 for slot 12. `calc` is imess_raw minus 11, taken before wrapping, so
  // step 45120 gives 0 - 11 = -11 (0xC1300000). Reals are given as bits so that their printed text
  // comes from an exact value. The year is 2007 in every row, including those of months 1 to 4.
  struct Row {
    int step;
    int32_t ma2, mb_raw, ma, mb, mon;
    uint32_t day;
    int32_t imess_raw, imesss_raw;
    uint32_t calc, fa, fb;
  } rows[] = {
      {1, 10, 11, 10, 11, 11, 0x41700000, 10, 11, 0xBF800000, 0x3D064B90, 0x3F779B47},
      {960, 11, 12, 11, 12, 11, 0x41800000, 11, 12, 0x00000000, 0x3F800000, 0x00000000},
      {1920, 11, 12, 11, 12, 11, 0x41880000, 11, 12, 0x00000000, 0x3F779B47, 0x3D064B8A},
      {29760, 11, 12, 11, 12, 12, 0x41800000, 11, 12, 0x00000000, 0x3C864B80, 0x3F7BCDA4},
      {30720, 12, 13, 12, 1, 12, 0x41880000, 12, 13, 0x3F800000, 0x3F7BDEF8, 0x3C842108},
      {45120, 0, 1, 12, 1, 1, 0x3F800000, 0, 1, 0xC1300000, 0x3F000000, 0x3F000000},
      {60480, 1, 2, 1, 2, 1, 0x41880000, 1, 2, 0xC1200000, 0x3F7BBBBC, 0x3C888889},
      {88320, 1, 2, 1, 2, 2, 0x41700000, 1, 2, 0xC1200000, 0x3C888880, 0x3F7BBBBC},
      {89280, 2, 3, 2, 3, 2, 0x41800000, 2, 3, 0xC1100000, 0x3F7BBBBC, 0x3C888889},
      {132480, 3, 4, 3, 4, 4, 0x3F800000, 3, 4, 0xC1000000, 0x3EFBCDA4, 0x3F02192E},
  };
  ASSERT_EQ(lines_->size(), kListingLines);
  for (const Row& r : rows) {
    // DAY and CALC each end a line with a blank and their values open the next one, which is how a
    // step comes to seven lines.
    const std::vector<std::string> expected = {
        std::string(" MA2 ") + integer_text(r.ma2) + " MB " + integer_text(r.mb_raw),
        std::string(" MA ") + integer_text(r.ma) + " MB " + integer_text(r.mb) + " YR " + integer_text(2007) +
            " MON " + integer_text(r.mon) + " DAY ",
        std::string(" ") + real_text(r.day),
        std::string(" NTSD= ") + integer_text(r.step),
        std::string(" IMESS ") + integer_text(r.imess_raw) + " IMESSS " + integer_text(r.imesss_raw) +
            " INITSST " + integer_text(11) + " CALC ",
        std::string(" ") + real_text(r.calc),
        std::string(" IMES= ") + integer_text(r.ma) + " IMES2= " + integer_text(r.mb) + " FA " +
            real_text(r.fa) + " FB " + real_text(r.fb),
    };
    EXPECT_EQ(step_lines(*lines_, r.step), expected) << "step " << r.step;
  }
}

TEST_F(DriverRun, RecordFileHoldsTheExpectedSamples) {
  ASSERT_EQ(records_->size(), kRecordFileBytes);
  // A sample is FA times the first slot plus FB times the second. Step 45120 blends slots 12 and 1
  // with both weights one half: 0.5 * 280 + 0.5 * 290 = 285.
  struct Sample {
    int step;
    uint32_t bits;
  } samples[] = {
      {1, 0x43878830},    // FA, FB of step 1 on 270.0 and 0x43878CCD; not 0x4387882F
      {960, 0x43878CCD},  // FA 1, FB +0: slot 11 exactly
      {45120, 0x438E8000},  // 280 and 290 at one half each: 285.0
  };
  for (const Sample& s : samples) {
    EXPECT_EQ(sample_bits(*records_, s.step), s.bits) << "step " << s.step;
  }
  // The returned bits are dropped: the call is made for the header and trailer checks inside it. A
  // stride of 997 visits 133 records, from the first up to step 131605.
  for (int n = 1; n <= kSteps; n += 997) sample_bits(*records_, n);  // framing throughout
}

// Slots 13-24, every point but (30, 30), the start-time value and
// command-line arguments change nothing else; a stale longer fort.16 is cut.
TEST_F(DriverRun, OnlyThePointAndTheFirstTwelveSlotsMatter) {
  TempDir dir;
  // At the sample point the first twelve slots must repeat the fixture's values, 271.5 for the
  // unlisted slots included, because the record file is compared with the fixture's. Elsewhere the
  // values vary with point and slot, so reading a neighbour would show.
  testing::write_monthly_files(dir.path(), [](int slot, int k) {
    if (slot > 12) return -1.0e30f * static_cast<float>(slot);  // never read
    if (k == kSampleOffset) return example_fields(271.5f)(slot, k);
    return static_cast<float>(k % 977) * 0.25f + static_cast<float>(slot);
  });
  write_file(dir.file("tempo_init_sst.txt"), "-5\n");
  // Longer than a full run by 4096 bytes, so a tail left behind would make the comparison with
  // `records_` fail.
  write_file(dir.file("fort.16"), std::string(kRecordFileBytes + 4096, '\x7f'));
  ChildResult other = run_sstwalk(dir.path(), {"--steps", "10", "extra"});
  EXPECT_EQ(other.status, 0);
  EXPECT_EQ(other.err, "");
  EXPECT_TRUE(read_file(dir.file("fort.16")) == *records_) << "record files differ";
  std::string expected = result_->out;
  // Both texts are 14 characters, the echoed start value with its newline. With that one line
  // swapped, the rest of the listing must match byte for byte.
  expected.replace(expected.find("     20071115\n"), 14, "           -5\n");
  EXPECT_TRUE(other.out == expected) << "listings differ";
}

TEST(Driver, For016RedirectsUnit16) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("out"));
  testing::write_monthly_files(dir.path(), [](int, int) { return from_bits(0x43889333); });
  write_file(dir.file("tempo_init_sst.txt"), "0\n");
  ChildResult r = run_sstwalk(dir.path(), {}, {"FOR016=out/samples.bin", "LANG"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(testing::file_exists(dir.file("fort.16")));
  std::string records = read_file(dir.file("out/samples.bin"));
  ASSERT_EQ(records.size(), kRecordFileBytes);
  // Equal fields need not give their own value back.
  EXPECT_EQ(sample_bits(records, 42240), 0x43889334u);
  // The input is 0x43889333; the rounding of weights and products leaves step 42240 one unit in
  // the last place above it and step 70080 one below.
  EXPECT_EQ(sample_bits(records, 70080), 0x43889332u);
}

TEST(Driver, EqualFieldsOf280AtStep30720) {
  TempDir dir;
  testing::write_monthly_files(dir.path(), [](int, int) { return 280.0f; });
  write_file(dir.file("tempo_init_sst.txt"), "0\n");
  ChildResult r = run_sstwalk(dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::string records = read_file(dir.file("fort.16"));
  ASSERT_EQ(records.size(), kRecordFileBytes);
  // 280.0 is 0x438C0000, so the blend lands one unit in the last place high. The exact bits pin
  // the order and precision of the arithmetic, which a tolerance would not.
  EXPECT_EQ(sample_bits(records, 30720), 0x438C0001u);
}

TEST(Driver, MissingSeventhMonthlyFile) {
  TempDir dir;
  testing::write_monthly_files(dir.path(), [](int, int) { return 280.0f; });
  // The step table uses only slots 10 to 12 and 1 to 4, yet a missing slot 7 must still end the
  // run, because the monthly files are read before the first step.
  std::filesystem::remove(dir.file("monthly_sst07.bin"));
  write_file(dir.file("tempo_init_sst.txt"), "0\n");
  ChildResult r = run_sstwalk(dir.path());
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.err,
            "RTERR-F-217/unformatted read/unit=43/attempt to read past end of file.\n"
            " File name = monthly_sst07.bin    unformatted, sequential access   record = 1\n"
            " In source file sstwalk, at line number 19\n");
  // Only the grid size is listed: the failure comes before the start value is echoed and before
  // unit 16 has a file, hence no fort.16 below.
  EXPECT_EQ(r.out, "          227          351\n");
  // The removed file is back with size 0: opening it creates it, and the first read then meets the
  // end of file, which is the error reported above.
  ASSERT_TRUE(testing::file_exists(dir.file("monthly_sst07.bin")));
  EXPECT_EQ(std::filesystem::file_size(dir.file("monthly_sst07.bin")), 0u);
  EXPECT_FALSE(testing::file_exists(dir.file("fort.16")));
}

}  // namespace
}  // namespace sstwalk

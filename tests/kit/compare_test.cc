// sstkit compare on planted differences: one real sstwalk run of the example
// inputs is REF; each TEST is a copy of it with one thing changed (an input
// value, a NaN, a fused multiply-add build, a cut or misframed record file, a
// listing edited), and the table says what compare must report. The record
// comparison, the blend rules and the report's bound are checked on their own
// as well.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/field.h"
#include "app/step_plan.h"
#include "kit/core/compare/blend_rules.h"
#include "kit/core/listing/listing.h"
#include "kit/core/values/real_values.h"
#include "kit/core/compare/sample_diff.h"
#include "kit/support/json_schema.h"
#include "kit/support/monthly_name.h"
#include "kit/support/record_bytes.h"
#include "support/child_process.h"

namespace sstwalk::kit {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::run_program;
using testing::sample_records;
using testing::TempDir;
using testing::write_file;

// Builds a float from its exact bit pattern. The tests need this for values that a decimal literal
// cannot name reliably: NaNs that differ in payload alone, the smallest subnormal, and results
// that must match to the last bit.
float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

// ---------------------------------------------------------------------------
// The record comparison on small series.

TEST(SampleDiff, KindsTolerancesAndRuns) {
  // Two quiet NaNs that differ in their lowest payload bit. Since == is false for NaNs, "same NaN"
  // and "NaN payloads" can be told apart by their bits and by nothing else.
  const float nan_a = from_bits(0x7FC00000), nan_b = from_bits(0x7FC00001);
  const float one_up = std::nextafter(1.0f, 2.0f);
  const float min_sub = from_bits(0x00000001);
  enum Kind { none, value, signed_zero, nan_payload, nan_mismatch };
  struct Row {
    const char* name;
    float ref, test;
    Tolerance tol;
    Kind kind;
    bool divergent;
    // The distances follow from the float spacing. Between 1 and 2 it is 2^-23, so 1.0 to 1.5 is
    // 0.5 / 2^-23 = 2^22; between 64 and 128 it is 2^-17, so 100 to 101 is 131072. Both zeros
    // count as one point, so going from the smallest negative to the smallest positive float takes
    // 2 steps and +0 against -0 takes none.
    uint64_t ulp;  // in the histogram (0: not a pair of numbers)
  } rows[] = {
      {"same bits", 1.0f, 1.0f, {}, none, false, 0},
      {"same NaN", nan_a, nan_a, {}, none, false, 0},
      {"NaN payloads", nan_a, nan_b, {ToleranceKind::ulp, 1000, 0}, nan_payload, true, 0},
      {"NaN against a number", 290.0f, nan_a, {ToleranceKind::abs, 0, 1e9}, nan_mismatch, true, 0},
      {"+0 against -0", 0.0f, -0.0f, {}, signed_zero, true, 0},
      {"+0 against -0, any ulp", 0.0f, -0.0f, {ToleranceKind::ulp, 0, 0}, signed_zero, false, 0},
      {"1 ulp", 1.0f, one_up, {}, value, true, 1},
      {"1 ulp within --ulp 1", 1.0f, one_up, {ToleranceKind::ulp, 1, 0}, value, false, 1},
      {"across zero is 2 ulp", -min_sub, min_sub, {ToleranceKind::ulp, 1, 0}, value, true, 2},
      {"--abs at the edge", 1.0f, 1.5f, {ToleranceKind::abs, 0, 0.5}, value, false, 1u << 22},
      {"--abs beyond", 1.0f, 1.5f, {ToleranceKind::abs, 0, 0.4999}, value, true, 1u << 22},
      {"--rel against REF", 100.0f, 101.0f, {ToleranceKind::rel, 0, 0.01}, value, false, 131072},
      {"--rel is not symmetric", 101.0f, 100.0f, {ToleranceKind::rel, 0, 0.0099}, value, true,
       131072},
  };
  for (const Row& r : rows) {
    // An equal pair goes in front of the pair under test, so the difference sits at index 1 and
    // must be reported as step 2. An index reported in place of a 1-based step would show up here.
    const float ref[] = {5.0f, r.ref};
    const float test[] = {5.0f, r.test};
    const SampleDiff d = compare_samples(ref, test, r.tol);
    // A pair counts as differing when its bits differ, whatever the tolerance; the tolerance
    // decides only whether the step also enters `divergent`. The row "1 ulp within --ulp 1"
    // therefore expects one differing value and no divergent step.
    EXPECT_EQ(d.differing, r.kind != none ? 1u : 0u) << r.name;
    EXPECT_EQ(d.values, r.kind == value ? 1u : 0u) << r.name;
    EXPECT_EQ(d.signed_zeros, r.kind == signed_zero ? 1u : 0u) << r.name;
    EXPECT_EQ(d.nan_payloads, r.kind == nan_payload ? 1u : 0u) << r.name;
    EXPECT_EQ(d.nan_mismatches, r.kind == nan_mismatch ? 1u : 0u) << r.name;
    EXPECT_EQ(d.divergent.size(), r.divergent ? 1u : 0u) << r.name;
    if (r.divergent) {
      EXPECT_EQ(d.divergent[0], 2) << r.name;
    }
    EXPECT_EQ(d.max_ulp, r.ulp) << r.name;
    // Step 0 means that no pair of numbers lies apart. It is expected for NaNs and for signed
    // zeros too, although those pairs do differ in bits.
    EXPECT_EQ(d.max_ulp_step, r.ulp > 0 ? 2 : 0) << r.name;
  }

  // Runs, kinds, the histogram classes and the largest differences.
  std::vector<float> ref(20, 280.0f), test(20, 280.0f);
  // Adding n to the bits of a positive finite float moves it up by n ulps, as long as it does not
  // run into infinity. 280.0f is 0x438C0000, so n = 256 gives 0x438C0100.
  auto up = [](float x, int n) { return from_bits(std::bit_cast<uint32_t>(x) + static_cast<uint32_t>(n)); };
  // Index k holds step k + 1. The changed steps form the runs 3 to 5, 10 to 11 and 20 alone, and
  // the distances 1, 2, 15, 16 and 256 are picked so that each falls into a histogram class of its
  // own. The NaN joins a run but has no distance, so the histogram adds up to five while six steps
  // differ.
  test[2] = up(280.0f, 1);    // step 3
  test[3] = up(280.0f, 2);    // step 4
  test[4] = up(280.0f, 15);   // step 5
  test[9] = up(280.0f, 16);   // step 10
  test[10] = up(280.0f, 256); // step 11
  test[19] = nan_a;           // step 20
  const SampleDiff d = compare_samples(ref, test, {});
  EXPECT_EQ(d.differing, 6u);
  EXPECT_EQ(d.values, 5u);
  EXPECT_EQ(d.nan_mismatches, 1u);
  // This is an ASSERT because the lines below index into `runs`; carrying on with fewer runs would
  // read past its end.
  ASSERT_EQ(d.runs.size(), 3u);
  EXPECT_EQ(d.runs[0].first, 3);
  EXPECT_EQ(d.runs[0].last, 5);
  EXPECT_EQ(d.runs[1].count(), 2);
  EXPECT_EQ(d.runs[2].first, 20);
  EXPECT_EQ(d.ulp_histogram, (std::array<size_t, kUlpClasses>{1, 1, 1, 1, 1}));
  EXPECT_EQ(d.max_ulp, 256u);
  EXPECT_EQ(d.max_ulp_step, 11);
  // Near 280 the spacing is 2^-15, so 256 ulps are 0.0078125, the largest absolute difference as
  // well. The NaN at step 20 must not take this place.
  EXPECT_EQ(d.max_abs_step, 11);
}

// Unequal lengths are compared over the shorter series. Samples past that point are not
// differences, so {280, 281, 282} against {280, 281} reports nothing differing, while a change
// inside the common part is still found at its own step.
TEST(SampleDiff, FirstDifferenceAndNanStepsOverTheCommonSteps) {
  const float nan = std::nanf("");
  const float up = std::nextafter(281.0f, 1000.0f);
  const float tiny = std::numeric_limits<float>::denorm_min();
  const struct {
    const char* name;
    std::vector<float> ref, test;
    size_t differing;
    // The 1-based step of the first pair whose bits differ, or 0 when there is none.
    int32_t first;
    uint64_t max_ulp;
    std::vector<int32_t> nan_steps;
  } cases[] = {
      {"same", {280, 281}, {280, 281}, 0, 0, 0, {}},
      {"one ulp at step 2", {280, 281, 282}, {280, up, 282}, 1, 2, 1, {}},
      {"across zero", {-tiny, 1}, {tiny, 1}, 1, 1, 2, {}},
      {"signed zeros differ in bits, not in ulp", {0.0f}, {-0.0f}, 1, 1, 0, {}},
      {"NaN on one side", {280, 281}, {280, nan}, 1, 2, 0, {2}},
      {"NaN on both sides", {nan}, {nan}, 0, 0, 0, {}},
      {"test shorter", {280, 281, 282}, {280, 281}, 0, 0, 0, {}},
      {"ref shorter, a difference in the common part", {280, 281}, {280, up, 282}, 1, 2, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SampleDiff d = compare_samples(c.ref, c.test, Tolerance{});
    EXPECT_EQ(d.compared, std::min(c.ref.size(), c.test.size()));
    EXPECT_EQ(d.differing, c.differing);
    EXPECT_EQ(d.first_differing, c.first);
    EXPECT_EQ(d.max_ulp, c.max_ulp);
    EXPECT_EQ(d.nan_steps, c.nan_steps);
  }
}

TEST(BlendRules, StepOneOfTheBlendAndItsWrongBuilds) {
  // Step 1: FA 0x3D064B90, FB 0x3F779B47, a = 270.0, b = 0x43878CCD.
  const StepPlan p = plan_step(1);
  // The expected results below hold for this weight alone, so the test stops if the plan yields
  // another one.
  ASSERT_EQ(std::bit_cast<uint32_t>(p.FA), 0x3D064B90u);
  const float a = 270.0f, b = from_bits(0x43878CCD);
  // With FA about 0.0328 and FB about 0.9672, 270.0 and 271.1 blend to about 271.064. Rounding
  // both products before the sum ends in ...30 and the fused form in ...2F, a gap of one ulp,
  // which is enough to tell the two rules apart.
  EXPECT_EQ(std::bit_cast<uint32_t>(blend_sample(BlendRule::exact, p.FA, a, p.FB, b)), 0x43878830u);
  EXPECT_EQ(std::bit_cast<uint32_t>(blend_sample(BlendRule::fma_p, p.FA, a, p.FB, b)), 0x4387882Fu);
  // Step 45120 (FA = FB = 0.5) is exact under every rule.
  const StepPlan h = plan_step(45120);
  for (BlendRule r : kBlendRules) {
    // 140 + 145 = 285 needs no rounding anywhere, so a rule that misses 285 has its terms wrong
    // and not just its rounding.
    EXPECT_EQ(blend_sample(r, h.FA, 280.0f, h.FB, 290.0f), 285.0f) << rule_name(r);
  }
}

// ---------------------------------------------------------------------------
// Planted differences between whole runs.

// A run's samples at (30, 30): value k - 1 is step k.
using Samples = std::vector<float>;

// Each record takes 12 bytes: a 4-byte length marker, the float, and the marker again. Sample k
// therefore starts at byte 12k + 4. The markers are not examined, and the integer division drops
// an incomplete record at the end.
Samples samples_of(const std::string& bytes) {
  Samples s(bytes.size() / 12);
  for (size_t k = 0; k < s.size(); ++k) std::memcpy(&s[k], bytes.data() + 12 * k + 4, 4);
  return s;
}

// Four bytes come before the first value and each value takes four more. Adding 4 to this offset
// reaches the next value, (31, 30), which one of the planted rows uses.
constexpr size_t kSampleByte = 4 + kSampleOffset * 4;  // in a monthly file

// Reads one float of a slot's monthly file. `byte` counts from the start of the file, and the four
// bytes from there on must lie within it.
float input_value(const std::string& dir, int slot, size_t byte = kSampleByte) {
  const std::string bytes = read_file(dir + "/" + testing::monthly_name(slot));
  float v = 0.0f;
  std::memcpy(&v, bytes.data() + byte, 4);
  return v;
}

// Rewrites the whole file with four bytes replaced, its length unchanged. Call it on a directory
// filled by copy_inputs: REF's directory is shared by the tests of the fixture, and a change there
// would spoil the later comparisons.
void set_input_value(const std::string& dir, int slot, float v, size_t byte = kSampleByte) {
  const std::string path = dir + "/" + testing::monthly_name(slot);
  std::string bytes = read_file(path);
  std::memcpy(bytes.data() + byte, &v, 4);
  write_file(path, bytes);
}

// How a build blends: as sstwalk does (each product and the sum rounded to
// float on their own), through a fused multiply-add fma(FB, b, FA x a) as a
// build that contracts multiply-add would, or in double precision.
enum class Build { exact, fused, wide };

float blend_of(const StepPlan& p, float a, float b, Build build) {
  // FA x a is rounded to float here for the exact and the fused build alike, so those two differ
  // solely in whether FB x b is rounded before the sum.
  const float q = p.FA * a;
  if (build == Build::fused) return std::fma(p.FB, b, q);
  if (build == Build::wide) {
    // The product of two floats has at most 48 significant bits and fits a double exactly.
    // Rounding can thus happen in the double sum and again in the cast to float, but not in the
    // products.
    const double sum = static_cast<double>(p.FB) * b + static_cast<double>(p.FA) * a;
    return static_cast<float>(sum);
  }
  // This path has to round twice, as sstwalk does. If the test itself were built with contraction,
  // these two lines could turn into the fused form; PlantedDifferences asserts that this blend
  // equals REF's samples before it relies on it.
  const float pb = p.FB * b;
  return pb + q;
}

// Recomputes a whole run from an input directory without starting sstwalk, so a TEST with changed
// inputs or another way of rounding costs no second run. The slot numbers of the plan index `at`
// directly, which is why it has 13 elements and leaves element 0 unused.
Samples blend_run(const std::string& inputs, Build build) {
  float at[13];
  for (int slot = 1; slot <= 12; ++slot) at[slot] = input_value(inputs, slot);
  Samples s(kStepCount);
  for (int32_t step = 1; step <= kStepCount; ++step) {
    const StepPlan p = plan_step(step);
    // The order of the arguments matters: FA weights the IMESS slot and FB the IMESSS slot. Step k
    // is stored at index k - 1, as in samples_of, so the two series can be compared directly.
    s[static_cast<size_t>(step - 1)] = blend_of(p, at[p.IMESS], at[p.IMESSS], build);
  }
  return s;
}

// Takes just the input files, because REF's directory also holds the run's fort.16 and
// listing.txt. Missing parent directories are created, so a row may call this before with_records
// makes its own directory. The target must not hold these files yet: copy_file fails on an
// existing one.
void copy_inputs(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(to);
  for (const auto& e : std::filesystem::directory_iterator(from)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("monthly_sst") || name == "tempo_init_sst.txt") {
      std::filesystem::copy_file(e.path(), to + "/" + name);
    }
  }
}

// Holds one REF run for all tests of the suite, since making inputs and running sstwalk per test
// would be slow. The tests read the shared samples, listing and directory, and write their own
// files into other directories under base_.
class CompareRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new TempDir;
    ref_ = base_->file("ref");
    const auto made = run_program(SSTWALK_MAKE_INPUTS, {ref_}, "");
    ASSERT_EQ(made.status, 0) << made.err;
    // The run needs the inputs made just above and starts in their directory, so fort.16 ends up
    // beside them. The shell is there for the redirection that saves standard output as the
    // listing.
    const auto ran = run_program("/bin/sh", {"-c", std::string(SSTWALK_BINARY) + " > listing.txt"}, ref_);
    ASSERT_EQ(ran.status, 0) << ran.err;
    ref_samples_ = new Samples(samples_of(read_file(ref_ + "/fort.16")));
    ref_listing_ = new std::string(read_file(ref_ + "/listing.txt"));
  }
  // Deleting a null pointer does nothing, so this also works when an ASSERT ended the set-up
  // before the samples or the listing existed.
  static void TearDownTestSuite() {
    delete ref_listing_;
    delete ref_samples_;
    delete base_;
  }

  // Runs compare with --json added, checks the output against the schema and returns the parsed
  // report. The exit status goes back through `status` without a check, because callers expect 0,
  // 1 or 2 depending on what they planted.
  static json compare_json(const std::vector<std::string>& args, int& status) {
    std::vector<std::string> all = {"compare"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("--json");
    const auto r = run_program(SSTKIT_BINARY, all, "");
    status = r.status;
    testing::expect_schema("compare", r.out);
    // With exceptions turned off, malformed output gives a discarded value in place of a throw, so
    // the failure message can show what the program printed on both streams.
    json j = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
    return j;
  }

  static TempDir* base_;
  static std::string ref_;
  static Samples* ref_samples_;
  static std::string* ref_listing_;
};

TempDir* CompareRuns::base_ = nullptr;
std::string CompareRuns::ref_;
Samples* CompareRuns::ref_samples_ = nullptr;
std::string* CompareRuns::ref_listing_ = nullptr;

// What one planted difference makes, and what compare must say of it.
struct Planted {
  // Positions count from REF, because compare_json puts "compare" in front later. With the
  // arguments from with_records, args[4] is TEST's listing, and rows that edit the listing
  // overwrite that element.
  std::vector<std::string> args;  // REF, TEST and options
  int32_t first = 0;              // first divergent step, 0 for none
  size_t differing = 0;
  size_t nan_mismatch = 0;
};

struct PlantRow {
  const char* name;
  // Writes TEST into `dir` and returns the arguments together with the expected counts. `samples`
  // and `listing` are REF's and are shared by all rows, so a row changes a copy.
  std::function<Planted(const std::string& ref, const std::string& dir, const Samples& samples,
                        const std::string& listing)>
      plant;
  // In these rows 0 goes with records and listing values that agree, 1 with a difference, damage
  // or early stop, and 2 with a TEST listing that cannot be read as one.
  int status;
  const char* kind;
  const char* variant;       // nullptr: none
  // Checked only when the report calls TEST's layout "sstwalk"; for a listing in another layout
  // the number here has no effect.
  int64_t listing_lines;     // differing listing lines; -1: no listing in the report
  const char* listing_label; // label of the first listing difference
  int64_t listing_line;      // its line
  const char* error;         // part of the error, nullptr: none
  std::function<void(const json&)> also = {};  // further checks of the report
};

// TEST as a record file with REF's listing beside it.
Planted with_records(const std::string& ref, const std::string& dir, const Samples& s) {
  std::filesystem::create_directories(dir);
  write_file(dir + "/fort.16", sample_records(s));
  // Passing REF's listing for both sides keeps the listing comparison free of differences, so
  // whatever is reported comes from the records until a row replaces the last argument.
  return {{ref + "/fort.16", dir + "/fort.16", "--listing", ref + "/listing.txt", ref + "/listing.txt"}};
}

// Fills in the expected first step and count from the two series themselves, for builds whose
// differing steps cannot be written down beforehand. It compares bits and not values, as the
// record comparison does, and stops at the end of the shorter series.
Planted counted(Planted p, const Samples& ref, const Samples& test) {
  for (size_t k = 0; k < ref.size() && k < test.size(); ++k) {
    if (std::bit_cast<uint32_t>(ref[k]) == std::bit_cast<uint32_t>(test[k])) continue;
    if (p.first == 0) p.first = static_cast<int32_t>(k + 1);
    ++p.differing;
  }
  return p;
}

// The listing of the steps 1..steps as a port printing through another I/O
// library might: one blank between items, no fixed widths, each real with
// nine significant digits in exponent form.
std::string port_listing(int32_t steps) {
  // Two head lines come before the steps; the second is the start-time value that a later row
  // changes.
  std::string out = "227 351\n0\n";
  char line[256];
  for (int32_t step = 1; step <= steps; ++step) {
    const StepPlan p = plan_step(step);
    // Each step takes five lines here against seven in sstwalk's layout, so a comparison line by
    // line could not match them. %.8E gives nine significant digits, enough to restore any finite
    // float exactly, which is what lets the row expect equal values in a different layout.
    std::snprintf(line, sizeof line,
                  "MA2 %d MB %d\nMA %d MB %d YR %d MON %d DAY %.8E\nNTSD= %d\n"
                  "IMESS %d IMESSS %d INITSST %d CALC %.8E\nIMES= %d IMES2= %d FA %.8E FB %.8E\n",
                  p.MA_raw, p.MB_raw, p.MA, p.MB, p.YR, p.MON, static_cast<double>(p.DAY), p.NTSD,
                  p.IMESS_raw, p.IMESSS_raw, p.INITSST, static_cast<double>(p.CALC), p.IMESS,
                  p.IMESSS, static_cast<double>(p.FA), static_cast<double>(p.FB));
    out += line;
  }
  return out;
}

// REF's listing with FA of step 45120 (0.5000000 in sstwalk's layout) written
// as `now`, in TEST's directory.
void write_listing_with_fa(const std::string& listing, const std::string& dir,
                           const std::string& now) {
  // The replaced text is found by its content, and the first match is edited. `now` brings its own
  // blanks: "   0.5000001     " keeps the width of 17 characters and so gives one differing line,
  // while a text of another width shifts the rest of the line.
  std::string edited = listing;
  const std::string was = "FA   0.5000000     FB";
  const size_t at = edited.find(was);
  EXPECT_NE(at, std::string::npos);
  edited.replace(at, was.size(), "FA" + now + "FB");
  write_file(dir + "/listing.txt", edited);
}

// One bit of step `step`'s sample flipped, as a disk or an editor might.
Samples with_bit_flipped(Samples s, int32_t step) {
  uint32_t bits = std::bit_cast<uint32_t>(s[static_cast<size_t>(step - 1)]);
  // Flipping bit 3 moves the sample by 8 ulps, about 0.00024 for a value near 280: small, but
  // clearly a changed value. `s` is passed by value, so REF's samples stay as they are.
  bits ^= 1u << 3;
  s[static_cast<size_t>(step - 1)] = std::bit_cast<float>(bits);
  return s;
}

TEST_F(CompareRuns, PlantedDifferences) {
  // REF is sstwalk's run: the blend of its inputs (not the fused one) and the
  // listing of the step plan; the TESTs below are made the same way.
  ASSERT_EQ(ref_samples_->size(), static_cast<size_t>(kStepCount));
  // Most rows rest on this equality. If the recomputed blend were not REF bit for bit, a row with
  // changed inputs would also show differences it did not plant.
  ASSERT_EQ(blend_run(ref_, Build::exact), *ref_samples_);
  // If the fused blend gave the same samples for these inputs, the rows about it would have
  // nothing to find.
  EXPECT_NE(blend_run(ref_, Build::fused), *ref_samples_);
  const ListingCheck c = check_listing_against_plan(ref_ + "/listing.txt", kStepCount);
  EXPECT_TRUE(c.ok) << c.error;

  const PlantRow rows[] = {
      {"the same run",
       [](auto& ref, auto& dir, auto& s, auto&) { return with_records(ref, dir, s); },
       0, "identical", nullptr, 0, "", 0, nullptr},
      {"slot 11 changed at (30, 30)",
       [](auto& ref, auto& dir, auto&, auto&) {
         copy_inputs(ref, dir + "/in");
         set_input_value(dir + "/in", 11, input_value(ref, 11) + 0.5f);
         Planted p = with_records(ref, dir, blend_run(dir + "/in", Build::exact));
         p.args.insert(p.args.end(), {"--inputs", ref, "--test-inputs", dir + "/in"});
         // Slot 11 is blended from step 1 (FB) to the bracket change of
         // 2007-12-17, step 30720 (FA, ending at FA 0x3C864B80).
         p.first = 1;
         // At step 30719 the weight is still about 0.0164, so adding 0.5 to the slot shifts the
         // sample by about 0.0082, far more than the float spacing near 280. The change is
         // therefore visible right up to the bracket change and the differing steps form one
         // unbroken run.
         p.differing = 30719;
         return p;
       },
       1, "inputs", nullptr, 0, "", 0, nullptr,
       [](const json& j) {
         ASSERT_EQ(j["cause"]["slots"].size(), 1u);
         EXPECT_EQ(j["cause"]["slots"][0]["slot"], 11);
         EXPECT_EQ(j["cause"]["slots"][0]["blended"], true);
         // TEST was blended from its own inputs under the exact rule, so those inputs must
         // reproduce it on all of the divergent steps.
         EXPECT_EQ(j["cause"]["test_own_exact"], 30719);
         ASSERT_EQ(j["records"]["runs"].size(), 1u);
         EXPECT_EQ(j["records"]["runs"][0]["begins_at"], "start");
         EXPECT_EQ(j["records"]["runs"][0]["ends_before"], "bracket");
         EXPECT_EQ(j["records"]["last"]["step"], 30719);
         EXPECT_EQ(j["records"]["last"]["FA_bits"], "0x3C864B80");
         // Step 1 lies 90 seconds after midnight. At that pace 960 steps make a day, and step
         // 30720 falls 32 days later, on 2007-12-17, where the run of differences ends.
         EXPECT_EQ(j["records"]["first"]["time"], "2007-11-15 00:01:30");
       }},
      {"slot 11 changed, REF's inputs only",
       [](auto& ref, auto& dir, auto&, auto&) {
         copy_inputs(ref, dir + "/in");
         set_input_value(dir + "/in", 11, input_value(ref, 11) + 0.5f);
         Planted p = with_records(ref, dir, blend_run(dir + "/in", Build::exact));
         // TEST's records are the same as in the row above, but its inputs are not given. Without
         // them compare cannot show that a slot changed, so the cause falls back from "inputs" to
         // "values".
         p.args.insert(p.args.end(), {"--inputs", ref});
         p.first = 1;
         p.differing = 30719;
         return p;
       },
       1, "values", nullptr, 0, "", 0, nullptr},
      {"values changed elsewhere: (31, 30) of slot 11, (30, 30) of slot 5 (not blended)",
       [](auto& ref, auto& dir, auto&, auto&) {
         copy_inputs(ref, dir + "/in");
         // Neither change reaches a sample: the first is one value beside the sampled point, the
         // second is in a slot that no step blends. The records stay identical, and the report
         // lists slot 5 alone because the point it looks at in slot 11 is unchanged.
         set_input_value(dir + "/in", 11, 300.0f, kSampleByte + 4);
         set_input_value(dir + "/in", 5, 300.0f);
         Planted p = with_records(ref, dir, blend_run(dir + "/in", Build::exact));
         p.args.insert(p.args.end(), {"--inputs", ref, "--test-inputs", dir + "/in"});
         return p;
       },
       0, "identical", nullptr, 0, "", 0, nullptr,
       [](const json& j) {
         ASSERT_EQ(j["cause"]["slots"].size(), 1u);
         EXPECT_EQ(j["cause"]["slots"][0]["slot"], 5);
         EXPECT_EQ(j["cause"]["slots"][0]["blended"], false);
       }},
      {"a NaN planted at step 45120: it stands alone",
       [](auto& ref, auto& dir, auto& s, auto&) {
         Samples t = s;
         t[45119] = std::nanf("");
         Planted p = with_records(ref, dir, t);
         p.first = 45120;
         p.differing = 1;
         p.nan_mismatch = 1;
         return p;
       },
       1, "isolated", nullptr, 0, "", 0, nullptr},
      {"one bit flipped at step 50000, with REF's inputs",
       [](auto& ref, auto& dir, auto& s, auto&) {
         Planted p = with_records(ref, dir, with_bit_flipped(s, 50000));
         // Having REF's inputs at hand must not tempt compare into blaming the inputs: changed
         // inputs would disturb a stretch of steps, not a single one.
         p.args.insert(p.args.end(), {"--inputs", ref});
         p.first = 50000;
         p.differing = 1;
         return p;
       },
       1, "isolated", nullptr, 0, "", 0, nullptr,
       [](const json& j) {
         const std::string text = j["cause"]["text"];
         EXPECT_EQ(text.find("inputs probably differ"), std::string::npos) << text;
         EXPECT_EQ(j["records"]["runs"][0]["isolated"], true);
       }},
      {"one bit flipped at step 50000, with both input sets",
       [](auto& ref, auto& dir, auto& s, auto&) {
         Planted p = with_records(ref, dir, with_bit_flipped(s, 50000));
         // REF's directory serves as both input sets, so they are equal and the lone difference
         // cannot come from them.
         p.args.insert(p.args.end(), {"--inputs", ref, "--test-inputs", ref});
         p.first = 50000;
         p.differing = 1;
         return p;
       },
       1, "isolated", nullptr, 0, "", 0, nullptr,
       [](const json& j) {
         const std::string text = j["cause"]["text"];
         EXPECT_EQ(text.find("inputs probably differ"), std::string::npos) << text;
       }},
      {"a build with fused multiply-add",
       [](auto& ref, auto& dir, auto& s, auto&) {
         const Samples t = blend_run(ref, Build::fused);
         Planted p = counted(with_records(ref, dir, t), s, t);
         p.args.insert(p.args.end(), {"--inputs", ref});
         return p;
       },
       1, "values", "fma_p", 0, "", 0, nullptr},
      {"a build blending in double precision",
       [](auto& ref, auto& dir, auto& s, auto&) {
         const Samples t = blend_run(ref, Build::wide);
         Planted p = counted(with_records(ref, dir, t), s, t);
         p.args.insert(p.args.end(), {"--inputs", ref});
         return p;
       },
       1, "values", "double", 0, "", 0, nullptr},
      {"the record file cut short: the last record is incomplete",
       [](auto& ref, auto& dir, auto& s, auto&) {
         Planted p = with_records(ref, dir, s);
         std::string bytes = read_file(dir + "/fort.16");
         // Cutting 5 of the last 12 bytes leaves the header and three bytes of the sample. That
         // record counts as damaged and is not compared, so the common part ends one step earlier
         // and no difference is expected.
         bytes.resize(bytes.size() - 5);
         write_file(dir + "/fort.16", bytes);
         return p;
       },
       1, "damaged", nullptr, 0, "", 0, nullptr,
       [](const json& j) {
         EXPECT_EQ(j["test_records"], kStepCount - 1);
         EXPECT_EQ(j["common_records"], kStepCount - 1);
         EXPECT_EQ(j["stopped"]["which"], "test");
         EXPECT_EQ(j["stopped"]["after_step"], kStepCount - 1);
         ASSERT_EQ(j["damaged"].size(), 1u);
         EXPECT_EQ(j["damaged"][0]["index"], kStepCount);
         EXPECT_EQ(j["damaged"][0]["offset"], 12 * (kStepCount - 1));
       }},
      {"one record of 8 bytes in place of a sample",
       [](auto& ref, auto& dir, auto& s, auto&) {
         Planted p = with_records(ref, dir, s);
         std::string bytes = read_file(dir + "/fort.16");
         // The replacement is 12 bytes long as well, so the records behind it keep their places
         // and just record 17, at byte 16 x 12 = 192, is skipped. The explicit length is needed
         // because the text contains zero bytes, at which a plain C string would end.
         bytes.replace(16 * 12, 12, std::string("\x08\0\0\0" "abcd" "\x08\0\0\0", 12));
         write_file(dir + "/fort.16", bytes);
         return p;
       },
       1, "damaged", nullptr, 0, "", 0, nullptr,
       [](const json& j) {
         ASSERT_EQ(j["damaged"].size(), 1u);
         EXPECT_EQ(j["damaged"][0]["file"], "test");
         EXPECT_EQ(j["damaged"][0]["index"], 17);
         EXPECT_EQ(j["damaged"][0]["offset"], 192);
         EXPECT_EQ(j["damaged"][0]["what"], "its header says 8 bytes, not 4, and its trailer says 8 bytes, not 4");
         EXPECT_EQ(j["records"]["skipped"], 1);
       }},
      {"a marker byte flipped in TEST, and a difference after it",
       [](auto& ref, auto& dir, auto& s, auto&) {
         Samples t = s;
         t[70000] = t[70000] + 1.0f;
         Planted p = with_records(ref, dir, t);
         std::string bytes = read_file(dir + "/fort.16");
         // This is the high byte of the header of record 1000, so the length reads 4 x 2^24 + 4. A
         // reader that followed it would jump past the end of the file; finding the difference at
         // step 70001 shows that the reading goes on at the next 12-byte record.
         bytes[12 * 999 + 3] = '\x04';
         write_file(dir + "/fort.16", bytes);
         p.first = 70001;
         p.differing = 1;
         return p;
       },
       1, "isolated", nullptr, 0, "", 0, nullptr,
       [](const json& j) {
         ASSERT_EQ(j["damaged"].size(), 1u);
         EXPECT_EQ(j["damaged"][0]["index"], 1000);
         EXPECT_NE(j["cause"]["text"].get<std::string>().find("stands alone"), std::string::npos);
       }},
      {"one record fewer: TEST stopped early",
       [](auto& ref, auto& dir, auto& s, auto&) {
         return with_records(ref, dir, Samples(s.begin(), s.end() - 1));
       },
       1, "stopped", nullptr, 0, "", 0, nullptr,
       [](const json& j) {
         EXPECT_EQ(j["stopped"]["which"], "test");
         EXPECT_EQ(j["stopped"]["after_step"], kStepCount - 1);
         EXPECT_EQ(j["stopped"]["time"], "2008-03-31 23:58:30");
         EXPECT_EQ(j["ref_records"], kStepCount);
       }},
      {"TEST stopped after 1000 steps, its listing too",
       [](auto& ref, auto& dir, auto& s, auto& listing) {
         Planted p = with_records(ref, dir, Samples(s.begin(), s.begin() + 1000));
         size_t at = 0;
         // Two head lines and seven lines per step: after 7002 newlines `at` is the start of step
         // 1001, so the listing ends at the same step as the records.
         for (int k = 0; k < 2 + 7 * 1000; ++k) at = listing.find('\n', at) + 1;
         write_file(dir + "/listing.txt", listing.substr(0, at));
         p.args[4] = dir + "/listing.txt";
         return p;
       },
       1, "stopped", nullptr, 0, "", 0, nullptr,
       [](const json& j) {
         EXPECT_EQ(j["stopped"]["after_step"], 1000);
         EXPECT_EQ(j["common_records"], 1000);
         EXPECT_EQ(j["listing"]["test_steps"], 1000);
         EXPECT_EQ(j["listing"]["ref_steps"], kStepCount);
         EXPECT_EQ(j["listing"]["test_records_same_stop"], true);
       }},
      {"TEST's listing printed by another I/O library",
       [](auto& ref, auto& dir, auto& s, auto&) {
         Planted p = with_records(ref, dir, s);
         write_file(dir + "/listing.txt", port_listing(kStepCount));
         p.args[4] = dir + "/listing.txt";
         return p;
       },
       0, "identical", nullptr, 0, "", 0, nullptr,
       [](const json& j) {
         EXPECT_EQ(j["listing"]["test_layout"], "other");
         EXPECT_EQ(j["listing"]["same_values"], true);
         EXPECT_EQ(j["listing"]["layout_only"], true);
         // The values agree and the exit status is 0, yet `identical` stays false because the text
         // of the listings differs. The cause's kind speaks of values, this flag of the files.
         EXPECT_EQ(j["identical"], false);
         EXPECT_EQ(j["within_tolerance"], true);
       }},
      {"a listing with FA of step 45120 changed",
       [](auto& ref, auto& dir, auto& s, auto& listing) {
         Planted p = with_records(ref, dir, s);
         write_listing_with_fa(listing, dir, "   0.5000001     ");
         // Replaces the argument list completely, so this row also covers finding fort.16 and
         // listing.txt from directory names.
         p.args = {ref, dir};  // both run directories, listings found there
         return p;
       },
       1, "weights", nullptr, 1, "FA", 2 + 7 * 45119 + 7, nullptr},
      {"a listing value with control bytes and a byte that is no UTF-8",
       [](auto& ref, auto& dir, auto& s, auto& listing) {
         Planted p = with_records(ref, dir, s);
         write_listing_with_fa(listing, dir, "  0.5\x1b[2J\xff     ");
         p.args[4] = dir + "/listing.txt";
         return p;
       },
       1, "weights", nullptr, 0, "", 0, nullptr,
       [](const json& j) {
         ASSERT_TRUE(j["listing"]["label_fault"].is_object());
         const std::string what = j["listing"]["label_fault"]["what"];
         // The bytes must appear as escapes. A raw 0xFF would make the JSON invalid UTF-8 and the
         // parse would fail, and a raw escape byte could act on a terminal.
         EXPECT_NE(what.find("\"0.5\\x1B[2J\\xFF\", not a real"), std::string::npos) << what;
       }},
      {"another start-time value echoed",
       [](auto& ref, auto& dir, auto& s, auto& listing) {
         Planted p = with_records(ref, dir, s);
         std::string edited = listing;
         const size_t at = edited.find('\n') + 1;
         edited.replace(at, 13, "            7");
         write_file(dir + "/listing.txt", edited);
         p.args[4] = dir + "/listing.txt";
         return p;
       },
       1, "inputs", nullptr, 1, "start time", 2, nullptr},
      {"one listing line missing: the statements after it do not line up",
       [](auto& ref, auto& dir, auto& s, auto& listing) {
         Planted p = with_records(ref, dir, s);
         std::string edited = listing;
         size_t at = 0;
         for (int k = 0; k < 99; ++k) at = edited.find('\n', at) + 1;
         edited.erase(at, edited.find('\n', at) + 1 - at);
         write_file(dir + "/listing.txt", edited);
         p.args[4] = dir + "/listing.txt";
         return p;
       },
       1, "weights", nullptr, 0, "", 0, nullptr,
       [](const json& j) {
         ASSERT_TRUE(j["listing"]["label_fault"].is_object());
         EXPECT_EQ(j["listing"]["label_fault"]["file"], "test");
         EXPECT_EQ(j["listing"]["label_fault"]["step"], 14);
       }},
      {"not a listing at all",
       [](auto& ref, auto& dir, auto& s, auto&) {
         Planted p = with_records(ref, dir, s);
         // The records are equal here, but an unreadable listing ends the comparison: exit status
         // 2, an error text, and no record section in the report.
         write_file(dir + "/listing.txt", "Segmentation fault (core dumped)\n");
         p.args[4] = dir + "/listing.txt";
         return p;
       },
       2, "structure", nullptr, -1, "", 0, "not sstwalk's listing"},
  };
  int n = 0;
  for (const PlantRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A directory per row keeps files planted by one row out of the next.
    const std::string dir = base_->file("test" + std::to_string(++n));
    const Planted p = row.plant(ref_, dir, *ref_samples_, *ref_listing_);
    int status = -1;
    const json j = compare_json(p.args, status);
    EXPECT_EQ(status, row.status);
    // The lookups below need an object, so the test stops here if no report could be parsed.
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["cause"]["kind"], row.kind) << j["cause"].dump();
    EXPECT_EQ(j["cause"]["variant"], row.variant ? json(row.variant) : json(nullptr));
    if (row.error) {
      ASSERT_TRUE(j["error"].is_string());
      EXPECT_NE(j["error"].get<std::string>().find(row.error), std::string::npos) << j["error"];
      EXPECT_TRUE(j["records"].is_null());
      // A report with an error has no record or listing results to check.
      continue;
    }
    EXPECT_TRUE(j["error"].is_null());
    const json& rec = j["records"];
    EXPECT_EQ(rec["ref"], kStepCount);
    EXPECT_EQ(j["cause"]["isolated_steps"].is_number(), true);
    EXPECT_EQ(rec["differing"], p.differing);
    EXPECT_EQ(rec["nan_mismatch"], p.nan_mismatch);
    const bool layout_only = j["listing"].is_object() && j["listing"]["layout_only"] == true;
    EXPECT_EQ(j["identical"], std::string(row.kind) == "identical" && !layout_only);
    if (p.first == 0) {
      EXPECT_TRUE(rec["first"].is_null());
    } else {
      EXPECT_EQ(rec["first"]["step"], p.first);
      const StepPlan plan = plan_step(p.first);
      EXPECT_EQ(rec["first"]["IMESS"], plan.IMESS);
      EXPECT_EQ(rec["first"]["FB_bits"], bits_hex(plan.FB));
    }
    if (j["listing"]["test_layout"] == "sstwalk") {
      EXPECT_EQ(j["listing"]["differing_lines"], row.listing_lines);
    }
    if (row.listing_lines > 0) {
      EXPECT_EQ(j["listing"]["first"]["label"], row.listing_label);
      EXPECT_EQ(j["listing"]["first"]["line"], row.listing_line);
      // REF is sstwalk's own listing, so it says what the step plan prints.
      if (j["listing"]["first"]["step"] != 0) {
        // Step 0 stands for the head lines, such as the start time, which belong to no step and
        // have no planned value.
        EXPECT_EQ(j["listing"]["first"]["planned"], j["listing"]["first"]["ref"]);
      }
    }
    if (row.variant) {
      // Naming a variant is expected only when it explains all of the divergent steps, not merely
      // most of them.
      EXPECT_EQ(j["cause"]["share"], 1.0);
    }
    if (row.also) row.also(j);
  }
}

TEST_F(CompareRuns, TheTextReportIsBoundedAndNamesTheFusedBuild) {
  const std::string dir = base_->file("fused-text");
  const Samples t = blend_run(ref_, Build::fused);
  const Planted p = counted(with_records(ref_, dir, t), *ref_samples_, t);
  std::vector<std::string> args = {"compare"};
  args.insert(args.end(), p.args.begin(), p.args.end());
  args.insert(args.end(), {"--inputs", ref_});
  const auto r = run_program(SSTKIT_BINARY, args, "");
  EXPECT_EQ(r.status, 1) << r.err;
  // The bound holds however many steps diverge: the report has to summarise runs, not list steps.
  EXPECT_LE(testing::split_lines(r.out).size(), 40u) << r.out;
  const std::string n = std::to_string(p.differing);
  EXPECT_NE(r.out.find("TEST matches a fused multiply-add fma(FB, b, FA x a) on " + n + " of " + n +
                       " divergent steps: the build contracts multiply-add"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("first divergent step " + std::to_string(p.first) + " at "), std::string::npos);

  // Every difference of a fused build is within --ulp of its largest distance.
  int status = -1;
  const json j = compare_json(p.args, status);
  // The tolerance is taken from the report itself. With that largest distance as the limit every
  // step passes, and with one less the farthest step fails, which pins the limit as inclusive. The
  // fused run differs from REF, so the distance is at least 1 and the subtraction cannot wrap.
  const uint64_t max_ulp = j["records"]["max_ulp"]["ulp"].get<uint64_t>();
  std::vector<std::string> tolerated = p.args;
  tolerated.insert(tolerated.end(), {"--ulp", std::to_string(max_ulp)});
  const json within = compare_json(tolerated, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(within["within_tolerance"], true);
  EXPECT_EQ(within["identical"], false);
  tolerated.back() = std::to_string(max_ulp - 1);
  compare_json(tolerated, status);
  EXPECT_EQ(status, 1);
}

// Each case compares a file with itself where it can, so without the bad argument it would exit 0,
// as the plain call after the loop shows. Status 2 keeps a wrong call apart from a real
// difference, which is 1, and the reason must appear on standard error.
TEST(CompareUsage, UsageErrorsAndMissingFilesExitTwo) {
  TempDir dir;
  const std::string run = dir.file("fort.16");
  write_file(run, sample_records({280.0f, 281.0f}));
  const std::vector<std::vector<std::string>> cases = {
      {"compare", run},
      {"compare", run, run, "--ulp", "1", "--abs", "0.1"},
      {"compare", run, run, "--rel", "-1"},
      {"compare", run, run, "--ulp", "-1"},
      {"compare", run, run, "--max-report", "-3"},
      {"compare", run, run, "--test-inputs", dir.path()},
      {"compare", run, run, "--listing", run},
      {"compare", run, dir.file("none")},
      {"compare", run, run, "--inputs", dir.file("none")},
  };
  for (const auto& args : cases) {
    const auto r = run_program(SSTKIT_BINARY, args, "");
    EXPECT_EQ(r.status, 2) << args.back() << ": " << r.out << r.err;
    EXPECT_FALSE(r.err.empty()) << args.back();
  }
  const auto same = run_program(SSTKIT_BINARY, {"compare", run, run}, "");
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_NE(same.out.find("listing: not compared"), std::string::npos) << same.out;
  const auto help = run_program(SSTKIT_BINARY, {"compare", "--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
}

}  // namespace
}  // namespace sstwalk::kit

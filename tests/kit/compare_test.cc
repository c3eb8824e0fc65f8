// sstkit compare on planted differences: one real sstwalk run of the example
// inputs is REF; each TEST is a copy of it with one thing changed (an input
// value, a NaN, a fused multiply-add build, a cut or misframed record file, a
// listing edited), and the table says what compare must report. The record
// comparison, the blend rules and the report's bound are checked on their own
// as well.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/field.h"
#include "app/step_plan.h"
#include "kit/core/compare/blend_rules.h"
#include "kit/core/compare/sample_diff.h"
#include "kit/core/listing/listing.h"
#include "kit/core/values/real_values.h"
#include "kit/support/json_schema.h"
#include "kit/support/monthly_name.h"
#include "kit/support/planted_runs.h"
#include "kit/support/record_bytes.h"
#include "support/child_process.h"

namespace sstwalk::kit {
namespace {

using nlohmann::json;
using testing::Blend;
using testing::blended_run;
using testing::input_value;
using testing::read_file;
using testing::run_program;
using testing::sample_records;
using testing::Samples;
using testing::TempDir;
using testing::write_file;

// Test values are built from their bits because a decimal literal cannot pick a NaN's sign or
// payload. The cast copies all 32 bits and does no arithmetic on them.
float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

// ---------------------------------------------------------------------------
// The record comparison on small series.

TEST(SampleDiff, KindsTolerancesAndRuns) {
  // Two quiet NaNs that differ in the lowest payload bit. A float == is false for a NaN even
  // against itself, so telling the same NaN from another one takes a comparison of bits.
  const float nan_a = from_bits(0x7FC00000), nan_b = from_bits(0x7FC00001);
  const float one_up = std::nextafter(1.0f, 2.0f);
  // The smallest positive subnormal. From its negative to itself is expected to be 2 ulp, one step
  // down to zero and one up, so +0 and -0 must count as a single place on the ulp scale.
  const float min_sub = from_bits(0x00000001);
  // A differing pair has exactly one kind, and the loop below checks the four counters one by one.
  // A pair counted under two kinds, or under the wrong one, therefore fails.
  enum Kind { none, value, signed_zero, nan_payload, nan_mismatch };
  // The tolerance initialisers hold the kind, the ulp count, the bound for --abs or --rel, and the
  // flag that accepts any NaN for any other. That flag excuses NaN payloads and signs; a NaN
  // against a number stays divergent under it, and also under an --abs bound of 1e9.
  struct Row {
    const char* name;
    float ref, test;
    Tolerance tol;
    Kind kind;
    bool divergent;
    // From 1.0 (0x3F800000) to 1.5 (0x3FC00000) is 0x400000 = 1 << 22 ulp. At 100 one ulp is
    // 2^-17, so a difference of 1 is 131072 ulp. The --rel bound scales with REF: 0.01 x 100 = 1
    // just admits the difference of 1, while 0.0099 x 101 = 0.9999 does not.
    uint64_t ulp;  // in the histogram (0: not a pair of numbers)
  } rows[] = {
      {"same bits", 1.0f, 1.0f, {}, none, false, 0},
      {"same NaN", nan_a, nan_a, {}, none, false, 0},
      {"NaN payloads", nan_a, nan_b, {ToleranceKind::ulp, 1000, 0}, nan_payload, true, 0},
      {"NaN against a number", 290.0f, nan_a, {ToleranceKind::abs, 0, 1e9}, nan_mismatch, true, 0},
      {"NaN payloads, any NaN", nan_a, nan_b, {ToleranceKind::none, 0, 0, true}, nan_payload, false, 0},
      {"NaN signs, any NaN", from_bits(0xFFC00000), nan_a, {ToleranceKind::ulp, 1, 0, true},
       nan_payload, false, 0},
      {"NaN against a number, any NaN", 290.0f, nan_a, {ToleranceKind::none, 0, 0, true},
       nan_mismatch, true, 0},
      {"+0 against -0", 0.0f, -0.0f, {}, signed_zero, true, 0},
      {"+0 against -0, any ulp", 0.0f, -0.0f, {ToleranceKind::ulp, 0, 0}, signed_zero, false, 0},
      {"1 ulp", 1.0f, one_up, {}, value, true, 1},
      {"1 ulp within --ulp 1", 1.0f, one_up, {ToleranceKind::ulp, 1, 0}, value, false, 1},
      {"across zero is 2 ulp", -min_sub, min_sub, {ToleranceKind::ulp, 1, 0}, value, true, 2},
      {"--abs at the edge", 1.0f, 1.5f, {ToleranceKind::abs, 0, 0.5}, value, false, 1u << 22},
      {"--abs beyond", 1.0f, 1.5f, {ToleranceKind::abs, 0, 0.4999}, value, true, 1u << 22},
      {"--rel against REF", 100.0f, 101.0f, {ToleranceKind::rel, 0, 0.01}, value, false, 131072},
      {"--rel is not symmetric", 101.0f, 100.0f, {ToleranceKind::rel, 0, 0.0099}, value, true, 131072},
  };
  for (const Row& r : rows) {
    // The equal 5.0 in front puts the row's pair at step 2. This shows that steps count from 1 and
    // that an equal sample before the pair leaves the counters alone.
    const float ref[] = {5.0f, r.ref};
    const float test[] = {5.0f, r.test};
    const SampleDiff d = compare_samples(ref, test, r.tol);
    // The differing count goes by bits and ignores the tolerance; the tolerance decides membership
    // in the divergent list and nothing else. "1 ulp within --ulp 1" therefore has differing 1 and
    // no divergent step.
    EXPECT_EQ(d.differing, r.kind != none ? 1u : 0u) << r.name;
    EXPECT_EQ(d.values, r.kind == value ? 1u : 0u) << r.name;
    EXPECT_EQ(d.signed_zeros, r.kind == signed_zero ? 1u : 0u) << r.name;
    EXPECT_EQ(d.nan_payloads, r.kind == nan_payload ? 1u : 0u) << r.name;
    EXPECT_EQ(d.nan_mismatches, r.kind == nan_mismatch ? 1u : 0u) << r.name;
    EXPECT_EQ(d.divergent.size(), r.divergent ? 1u : 0u) << r.name;
    if (r.divergent) {
      EXPECT_EQ(d.divergent[0], 2) << r.name;
    }
    // The largest distance is kept for tolerated pairs too. Signed zeros and pairs with a NaN
    // leave it at 0, and its step then stays 0, which no real step can be.
    EXPECT_EQ(d.max_ulp, r.ulp) << r.name;
    EXPECT_EQ(d.max_ulp_step, r.ulp > 0 ? 2 : 0) << r.name;
  }

  // Runs, kinds, the histogram classes and the largest differences.
  std::vector<float> ref(20, 280.0f), test(20, 280.0f);
  // For a positive finite float, adding n to the bit pattern moves n ulp up. A negative value
  // would move away from zero instead, so this helper suits the positive 280.0 used here.
  auto up = [](float x, int n) { return from_bits(std::bit_cast<uint32_t>(x) + static_cast<uint32_t>(n)); };
  // Index k is step k + 1. The edits make three runs of neighbouring steps: 3 to 5, 10 to 11, and
  // 20 alone.
  test[2] = up(280.0f, 1);    // step 3
  test[3] = up(280.0f, 2);    // step 4
  test[4] = up(280.0f, 15);   // step 5
  test[9] = up(280.0f, 16);   // step 10
  test[10] = up(280.0f, 256); // step 11
  test[19] = nan_a;           // step 20
  // The default tolerance accepts nothing but equal bits, so each of the six edits is divergent
  // and takes part in a run.
  const SampleDiff d = compare_samples(ref, test, {});
  EXPECT_EQ(d.differing, 6u);
  EXPECT_EQ(d.values, 5u);
  EXPECT_EQ(d.nan_mismatches, 1u);
  ASSERT_EQ(d.runs.size(), 3u);
  EXPECT_EQ(d.runs[0].first, 3);
  EXPECT_EQ(d.runs[0].last, 5);
  EXPECT_EQ(d.runs[1].count(), 2);
  EXPECT_EQ(d.runs[2].first, 20);
  // The distances 1, 2, 15, 16 and 256 must each fall in a class of their own, which pins class
  // boundaries between 1 and 2, 2 and 15, 15 and 16, and 16 and 256. The NaN at step 20 has no
  // distance and adds to no class.
  EXPECT_EQ(d.ulp_histogram, (std::array<size_t, kUlpClasses>{1, 1, 1, 1, 1}));
  EXPECT_EQ(d.max_ulp, 256u);
  EXPECT_EQ(d.max_ulp_step, 11);
  // The NaN must not displace the largest absolute difference, although it comes later. At 280 one
  // ulp is 2^-15, so step 11 differs by 256 x 2^-15 = 0.0078125.
  EXPECT_EQ(d.max_abs_step, 11);
}

TEST(SampleDiff, FirstDifferenceAndNanStepsOverTheCommonSteps) {
  const float nan = std::nanf("");
  const float up = std::nextafter(281.0f, 1000.0f);
  const float tiny = std::numeric_limits<float>::denorm_min();
  const struct {
    const char* name;
    std::vector<float> ref, test;
    size_t differing;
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
    // Samples past the end of the shorter series are not differences. With three samples against
    // two, two are compared and differing stays 0; the missing tail has to be reported by the
    // caller from the lengths.
    EXPECT_EQ(d.compared, std::min(c.ref.size(), c.test.size()));
    EXPECT_EQ(d.differing, c.differing);
    // Steps start at 1, so 0 can stand for no difference. Signed zeros have a first differing step
    // although their ulp distance is 0, because this field goes by bits.
    EXPECT_EQ(d.first_differing, c.first);
    EXPECT_EQ(d.max_ulp, c.max_ulp);
    // A step is listed when a NaN stands against a number. Two NaNs with the same bits are equal
    // samples and leave the list empty.
    EXPECT_EQ(d.nan_steps, c.nan_steps);
  }
}

TEST(BlendRules, StepOneOfTheBlendAndItsWrongBuilds) {
  // Step 1: FA 0x3D064B90, FB 0x3F779B47, a = 270.0, b = 0x43878CCD.
  const StepPlan p = plan_step(1);
  // The expected results below hold for this weight and no other. If the plan gave another FA, the
  // mismatches after it would wrongly point at the blend, so the test stops here.
  ASSERT_EQ(std::bit_cast<uint32_t>(p.FA), 0x3D064B90u);
  const float a = 270.0f, b = from_bits(0x43878CCD);
  // The two results are one ulp apart, 0x43878830 against 0x4387882F. The fused form adds FB x b
  // without rounding that product first, and at step 1 this is enough to change the last bit.
  EXPECT_EQ(std::bit_cast<uint32_t>(blend_sample(BlendRule::exact, p.FA, a, p.FB, b)), 0x43878830u);
  EXPECT_EQ(std::bit_cast<uint32_t>(blend_sample(BlendRule::fma_p, p.FA, a, p.FB, b)), 0x4387882Fu);
  // Step 45120 (FA = FB = 0.5) is exact under every rule.
  const StepPlan h = plan_step(45120);
  // 0.5 x 280 = 140, 0.5 x 290 = 145 and their sum 285 are all exact in a float. With nothing to
  // round, the rules cannot disagree.
  for (BlendRule r : kBlendRules) {
    EXPECT_EQ(blend_sample(r, h.FA, 280.0f, h.FB, 290.0f), 285.0f) << rule_name(r);
  }

  // How many computations some rules are: step 1 tells the exact blend from
  // the fused one, step 45120 nothing.
  SampleInputs in;
  // The two slots that step 1 blends get the values used above; the others keep 280.0. IMESS and
  // IMESSS count from 1, the array from 0.
  in.at_sample.fill(280.0f);
  in.at_sample[static_cast<size_t>(p.IMESS - 1)] = a;
  in.at_sample[static_cast<size_t>(p.IMESSS - 1)] = b;
  const struct {
    const char* name;
    std::vector<BlendRule> rules;
    std::vector<int32_t> steps;
    size_t distinct;
  } rows[] = {
      {"no rule", {}, {1}, 0},
      {"one rule", {BlendRule::fma_p}, {1}, 1},
      {"exact and fused at step 1", {BlendRule::exact, BlendRule::fma_p}, {1, 45120}, 2},
      {"exact and fused at step 45120", {BlendRule::exact, BlendRule::fma_p}, {45120}, 1},
      {"all four at step 45120", {kBlendRules, kBlendRules + 4}, {45120}, 1},
  };
  for (const auto& row : rows) {
    // Rules count as one computation when they give the same results on the listed steps. A single
    // step that separates them is enough: {1, 45120} gives 2 because of step 1, while 45120 alone
    // gives 1 even for four rules.
    EXPECT_EQ(distinct_computations(in, row.rules, row.steps), row.distinct) << row.name;
  }
}

// ---------------------------------------------------------------------------
// Planted differences between whole runs.

Samples samples_of(const std::string& bytes) {
  // A record is 12 bytes: a 4-byte length, the 4-byte sample and the length again. The division
  // drops an incomplete record at the end.
  Samples s(bytes.size() / 12);
  // The sample of record k starts at byte 12k + 4, for example 16 for k = 1. The markers are
  // skipped without a check, so the bytes must be a well-formed record file.
  for (size_t k = 0; k < s.size(); ++k) std::memcpy(&s[k], bytes.data() + 12 * k + 4, 4);
  return s;
}

// The 4 is the record's leading length marker; the sample offset counts values of 4 bytes, hence
// the factor. Adding 4 to this gives the next value in the file, (31, 30) where this one is (30,
// 30).
constexpr size_t kSampleByte = 4 + kSampleOffset * 4;  // in a monthly file

// Overwrites one value in place, so the file keeps its size and its record markers. The four bytes
// from `byte` on must lie inside the file, because the memcpy has no bound of its own.
void set_input_value(const std::string& dir, int slot, float v, size_t byte = kSampleByte) {
  const std::string path = dir + "/" + testing::monthly_name(slot);
  std::string bytes = read_file(path);
  std::memcpy(bytes.data() + byte, &v, 4);
  write_file(path, bytes);
}

// REF's directory also holds its records and listing, so the filter on names takes the inputs
// alone. The copy throws if a target file exists already; `to` must be a directory not yet filled.
void copy_inputs(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(to);
  for (const auto& e : std::filesystem::directory_iterator(from)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("monthly_sst") || name == "tempo_init_sst.txt") {
      std::filesystem::copy_file(e.path(), to + "/" + name);
    }
  }
}

// One real run serves the whole suite, because making inputs and walking the plan for every test
// would repeat the same work. The tests share this state, so they must read REF and write only
// into their own directories under base_.
class CompareRuns : public ::testing::Test {
 protected:
  // The order matters: the inputs must be in REF's directory before sstwalk runs there, and the
  // records and the listing can be read back only after it has ended.
  static void SetUpTestSuite() {
    base_ = new TempDir;
    ref_ = base_->file("ref");
    const auto made = run_program(SSTWALK_MAKE_INPUTS, {ref_}, "");
    ASSERT_EQ(made.status, 0) << made.err;
    // The shell is needed for the redirection, which leaves the listing beside the records in
    // REF's directory.
    const auto ran = run_program("/bin/sh", {"-c", std::string(SSTWALK_BINARY) + " > listing.txt"}, ref_);
    ASSERT_EQ(ran.status, 0) << ran.err;
    ref_samples_ = new Samples(samples_of(read_file(ref_ + "/fort.16")));
    ref_listing_ = new std::string(read_file(ref_ + "/listing.txt"));
  }
  // If set-up stopped at a failed assertion, some of these pointers are still null, and deleting a
  // null pointer has no effect. base_ goes last, as the directory it owns holds the files of the
  // suite.
  static void TearDownTestSuite() {
    delete ref_listing_;
    delete ref_samples_;
    delete base_;
  }

  // Works on a copy of the arguments and puts --json at its end, so a caller's last argument
  // remains the last one in its own vector. The output is checked against the schema, then parsed
  // with exceptions off: malformed JSON becomes a failed expectation that shows the output and
  // stderr.
  static json compare_json(const std::vector<std::string>& args, int& status) {
    std::vector<std::string> all = {"compare"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("--json");
    const auto r = run_program(SSTKIT_BINARY, all, "");
    status = r.status;
    testing::expect_schema("compare", r.out);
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
  // Rows rely on the order with_records gives: 0 is REF, 1 is TEST, 2 is "--listing", 3 is REF's
  // listing and 4 is TEST's. A row that edits the listing replaces args[4]; further options go at
  // the end so these positions hold.
  std::vector<std::string> args;  // REF, TEST and options
  int32_t first = 0;              // first divergent step, 0 for none
  size_t differing = 0;
  // These samples are part of `differing` too: one planted NaN gives differing 1 and nan_mismatch
  // 1.
  size_t nan_mismatch = 0;
};

// A row names its status and cause kind; the fields after them say what else
// the report holds and are left out where it holds nothing of theirs.
struct PlantRow {
  const char* name;
  // Builds TEST's files in `dir` and returns the arguments with the counts it expects. Where a
  // plant leaves the counts at 0, the report must show 0, so a forgotten count fails the row.
  std::function<Planted(const std::string& ref, const std::string& dir, const Samples& samples,
                        const std::string& listing)>
      plant;
  int status = 0;
  const char* kind = "";
  const char* variant = nullptr;   // nullptr: none
  int64_t listing_lines = 0;       // differing listing lines; -1: no listing in the report
  const char* listing_label = "";  // label of the first listing difference
  int64_t listing_line = 0;        // its line
  const char* error = nullptr;     // part of the error, nullptr: none
  // Runs after the checks common to the rows. It is not reached for a row with an error, whose
  // report holds no records.
  std::function<void(const json&)> also = {};  // further checks of the report
};

// TEST as a record file with REF's listing beside it.
Planted with_records(const std::string& ref, const std::string& dir, const Samples& s) {
  // By default both sides name the same listing, so the listing comparison finds nothing and the
  // cause has to come from the records. The expected counts start at zero.
  std::filesystem::create_directories(dir);
  write_file(dir + "/fort.16", sample_records(s));
  return {{ref + "/fort.16", dir + "/fort.16", "--listing", ref + "/listing.txt", ref + "/listing.txt"}};
}

// Works out the expected counts apart from compare's own code, for plants whose number of changed
// steps depends on the inputs. It compares bits, as the report does, and stops at the shorter
// series. Differences at indexes 4 and 9 give first = 5 and differing = 2.
Planted counted(Planted p, const Samples& ref, const Samples& test) {
  for (size_t k = 0; k < ref.size() && k < test.size(); ++k) {
    if (std::bit_cast<uint32_t>(ref[k]) == std::bit_cast<uint32_t>(test[k])) continue;
    if (p.first == 0) p.first = static_cast<int32_t>(k + 1);
    ++p.differing;
  }
  return p;
}

// REF's listing with FA of step 45120 (0.5000000 in sstwalk's layout) written
// as `now`, in TEST's directory.
void write_listing_with_fa(const std::string& listing, const std::string& dir,
                           const std::string& now) {
  write_file(dir + "/listing.txt", testing::listing_with_fa(listing, now));
}

// One bit of step `step`'s sample flipped, as a disk or an editor might.
Samples with_bit_flipped(Samples s, int32_t step) {
  uint32_t bits = std::bit_cast<uint32_t>(s[static_cast<size_t>(step - 1)]);
  // Bit 3 lies low in the significand, so a finite sample stays finite and moves by 8 ulp, about
  // 0.00024 near 280. The samples came in by value, so REF's own are untouched.
  bits ^= 1u << 3;
  s[static_cast<size_t>(step - 1)] = std::bit_cast<float>(bits);
  return s;
}

TEST_F(CompareRuns, PlantedDifferences) {
  // REF is sstwalk's run: the blend of its inputs (not the fused one) and the
  // listing of the step plan; the TESTs below are made the same way.
  ASSERT_EQ(ref_samples_->size(), static_cast<size_t>(kStepCount));
  // The rows make their TEST samples with blended_run instead of running sstwalk again. If the
  // exact blend did not reproduce REF, each planted difference would be mixed with others and the
  // expected counts would mean nothing.
  ASSERT_EQ(blended_run(ref_, Blend::exact), *ref_samples_);
  // The fused build has to change at least one sample, or the rows that plant it would plant
  // nothing.
  EXPECT_NE(blended_run(ref_, Blend::fused), *ref_samples_);
  const ListingCheck c = check_listing_against_plan(ref_ + "/listing.txt", kStepCount);
  EXPECT_TRUE(c.ok) << c.error;

  const PlantRow rows[] = {
      // Weights: the listings' values differ in a step (dates, months or weights), or do not line up.
      {.name = "a port whose weights differ and whose records follow a fused multiply-add",
       .plant = [](auto& ref, auto& dir, auto& s, auto& listing) {
         // Both the weights and the arithmetic are off here. The listing decides the kind,
         // "weights", and the blend rule must still be named as the variant.
         const Samples t = blended_run(ref, Blend::fused);
         Planted p = counted(with_records(ref, dir, t), s, t);
         write_listing_with_fa(listing, dir, "   0.5000001     ");
         p.args[4] = dir + "/listing.txt";
         p.args.insert(p.args.end(), {"--inputs", ref});
         return p;
       },
       .status = 1, .kind = "weights", .variant = "fma_p",
       .listing_lines = 1, .listing_label = "FA", .listing_line = 2 + 7 * 45119 + 7,
       .also = [](const json& j) {
         const std::string text = j["cause"]["text"];
         // rfind with position 0 can match at the start only, so this tests how the text begins
         // and leaves what follows it free.
         EXPECT_EQ(text.rfind("the listings differ in the steps' dates, months or weights: the calendar or "
                              "the weight logic differs", 0),
                   0u)
             << text;
       }},
      {.name = "a listing with FA of step 45120 changed",
       .plant = [](auto& ref, auto& dir, auto& s, auto& listing) {
         Planted p = with_records(ref, dir, s);
         write_listing_with_fa(listing, dir, "   0.5000001     ");
         p.args = {ref, dir};  // both run directories, listings found there
         return p;
       },
       .status = 1, .kind = "weights",
       .listing_lines = 1, .listing_label = "FA", .listing_line = 2 + 7 * 45119 + 7},
      {.name = "a listing value with control bytes and a byte that is no UTF-8",
       .plant = [](auto& ref, auto& dir, auto& s, auto& listing) {
         Planted p = with_records(ref, dir, s);
         // An escape sequence that clears a terminal, and a byte that cannot occur in UTF-8. The
         // hex escapes end at '[' and at the space; a hex digit right after either would be read
         // as part of it.
         write_listing_with_fa(listing, dir, "  0.5\x1b[2J\xff     ");
         p.args[4] = dir + "/listing.txt";
         return p;
       },
       .status = 1, .kind = "weights",
       .also = [](const json& j) {
         // Indexing a constant JSON null by a key throws, so the type is checked first. A failed
         // assertion leaves this lambda alone, and the loop goes on with the next row.
         ASSERT_TRUE(j["listing"]["label_fault"].is_object());
         const std::string what = j["listing"]["label_fault"]["what"];
         // The report must spell the odd bytes as visible text, a backslash, x and two hex digits.
         // Raw, they would act on the reader's terminal, and the 0xFF would make the JSON invalid.
         EXPECT_NE(what.find("\"0.5\\x1B[2J\\xFF\", not a real"), std::string::npos) << what;
       }},
      {.name = "one listing line missing: the statements after it do not line up",
       .plant = [](auto& ref, auto& dir, auto& s, auto& listing) {
         Planted p = with_records(ref, dir, s);
         std::string edited = listing;
         size_t at = 0;
         for (int k = 0; k < 99; ++k) at = edited.find('\n', at) + 1;
         edited.erase(at, edited.find('\n', at) + 1 - at);
         write_file(dir + "/listing.txt", edited);
         p.args[4] = dir + "/listing.txt";
         return p;
       },
       .status = 1, .kind = "weights",
       .also = [](const json& j) {
         ASSERT_TRUE(j["listing"]["label_fault"].is_object());
         EXPECT_EQ(j["listing"]["label_fault"]["file"], "test");
         EXPECT_EQ(j["listing"]["label_fault"]["step"], 14);
       }},
      // NaN bits: every differing pair of samples is two NaNs with other bits.
      {.name = "every NaN 0x7FC00000 where REF has x86-64's 0xFFC00000",
       .plant = [](auto& ref, auto& dir, auto& s, auto&) {
         // Steps 1000 to 1999, both ends included, are NaN on both sides, so REF needs a record
         // file of its own as well. The two patterns differ in the sign bit alone: 1000 differing
         // samples and no NaN against a number.
         Planted p = with_records(ref, dir, testing::with_nan(s, 1000, 1999, 0x7FC00000));
         write_file(dir + "/ref.16", sample_records(testing::with_nan(s, 1000, 1999, 0xFFC00000)));
         p.args[0] = dir + "/ref.16";
         p.args.insert(p.args.end(), {"--inputs", ref});
         p.first = 1000;
         p.differing = 1000;
         return p;
       },
       .status = 1, .kind = "nan_bits",
       .also = [](const json& j) {
         EXPECT_EQ(j["cause"]["text"], "the processors' NaN rules differ: 1000 NaN samples, no other value");
         EXPECT_EQ(j["records"]["kinds"]["nan_payload"], 1000);
       }},
      // Inputs: the echoed start time differs, or TEST's inputs differ in a slot the run blends.
      {.name = "slot 11 changed at (30, 30)",
       .plant = [](auto& ref, auto& dir, auto&, auto&) {
         copy_inputs(ref, dir + "/in");
         // Half a degree at the sample point of a single slot. Records blended from these inputs
         // differ from REF wherever slot 11 has a weight, and nowhere else.
         set_input_value(dir + "/in", 11, input_value(ref, 11) + 0.5f);
         Planted p = with_records(ref, dir, blended_run(dir + "/in", Blend::exact));
         p.args.insert(p.args.end(), {"--inputs", ref, "--test-inputs", dir + "/in"});
         // Slot 11 is blended from step 1 (FB) to the bracket change of
         // 2007-12-17, step 30720 (FA, ending at FA 0x3C864B80).
         p.first = 1;
         // The first step is at 00:01:30, so a step is 90 s. Step 30720 is 32 days after
         // 2007-11-15, at the bracket change on 2007-12-17, which leaves 30719 steps that use slot
         // 11.
         p.differing = 30719;
         return p;
       },
       .status = 1, .kind = "inputs",
       .also = [](const json& j) {
         ASSERT_EQ(j["cause"]["slots"].size(), 1u);
         EXPECT_EQ(j["cause"]["slots"][0]["slot"], 11);
         EXPECT_EQ(j["cause"]["slots"][0]["blended"], true);
         // On each differing step TEST equals the exact blend of its own inputs. That clears the
         // arithmetic and leaves the inputs as the cause.
         EXPECT_EQ(j["cause"]["test_own_exact"], 30719);
         ASSERT_EQ(j["records"]["runs"].size(), 1u);
         EXPECT_EQ(j["records"]["runs"][0]["begins_at"], "start");
         EXPECT_EQ(j["records"]["runs"][0]["ends_before"], "bracket");
         EXPECT_EQ(j["records"]["last"]["step"], 30719);
         EXPECT_EQ(j["records"]["last"]["FA_bits"], "0x3C864B80");
         EXPECT_EQ(j["records"]["first"]["time"], "2007-11-15 00:01:30");
       }},
      {.name = "another start-time value echoed",
       .plant = [](auto& ref, auto& dir, auto& s, auto& listing) {
         Planted p = with_records(ref, dir, s);
         std::string edited = listing;
         const size_t at = edited.find('\n') + 1;
         // The new value has the width of the old one, so the line keeps its layout and the change
         // is one of value. The records are REF's own: the echoed start time alone must lead to
         // "inputs".
         edited.replace(at, 13, "            7");
         write_file(dir + "/listing.txt", edited);
         p.args[4] = dir + "/listing.txt";
         return p;
       },
       .status = 1, .kind = "inputs", .listing_lines = 1, .listing_label = "start time", .listing_line = 2},
      // Isolated: every divergent step stands alone (the record file changed after the run).
      {.name = "a NaN planted at step 45120: it stands alone",
       .plant = [](auto& ref, auto& dir, auto& s, auto&) {
         Samples t = s;
         t[45119] = std::nanf("");
         Planted p = with_records(ref, dir, t);
         p.first = 45120;
         p.differing = 1;
         p.nan_mismatch = 1;
         return p;
       },
       .status = 1, .kind = "isolated"},
      {.name = "one bit flipped at step 50000, with REF's inputs",
       .plant = [](auto& ref, auto& dir, auto& s, auto&) {
         Planted p = with_records(ref, dir, with_bit_flipped(s, 50000));
         p.args.insert(p.args.end(), {"--inputs", ref});
         p.first = 50000;
         p.differing = 1;
         return p;
       },
       .status = 1, .kind = "isolated",
       .also = [](const json& j) {
         const std::string text = j["cause"]["text"];
         // A changed input slot alters a long stretch of steps, as the slot 11 row shows with
         // 30719. A single odd sample must therefore not be blamed on the inputs.
         EXPECT_EQ(text.find("inputs probably differ"), std::string::npos) << text;
         EXPECT_EQ(j["records"]["runs"][0]["isolated"], true);
       }},
      {.name = "one bit flipped at step 50000, with both input sets",
       .plant = [](auto& ref, auto& dir, auto& s, auto&) {
         Planted p = with_records(ref, dir, with_bit_flipped(s, 50000));
         p.args.insert(p.args.end(), {"--inputs", ref, "--test-inputs", ref});
         p.first = 50000;
         p.differing = 1;
         return p;
       },
       .status = 1, .kind = "isolated",
       .also = [](const json& j) {
         const std::string text = j["cause"]["text"];
         EXPECT_EQ(text.find("inputs probably differ"), std::string::npos) << text;
       }},
      {.name = "a marker byte flipped in TEST, and a difference after it",
       .plant = [](auto& ref, auto& dir, auto& s, auto&) {
         Samples t = s;
         t[70000] = t[70000] + 1.0f;
         Planted p = with_records(ref, dir, t);
         std::string bytes = read_file(dir + "/fort.16");
         // The fourth byte of record 1000's header is the high byte of a little-endian length, so
         // 4 becomes 0x04000004. The reader must skip this record without counting a difference,
         // and keep its place well enough to find the change at step 70001.
         bytes[12 * 999 + 3] = '\x04';
         write_file(dir + "/fort.16", bytes);
         p.first = 70001;
         p.differing = 1;
         return p;
       },
       .status = 1, .kind = "isolated",
       .also = [](const json& j) {
         ASSERT_EQ(j["damaged"].size(), 1u);
         EXPECT_EQ(j["damaged"][0]["index"], 1000);
         EXPECT_NE(j["cause"]["text"].get<std::string>().find("stands alone"), std::string::npos);
       }},
      // Values: the records differ and the listings agree: the blend or the inputs.
      {.name = "slot 11 changed, REF's inputs only",
       .plant = [](auto& ref, auto& dir, auto&, auto&) {
         copy_inputs(ref, dir + "/in");
         set_input_value(dir + "/in", 11, input_value(ref, 11) + 0.5f);
         Planted p = with_records(ref, dir, blended_run(dir + "/in", Blend::exact));
         // The same planted change as in the "inputs" row, but without --test-inputs. compare
         // cannot see that TEST's slot 11 differs, so it may say no more than "values".
         p.args.insert(p.args.end(), {"--inputs", ref});
         p.first = 1;
         p.differing = 30719;
         return p;
       },
       .status = 1, .kind = "values"},
      {.name = "a build with fused multiply-add",
       .plant = [](auto& ref, auto& dir, auto& s, auto&) {
         const Samples t = blended_run(ref, Blend::fused);
         Planted p = counted(with_records(ref, dir, t), s, t);
         p.args.insert(p.args.end(), {"--inputs", ref});
         return p;
       },
       .status = 1, .kind = "values", .variant = "fma_p"},
      {.name = "a build blending in double precision",
       .plant = [](auto& ref, auto& dir, auto& s, auto&) {
         const Samples t = blended_run(ref, Blend::wide);
         Planted p = counted(with_records(ref, dir, t), s, t);
         p.args.insert(p.args.end(), {"--inputs", ref});
         return p;
       },
       .status = 1, .kind = "values", .variant = "double"},
      {.name = "a build that departs only where the fused and the double blend agree: a tie",
       .plant = [](auto& ref, auto& dir, auto& s, auto&) {
         // The departures from REF are confined to steps where two wrong blends give the same
         // bits. No single variant can be named, so the row leaves `variant` null and expects both
         // candidates.
         const Samples t = testing::tied_run(ref);
         Planted p = counted(with_records(ref, dir, t), s, t);
         p.args.insert(p.args.end(), {"--inputs", ref});
         return p;
       },
       .status = 1, .kind = "values",
       .also = [](const json& j) {
         const json& cause = j["cause"];
         EXPECT_EQ(cause["candidates"], json({"fma_p", "double"})) << cause.dump();
         EXPECT_EQ(cause["distinct_computations"], 1);
         const size_t n = j["records"]["divergent"];
         ASSERT_GT(n, 0u);
         // Matched must equal the divergent count, so the tie is total. A candidate that explained
         // only part of the steps would give a share below 1.
         EXPECT_EQ(cause["matched"], n);
         EXPECT_EQ(cause["share"], 1.0);
         const std::string steps = std::to_string(n) + " of " + std::to_string(n);
         EXPECT_NE(cause["text"].get<std::string>().find(
                       "TEST matches a fused multiply-add fma(FB, b, FA x a) and the blend in double "
                       "precision, rounded once (FB x b + FA x a) equally, on " + steps +
                       " divergent steps; on these inputs they are one computation, so they cannot be "
                       "told apart"),
                   std::string::npos)
             << cause["text"];
       }},
      // Damaged: the whole records agree, some are damaged.
      {.name = "the record file cut short: the last record is incomplete",
       .plant = [](auto& ref, auto& dir, auto& s, auto&) {
         Planted p = with_records(ref, dir, s);
         std::string bytes = read_file(dir + "/fort.16");
         // Five bytes are the last record's trailer and one byte of its sample. That leaves 7 of
         // its 12 bytes, so TEST has one whole record fewer and the damage starts at 12 x
         // (kStepCount - 1). The report also says TEST stopped, but the cause must be the damage.
         bytes.resize(bytes.size() - 5);
         write_file(dir + "/fort.16", bytes);
         return p;
       },
       .status = 1, .kind = "damaged",
       .also = [](const json& j) {
         EXPECT_EQ(j["test_records"], kStepCount - 1);
         EXPECT_EQ(j["common_records"], kStepCount - 1);
         EXPECT_EQ(j["stopped"]["which"], "test");
         EXPECT_EQ(j["stopped"]["after_step"], kStepCount - 1);
         ASSERT_EQ(j["damaged"].size(), 1u);
         EXPECT_EQ(j["damaged"][0]["index"], kStepCount);
         EXPECT_EQ(j["damaged"][0]["offset"], 12 * (kStepCount - 1));
       }},
      {.name = "one record of 8 bytes in place of a sample",
       .plant = [](auto& ref, auto& dir, auto& s, auto&) {
         Planted p = with_records(ref, dir, s);
         std::string bytes = read_file(dir + "/fort.16");
         // Twelve bytes replace twelve, so later records stay at their own steps and one is
         // skipped. Record 17 starts at byte 16 x 12 = 192. The length is passed to the string
         // because the literal contains zero bytes, and without it the string would end at the
         // first.
         bytes.replace(16 * 12, 12, std::string("\x08\0\0\0" "abcd" "\x08\0\0\0", 12));
         write_file(dir + "/fort.16", bytes);
         return p;
       },
       .status = 1, .kind = "damaged",
       .also = [](const json& j) {
         ASSERT_EQ(j["damaged"].size(), 1u);
         EXPECT_EQ(j["damaged"][0]["file"], "test");
         EXPECT_EQ(j["damaged"][0]["index"], 17);
         EXPECT_EQ(j["damaged"][0]["offset"], 192);
         EXPECT_EQ(j["damaged"][0]["what"], "its header says 8 bytes, not 4, and its trailer says 8 bytes, not 4");
         EXPECT_EQ(j["records"]["skipped"], 1);
       }},
      {.name = "a record's header with the sub-record flag set: 4 bytes, but not a sample's record",
       .plant = [](auto& ref, auto& dir, auto& s, auto&) {
         Planted p = with_records(ref, dir, s);
         std::string bytes = read_file(dir + "/fort.16");
         // Sets the top bit of the little-endian header, giving 0x80000004. The length without the
         // flag is still 4, so a reader that masked the flag off would take this for a proper
         // sample.
         bytes[16 * 12 + 3] = '\x80';
         write_file(dir + "/fort.16", bytes);
         return p;
       },
       .status = 1, .kind = "damaged",
       .also = [](const json& j) {
         ASSERT_EQ(j["damaged"].size(), 1u);
         EXPECT_EQ(j["damaged"][0]["index"], 17);
         EXPECT_EQ(j["damaged"][0]["what"], "its header says 4 bytes with the continuation flag set, not 4");
         EXPECT_EQ(j["records"]["skipped"], 1);
       }},
      // Stopped: the common steps agree, TEST stops early.
      {.name = "one record fewer: TEST stopped early",
       .plant = [](auto& ref, auto& dir, auto& s, auto&) {
         return with_records(ref, dir, Samples(s.begin(), s.end() - 1));
       },
       .status = 1, .kind = "stopped",
       .also = [](const json& j) {
         EXPECT_EQ(j["stopped"]["which"], "test");
         EXPECT_EQ(j["stopped"]["after_step"], kStepCount - 1);
         // The last whole step is one 90 s step short of midnight, the end of the run.
         EXPECT_EQ(j["stopped"]["time"], "2008-03-31 23:58:30");
         EXPECT_EQ(j["ref_records"], kStepCount);
       }},
      {.name = "TEST stopped after 1000 steps, its listing too",
       .plant = [](auto& ref, auto& dir, auto& s, auto& listing) {
         Planted p = with_records(ref, dir, Samples(s.begin(), s.begin() + 1000));
         size_t at = 0;
         // Walks past the two opening lines and 1000 steps of seven lines, 7002 in all. The
         // listing then ends on a step's last line and at the same step as the records, which
         // test_records_same_stop relies on.
         for (int k = 0; k < 2 + 7 * 1000; ++k) at = listing.find('\n', at) + 1;
         write_file(dir + "/listing.txt", listing.substr(0, at));
         p.args[4] = dir + "/listing.txt";
         return p;
       },
       .status = 1, .kind = "stopped",
       .also = [](const json& j) {
         EXPECT_EQ(j["stopped"]["after_step"], 1000);
         EXPECT_EQ(j["common_records"], 1000);
         EXPECT_EQ(j["listing"]["test_steps"], 1000);
         EXPECT_EQ(j["listing"]["ref_steps"], kStepCount);
         EXPECT_EQ(j["listing"]["test_records_same_stop"], true);
       }},
      // Identical: nothing compare weighs differs (inputs off the sample point, a listing's layout).
      {.name = "the same run",
       .plant = [](auto& ref, auto& dir, auto& s, auto&) { return with_records(ref, dir, s); },
       .status = 0, .kind = "identical"},
      {.name = "values changed elsewhere: (31, 30) of slot 11, (30, 30) of slot 5 (not blended)",
       .plant = [](auto& ref, auto& dir, auto&, auto&) {
         copy_inputs(ref, dir + "/in");
         set_input_value(dir + "/in", 11, 300.0f, kSampleByte + 4);
         set_input_value(dir + "/in", 5, 300.0f);
         Planted p = with_records(ref, dir, blended_run(dir + "/in", Blend::exact));
         p.args.insert(p.args.end(), {"--inputs", ref, "--test-inputs", dir + "/in"});
         return p;
       },
       .status = 0, .kind = "identical",
       .also = [](const json& j) {
         // Slot 11 was changed beside the sample point, so it must not be listed. Slot 5 was
         // changed at the point itself and is listed, but as not blended, which keeps the cause
         // "identical".
         ASSERT_EQ(j["cause"]["slots"].size(), 1u);
         EXPECT_EQ(j["cause"]["slots"][0]["slot"], 5);
         EXPECT_EQ(j["cause"]["slots"][0]["blended"], false);
       }},
      {.name = "TEST's listing printed by another I/O library",
       .plant = [](auto& ref, auto& dir, auto& s, auto&) {
         Planted p = with_records(ref, dir, s);
         write_file(dir + "/listing.txt", testing::port_listing(kStepCount));
         p.args[4] = dir + "/listing.txt";
         return p;
       },
       .status = 0, .kind = "identical",
       .also = [](const json& j) {
         EXPECT_EQ(j["listing"]["test_layout"], "other");
         EXPECT_EQ(j["listing"]["same_values"], true);
         EXPECT_EQ(j["listing"]["layout_only"], true);
         // `identical` is about the bytes and turns false for a listing in another layout, while
         // the cause stays "identical" and the exit status 0 because the values agree.
         EXPECT_EQ(j["identical"], false);
         EXPECT_EQ(j["within_tolerance"], true);
       }},
      // Structure: a fault: an input is not what compare reads.
      {.name = "not a listing at all",
       .plant = [](auto& ref, auto& dir, auto& s, auto&) {
         Planted p = with_records(ref, dir, s);
         write_file(dir + "/listing.txt", "Segmentation fault (core dumped)\n");
         p.args[4] = dir + "/listing.txt";
         return p;
       },
       .status = 2, .kind = "structure", .listing_lines = -1, .error = "not sstwalk's listing"},
  };
  // Gives each row a new directory, test1, test2 and so on. Rows can then be added, removed or
  // reordered without one finding another's files.
  int n = 0;
  for (const PlantRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string dir = base_->file("test" + std::to_string(++n));
    const Planted p = row.plant(ref_, dir, *ref_samples_, *ref_listing_);
    int status = -1;
    const json j = compare_json(p.args, status);
    EXPECT_EQ(status, row.status);
    // Unlike the checks inside the lambdas, this assertion ends the whole test, so the rows after
    // it do not run. The lines below index the report and need an object.
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["cause"]["kind"], row.kind) << j["cause"].dump();
    EXPECT_EQ(j["cause"]["variant"], row.variant ? json(row.variant) : json(nullptr));
    if (row.error) {
      ASSERT_TRUE(j["error"].is_string());
      EXPECT_NE(j["error"].get<std::string>().find(row.error), std::string::npos) << j["error"];
      EXPECT_TRUE(j["records"].is_null());
      // With a structure error there was nothing to compare: the report's records are null, and
      // the checks below would index into that null.
      continue;
    }
    EXPECT_TRUE(j["error"].is_null());
    const json& rec = j["records"];
    EXPECT_EQ(rec["ref"], kStepCount);
    EXPECT_EQ(j["cause"]["isolated_steps"].is_number(), true);
    EXPECT_EQ(rec["differing"], p.differing);
    EXPECT_EQ(rec["nan_mismatch"], p.nan_mismatch);
    const bool layout_only = j["listing"].is_object() && j["listing"]["layout_only"] == true;
    // The flag holds for the rows of kind "identical" except the one whose listing differs in
    // layout.
    EXPECT_EQ(j["identical"], std::string(row.kind) == "identical" && !layout_only);
    if (p.first == 0) {
      EXPECT_TRUE(rec["first"].is_null());
    } else {
      EXPECT_EQ(rec["first"]["step"], p.first);
      // The step's slot and weight are computed again from the plan, so the report has to describe
      // the right step and not merely carry its number.
      const StepPlan plan = plan_step(p.first);
      EXPECT_EQ(rec["first"]["IMESS"], plan.IMESS);
      EXPECT_EQ(rec["first"]["FB_bits"], bits_hex(plan.FB));
    }
    // Lines can be counted against each other only when both listings have sstwalk's layout. The
    // default of 0 is checked too, so an unexpected listing difference fails the row.
    if (j["listing"]["test_layout"] == "sstwalk") {
      EXPECT_EQ(j["listing"]["differing_lines"], row.listing_lines);
    }
    if (row.listing_lines > 0) {
      EXPECT_EQ(j["listing"]["first"]["label"], row.listing_label);
      EXPECT_EQ(j["listing"]["first"]["line"], row.listing_line);
      // REF is sstwalk's own listing, so it says what the step plan prints.
      if (j["listing"]["first"]["step"] != 0) {
        EXPECT_EQ(j["listing"]["first"]["planned"], j["listing"]["first"]["ref"]);
      }
    }
    if (row.variant) {
      // These plants compute the whole run by one rule, so the named variant has to explain every
      // divergent step.
      EXPECT_EQ(j["cause"]["share"], 1.0);
    }
    if (row.also) row.also(j);
  }
}

TEST_F(CompareRuns, TheTextReportIsBoundedAndNamesTheFusedBuild) {
  const std::string dir = base_->file("fused-text");
  const Samples t = blended_run(ref_, Blend::fused);
  const Planted p = counted(with_records(ref_, dir, t), *ref_samples_, t);
  std::vector<std::string> args = {"compare"};
  args.insert(args.end(), p.args.begin(), p.args.end());
  args.insert(args.end(), {"--inputs", ref_});
  const auto r = run_program(SSTKIT_BINARY, args, "");
  EXPECT_EQ(r.status, 1) << r.err;
  // The bound holds although the fused build differs on many steps: the text must sum them up
  // instead of listing them.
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
  // The largest distance comes from compare's own report, so the two runs below test the tolerance
  // right at its edge without fixing a number that depends on the inputs.
  const uint64_t max_ulp = j["records"]["max_ulp"]["ulp"].get<uint64_t>();
  std::vector<std::string> tolerated = p.args;
  tolerated.insert(tolerated.end(), {"--ulp", std::to_string(max_ulp)});
  const json within = compare_json(tolerated, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(within["within_tolerance"], true);
  // A tolerance changes the verdict and the exit status, but it does not make differing bits
  // identical.
  EXPECT_EQ(within["identical"], false);
  // The last element is still the --ulp value, since compare_json added --json to its own copy.
  // One less than the largest distance leaves at least one step outside, so the status goes back
  // to 1.
  tolerated.back() = std::to_string(max_ulp - 1);
  compare_json(tolerated, status);
  EXPECT_EQ(status, 1);
}

// A listing that shrinks and grows again while compare reads it (a run being
// rewritten beside the comparison): compare says what it found, or that the
// file changed while it was read, and never ends by a signal.
TEST_F(CompareRuns, AListingTruncatedWhileComparedNeverEndsBySignal) {
  const std::string test = base_->file("shrinking");
  std::filesystem::create_directories(test);
  // The records equal REF's, so whatever compare reports here comes from the listing that changes
  // under it.
  std::filesystem::copy_file(ref_ + "/fort.16", test + "/fort.16");
  const std::string listing = test + "/listing.txt";
  write_file(listing, *ref_listing_);
  std::atomic<bool> stop{false};
  std::atomic<int> cuts{0};
  std::thread cutter([&] {
    // The same inode cut to ever other sizes and filled again: a reader that
    // opened it sees its end move under it.
    const uint64_t full = ref_listing_->size();
    for (uint64_t k = 1; !stop; ++k) {
      // Opened without O_CREAT or O_TRUNC, so the file is neither replaced nor emptied here and a
      // reader's open descriptor still refers to it.
      const int fd = ::open(listing.c_str(), O_WRONLY);
      if (fd < 0) break;
      // Keeps k % 7 sevenths of the file: one seventh at k = 1, six at k = 6, nothing at k = 7. A
      // reader thus also meets an empty listing.
      const auto keep = static_cast<off_t>(full / 7 * (k % 7));
      if (::ftruncate(fd, keep) == 0) ++cuts;
      // The file stays short for 3 to 13 ms, and whole for 0 to 4 ms at the end of the round. The
      // uneven waits move the cut to different points of compare's reading.
      std::this_thread::sleep_for(std::chrono::milliseconds(3 + k % 11));
      const char* rest = ref_listing_->data() + keep;
      // pwrite may write less than asked, so the loop goes on until nothing is left. The offset
      // full - left starts at `keep` and advances with each write.
      for (uint64_t left = full - static_cast<uint64_t>(keep); left > 0;) {
        const ssize_t n = ::pwrite(fd, rest, left, static_cast<off_t>(full - left));
        if (n <= 0) break;
        left -= static_cast<uint64_t>(n);
        rest += n;
      }
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(k % 5));
    }
  });
  std::vector<int> seen;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (std::chrono::steady_clock::now() < until) {
    const auto r = run_program(SSTKIT_BINARY, {"compare", ref_, test}, "");
    seen.push_back(r.status);
    // Any other status, such as one from a death by signal, fails. These checks must stay EXPECT:
    // an ASSERT would return while the cutter is still joinable, and destroying a joinable
    // std::thread ends the program.
    EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2) << r.status << ": " << r.err;
    // Trouble is said in a sentence naming the listing (an empty one, one
    // that ended early while read).
    if (r.status == 2) {
      EXPECT_NE(r.err.find(listing), std::string::npos) << r.err;
    }
  }
  // The thread uses local variables of this test by reference, so it has to be stopped and joined
  // before they go out of scope.
  stop = true;
  cutter.join();
  // Without a cut or a repeated comparison the loop above would pass without having tested
  // anything.
  EXPECT_GT(cuts.load(), 0);
  EXPECT_GE(seen.size(), 2u);
}

TEST(CompareUsage, UsageErrorsAndMissingFilesExitTwo) {
  TempDir dir;
  const std::string run = dir.file("fort.16");
  write_file(run, sample_records({280.0f, 281.0f}));
  // Where the run is compared with itself, it would exit 0 without the extra options, as the plain
  // comparison below shows. Status 2 in those rows therefore comes from the arguments: two
  // tolerances at once, a negative number, --test-inputs without --inputs, a --listing with one
  // file, an input directory that does not exist.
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
    // The reason belongs on stderr, so a script that reads stdout does not take it for a report.
    EXPECT_FALSE(r.err.empty()) << args.back();
  }
  const auto same = run_program(SSTKIT_BINARY, {"compare", run, run}, "");
  EXPECT_EQ(same.status, 0) << same.err;
  // Record files given without --listing are still compared, but the report must say that the
  // listings were left out, so that a status of 0 is not read as covering them.
  EXPECT_NE(same.out.find("listing: not compared"), std::string::npos) << same.out;
  const auto help = run_program(SSTKIT_BINARY, {"compare", "--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
}

}  // namespace
}  // namespace sstwalk::kit

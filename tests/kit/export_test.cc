// sstkit export on one real sstwalk run (made once for the program) and on
// small record files of chosen bit patterns: ncdump shows the CF attributes,
// with and without a position, cdo reads every export without a warning and
// counts the differing steps of two runs as compare does, xarray decodes the
// time axis and reads the samples bit for bit, Python's
// csv module reads the CSV back to the same bits, the same input gives the
// same netCDF bytes, a listing that is not the run's is refused, and broken
// inputs and bad options are refused without leaving any file behind.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/support/cdo_client.h"
#include "kit/support/json_schema.h"
#include "kit/support/python_client.h"
#include "kit/support/shared_run.h"
#include "kit/support/record_bytes.h"
#include "support/child_process.h"

namespace sstwalk::testing {
namespace {

// Asserts nothing about the outcome, because many tests expect a failure: callers check status,
// out and err themselves.
ChildResult sstkit(const std::vector<std::string>& args, const std::string& dir) {
  return run_program(SSTKIT_BINARY, args, dir);
}

// Reads a netCDF export with xarray: the time axis, the samples against the
// record file's bit patterns, and every quantity of the steps asked for.
constexpr const char* kReadNetcdf = R"(
import json, sys
import numpy as np, xarray as xr
nc, rec, steps = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
ds = xr.open_dataset(nc)
raw = np.fromfile(rec, dtype='<u4').reshape(-1, 3)
hexbits = lambda a, k: '0x%08X' % int(a.values.view(np.uint32)[k])
out = {
  'time_dtype': str(ds.time.dtype),
  'count': int(ds.sizes['time']),
  'sst_dtype': str(ds.sst.dtype),
  'sst_same_bits': bool(np.array_equal(ds.sst.values.view(np.uint32), raw[:, 1])),
  'station': ds.station.values.item().decode() if 'station' in ds else None,
  'grid': [int(ds.grid_i), int(ds.grid_j)],
  'coords': sorted(str(c) for c in ds.sst.coords),
  'steps': {},
}
for s in steps:
  k = s - 1
  out['steps'][str(s)] = {
    'time': str(ds.time.values[k])[:19], 'step': int(ds.step.values[k]),
    'MON': int(ds.MON.values[k]), 'DAY': hexbits(ds.DAY, k),
    'MA': int(ds.MA.values[k]), 'MB': int(ds.MB.values[k]),
    'IMESS': int(ds.IMESS.values[k]), 'IMESSS': int(ds.IMESSS.values[k]),
    'FA': hexbits(ds.FA, k), 'FB': hexbits(ds.FB, k)}
print(json.dumps(out))
)";

// Reads a CSV export with the csv module: every sample's text and bits
// against the record file, and the quantities of the steps asked for.
constexpr const char* kReadCsv = R"(
import csv, json, math, struct, sys
path, rec, steps = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
with open(path, newline='') as f:
  reader = csv.reader(f)
  header = next(reader)
  rows = [dict(zip(header, r)) for r in reader]
raw = open(rec, 'rb').read()
bits = [struct.unpack_from('<I', raw, 12 * k + 4)[0] for k in range(len(raw) // 12)]
f32 = lambda text: struct.unpack('<I', struct.pack('<f', float(text)))[0]
text_ok = all(math.isnan(float(r['sst'])) if (b & 0x7FFFFFFF) > 0x7F800000 else f32(r['sst']) == b
              for r, b in zip(rows, bits))
out = {
  'header': header, 'count': len(rows),
  'bits_same': [int(r['sst_bits'], 16) for r in rows] == bits,
  'text_same': text_ok,
  'steps': {},
}
for s in steps:
  r = rows[s - 1]
  out['steps'][str(s)] = {
    'time': r['time'].replace(' ', 'T'), 'step': int(r['step']), 'seconds': int(r['seconds']),
    'MON': int(r['MON']), 'DAY': '0x%08X' % f32(r['DAY']),
    'MA': int(r['MA']), 'MB': int(r['MB']), 'IMESS': int(r['IMESS']), 'IMESSS': int(r['IMESSS']),
    'FA': '0x%08X' % f32(r['FA']), 'FB': '0x%08X' % f32(r['FB'])}
print(json.dumps(out))
)";

// Steps whose date, bracket, slots and weights are known independently of the
// code: the first step, a day's first step on a threshold, the move into
// January's bracket, New Year and the last step.
struct KnownStep {
  // Steps count from 1 and last 90 seconds each, and a step's time is its end: step 960 ends 960 *
  // 90 = 86400 seconds after 2007-11-15 00:00:00, at the next midnight.
  int step;
  // Written with a T, as xarray's text has it once cut to 19 characters; the CSV script turns its
  // blank into a T to match.
  const char* time;
  int MON;
  // The bit pattern of a float as text, so that the comparison is exact: 0x41700000 is 15.0 and
  // 0x41800000 is 16.0.
  const char* DAY;
  // The pair changes on a different day from MON: step 30720 already has 12 and 1 while MON is
  // still 12, and the same pair still holds at New Year, when MON is 1.
  int MA, MB, IMESS, IMESSS;
  // Bit patterns again, so a difference in the last place fails. Step 960 has exactly 1.0 and 0.0,
  // step 45120 exactly 0.5 and 0.5.
  const char* FA;
  const char* FB;
};
// At 960 steps a day, step 45120 ends 47 days after the start, on 1 January. Step 132480 ends
// after 138 days; these include 29 February 2008, so a calendar without the leap day would give 2
// April.
constexpr KnownStep kKnownSteps[] = {
    {1, "2007-11-15T00:01:30", 11, "0x41700000", 10, 11, 10, 11, "0x3D064B90", "0x3F779B47"},
    {960, "2007-11-16T00:00:00", 11, "0x41800000", 11, 12, 11, 12, "0x3F800000", "0x00000000"},
    {30720, "2007-12-17T00:00:00", 12, "0x41880000", 12, 1, 12, 1, "0x3F7BDEF8", "0x3C842108"},
    {45120, "2008-01-01T00:00:00", 1, "0x3F800000", 12, 1, 12, 1, "0x3F000000", "0x3F000000"},
    {132480, "2008-04-01T00:00:00", 4, "0x3F800000", 3, 4, 3, 4, "0x3EFBCDA4", "0x3F02192E"},
};

// Both Python scripts take the wanted steps as their trailing arguments and report only those, so
// a test that calls expect_known_steps must pass this list.
std::vector<std::string> known_step_arguments() {
  std::vector<std::string> args;
  for (const KnownStep& k : kKnownSteps) args.push_back(std::to_string(k.step));
  return args;
}

// Serves both formats because the two scripts use the same keys and the same text forms for these
// quantities.
void expect_known_steps(const nlohmann::json& steps) {
  for (const KnownStep& k : kKnownSteps) {
    SCOPED_TRACE("step " + std::to_string(k.step));
    // at() throws if the script did not report this step, so a forgotten argument cannot pass
    // unnoticed.
    const nlohmann::json& s = steps.at(std::to_string(k.step));
    // The scripts fetch the entry by position, step - 1, so this also shows that the export's own
    // step numbers count from 1 without a gap before it.
    EXPECT_EQ(s.at("step"), k.step);
    EXPECT_EQ(s.at("time"), k.time);
    EXPECT_EQ(s.at("MON"), k.MON);
    EXPECT_EQ(s.at("DAY"), k.DAY);
    EXPECT_EQ(s.at("MA"), k.MA);
    EXPECT_EQ(s.at("MB"), k.MB);
    EXPECT_EQ(s.at("IMESS"), k.IMESS);
    EXPECT_EQ(s.at("IMESSS"), k.IMESSS);
    EXPECT_EQ(s.at("FA"), k.FA);
    EXPECT_EQ(s.at("FB"), k.FB);
  }
}

// One complete sstwalk run on the example inputs (shared, read-only), and its
// two exports in this process's own directory.
class ExportOfARun : public ::testing::Test {
 protected:
  // GoogleTest runs this once, before the suite's first test, so the full-length exports are made
  // only once. The tests compare against these two files and must not overwrite them.
  static void SetUpTestSuite() {
    run_ = shared_run_directory("export_test");
    ASSERT_FALSE(run_.empty());
    out_ = std::make_unique<TempDir>();
    for (const char* out : {"run.nc", "run.csv"}) {
      const ChildResult r = sstkit({"export", run_, "-o", out_->file(out)}, "");
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }
  // Releases the directory at the end of the suite instead of leaving it to the destruction of
  // statics at exit. The run directory is shared and is left alone.
  static void TearDownTestSuite() { out_.reset(); }

  // An ASSERT only leaves the function it stands in, so a missing run is checked again for each
  // test before its body uses the paths.
  void SetUp() override { ASSERT_FALSE(run_.empty()); }

  // The run's own files, and the files this process writes.
  static std::string path() { return run_; }
  static std::string input(const std::string& name) { return run_ + "/" + name; }
  static std::string file(const std::string& name) { return out_->file(name); }

  // Tests that need a shortened or altered run write a copy into their own TempDir; nothing may be
  // written under this path.
  static std::string run_;
  // A pointer, so that the directory is created in SetUpTestSuite and not during static
  // initialisation.
  static std::unique_ptr<TempDir> out_;
};
std::string ExportOfARun::run_;
std::unique_ptr<TempDir> ExportOfARun::out_;

TEST_F(ExportOfARun, NcdumpShowsACfFileOverTimeWithoutAFeatureType) {
  // With -h ncdump prints the header alone, without the 132480 values of each variable.
  const ChildResult r = run_program(SSTKIT_NCDUMP, {"-h", file("run.nc")}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  const char* expected[] = {
      "\ttime = 132480 ;",
      "\tint grid_i ;",
      "\tint grid_j ;",
      "\tdouble time(time) ;",
      "\t\ttime:units = \"seconds since 2007-11-15 00:00:00\" ;",
      "\t\ttime:calendar = \"standard\" ;",
      "\tfloat sst(time) ;",
      "\t\tsst:standard_name = \"sea_surface_temperature\" ;",
      "\t\tsst:units = \"K\" ;",
      "\t\tsst:ancillary_variables = \"MON DAY MA MB IMESS IMESSS FA FB\" ;",
      "\tint MON(time) ;",
      "\tfloat DAY(time) ;",
      "\tint IMESSS(time) ;",
      "\tfloat FB(time) ;",
      "\t\tFB:long_name = \"blend weight of slot IMESSS (FB)\" ;",
      "\t\t:Conventions = \"CF-1.8\" ;",
      "\t\t:source = \"sstwalk\" ;",
  };
  // Whole lines are compared, tabs and closing semicolon included, so a declaration with another
  // type or dimension cannot match by accident.
  const std::vector<std::string> lines = split_lines(r.out);
  for (const char* line : expected) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << r.out;
  }
  EXPECT_NE(r.out.find("time:comment = \""), std::string::npos);
  EXPECT_NE(r.out.find("divisible by 4"), std::string::npos);
  // The comment says how to make it a timeSeries.
  EXPECT_NE(r.out.find("declares no CF featureType; sstkit export RUN --lat LAT --lon LON"),
            std::string::npos)
      << r.out;
  // A timeSeries needs a position: without one, no feature type, no station.
  for (const char* absent : {":featureType", "cf_role", "station", "coordinates", "_FillValue",
                             "history", "double lat", "double lon"}) {
    // These are searched for in the whole header, comment texts included, so a comment that merely
    // used the word "station" or "history" would fail here. The colon in ":featureType" is what
    // lets the advice about featureType stand in the comment.
    EXPECT_EQ(r.out.find(absent), std::string::npos) << absent;
  }
}

TEST_F(ExportOfARun, XarrayDecodesTheTimeAndReadsTheSamplesBitForBit) {
  // The order is fixed by the script: the export, then the record file it is checked against, then
  // the steps.
  std::vector<std::string> args = {file("run.nc"), input("fort.16")};
  for (const std::string& s : known_step_arguments()) args.push_back(s);
  const nlohmann::json r = python_json(kReadNetcdf, args);
  // Stops here if the script gave no object, since at() below would throw on anything else.
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r.at("time_dtype"), "datetime64[ns]");
  EXPECT_EQ(r.at("count"), 132480);
  EXPECT_EQ(r.at("sst_dtype"), "float32");
  // Compared as 32-bit words, since a NaN is unequal to itself as a float. The script takes the
  // middle word of each 12-byte record as the sample.
  EXPECT_EQ(r.at("sst_same_bits"), true);
  // The script reports None when the variable is absent, which arrives as JSON null.
  EXPECT_EQ(r.at("station"), nullptr);
  EXPECT_EQ(r.at("grid"), nlohmann::json::array({30, 30}));
  // grid_i and grid_j are plain variables, so time is the only coordinate of sst until a position
  // is given.
  EXPECT_EQ(r.at("coords"), nlohmann::json::array({"time"}));
  expect_known_steps(r.at("steps"));
}

TEST_F(ExportOfARun, CsvReadsBackToTheSameBits) {
  std::vector<std::string> args = {file("run.csv"), input("fort.16")};
  for (const std::string& s : known_step_arguments()) args.push_back(s);
  const nlohmann::json r = python_json(kReadCsv, args);
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r.at("header"), nlohmann::json::array({"step", "time", "seconds", "sst", "sst_bits",
                                                   "MON", "DAY", "MA", "MB", "IMESS", "IMESSS",
                                                   "FA", "FB"}));
  EXPECT_EQ(r.at("count"), 132480);
  // Reads the sst_bits column, which holds the pattern in hex and can therefore carry a NaN's
  // payload too.
  EXPECT_EQ(r.at("bits_same"), true);
  // Reads the decimal sst column: the text rounded to a float must give the same bits back. For a
  // NaN the script asks only that the text reads as NaN.
  EXPECT_EQ(r.at("text_same"), true);
  expect_known_steps(r.at("steps"));
  // 960 steps of 90 seconds make exactly one day.
  EXPECT_EQ(r.at("steps").at("960").at("seconds"), 86400);
}

TEST_F(ExportOfARun, SameInputGivesTheSameBytesAndHistoryIsOptIn) {
  const ChildResult again = sstkit({"export", path(), "-o", file("again.nc")}, "");
  ASSERT_EQ(again.status, 0) << again.err;
  // Compared inside EXPECT_TRUE so that a failure does not print two whole netCDF files.
  EXPECT_TRUE(read_file(file("again.nc")) == read_file(file("run.nc")));

  const ChildResult stamped = sstkit({"export", path(), "-o", file("stamped.nc"), "--history"}, "");
  ASSERT_EQ(stamped.status, 0) << stamped.err;
  const ChildResult dump = run_program(SSTKIT_NCDUMP, {"-h", file("stamped.nc")}, "");
  // Only the first two characters of the stamp are matched, so the test does not depend on the
  // clock.
  EXPECT_NE(dump.out.find(":history = \"20"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("sstkit export"), std::string::npos) << dump.out;
}

TEST_F(ExportOfARun, APositionMakesItATimeSeriesAndOtherTemperatureUnitsAreKept) {
  const ChildResult r = sstkit({"export", path(), "-o", file("placed.nc"), "--lat", "-12.5",
                                "--lon", "160.25", "--units", "degC"},
                               "");
  ASSERT_EQ(r.status, 0) << r.err;
  // With -v ncdump prints the header and the data of just these variables, which gives the value
  // lines expected below. -12.5 and 160.25 are exact in binary and so print unchanged.
  const ChildResult dump = run_program(SSTKIT_NCDUMP, {"-v", "lat,lon,station", file("placed.nc")}, "");
  for (const char* text : {"\t\t:featureType = \"timeSeries\" ;", "\tdouble lat ;",
                           "\t\tlat:units = \"degrees_north\" ;",
                           "\t\tlon:standard_name = \"longitude\" ;",
                           "\tchar station(name_strlen) ;",
                           "\t\tstation:cf_role = \"timeseries_id\" ;",
                           "\t\tsst:units = \"degC\" ;",
                           "\t\tsst:coordinates = \"time lat lon station\" ;",
                           " lat = -12.5 ;", " lon = 160.25 ;",
                           " station = \"grid_point_i30_j30\" ;"}) {
    EXPECT_NE(dump.out.find(text), std::string::npos) << text << "\n" << dump.out;
  }
  // With a position given, the advice on how to add one must be gone from the time comment.
  EXPECT_EQ(dump.out.find("declares no CF featureType"), std::string::npos);
  // No steps are passed, so the script's steps object stays empty and only the file-wide facts are
  // used.
  const nlohmann::json x = python_json(kReadNetcdf, {file("placed.nc"), input("fort.16")});
  ASSERT_TRUE(x.is_object());
  EXPECT_EQ(x.at("station"), "grid_point_i30_j30");
  EXPECT_EQ(x.at("coords"), nlohmann::json::array({"lat", "lon", "station", "time"}));
}

// cdo prints a line per step and variable, so its checks read the run's first
// 3000 steps (into a fourth day; the first bracket change is at step 960).
constexpr size_t kCdoSteps = 3000;

TEST_F(ExportOfARun, CdoReadsEveryExportWithoutAWarning) {
  TempDir part;
  // A record takes 12 bytes, so the cut at 12 * 3000 = 36000 falls between two records. A cut
  // inside a record would make the export refuse the input.
  write_file(part.file("fort.16"), read_file(input("fort.16")).substr(0, 12 * kCdoSteps));
  const std::vector<std::vector<std::string>> exports = {
      {"-o", part.file("run.nc")},
      {"-o", part.file("where.nc"), "--lat", "1", "--lon", "2"},
      {"-o", part.file("when.nc"), "--history"}};
  for (const std::vector<std::string>& options : exports) {
    std::vector<std::string> args = {"export", part.path()};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_EQ(sstkit(args, "").status, 0);
    // Each option list must begin with -o and the path, because the path is taken from index 1.
    expect_cdo_reads_quietly(options[1]);
  }
  // The source reads whole in cdo's Source column.
  const ChildResult info = cdo({"sinfon", part.file("run.nc")});
  EXPECT_NE(info.out.find(" unknown  sstwalk  v instant "), std::string::npos) << info.out;
  const ChildResult dates = cdo({"showdate", part.file("run.nc")});
  // 3000 steps of 90 seconds are 270000 seconds, or 3 days and 3 hours, so the last step falls on
  // 18 November and four dates are listed.
  EXPECT_EQ(dates.out, "  2007-11-15  2007-11-16  2007-11-17  2007-11-18\n");
}

TEST_F(ExportOfARun, CdoDiffnCountsTheDifferingStepsAsCompareDoes) {
  // Two parts of the run, the second differing in the last bit of its
  // samples at five steps, two pairs of them side by side.
  TempDir ref, test;
  const std::string records = read_file(input("fort.16")).substr(0, 12 * kCdoSteps);
  std::string changed = records;
  // Record n starts at byte 12 * (n - 1) and its sample 4 bytes later: step 1500's sample is at
  // 17992. The samples are little-endian, so flipping bit 0 of that first byte changes the float's
  // lowest bit.
  for (const size_t step : {1, 2, 1500, 1501, 2999}) changed[12 * (step - 1) + 4] ^= 1;
  write_file(ref.file("fort.16"), records);
  write_file(test.file("fort.16"), changed);
  ASSERT_EQ(sstkit({"export", ref.path(), "-o", ref.file("run.nc")}, "").status, 0);
  ASSERT_EQ(sstkit({"export", test.path(), "-o", test.file("run.nc")}, "").status, 0);

  const ChildResult diff = cdo({"diffn", ref.file("run.nc"), test.file("run.nc")});
  const ChildResult compare = sstkit({"compare", ref.path(), test.path(), "--json"}, "");
  // Status 1 is the expected answer here: compare ran and found differences.
  ASSERT_EQ(compare.status, 1) << compare.err;
  // The last argument turns parse exceptions off: text that is not JSON gives a discarded value,
  // which fails the is_object() check and prints the output.
  const nlohmann::json doc = nlohmann::json::parse(compare.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << compare.out;
  EXPECT_EQ(doc.at("records").at("differing"), 5);
  // The count is taken from cdo's printed report and set against compare's JSON, so two
  // independent programs must agree on the five steps.
  EXPECT_EQ(cdo_differing_records(diff.out), doc.at("records").at("differing").get<long>())
      << diff.out;
  EXPECT_EQ(diff.err, "");
}

TEST_F(ExportOfARun, TheRunsOwnListingIsAccepted) {
  const ChildResult r =
      sstkit({"export", path(), "--listing", input("listing.txt"), "-o", file("checked.csv")}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("agrees with the step plan on every line"), std::string::npos) << r.out;
  // The listing is only checked against the plan: the CSV has the same bytes as the one exported
  // without it.
  EXPECT_TRUE(read_file(file("checked.csv")) == read_file(file("run.csv")));
  const ChildResult json = sstkit(
      {"export", path(), "--listing", input("listing.txt"), "-o", file("checked.nc"), "--json"}, "");
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json doc = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << json.out;
  EXPECT_EQ(doc.at("listing").at("agrees"), true);
  EXPECT_EQ(doc.at("last").at("step"), 132480);
  // The report is also held to its schema, here for success and in the tests below for refusals.
  expect_schema("export", json.out);
}

TEST_F(ExportOfARun, AListingOfAnotherRunIsRefused) {
  const std::string listing = read_file(input("listing.txt"));
  // The listing of a run that stopped after 100 steps.
  size_t cut = 0;
  // The listing has 2 lines at its head and 7 for each step, so the loop passes 702 newlines. The
  // + 1 leaves cut just after the last of them, at the start of step 101.
  for (int line = 0; line < 2 + 7 * 100; ++line) cut = listing.find('\n', cut) + 1;
  // The listing of a build whose weights differ in the last place at New Year:
  // line 2 + 7 * 45119 + 7 is step 45120's statement 151.
  const std::vector<std::string> lines = split_lines(listing);
  const size_t line_index = 2 + 7 * 45119 + 6;
  std::string changed_line = lines[line_index];
  // Searched from the right because FB is the last field on the line.
  const size_t fb = changed_line.rfind("FB ");
  ASSERT_NE(fb, std::string::npos);
  // Pins the exact 15 characters about to be replaced. The new text has the same width, so the
  // listing keeps its length and the refusal must come from the digit, not from the size.
  ASSERT_EQ(changed_line.substr(fb + 3), "  0.5000000    ");
  changed_line.replace(fb + 3, 15, "  0.5000001    ");
  size_t at = 0;
  // Steps over line_index newlines to turn the line index into the byte offset that replace()
  // needs.
  for (size_t k = 0; k < line_index; ++k) at = listing.find('\n', at) + 1;
  std::string altered = listing;
  altered.replace(at, lines[line_index].size(), changed_line);

  struct Case {
    const char* name;
    // The third case appends "x\n", two bytes, which is the difference between the two sizes in
    // its message.
    std::string content;
    const char* says;
  } cases[] = {
      {"shorter run", listing.substr(0, cut),
       "an incomplete run: the listing stops after step 100, its record file holds 132480 steps"},
      {"other weights", altered,
       "line 315842 (step 45120, statement 151): FB is 0.5000001 where sstwalk prints "
       "0.5000000"},
      {"longer than the run's listing", listing + "x\n",
       "the listing holds 40273963 bytes; sstwalk's listing of 132480 steps has 40273961"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    write_file(out.file("listing.txt"), c.content);
    const ChildResult r = sstkit(
        {"export", path(), "--listing", out.file("listing.txt"), "-o", out.file("x.nc"), "--json"},
        "");
    // A disagreement exits with 1 and still prints a JSON report; a listing that cannot be opened
    // exits with 2, as checked at the end.
    EXPECT_EQ(r.status, 1);
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << r.out;
    EXPECT_EQ(doc.at("error_code"), "export.listing_disagrees");
    EXPECT_EQ(doc.at("listing").at("agrees"), false);
    expect_schema("export", r.out);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not written"), std::string::npos) << r.err;
    // The directory held only the listing, so neither the output nor a temporary file may remain.
    EXPECT_EQ(names_in(out.path()), std::vector<std::string>{"listing.txt"});
  }

  const ChildResult missing =
      sstkit({"export", path(), "--listing", file("no-such-listing"), "-o", file("y.nc")}, "");
  EXPECT_EQ(missing.status, 2);
  EXPECT_FALSE(file_exists(file("y.nc")));
}

// Samples a reader could mistake: NaN with a payload, a negative NaN, both
// infinities, negative zero, the smallest subnormal, and netCDF's default
// float fill value, which must stay an ordinary value.
const std::vector<uint32_t> kAwkwardSamples = {0x7FC12345, 0xFFC00000, 0x7F800000, 0xFF800000,
                                               0x80000000, 0x00000001, 0x7CF00000, 0x438E8000};

TEST(ExportOfAwkwardSamples, KeepEveryBitPattern) {
  TempDir dir;
  // Wraps each pattern in a record of its own, so the samples become steps 1 to 8 in the order of
  // the list.
  write_file(dir.file("fort.16"), sample_records_of_bits(kAwkwardSamples));
  for (const char* out : {"s.nc", "s.csv"}) {
    const ChildResult r = sstkit({"export", dir.path(), "-o", dir.file(out)}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("8 steps"), std::string::npos) << r.out;
  }
  const ChildResult json = sstkit({"export", dir.path(), "-o", dir.file("j.nc"), "--json"}, "");
  ASSERT_EQ(json.status, 0) << json.err;
  expect_schema("export", json.out);
  const nlohmann::json doc = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << json.out;
  EXPECT_EQ(doc.at("written"), true);
  EXPECT_EQ(doc.at("steps"), 8);
  // Step 8 ends 8 * 90 = 720 seconds after the start, at 00:12:00.
  EXPECT_EQ(doc.at("last").at("time"), "2007-11-15 00:12:00");
  // Neither the output's name nor --json may leave a trace in the netCDF bytes.
  EXPECT_TRUE(read_file(dir.file("j.nc")) == read_file(dir.file("s.nc")));

  const nlohmann::json nc = python_json(kReadNetcdf, {dir.file("s.nc"), dir.file("fort.16"), "1"});
  ASSERT_TRUE(nc.is_object());
  EXPECT_EQ(nc.at("count"), 8);
  EXPECT_EQ(nc.at("sst_same_bits"), true);
  EXPECT_EQ(nc.at("steps").at("1").at("time"), "2007-11-15T00:01:30");

  const nlohmann::json csv = python_json(kReadCsv, {dir.file("s.csv"), dir.file("fort.16")});
  ASSERT_TRUE(csv.is_object());
  EXPECT_EQ(csv.at("bits_same"), true);
  // Infinities, negative zero and the subnormal must survive as decimal text as well; only the NaN
  // payloads depend on the bits column.
  EXPECT_EQ(csv.at("text_same"), true);
  const std::vector<std::string> lines = split_lines(read_file(dir.file("s.csv")));
  // A header line and one line for each of the eight samples.
  ASSERT_EQ(lines.size(), 9u);
  // The NaN's text is plain nan while its payload stands in the next column. The weights are the
  // decimal forms of the patterns known for step 1.
  EXPECT_EQ(lines[1], "1,2007-11-15 00:01:30,90,nan,0x7FC12345,11,15,10,11,10,11,0.032786906,"
                      "0.9672131");
  // The first 37 characters end inside the bits column. 0x438E8000 is 285.0, and the text shows it
  // without a decimal point.
  EXPECT_EQ(lines[8].substr(0, 37), "8,2007-11-15 00:12:00,720,285,0x438E8");
}

TEST(ExportRefusals, NothingIsWrittenAndTheReasonIsGiven) {
  struct Case {
    const char* name;
    std::string fort16;  // written to the run's fort.16 unless "-" (no file)
    std::vector<std::string> extra;
    // Joined to the case's own directory; its ending chooses the format, which is why some cases
    // name a .csv or .txt.
    const char* output;
    // 1 where the record file was read but is not a run; 2 where the input cannot be opened, an
    // option is refused or the output cannot be created.
    int status;
    const char* says;
    const char* code;  // null: refused by the option parser, before any JSON
  };
  const std::vector<uint32_t> one = {0x438E8000};
  // One record more than the 132480 of a full run. The parentheses matter: braces would make a
  // vector of two elements.
  std::vector<uint32_t> too_many(132481, 0x438E8000);
  // Strings with NUL bytes are built with an explicit length, as a plain literal would end at the
  // first NUL. The cut file keeps 10 of a record's 12 bytes, hence "0 whole records".
  const Case cases[] = {
      {"empty record file", "", {}, "x.nc", 1, "holds no records", "export.not_a_run"},
      {"cut record file", sample_records_of_bits(one).substr(0, 10), {}, "x.nc", 1, "an incomplete run: 0 whole records", "export.not_a_run"},
      {"record of two values", std::string("\x08\0\0\0", 4) + std::string(8, 'A') +
       std::string("\x08\0\0\0", 4), {}, "x.csv", 1, "holds 8 bytes, not one 4-byte sample", "export.not_a_run"},
      {"longer than a run", sample_records_of_bits(too_many), {}, "x.nc", 1, "more than the 132480 records of a run", "export.not_a_run"},
      // Other kinds of file are named as such, never as records cut short.
      {"a netCDF file", std::string("CDF\x01", 4) + std::string(60, '\0'), {}, "x.nc", 1,
       "this is a netCDF file (classic format), not a record file: sstkit import", "export.not_a_run"},
      {"a listing", " 227 351\n 0\n", {}, "x.csv", 1, "this is a text file, not a record file", "export.not_a_run"},
      {"no run", "-", {}, "x.nc", 2, "no such file", "export.unreadable"},
      {"unknown output kind", sample_records_of_bits(one), {}, "x.txt", 2, "must end in .nc or .csv", "export.unknown_format"},
      {"netCDF options for CSV", sample_records_of_bits(one), {"--units", "degC"}, "x.csv", 2,
       "belong to netCDF output", "export.usage"},
      {"latitude alone", sample_records_of_bits(one), {"--lat", "10"}, "x.nc", 2, "--lat requires --lon", nullptr},
      {"units no one knows", sample_records_of_bits(one), {"--units", "bananas"}, "x.nc", 2,
       "--units: 'bananas' is not a unit udunits2 knows", "export.usage"},
      {"units of length", sample_records_of_bits(one), {"--units", "m"}, "x.nc", 2,
       "--units: 'm' (meter) is not a unit of temperature", "export.usage"},
      {"output directory missing", sample_records_of_bits(one), {}, "missing/x.nc", 2,
       "cannot create a file beside it", "export.cannot_write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // "-" differs from an empty string: the empty string creates a record file of no bytes, which
    // is refused with another code and status.
    if (c.fort16 != "-") write_file(dir.file("fort.16"), c.fort16);
    // Taken after the input is written, so the comparison below sees only what the export itself
    // leaves behind.
    const std::vector<std::string> before = names_in(dir.path());
    std::vector<std::string> args = {"export", dir.path(), "-o", dir.file(c.output)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back("--json");
    const ChildResult r = sstkit(args, "");
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(names_in(dir.path()), before);
    if (c.code == nullptr) continue;
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << r.out;
    EXPECT_EQ(doc.at("error_code"), c.code);
    // The JSON error must be the message on stderr without its 15-character prefix and its final
    // newline, so stderr may hold nothing besides that one message.
    EXPECT_EQ(doc.at("error"), r.err.substr(std::string("sstkit export: ").size(),
                                            r.err.size() - std::string("sstkit export: \n").size()));
    expect_schema("export", r.out);
  }
}

}  // namespace
}  // namespace sstwalk::testing

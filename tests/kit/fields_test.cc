// sstkit fields and import: a working directory's monthly files to netCDF and
// back byte for byte (xarray and cdo see each slot as a dated j x i map in K),
// the older layout sst(slot, j, i) read too, 12 fields repeated into slots 13
// to 24, units converted only when asked, fill values reported and refused at
// the blended sample point, and variables of the wrong shape, type or choice
// refused with what was found and what is needed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/netcdf/netcdf_file.h"
#include "kit/support/cdo_client.h"
#include "kit/support/json_schema.h"
#include "kit/support/python_client.h"
#include "kit/support/monthly_name.h"
#include "kit/support/record_bytes.h"
#include "support/child_process.h"

namespace sstwalk::testing {
namespace {

using kit::NetcdfFile;

// One field is 351 rows of 227 values, 79677 in all. At 4 bytes each that is 318708 payload bytes,
// and with the 4-byte record length before and after them a monthly file has 318716 bytes.
constexpr size_t kPoints = 227 * 351;

// The names come out in slot order, which is also sorted order because the number is padded to two
// digits. The tests compare this list directly with directory listings.
std::vector<std::string> all_monthly_names() {
  std::vector<std::string> names;
  for (int k = 1; k <= 24; ++k) names.push_back(monthly_name(k));
  return names;
}

// Overwrites value `offset` of a monthly file's payload with a bit pattern.
void set_value(const std::string& path, size_t offset, uint32_t bits) {
  // The whole file is read, patched in memory and written back, so both record lengths stay as
  // they were. The 4 skips the leading length. `offset` must be below kPoints: at kPoints the
  // write would land on the trailing length.
  std::string bytes = read_file(path);
  std::memcpy(bytes.data() + 4 + 4 * offset, &bits, 4);
  write_file(path, bytes);
}

// Values are compared as bit patterns because float comparison would hide differences: a NaN is
// unequal to itself, and negative zero equals zero. The bytes must reach past the value asked for,
// as nothing here checks the length.
uint32_t value_bits(const std::string& bytes, size_t offset) {
  uint32_t bits = 0;
  std::memcpy(&bits, bytes.data() + 4 + 4 * offset, 4);
  return bits;
}

ChildResult sstkit(const std::vector<std::string>& args) {
  return run_program(SSTKIT_BINARY, args, "");
}

// A netCDF file with one variable of the given shape and type (its values
// from `value`), and optionally more variables.
struct VariableDef {
  std::string name;
  // NC_INT values are written from an int32 vector; for another type write_netcdf hands over
  // doubles, so a float variable's values are narrowed when they are put.
  nc_type type = NC_FLOAT;
  // Slowest-varying dimension first. Variables that name the same dimension share it, and the
  // length given at its first mention is the one defined.
  std::vector<std::pair<std::string, size_t>> dims;
  // The argument is the flat offset over the whole variable, last dimension fastest, so for
  // monthly fields k / kPoints is the entry counted from 0 and k % kPoints the place within its
  // map.
  std::function<double(size_t)> value;  // empty: small whole numbers
  std::string packed;  // an attribute name to add (scale_factor, add_offset)
  std::string units;   // the units attribute, when not empty
  // Written as a float attribute. netCDF wants _FillValue to have its variable's type, so set it
  // on NC_FLOAT variables.
  std::optional<float> fill;  // the _FillValue attribute
};

// Works in two passes, because a classic netCDF file takes its definitions first and its data
// after them. `ids` runs parallel to `variables` and carries each variable's id from the first
// pass to the second.
void write_netcdf(const std::string& path, const std::vector<VariableDef>& variables) {
  NetcdfFile nc = NetcdfFile::create(path, NC_64BIT_OFFSET);
  std::vector<std::pair<std::string, int>> dims;
  std::vector<int> ids;
  for (const VariableDef& s : variables) {
    std::vector<int> var_dims;
    for (const auto& [name, length] : s.dims) {
      // A dimension name can be defined once per file, so a name already seen gives back its id.
      // With two variables over month, j and i, the second one adds no dimensions.
      auto it = std::find_if(dims.begin(), dims.end(), [&](auto& d) { return d.first == name; });
      if (it == dims.end()) {
        dims.emplace_back(name, nc.dimension(name, length));
        // emplace_back may move the vector's storage and leave the old iterator dangling, so it is
        // taken anew from the end.
        it = dims.end() - 1;
      }
      var_dims.push_back(it->second);
    }
    ids.push_back(nc.variable(s.name, s.type, var_dims));
    // The value 1 as a scale_factor would change no number, so the refusal expected of the packed
    // case rests on the attribute being there.
    if (!s.packed.empty()) nc.attribute(ids.back(), s.packed, 1.0f);
    if (!s.units.empty()) nc.attribute(ids.back(), "units", s.units);
    if (s.fill) nc.attribute(ids.back(), "_FillValue", *s.fill);
  }
  // Data can be put only once define mode has ended, so no dimension, variable or attribute may be
  // added below this call.
  nc.end_definitions();
  for (size_t v = 0; v < variables.size(); ++v) {
    // Without a function the values run 0, 1, 2, 0, 1, 2 and so on, which int, float and double
    // all hold exactly.
    const auto value = variables[v].value ? variables[v].value : [](size_t k) { return double(k % 3); };
    // The product of the lengths; kTwelve gives 12 x 351 x 227 = 956124 values.
    size_t count = 1;
    for (const auto& d : variables[v].dims) count *= d.second;
    if (variables[v].type == NC_INT) {
      std::vector<int32_t> values(count);
      for (size_t k = 0; k < count; ++k) values[k] = static_cast<int32_t>(value(k));
      nc.put(ids[v], values);
    } else {
      std::vector<double> values(count);
      for (size_t k = 0; k < count; ++k) values[k] = value(k);
      nc.put(ids[v], values);
    }
  }
  // The file must be complete on disk before another process or read_file opens it.
  nc.close();
}

// The shape import accepts for a single year. i varies fastest, so offset n within a map is the
// point (n % 227 + 1, n / 227 + 1) in the (i, j) order the messages use.
const std::vector<std::pair<std::string, size_t>> kTwelve = {
    {"month", 12}, {"j", 351}, {"i", 227}};

// xarray's view of a fields file against the monthly files themselves.
constexpr const char* kReadFields = R"(
import json, sys
import numpy as np, xarray as xr
nc, directory = sys.argv[1], sys.argv[2]
ds = xr.open_dataset(nc)
same = True
for k in range(24):
  raw = np.fromfile('%s/monthly_sst%02d.bin' % (directory, k + 1), dtype='<u4', offset=4,
                    count=227 * 351).reshape(351, 227)
  same = same and bool(np.array_equal(ds.sst.values[k].view(np.uint32), raw))
bits = lambda x: '0x%08X' % int(np.float32(x).view(np.uint32))
day = lambda t: str(t)[:16]
slot = lambda k: ds.sst.isel(time=int(np.flatnonzero(ds.slot.values == k)[0]))
print(json.dumps({
  'dims': list(ds.sst.dims), 'dtype': str(ds.sst.dtype), 'same_bits': same,
  'units': ds.sst.attrs.get('units'), 'standard_name': ds.sst.attrs.get('standard_name'),
  'time_dtype': str(ds.time.dtype),
  'times': [day(ds.time.values[k]) for k in (0, 1, 11, 12, 13, 23)],
  'bounds_14': [day(t) for t in ds.time_bnds.values[13]],
  'slot': [int(ds.slot[0]), int(ds.slot[-1])], 'j': [int(ds.j[0]), int(ds.j[-1])],
  'i': [int(ds.i[0]), int(ds.i[-1])],
  'slot3_i30_j30': bits(slot(3).sel(j=30, i=30).values),
  'slot5_i227_j1': bits(slot(5).sel(j=1, i=227).values)}))
)";

// Plants bit patterns that a conversion or a float comparison could lose, writes the fields file,
// checks it through ncdump, xarray and cdo, and imports it into a second directory to compare
// whole files. The planted values must go in before the first sstkit run, since the later steps
// compare against this directory.
TEST(FieldsAndImport, RoundTripGivesTheMonthlyFilesByteForByte) {
  TempDir work;
  ASSERT_EQ(run_program(SSTWALK_MAKE_INPUTS, {work.path()}, "").status, 0);
  // The offset is (30 - 1) * 227 + (30 - 1) = 6612. The low bits of the pattern are the NaN's
  // payload, which is checked again in xarray's view below.
  set_value(work.file(monthly_name(3)), 6612, 0x7FC12345);  // (30, 30): NaN with a payload
  set_value(work.file(monthly_name(3)), 0, 0x80000000);     // negative zero
  // i = 227 in the first row is offset 226. With i and j exchanged the value would turn up
  // elsewhere, so this point pins the axis order.
  set_value(work.file(monthly_name(5)), 226, 0x12345678);   // (227, 1)
  // The last value of the last slot, set to negative infinity, shows that the copy runs to the
  // very end.
  set_value(work.file(monthly_name(24)), kPoints - 1, 0xFF800000);

  const ChildResult fields = sstkit({"fields", work.path(), "-o", work.file("f.nc")});
  ASSERT_EQ(fields.status, 0) << fields.err;
  EXPECT_NE(fields.out.find("sst(time 24, j 351, i 227), slots 1 to 24 as the months 2007-01 "
                            "to 2008-12"),
            std::string::npos)
      << fields.out;
  // Inputs that are each one plain record of the exact size must give no remark; the record tests
  // at the end of the file cover the ones that do.
  EXPECT_EQ(fields.out.find("note:"), std::string::npos) << fields.out;

  // ncdump -h prints the header alone. The tabs in the expected lines are its own indentation,
  // which tells a dimension or variable from an attribute.
  const ChildResult dump = run_program(SSTKIT_NCDUMP, {"-h", work.file("f.nc")}, "");
  for (const char* line :
       {"\ttime = 24 ;", "\tj = 351 ;", "\ti = 227 ;", "\tint slot(time) ;",
        "\tdouble time(time) ;", "\t\ttime:units = \"days since 2007-01-01 00:00:00\" ;",
        "\t\ttime:calendar = \"standard\" ;", "\t\ttime:bounds = \"time_bnds\" ;",
        "\tdouble time_bnds(time, nv) ;", "\tfloat sst(time, j, i) ;",
        "\t\tsst:units = \"K\" ;", "\t\tsst:standard_name = \"sea_surface_temperature\" ;",
        "\t\t:source = \"sstwalk\" ;"}) {
    EXPECT_NE(dump.out.find(line), std::string::npos) << line << "\n" << dump.out;
  }
  // A declared fill value would let readers mask points equal to it, while here each bit pattern
  // is data.
  EXPECT_EQ(dump.out.find("_FillValue"), std::string::npos);

  const nlohmann::json view = python_json(kReadFields, {work.file("f.nc"), work.path()});
  ASSERT_TRUE(view.is_object());
  EXPECT_EQ(view.at("dims"), nlohmann::json::array({"time", "j", "i"}));
  EXPECT_EQ(view.at("dtype"), "float32");
  // The script compares the floats viewed as 32-bit integers, so NaN payloads and the sign of zero
  // count too.
  EXPECT_EQ(view.at("same_bits"), true);
  EXPECT_EQ(view.at("units"), "K");
  EXPECT_EQ(view.at("standard_name"), "sea_surface_temperature");
  // The middles of the months: January and February 2007, December 2007,
  // then 2008, a leap year.
  EXPECT_EQ(view.at("time_dtype"), "datetime64[ns]");
  // Half of a 31-day month is 15.5 days, hence the 16th at 12:00. February 2007 has 28 days, half
  // of which ends at the 15th at 00:00; February 2008 has 29, which gives the 15th at 12:00.
  EXPECT_EQ(view.at("times"),
            nlohmann::json::array({"2007-01-16T12:00", "2007-02-15T00:00", "2007-12-16T12:00",
                                   "2008-01-16T12:00", "2008-02-15T12:00", "2008-12-16T12:00"}));
  // Index 13 is slot 14, February 2008. Its upper bound is the first instant of March, so
  // neighbouring months share an edge.
  EXPECT_EQ(view.at("bounds_14"), nlohmann::json::array({"2008-02-01T00:00", "2008-03-01T00:00"}));
  EXPECT_EQ(view.at("slot"), nlohmann::json::array({1, 24}));
  EXPECT_EQ(view.at("j"), nlohmann::json::array({1, 351}));
  EXPECT_EQ(view.at("i"), nlohmann::json::array({1, 227}));
  // The script picks these points by coordinate label, so they also check that slot, j and i count
  // from 1.
  EXPECT_EQ(view.at("slot3_i30_j30"), "0x7FC12345");
  EXPECT_EQ(view.at("slot5_i227_j1"), "0x12345678");

  expect_cdo_reads_quietly(work.file("f.nc"));
  const ChildResult dates = cdo({"showdate", work.file("f.nc")});
  // Each date takes two spaces and ten characters, so the first three fill 36.
  EXPECT_EQ(dates.out.substr(0, 36), "  2007-01-16  2007-02-15  2007-03-16") << dates.out;
  EXPECT_EQ(split_lines(dates.out).size(), 1u);
  EXPECT_NE(dates.out.find("  2008-02-15  2008-03-16"), std::string::npos) << dates.out;
  // 24 levels would mean that cdo took the months for a vertical axis instead of for time steps.
  EXPECT_EQ(cdo({"sinfon", work.file("f.nc")}).out.find("levels=24"), std::string::npos);

  // A second run over the same inputs must give the same bytes, so nothing that changes from run
  // to run may enter the file, and --json may alter only the report.
  const ChildResult again = sstkit({"fields", work.path(), "-o", work.file("g.nc"), "--json"});
  ASSERT_EQ(again.status, 0) << again.err;
  expect_schema("fields", again.out);
  EXPECT_TRUE(read_file(work.file("g.nc")) == read_file(work.file("f.nc")));

  // The target already holds a file under one of the names to be written and an unrelated one. The
  // first must be replaced and the second left in place.
  TempDir back;
  write_file(back.file(monthly_name(5)), "an older file");
  write_file(back.file("keep.txt"), "not ours");
  const ChildResult imported = sstkit({"import", work.file("f.nc"), "-o", back.path()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.out.find("read sst (24 x 351 x 227, float)"), std::string::npos)
      << imported.out;
  // With 24 entries each slot has its own field, so the remark about repeated slots must not
  // appear.
  EXPECT_EQ(imported.out.find("repeat"), std::string::npos) << imported.out;
  for (int k = 1; k <= 24; ++k) {
    EXPECT_TRUE(read_file(back.file(monthly_name(k))) == read_file(work.file(monthly_name(k))))
        << monthly_name(k);
  }
  std::vector<std::string> expected = all_monthly_names();
  expected.push_back("keep.txt");
  // keep.txt was appended last but sorts before the monthly names.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(back.path()), expected);  // no temporaries left
}

// Imports a file of twelve double fields twice, once for the text report and once for the JSON
// one, then checks the written bits slot by slot and compares each of slots 13 to 24 with its
// partner twelve earlier.
TEST(Import, TwelveFieldsFillSlots13To24AndDoublesAreRounded) {
  TempDir dir;
  // Field m (1..12) holds 0.1 + m everywhere but its first value, which is 0.1.
  write_netcdf(dir.file("clim.nc"),
               {{"month", NC_INT, {{"month", 12}}, [](size_t k) { return double(k + 1); }},
                {"clim", NC_DOUBLE, kTwelve,
                 [](size_t k) { return k % kPoints == 0 ? 0.1 : 0.1 + double(k / kPoints + 1); }},
                {"mask", NC_INT, {{"j", 351}, {"i", 227}}}});
  // No --var is needed: month has one dimension and mask two, so clim alone has the shape of
  // monthly fields.
  const ChildResult r = sstkit({"import", dir.file("clim.nc"), "-o", dir.file("out")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("read clim (12 x 351 x 227, double)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("note: the variable holds 12 fields: slots 13 to 24 repeat slots 1 to 12"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("rounded to the nearest float"), std::string::npos) << r.out;
  const ChildResult json =
      sstkit({"import", dir.file("clim.nc"), "-o", dir.file("again"), "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  expect_schema("import", json.out);
  // Parsing with exceptions off yields a discarded value on bad input, so the check below fails
  // with the output shown instead of throwing.
  const nlohmann::json doc = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << json.out;
  EXPECT_EQ(doc.at("variable"), "clim");
  EXPECT_EQ(doc.at("entries"), 12);
  EXPECT_EQ(doc.at("repeated"), true);
  EXPECT_EQ(names_in(dir.file("out")), all_monthly_names());
  for (int k = 1; k <= 12; ++k) {
    const std::string first = read_file(dir.file("out/" + monthly_name(k)));
    // 4 + 318708 + 4 bytes: one field between its two record lengths.
    ASSERT_EQ(first.size(), 318716u);
    EXPECT_EQ(value_bits(first, 0), 0x3DCCCCCDu);  // 0.1 rounded to float
    // The same double sum that the generator above put in the file, narrowed once: for slot 3 it
    // is 0.1 + 3.0, rounded to the nearest float.
    float expected = static_cast<float>(0.1 + double(k));
    uint32_t expected_bits = 0;
    std::memcpy(&expected_bits, &expected, 4);
    EXPECT_EQ(value_bits(first, 1), expected_bits) << k;
    // The whole files are compared, so the record lengths are covered as well as the values.
    EXPECT_TRUE(read_file(dir.file("out/" + monthly_name(k + 12))) == first) << k + 12;
  }
}

// Each row builds a small input, runs import on it and checks the exit status, the sentence on
// stderr, the code in the JSON on stdout and that no output directory appears. A sole variable
// that does not fit is refused by its own shape, while several misfits are listed together.
TEST(Import, WrongShapesTypesAndChoicesAreRefused) {
  struct Case {
    const char* name;
    std::vector<VariableDef> variables;
    std::vector<std::string> extra;
    // 1 when the variable itself cannot serve as monthly fields, 2 when the request does not
    // settle on one variable.
    int status;
    const char* says;
    // Rows about shape, type or packing leave this default; the two about picking a variable
    // override it.
    const char* code = "import.shape";
  };
  const Case cases[] = {
      {"j and i swapped", {{"sst", NC_FLOAT, {{"month", 12}, {"i", 227}, {"j", 351}}}}, {}, 1,
       "variable sst has shape (month 12, i 227, j 351); needed (12 or 24, 351, 227): the month "
       "or slot first, then j (351), then i (227)"},
      {"thirteen fields", {{"sst", NC_FLOAT, {{"month", 13}, {"j", 351}, {"i", 227}}}}, {}, 1,
       "has shape (month 13, j 351, i 227)"},
      {"one map", {{"sst", NC_FLOAT, {{"j", 351}, {"i", 227}}}}, {}, 1,
       "has shape (j 351, i 227); needed"},
      {"integers", {{"sst", NC_INT, kTwelve}}, {}, 1, "holds int values; needed float or double"},
      {"double beyond float", {{"sst", NC_DOUBLE, kTwelve, [](size_t k) { return k == 5 ? 1e300 : 1.0; }}},
       {}, 1, "variable sst cannot be read as float values"},
      {"packed", {{"sst", NC_FLOAT, kTwelve, {}, "scale_factor"}}, {}, 1,
       "is packed (scale_factor)"},
      {"nothing fits", {{"a", NC_FLOAT, {{"t", 5}}}, {"b", NC_FLOAT, {{"t", 5}, {"x", 3}}}}, {}, 1,
       "no variable has the shape of monthly fields (found a (t 5), b (t 5, x 3))"},
      {"two fit", {{"sst_a", NC_FLOAT, kTwelve}, {"sst_b", NC_FLOAT, kTwelve}}, {}, 2,
       "several variables have the shape of monthly fields (sst_a, sst_b); choose one with --var",
       "import.choice"},
      {"no such name", {{"sst", NC_FLOAT, kTwelve}}, {"--var", "tos"}, 2,
       "no variable named tos; its data variables: sst", "import.choice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each row, so an output left by one cannot affect the check that `out` is
    // absent in the next.
    TempDir dir;
    write_netcdf(dir.file("in.nc"), c.variables);
    std::vector<std::string> args = {"import", dir.file("in.nc"), "-o", dir.file("out")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back("--json");
    const ChildResult r = sstkit(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Even the directory must be missing, so the refusal has to come before import creates
    // anything. The double row needs this most: its 1e300, beyond float's range of about 3.4e38,
    // is found only by looking at the values.
    EXPECT_FALSE(file_exists(dir.file("out")));
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << r.out;
    EXPECT_EQ(doc.at("error_code"), c.code);
    expect_schema("import", r.out);
  }

}

// A file that is no whole netCDF file never reaches the library's read: a
// text, a cut-off copy, a header whose counts the file cannot hold. Each is
// refused with status 2, saying what is wrong, and nothing is written.
TEST(Import, FilesThatAreNoWholeNetcdfFileAreRefused) {
  // Builds one whole file and derives the damaged ones from its bytes. The byte positions here and
  // in the expected messages depend on this exact header, so changing the variable's name,
  // dimensions or attributes shifts them.
  TempDir dir;
  const std::vector<VariableDef> twelve = {{"sst", NC_FLOAT, kTwelve}};
  write_netcdf(dir.file("whole.nc"), twelve);
  const std::string whole = read_file(dir.file("whole.nc"));
  // 120 + 12 * 318708 = 3824616, the end the cut-short message names. Cut to 1120 bytes, the file
  // lacks 3823496 of its 3824496 data bytes, or 99.97 %.
  ASSERT_EQ(whole.size(), 120 + 12 * kPoints * 4);  // the header, then the data
  std::string counts = whole;
  // The count follows the 4 magic bytes, the 4-byte record count and the 4-byte dimension tag that
  // starts at byte 8. Numbers in the header are big-endian. The explicit length keeps the zero
  // bytes, at which a plain C string would end.
  counts.replace(12, 4, std::string("\x40\0\0\0", 4));  // 2^30 dimensions
  // j and i both of length 0, and i named by an escape byte: two record
  // dimensions, the second named as the bytes are, escaped.
  std::string named = whole;
  // A dimension entry is the name's length, the name padded to 4 bytes, then the dimension's
  // length. The pattern covers the first two, so + 4 is the name and + 8 the length.
  const size_t j = named.find(std::string("\0\0\0\x01j\0\0\0", 8));
  const size_t i = named.find(std::string("\0\0\0\x01i\0\0\0", 8));
  ASSERT_NE(j, std::string::npos);
  ASSERT_NE(i, std::string::npos);
  // In the classic format a length of 0 marks the record dimension, of which there can be one.
  // Each replacement keeps the size, so the position found for i stays right.
  named.replace(j + 8, 4, std::string(4, '\0'));
  named.replace(i + 4, 1, "\x1b");
  named.replace(i + 8, 4, std::string(4, '\0'));
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
    const char* code;
  } cases[] = {
      {"text", "this is not netCDF\n",
       "cannot open as netCDF: it is a text file, not a netCDF file", "import.unreadable"},
      {"the header and 1000 of the data's bytes", whole.substr(0, 120 + 1000),
       "not a whole netCDF file: the file is cut short: its variables' data runs to byte 3824616, "
       "but the file ends at byte 1120, so 3823496 bytes (99.97 %) are missing, from variable sst",
       "import.cut_short"},
      {"the header alone", whole.substr(0, 120), "so 3824496 bytes (100.00 %) are missing",
       "import.cut_short"},
      {"a name of an escape byte", named, "dimension \\x1B at byte 44 is a second record dimension",
       "import.unreadable"},
      {"a count no file can hold", counts,
       "not a whole netCDF file: the header lists 1073741824 dimensions at byte 8",
       "import.unreadable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows reuse one input name and one directory, so `out` must stay absent through the whole
    // loop; a row that created it would fail the later ones too.
    write_file(dir.file("in.nc"), c.bytes);
    const ChildResult r = sstkit({"import", dir.file("in.nc"), "-o", dir.file("out"), "--json"});
    // Status 2 for a file that cannot be read, against 1 above for a readable file whose variable
    // does not fit.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir.file("out")));
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << r.out;
    EXPECT_EQ(doc.at("error_code"), c.code);
    EXPECT_EQ(doc.at("written"), false);
    expect_schema("import", r.out);
  }
}

// netCDF-4 files (HDF5) reach the library unchecked; the ones it crashes on
// end only its reading child.
TEST(Import, AFileTheLibraryCrashesOnIsASentence) {
  TempDir dir;
  const std::string input = std::string(SSTWALK_FUZZ_CORPUS) + "/netcdf_reader/hdf5_library_crash_1";
  const ChildResult r = sstkit({"import", input, "-o", dir.file("out"), "--json"});
  EXPECT_EQ(r.status, 2);
  // The fixed start of the sentence is checked in any build; how the child ended, which follows
  // it, depends on the build.
  const std::string guarded = "sstkit import: " + input + ": the netCDF library could not read it: ";
  EXPECT_EQ(r.err.substr(0, guarded.size()), guarded) << r.err;
#ifndef SSTWALK_SANITIZED
  // Under the sanitizers their check of the library's copies ends the child
  // before the crash does.
  EXPECT_EQ(r.err, guarded + "it crashed (signal 11, Segmentation fault)\n");
#endif
  // The crash must leave no partial output, and the parent still has to print its JSON report.
  EXPECT_FALSE(file_exists(dir.file("out")));
  const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << r.out;
  EXPECT_EQ(doc.at("error_code"), "import.unreadable");
  expect_schema("import", r.out);
}

TEST(Import, TheOlderLayoutSlotJIIsReadToo) {
  // sst(slot, j, i) with an index coordinate slot, as sstkit fields wrote it
  // before the month axis: slot k holds k + 270 everywhere.
  TempDir dir;
  // k / kPoints counts slots from 0, so adding 271 gives slot 1 the value 271 and slot 24 the
  // value 294.
  write_netcdf(dir.file("old.nc"),
               {{"slot", NC_INT, {{"slot", 24}}, [](size_t k) { return double(k + 1); }},
                {"sst", NC_FLOAT, {{"slot", 24}, {"j", 351}, {"i", 227}},
                 [](size_t k) { return double(k / kPoints + 271); }}});
  const ChildResult r = sstkit({"import", dir.file("old.nc"), "-o", dir.file("out")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("read sst (24 x 351 x 227, float)"), std::string::npos) << r.out;
  // Slot 13 must be 283. Had the file been treated as twelve fields and repeated, it would hold
  // slot 1's 271.
  for (const int slot : {1, 13, 24}) {
    const float expected = static_cast<float>(270 + slot);
    uint32_t bits = 0;
    std::memcpy(&bits, &expected, 4);
    // The last point of the map, so a field that was shifted or cut short would show.
    EXPECT_EQ(value_bits(read_file(dir.file("out/" + monthly_name(slot))), kPoints - 1), bits)
        << slot;
  }
}

// What 0 and 25 in a unit become in K, rounded to float, or the refusal.
TEST(Import, UnitsAreKOrConvertedWhenAsked) {
  struct Case {
    const char* units;  // "" for no units attribute
    bool convert;
    int status;
    const char* says;          // in the output or the error
    // Refused rows leave these at zero; the loop moves on before it reads them.
    uint32_t zero, twenty_five;  // bits written, when status is 0
  };
  // 0x41C80000 is 25, unchanged when the unit is K. From degC, 0 and 25 become 273.15 and 298.15.
  // From degF, (0 + 459.67) * 5 / 9 is about 255.372 and (25 + 459.67) * 5 / 9 about 269.261.
  const Case cases[] = {
      {"K", false, 0, "wrote monthly_sst01.bin", 0x00000000, 0x41C80000},
      {"kelvin", true, 0, "wrote monthly_sst01.bin", 0x00000000, 0x41C80000},
      {"", false, 0, "note: variable sst has no units; its values are taken as K", 0x00000000,
       0x41C80000},
      {"degC", false, 1, "variable sst is in 'degC', not K; --convert-units converts it to K"},
      {"degC", true, 0, "note: converted from 'degC' to K (udunits2)", 0x43889333, 0x43951333},
      {"degF", true, 0, "converted from 'degF' to K", 0x437F5F4A, 0x4386A16C},
      {"m", true, 1, "variable sst has units 'm' (meter) is not a unit of temperature"},
      {"bananas", false, 1, "'bananas' is not a unit udunits2 knows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.units) + (c.convert ? " --convert-units" : ""));
    TempDir dir;
    // Even offsets hold 0 and odd ones 25, so the first two values of a written file cover both
    // expected results.
    VariableDef variable{"sst", NC_FLOAT, kTwelve, [](size_t k) { return k % 2 == 0 ? 0.0 : 25.0; }};
    // An empty string makes write_netcdf leave the attribute out, which is how the row without
    // units is built.
    variable.units = c.units;
    write_netcdf(dir.file("in.nc"), {variable});
    std::vector<std::string> args = {"import", dir.file("in.nc"), "-o", dir.file("out")};
    if (c.convert) args.push_back("--convert-units");
    const ChildResult r = sstkit(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Notes go with the normal output and refusals to stderr; joining the two lets one check serve
    // both kinds of row.
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    if (c.status != 0) {
      EXPECT_FALSE(file_exists(dir.file("out")));
      continue;
    }
    const std::string bytes = read_file(dir.file("out/" + monthly_name(7)));
    EXPECT_EQ(value_bits(bytes, 0), c.zero);
    EXPECT_EQ(value_bits(bytes, 1), c.twenty_five);
  }
}

// Places fill values at chosen offsets and checks the counts, the first point reported per slot
// and, when import succeeds, the bits written at the first of them. A fill at the sample point
// stops the import only in a slot that is blended, and only without --fill.
TEST(Import, FillValuesAreReportedAndRefusedWhereSstwalkSamplesThem) {
  constexpr float kFill = 1e20f;
  // (30 - 1) * 227 + (30 - 1), the offset within one map.
  constexpr size_t kSample = 6612;  // (30, 30)
  struct Case {
    const char* name;
    size_t entries;
    // 2 * kPoints + 300 is entry 2, so slot 3. There 300 = 1 * 227 + 73, which is the point (74,
    // 2) in the message. The first offset in a row is also the one whose written bits are checked.
    std::vector<size_t> fills;  // offsets over all entries
    std::vector<std::string> extra;
    int status;
    std::vector<std::string> says;
  };
  // Slots 3 and 7 are blended and refuse the fill value; the same point in slot 15 is reported but
  // written. The replaced row uses a blended slot to show that --fill lifts the refusal.
  const Case cases[] = {
      {"away from the sample point", 12, {5, 6, 2 * kPoints + 300}, {}, 0,
       {"note: 3 points hold the _FillValue 1e+20; they are written as they are",
        "  slot 1: 2 points, the first at (6, 1)\n", "  slot 3: 1 points, the first at (74, 2)\n"}},
      {"at the sample point of a blended slot", 12, {2 * kPoints + kSample, 6 * kPoints + kSample},
       {}, 1,
       {"holds the _FillValue 1e+20 at the sample point (30, 30) of slots 3 and 7, which "
        "sstwalk blends; --fill VALUE says what to write"}},
      {"at the sample point, replaced", 12, {2 * kPoints + kSample, 10}, {"--fill", "280.5"}, 0,
       {"note: 2 points hold the _FillValue 1e+20; they are written as 280.5 (--fill)",
        "  slot 3: 1 points, the first at (30, 30), one at the sample point (30, 30)\n"}},
      {"at the sample point of a slot never blended", 24, {14 * kPoints + kSample}, {}, 0,
       {"  slot 15: 1 points, the first at (30, 30), one at the sample point (30, 30)\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    VariableDef variable{"sst", NC_FLOAT, {{"month", c.entries}, {"j", 351}, {"i", 227}},
                      [&c](size_t k) {
                        // The lambda refers to the row `c`, so the variable must be written out
                        // within the same pass of the loop. The search runs once per value, which
                        // stays cheap because the lists hold at most three offsets.
                        return std::find(c.fills.begin(), c.fills.end(), k) != c.fills.end()
                                   ? double(kFill)
                                   : 290.0;
                      }};
    variable.units = "K";
    variable.fill = kFill;
    write_netcdf(dir.file("in.nc"), {variable});
    std::vector<std::string> args = {"import", dir.file("in.nc"), "-o", dir.file("out")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ChildResult r = sstkit(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& text : c.says) {
      EXPECT_NE((r.out + r.err).find(text), std::string::npos) << text << "\n" << r.out << r.err;
    }
    if (c.status != 0) {
      EXPECT_FALSE(file_exists(dir.file("out")));
      continue;
    }
    // The flat offset splits into slot and place: 2 * kPoints + 6612 gives slot 3 and offset 6612.
    const size_t first = c.fills.front();
    const std::string bytes = read_file(dir.file("out/" + monthly_name(int(first / kPoints) + 1)));
    // 0x60AD78EC is 1e20 as a float, kept as it was; 0x438C4000 is 280.5, the number given with
    // --fill.
    EXPECT_EQ(value_bits(bytes, first % kPoints), c.extra.empty() ? 0x60AD78ECu : 0x438C4000u);
  }

  // The JSON report carries the same counts.
  TempDir dir;
  VariableDef variable{"sst", NC_FLOAT, kTwelve, [](size_t k) { return k == 7 ? double(kFill) : 290.0; }};
  variable.fill = kFill;
  write_netcdf(dir.file("in.nc"), {variable});
  const ChildResult r = sstkit({"import", dir.file("in.nc"), "-o", dir.file("out"), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_schema("import", r.out);
  const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << r.out;
  EXPECT_EQ(doc.at("fill").at("points"), 1);
  // Offset 7 is the point (8, 1): i comes first and both count from 1.
  EXPECT_EQ(doc.at("fill").at("slots").at(0).at("first"), nlohmann::json::array({8, 1}));
  // The report must give the short decimal 1e20. The float widened to double is slightly larger,
  // about 1.00000002e20, and would not compare equal.
  EXPECT_EQ(doc.at("fill").at("marks").at(0).at("value"), 1e20);
  // This variable was given no units attribute, and the report says so with null.
  EXPECT_EQ(doc.at("units").at("found"), nullptr);
}

// Both variables fit, so the constant each one holds shows which was read. The output goes into
// the directory that already contains the input file.
TEST(Import, VarPicksOneOfSeveral) {
  TempDir dir;
  write_netcdf(dir.file("in.nc"), {{"sst_a", NC_FLOAT, kTwelve, [](size_t) { return 1.0; }},
                                   {"sst_b", NC_FLOAT, kTwelve, [](size_t) { return 2.0; }}});
  const ChildResult r = sstkit({"import", dir.file("in.nc"), "--var", "sst_b", "-o", dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Slot 17 repeats slot 5 of the chosen variable; 0x40000000 is 2, where sst_a would have given
  // 1.
  EXPECT_EQ(value_bits(read_file(dir.file(monthly_name(17))), 500), 0x40000000u);
}

// Damages one of 24 good files per row and expects fields to name that file, say what is wrong
// with it and write no netCDF file at all.
TEST(Fields, MonthlyFilesSstwalkCannotLoadAreRefused) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;  // given monthly_sst07.bin's path
    // 2 when the file cannot be opened, 1 when its contents cannot be loaded as a field.
    int status;
    const char* says;
    const char* code = "fields.not_loadable";
  };
  const Case cases[] = {
      {"missing", [](const std::string& p) { std::filesystem::remove(p); }, 2, "no such file",
       "fields.unreadable"},
      {"empty", [](const std::string& p) { write_file(p, ""); }, 1, "the file is empty"},
      {"short record",
       [](const std::string& p) {
         // The framing is sound, since both lengths say 8 and 8 bytes lie between them, so the
         // refusal has to come from the size of the record.
         write_file(p, std::string("\x08\0\0\0", 4) + std::string(8, 'A') +
                           std::string("\x08\0\0\0", 4));
       },
       1, "the record holds 8 bytes, fewer than a field's 318708"},
      {"cut record", [](const std::string& p) { write_file(p, read_file(p).substr(0, 1000)); },
       1, "no whole record"},
      {"a netCDF file",
       [](const std::string& p) {
         // The four magic bytes of a classic netCDF file are enough to be recognised, and the
         // message then points to import instead of complaining about record lengths.
         write_file(p, std::string("CDF\x01", 4) + std::string(60, '\0'));
       },
       1, "this is a netCDF file (classic format), not a record file: sstkit import"},
      {"trailer differs",
       [](const std::string& p) {
         std::string bytes = read_file(p);
         // The leading length still says 318708, so the trailer is looked for at byte 4 + 318708 =
         // 318712. The number written there happens to be 318712 as well, which is why the message
         // shows it twice.
         bytes.replace(bytes.size() - 4, 4, std::string("\xF8\xDC\x04\x00", 4));  // 318712
         write_file(p, bytes);
       },
       1, "the record is misframed: the trailer at byte 318712 says 318712 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    ASSERT_EQ(run_program(SSTWALK_MAKE_INPUTS, {work.path()}, "").status, 0);
    c.damage(work.file(monthly_name(7)));
    const ChildResult r = sstkit({"fields", work.path(), "-o", work.file("f.nc"), "--json"});
    EXPECT_EQ(r.status, c.status) << r.err;
    // The other 23 files are intact, so the name in front of the message shows that the fault was
    // traced to the right one.
    EXPECT_NE(r.err.find(monthly_name(7) + ": " + c.says), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(work.file("f.nc")));
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << r.out;
    EXPECT_EQ(doc.at("error_code"), c.code);
    expect_schema("fields", r.out);
  }
}

// The first name is one of the inputs, which a run that accepted it would overwrite; the second
// shows that another ending associated with netCDF is not enough.
TEST(Fields, AnOutputNotNamedNetcdfIsRefused) {
  TempDir work;
  ASSERT_EQ(run_program(SSTWALK_MAKE_INPUTS, {work.path()}, "").status, 0);
  const std::string before = read_file(work.file(monthly_name(1)));
  for (const std::string& out : {monthly_name(1), std::string("fields.cdf")}) {
    SCOPED_TRACE(out);
    const ChildResult r = sstkit({"fields", work.path(), "-o", work.file(out), "--json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the output's name must end in .nc"), std::string::npos) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << r.out;
    EXPECT_EQ(doc.at("error_code"), "fields.unknown_format");
    expect_schema("fields", r.out);
  }
  // The refusal must come before the output is opened, or the input of that name would already be
  // lost.
  EXPECT_TRUE(read_file(work.file(monthly_name(1))) == before);
}

TEST(Fields, AFieldSplitIntoSubRecordsLoadsJoined) {
  // Rebuilds one month's record as two sub-records, loads it through fields and imports the
  // result, which must come back as the original single record.
  TempDir work;
  ASSERT_EQ(run_program(SSTWALK_MAKE_INPUTS, {work.path()}, "").status, 0);
  const std::string original = read_file(work.file(monthly_name(5)));
  const std::string payload = original.substr(4, 318708);
  // Copies the number's bytes in the machine's own order, which has to match the little-endian
  // lengths in the monthly files.
  auto word = [](uint32_t w) { return std::string(reinterpret_cast<const char*>(&w), 4); };
  // 1001 bytes, then the rest: the split falls inside a value.
  write_file(work.file(monthly_name(5)),
             word(0x80000000u | 1001u) + payload.substr(0, 1001) + word(1001u) +
                 word(318708u - 1001u) + payload.substr(1001) +
                 word(0x80000000u | (318708u - 1001u)));
  // The high bit in the first part's leading length says that more follows, and in the second
  // part's trailing length that something came before. 1001 is 250 * 4 + 1, so one byte of value
  // 250 lies in the first part and three in the second; the loader has to join bytes, not values.
  const ChildResult r = sstkit({"fields", work.path(), "-o", work.file("f.nc")});
  ASSERT_EQ(r.status, 0) << r.err;
  // A split record is a normal form of the field, so joining it calls for no remark.
  EXPECT_EQ(r.out.find("note:"), std::string::npos) << r.out;

  const ChildResult back = sstkit({"import", work.file("f.nc"), "-o", work.file("back")});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(read_file(work.file("back/" + monthly_name(5))) == original);
}

// The record is framed correctly but 4 bytes too long, and more bytes follow it. Both extras are
// dropped with a note each, and the field itself must survive unchanged.
TEST(Fields, ALongerRecordLoadsItsFirstFieldWithANote) {
  TempDir work;
  ASSERT_EQ(run_program(SSTWALK_MAKE_INPUTS, {work.path()}, "").status, 0);
  const std::string original = read_file(work.file(monthly_name(2)));
  const std::string payload = original.substr(4, 318708) + "XXXX";
  const std::string length("\xF8\xDC\x04\x00", 4);  // 318712
  // Both lengths must count the 4 added bytes, or the file would be refused as misframed before
  // its size mattered.
  write_file(work.file(monthly_name(2)), length + payload + length + "trailing");
  const ChildResult r = sstkit({"fields", work.path(), "-o", work.file("f.nc")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("note: " + work.file(monthly_name(2)) +
                       ": the record holds 318712 bytes; its first 318708 are the field"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("bytes after the first record are not loaded"), std::string::npos);

  const ChildResult back = sstkit({"import", work.file("f.nc"), "-o", work.file("back")});
  ASSERT_EQ(back.status, 0) << back.err;
  // Import writes a plain record of 318708 bytes, so neither the XXXX nor the trailing text comes
  // back.
  EXPECT_TRUE(read_file(work.file("back/" + monthly_name(2))) == original);
}

}  // namespace
}  // namespace sstwalk::testing

// sstkit fields and import: a working directory's monthly files to netCDF and
// back byte for byte (xarray sees each slot as a j x i map), 12 fields
// repeated into slots 13 to 24, and variables of the wrong shape, type or
// choice refused with what was found and what is needed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/netcdf/netcdf_file.h"
#include "kit/support/python_client.h"
#include "kit/support/monthly_name.h"
#include "kit/support/record_bytes.h"
#include "support/child_process.h"

namespace sstwalk::testing {
namespace {

using kit::NetcdfFile;

constexpr size_t kPoints = 227 * 351;

std::vector<std::string> all_monthly_names() {
  std::vector<std::string> names;
  for (int k = 1; k <= 24; ++k) names.push_back(monthly_name(k));
  return names;
}

// Overwrites value `offset` of a monthly file's payload with a bit pattern.
void set_value(const std::string& path, size_t offset, uint32_t bits) {
  std::string bytes = read_file(path);
  std::memcpy(bytes.data() + 4 + 4 * offset, &bits, 4);
  write_file(path, bytes);
}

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
struct VariableSpec {
  std::string name;
  nc_type type = NC_FLOAT;
  std::vector<std::pair<std::string, size_t>> dims;
  std::function<double(size_t)> value;  // empty: small whole numbers
  std::string packed;  // an attribute name to add (scale_factor, add_offset)
};

void write_netcdf(const std::string& path, const std::vector<VariableSpec>& specs) {
  NetcdfFile nc = NetcdfFile::create(path, NC_64BIT_OFFSET);
  std::vector<std::pair<std::string, int>> dims;
  std::vector<int> ids;
  for (const VariableSpec& s : specs) {
    std::vector<int> var_dims;
    for (const auto& [name, length] : s.dims) {
      auto it = std::find_if(dims.begin(), dims.end(), [&](auto& d) { return d.first == name; });
      if (it == dims.end()) {
        dims.emplace_back(name, nc.dimension(name, length));
        it = dims.end() - 1;
      }
      var_dims.push_back(it->second);
    }
    ids.push_back(nc.variable(s.name, s.type, var_dims));
    if (!s.packed.empty()) nc.attribute(ids.back(), s.packed, 1.0f);
  }
  nc.end_definitions();
  for (size_t v = 0; v < specs.size(); ++v) {
    const auto value = specs[v].value ? specs[v].value : [](size_t k) { return double(k % 3); };
    size_t count = 1;
    for (const auto& d : specs[v].dims) count *= d.second;
    if (specs[v].type == NC_INT) {
      std::vector<int32_t> values(count);
      for (size_t k = 0; k < count; ++k) values[k] = static_cast<int32_t>(value(k));
      nc.put(ids[v], values);
    } else {
      std::vector<double> values(count);
      for (size_t k = 0; k < count; ++k) values[k] = value(k);
      nc.put(ids[v], values);
    }
  }
  nc.close();
}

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
print(json.dumps({
  'dims': list(ds.sst.dims), 'dtype': str(ds.sst.dtype), 'same_bits': same,
  'slot': [int(ds.slot[0]), int(ds.slot[-1])], 'j': [int(ds.j[0]), int(ds.j[-1])],
  'i': [int(ds.i[0]), int(ds.i[-1])],
  'slot3_i30_j30': bits(ds.sst.sel(slot=3, j=30, i=30).values),
  'slot5_i227_j1': bits(ds.sst.sel(slot=5, j=1, i=227).values)}))
)";

TEST(FieldsAndImport, RoundTripGivesTheMonthlyFilesByteForByte) {
  TempDir work;
  ASSERT_EQ(run_program(SSTWALK_MAKE_INPUTS, {work.path()}, "").status, 0);
  set_value(work.file(monthly_name(3)), 6612, 0x7FC12345);  // (30, 30): NaN with a payload
  set_value(work.file(monthly_name(3)), 0, 0x80000000);     // negative zero
  set_value(work.file(monthly_name(5)), 226, 0x12345678);   // (227, 1)
  set_value(work.file(monthly_name(24)), kPoints - 1, 0xFF800000);

  const ChildResult fields = sstkit({"fields", work.path(), "-o", work.file("f.nc")});
  ASSERT_EQ(fields.status, 0) << fields.err;
  EXPECT_NE(fields.out.find("sst(slot 24, j 351, i 227)"), std::string::npos) << fields.out;
  EXPECT_EQ(fields.out.find("note:"), std::string::npos) << fields.out;

  const ChildResult dump = run_program(SSTKIT_NCDUMP, {"-h", work.file("f.nc")}, "");
  for (const char* line : {"\tslot = 24 ;", "\tj = 351 ;", "\ti = 227 ;", "\tint slot(slot) ;",
                           "\tfloat sst(slot, j, i) ;"}) {
    EXPECT_NE(dump.out.find(line), std::string::npos) << line << "\n" << dump.out;
  }
  EXPECT_EQ(dump.out.find("_FillValue"), std::string::npos);

  const nlohmann::json view = python_json(kReadFields, {work.file("f.nc"), work.path()});
  ASSERT_TRUE(view.is_object());
  EXPECT_EQ(view.at("dims"), nlohmann::json::array({"slot", "j", "i"}));
  EXPECT_EQ(view.at("dtype"), "float32");
  EXPECT_EQ(view.at("same_bits"), true);
  EXPECT_EQ(view.at("slot"), nlohmann::json::array({1, 24}));
  EXPECT_EQ(view.at("j"), nlohmann::json::array({1, 351}));
  EXPECT_EQ(view.at("i"), nlohmann::json::array({1, 227}));
  EXPECT_EQ(view.at("slot3_i30_j30"), "0x7FC12345");
  EXPECT_EQ(view.at("slot5_i227_j1"), "0x12345678");

  const ChildResult again = sstkit({"fields", work.path(), "-o", work.file("g.nc")});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(read_file(work.file("g.nc")) == read_file(work.file("f.nc")));

  TempDir back;
  write_file(back.file(monthly_name(5)), "an older file");
  write_file(back.file("keep.txt"), "not ours");
  const ChildResult imported = sstkit({"import", work.file("f.nc"), "-o", back.path()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.out.find("read sst (24 x 351 x 227, float)"), std::string::npos)
      << imported.out;
  EXPECT_EQ(imported.out.find("repeat"), std::string::npos) << imported.out;
  for (int k = 1; k <= 24; ++k) {
    EXPECT_TRUE(read_file(back.file(monthly_name(k))) == read_file(work.file(monthly_name(k))))
        << monthly_name(k);
  }
  std::vector<std::string> expected = all_monthly_names();
  expected.push_back("keep.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(back.path()), expected);  // no temporaries left
}

TEST(Import, TwelveFieldsFillSlots13To24AndDoublesAreRounded) {
  TempDir dir;
  // Field m (1..12) holds 0.1 + m everywhere but its first value, which is 0.1.
  write_netcdf(dir.file("clim.nc"),
               {{"month", NC_INT, {{"month", 12}}, [](size_t k) { return double(k + 1); }},
                {"clim", NC_DOUBLE, kTwelve,
                 [](size_t k) { return k % kPoints == 0 ? 0.1 : 0.1 + double(k / kPoints + 1); }},
                {"mask", NC_INT, {{"j", 351}, {"i", 227}}}});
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
  const nlohmann::json doc = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << json.out;
  EXPECT_EQ(doc.at("variable"), "clim");
  EXPECT_EQ(doc.at("entries"), 12);
  EXPECT_EQ(doc.at("repeated"), true);
  EXPECT_EQ(names_in(dir.file("out")), all_monthly_names());
  for (int k = 1; k <= 12; ++k) {
    const std::string first = read_file(dir.file("out/" + monthly_name(k)));
    ASSERT_EQ(first.size(), 318716u);
    EXPECT_EQ(value_bits(first, 0), 0x3DCCCCCDu);  // 0.1 rounded to float
    float expected = static_cast<float>(0.1 + double(k));
    uint32_t expected_bits = 0;
    std::memcpy(&expected_bits, &expected, 4);
    EXPECT_EQ(value_bits(first, 1), expected_bits) << k;
    EXPECT_TRUE(read_file(dir.file("out/" + monthly_name(k + 12))) == first) << k + 12;
  }
}

TEST(Import, WrongShapesTypesAndChoicesAreRefused) {
  struct Case {
    const char* name;
    std::vector<VariableSpec> variables;
    std::vector<std::string> extra;
    int status;
    const char* says;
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
       "several variables have the shape of monthly fields (sst_a, sst_b); choose one with --var"},
      {"no such name", {{"sst", NC_FLOAT, kTwelve}}, {"--var", "tos"}, 2,
       "no variable named tos; its data variables: sst"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_netcdf(dir.file("in.nc"), c.variables);
    std::vector<std::string> args = {"import", dir.file("in.nc"), "-o", dir.file("out")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ChildResult r = sstkit(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir.file("out")));
  }

  TempDir dir;
  write_file(dir.file("notes.nc"), "this is not netCDF\n");
  const ChildResult text = sstkit({"import", dir.file("notes.nc"), "-o", dir.file("out")});
  EXPECT_EQ(text.status, 2);
  EXPECT_NE(text.err.find("cannot open as netCDF"), std::string::npos) << text.err;
  EXPECT_FALSE(file_exists(dir.file("out")));
}

TEST(Import, VarPicksOneOfSeveral) {
  TempDir dir;
  write_netcdf(dir.file("in.nc"), {{"sst_a", NC_FLOAT, kTwelve, [](size_t) { return 1.0; }},
                                   {"sst_b", NC_FLOAT, kTwelve, [](size_t) { return 2.0; }}});
  const ChildResult r = sstkit({"import", dir.file("in.nc"), "--var", "sst_b", "-o", dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(value_bits(read_file(dir.file(monthly_name(17))), 500), 0x40000000u);
}

TEST(Fields, MonthlyFilesSstwalkCannotLoadAreRefused) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;  // given monthly_sst07.bin's path
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"missing", [](const std::string& p) { std::filesystem::remove(p); }, 2, "no such file"},
      {"empty", [](const std::string& p) { write_file(p, ""); }, 1, "the file is empty"},
      {"short record",
       [](const std::string& p) {
         write_file(p, std::string("\x08\0\0\0", 4) + std::string(8, 'A') +
                           std::string("\x08\0\0\0", 4));
       },
       1, "the record holds 8 bytes, fewer than a field's 318708"},
      {"cut record", [](const std::string& p) { write_file(p, read_file(p).substr(0, 1000)); },
       1, "no whole record"},
      {"trailer differs",
       [](const std::string& p) {
         std::string bytes = read_file(p);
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
    const ChildResult r = sstkit({"fields", work.path(), "-o", work.file("f.nc")});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(monthly_name(7) + ": " + c.says), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(work.file("f.nc")));
  }
}

TEST(Fields, AFieldSplitIntoSubRecordsLoadsJoined) {
  TempDir work;
  ASSERT_EQ(run_program(SSTWALK_MAKE_INPUTS, {work.path()}, "").status, 0);
  const std::string original = read_file(work.file(monthly_name(5)));
  const std::string payload = original.substr(4, 318708);
  auto word = [](uint32_t w) { return std::string(reinterpret_cast<const char*>(&w), 4); };
  // 1001 bytes, then the rest: the split falls inside a value.
  write_file(work.file(monthly_name(5)),
             word(0x80000000u | 1001u) + payload.substr(0, 1001) + word(1001u) +
                 word(318708u - 1001u) + payload.substr(1001) +
                 word(0x80000000u | (318708u - 1001u)));
  const ChildResult r = sstkit({"fields", work.path(), "-o", work.file("f.nc")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("note:"), std::string::npos) << r.out;

  const ChildResult back = sstkit({"import", work.file("f.nc"), "-o", work.file("back")});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(read_file(work.file("back/" + monthly_name(5))) == original);
}

TEST(Fields, ALongerRecordLoadsItsFirstFieldWithANote) {
  TempDir work;
  ASSERT_EQ(run_program(SSTWALK_MAKE_INPUTS, {work.path()}, "").status, 0);
  const std::string original = read_file(work.file(monthly_name(2)));
  const std::string payload = original.substr(4, 318708) + "XXXX";
  const std::string length("\xF8\xDC\x04\x00", 4);  // 318712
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
  EXPECT_TRUE(read_file(work.file("back/" + monthly_name(2))) == original);
}

}  // namespace
}  // namespace sstwalk::testing

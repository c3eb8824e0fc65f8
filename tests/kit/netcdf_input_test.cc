// netCDF input before the library sees it: the classic header read by the
// kit passes every file the library writes (CDF-1, CDF-2, CDF-5, fixed and
// record variables, attributes of every type), each malformed count, type,
// id or offset is refused with its place, a file cut anywhere is never
// taken, a cut in the data names how much is missing; the library's statuses
// in words that are true.
#include <netcdf.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/core/files/byte_source.h"
#include "kit/netcdf/classic_header.h"
#include "kit/netcdf/netcdf_file.h"
#include "support/child_process.h"

namespace sstwalk::kit {
namespace {

using testing::read_file;
using testing::TempDir;

// The span looks straight at the string's storage and the source is a temporary that lives until
// the call is over, so an altered or shortened copy is checked in memory without going through a
// file.
ClassicHeaderCheck check_bytes(const std::string& bytes) {
  return check_classic_header(MemorySource(std::as_bytes(std::span(bytes.data(), bytes.size()))));
}

// A file of every kind of variable and attribute, in the given format:
// fixed-size variables of several types, two record variables over four
// records, text, integer, float and double attributes.
std::string full_file(const std::string& path, int format) {
  // A bad status is recorded as a test failure but does not stop the function, which still has to
  // return a string. When several calls fail, the first message is the one to read, since later
  // calls work with ids that were never set.
  auto ok = [](int status) { EXPECT_EQ(status, NC_NOERR) << nc_strerror(status); };
  int nc = -1, t = -1, j = -1, i = -1, field = -1, flag = -1, a = -1, b = -1;
  ok(nc_create(path.c_str(), NC_CLOBBER | format, &nc));
  // The unlimited dimension has no length here; it grows with the data written along it, to four
  // records in this file.
  ok(nc_def_dim(nc, "time", NC_UNLIMITED, &t));
  ok(nc_def_dim(nc, "j", 5, &j));
  ok(nc_def_dim(nc, "i", 3, &i));
  ok(nc_put_att_text(nc, NC_GLOBAL, "title", 10, "every kind"));
  const int count = 7;
  ok(nc_put_att_int(nc, NC_GLOBAL, "count", NC_INT, 1, &count));
  const double scale = 0.5;
  ok(nc_put_att_double(nc, NC_GLOBAL, "scale", NC_DOUBLE, 1, &scale));
  const int field_dims[2] = {j, i};
  ok(nc_def_var(nc, "field", NC_FLOAT, 2, field_dims, &field));
  ok(nc_put_att_text(nc, field, "units", 1, "K"));
  const float fill = 1e20f;
  ok(nc_put_att_float(nc, field, "_FillValue", NC_FLOAT, 1, &fill));
  // Three one-byte values do not fill a 4-byte word, so the format pads this variable before
  // whatever data follows it.
  ok(nc_def_var(nc, "flag", NC_BYTE, 1, &i, &flag));
  const int a_dims[2] = {t, i};
  ok(nc_def_var(nc, "a", NC_DOUBLE, 2, a_dims, &a));
  // With two record variables the format interleaves them: each record holds 24 bytes of `a`, then
  // one 2-byte short of `b` padded to 4, so records are 28 bytes apart. A lone record variable
  // would not show this.
  ok(nc_def_var(nc, "b", NC_SHORT, 1, &t, &b));
  // The library accepts data for a classic file only after define mode ends, so every dimension,
  // variable and attribute has to be set before this call.
  ok(nc_enddef(nc));
  const std::vector<float> fields(15, 1.0f);
  ok(nc_put_var_float(nc, field, fields.data()));
  const signed char flags[3] = {1, 2, 3};
  ok(nc_put_var_schar(nc, flag, flags));
  // Both record variables share these arrays. `a` uses both places, 4 records of 3 values, while
  // the one-dimensional `b` reads just the first place of each, 4 records from record 0.
  const size_t start[2] = {0, 0}, counts[2] = {4, 3};
  const std::vector<double> as(12, 2.0);
  ok(nc_put_vara_double(nc, a, start, counts, as.data()));
  const std::vector<short> bs(4, 3);
  ok(nc_put_vara_short(nc, b, start, counts, bs.data()));
  // Closing comes before the read because the library may still hold buffered data and the final
  // record count until then.
  ok(nc_close(nc));
  return read_file(path);
}

TEST(ClassicHeader, EveryFileTheLibraryWritesPasses) {
  TempDir dir;
  // Each pair joins the library's creation flag with the version byte the file must then carry,
  // which is 5, not 3, for the 64-bit data format.
  for (const auto& [format, version] :
       {std::pair{NC_CLASSIC_MODEL, 1}, std::pair{NC_64BIT_OFFSET, 2}, std::pair{NC_64BIT_DATA, 5}}) {
    SCOPED_TRACE(version);
    const std::string bytes = full_file(dir.file("f" + std::to_string(version) + ".nc"), format);
    const ClassicHeaderCheck c = check_bytes(bytes);
    EXPECT_TRUE(c.ok()) << c.error;
    EXPECT_EQ(c.version, version);
    // The last variable's padding to 4 bytes may be there or not.
    EXPECT_LE(c.data_end, bytes.size());
    // Fewer than 4 bytes may follow the data. Here the last value is `b`'s short in the fourth
    // record, so the file may run 2 bytes past `data_end`.
    EXPECT_GT(c.data_end + 4, bytes.size());
  }
}

// The big-endian word at `offset`, replaced.
std::string with_word(std::string bytes, size_t offset, uint64_t value, size_t size = 4) {
  // The most significant byte goes first: for size 4 the shifts are 24, 16, 8 and 0, so 11 at
  // offset 8 becomes 00 00 00 0B. The string came by value, so the caller's copy stays good for
  // the next case.
  for (size_t k = 0; k < size; ++k) {
    bytes[offset + k] = static_cast<char>(value >> (8 * (size - 1 - k)));
  }
  return bytes;
}

TEST(ClassicHeader, EachMalformedPartIsRefusedWithItsPlace) {
  TempDir dir;
  // sst(j 3, i 2), float, with units "K": the header is 124 bytes, the data
  // 24 more.
  {
    // The format is fixed because the offsets used below depend on it: with 64-bit offsets a
    // variable's data position takes 8 bytes, at 116 to 123, where the classic format uses 4.
    NetcdfFile nc = NetcdfFile::create(dir.file("small.nc"), NC_64BIT_OFFSET);
    const int j = nc.dimension("j", 3);
    const int i = nc.dimension("i", 2);
    const int sst = nc.variable("sst", NC_FLOAT, {j, i});
    nc.attribute(sst, "units", "K");
    nc.end_definitions();
    nc.put(sst, std::vector<float>(6, 280.0f));
    nc.close();
  }
  const std::string good = read_file(dir.file("small.nc"));
  // 124 header bytes plus 6 floats of 4 bytes. If the size differs, the patches below would land
  // on other fields, so the test stops here rather than report misleading failures.
  ASSERT_EQ(good.size(), 148u);
  ASSERT_TRUE(check_bytes(good).ok()) << check_bytes(good).error;
  // The layout the offsets below rest on.
  ASSERT_EQ(good.substr(8, 8), std::string("\0\0\0\x0A\0\0\0\x02", 8));   // two dimensions
  // The explicit length is needed because the literal starts with a zero byte, which would
  // otherwise end the string at once. Bytes 40 to 47, skipped here, hold the empty list of global
  // attributes.
  ASSERT_EQ(good.substr(48, 8), std::string("\0\0\0\x0B\0\0\0\x01", 8));  // one variable
  ASSERT_EQ(good.substr(56, 8), std::string("\0\0\0\x03sst\0", 8));
  ASSERT_EQ(good.substr(84, 12), std::string("\0\0\0\x05units\0\0\0", 12));
  ASSERT_EQ(good.substr(116, 8), std::string("\0\0\0\0\0\0\0\x7C", 8));   // data at 124

  // Each case patches a file already known to pass, so the refusal can only come from the patched
  // words. The counts in the messages follow from the format: a dimension takes at least 12 bytes
  // (name length, padded name, length), so 60000 of them need 720000.
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
    // True just for a well-formed header whose data runs past the end of the file. In the last
    // case the 24 data bytes moved to 1000000 end at 1000024, which is 999876 past byte 148.
    bool cut;
  } cases[] = {
      {"another magic", "XDF" + good.substr(3), "it does not begin with \"CDF\"", false},
      {"an unknown version", with_word(good, 0, 0x43444603), "its version byte is 3", false},
      {"a negative record count", with_word(good, 4, 0x80000000), "the record count at byte 4 is negative", false},
      {"another list's tag", with_word(good, 8, 11), "the list of dimensions at byte 8 has the tag 11, not 10", false},
      {"more dimensions than the file holds", with_word(good, 12, 60000),
       "the header lists 60000 dimensions at byte 8, which would take at least 720000 bytes; the file holds 148", false},
      {"a billion dimensions", with_word(good, 12, 1u << 30),
       "the header lists 1073741824 dimensions at byte 8; sstkit reads files of at most 65536", false},
      {"a name longer than the file", with_word(good, 16, 0x7FFFFFF0),
       "a name at byte 16 is 2147483632 bytes long, more than the file holds after it", false},
      {"a name of no characters", with_word(good, 16, 0), "a name at byte 16 has no characters", false},
      {"a negative dimension length", with_word(good, 24, 0x80000001),
       "a dimension's length at byte 24 is negative", false},
      {"two record dimensions", with_word(with_word(good, 24, 0), 36, 0),
       "dimension i at byte 28 is a second record dimension", false},
      {"the record dimension second", with_word(good, 36, 0),
       "variable sst at byte 56 has the record dimension in place 2", false},
      {"a dimension id past the dimensions", with_word(good, 72, 7),
       "variable sst at byte 56 names dimension 7, but the header defines 2", false},
      {"an attribute of a type CDF-2 lacks", with_word(good, 96, 9),
       "attribute units at byte 84 has the type 9, which no netCDF file of this version holds", false},
      {"an attribute of more values than the file", with_word(good, 100, 1u << 28),
       "attribute units at byte 84 announces 268435456 values of 1 bytes, more than the file holds", false},
      {"a variable without a type", with_word(good, 108, 0),
       "variable sst at byte 56 has the type 0, which no netCDF file", false},
      {"data inside the header", with_word(good, 116, 100, 8),
       "the data of variable sst begins at byte 100, inside the header, which ends at byte 124", false},
      {"data far beyond the end", with_word(good, 116, 1000000, 8),
       "the file is cut short: its variables' data runs to byte 1000024, but the file ends at byte "
       "148, so 999876 bytes",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ClassicHeaderCheck check = check_bytes(c.bytes);
    EXPECT_FALSE(check.ok());
    EXPECT_NE(check.error.find(c.says), std::string::npos) << check.error;
    EXPECT_EQ(check.cut, c.cut) << check.error;
  }
}

TEST(ClassicHeader, AFileCutBeforeItsDataEndsIsNeverTakenAndACutInTheDataSaysWhatIsMissing) {
  TempDir dir;
  for (const int format : {NC_CLASSIC_MODEL, NC_64BIT_OFFSET, NC_64BIT_DATA}) {
    SCOPED_TRACE(format);
    const std::string bytes = full_file(dir.file("f.nc"), format);
    const ClassicHeaderCheck whole = check_bytes(bytes);
    ASSERT_TRUE(whole.ok()) << whole.error;
    // Where the header ends: the smallest cut that is a cut of the data.
    size_t header_end = 0;
    // The loop stops at `data_end` and not at the file's size, because losing bytes of the final
    // padding loses no data and such a file may still pass.
    for (size_t n = 0; n < whole.data_end; ++n) {
      const ClassicHeaderCheck c = check_bytes(bytes.substr(0, n));
      ASSERT_FALSE(c.ok()) << n;
      // While the header itself is incomplete the refusal is not a data cut. Once one length has
      // counted as a data cut, all longer ones must too, so the two kinds of refusal meet at a
      // single boundary.
      if (!c.cut) {
        EXPECT_EQ(header_end, 0u) << "a cut of the header after a cut of the data, at " << n;
        continue;
      }
      if (header_end == 0) header_end = n;
      // The amount missing is measured to the end of the data, not of the file: one byte short of
      // `data_end` gives 1, and the message then reads "1 bytes".
      EXPECT_EQ(c.missing, whole.data_end - n) << n;
      EXPECT_NE(c.error.find(std::to_string(whole.data_end - n) + " bytes"), std::string::npos)
          << c.error;
    }
    // Guards the loop against passing for nothing: if no length were ever reported as a data cut,
    // `header_end` would still be 0 and the checks on the missing amount would never have run.
    EXPECT_GT(header_end, 100u);
  }
}

// The library's own statuses are negative, and positive ones are the system's errno values. Those
// that fit a file operation get the system's text; E2BIG and EINVAL would read as statements about
// arguments, so they are given by number instead.
TEST(NetcdfReason, OnlyAFilesIoErrorsAreGivenInTheSystemsWords) {
  EXPECT_EQ(netcdf_reason(NC_ENOTNC), nc_strerror(NC_ENOTNC));
  EXPECT_EQ(netcdf_reason(ENOSPC), "No space left on device");
  EXPECT_EQ(netcdf_reason(ENOENT), "No such file or directory");
  EXPECT_EQ(netcdf_reason(E2BIG), "the netCDF library's status 7");
  EXPECT_EQ(netcdf_reason(EINVAL), "the netCDF library's status 22");
}

}  // namespace
}  // namespace sstwalk::kit

// Monthly SST fields as a netCDF variable sst(slot, j, i), written and read.
//
// Contract of fields_netcdf(values, name):
//   - `values` holds kMonthlySlots (24) fields of kGridPoints values, slot 1
//     first, each in storage order (first index i fastest), exactly as
//     load_monthly_files returns them.
//   - Builds the file in memory, in the 64-bit offset format, and returns its
//     bytes for the caller to write through the staged writer (`name` names
//     it in errors):
//       dimensions  time = 24, nv = 2, j = 351, i = 227
//       time(time)          double  the middle of each slot's calendar month
//                                   (slot_months.h: 2007-01 ... 2008-12), "days
//                                   since 2007-01-01 00:00:00", calendar
//                                   "standard", bounds time_bnds
//       time_bnds(time, nv) double  the month's first instant and the next's
//       slot(time)          int     1..24, the number of monthly_sstNN.bin
//       j(j), i(i)          int     1-based grid indices
//       sst(time, j, i)     float   slot k's value at (i, j) in element
//                                   (k, j, i); units "K", standard_name
//                                   sea_surface_temperature
//     Global source "sstwalk" and a comment on what the slots stand for.
//     There is no _FillValue and filling is off, so every value, NaN
//     payloads included, is the file's bit for bit and the same fields give
//     the same bytes. Each variable is written in one call. Failures throw
//     NetcdfError.
//
// Contract of read_field_variable(path, name):
//   - The file is looked at before the netCDF library sees it, which may
//     crash or run away on a malformed file: a classic file (CDF-1, 2, 5) must
//     have a sound header and all the data it lays out
//     (kit/netcdf/classic_header.h), a netCDF-4 file must be an HDF5 file, and
//     anything else is refused. The library then reads it in a child process
//     under limits (kit/core/process/contained_call.h: 512 MiB of data, 20 s
//     of processor time, 60 s in all); a crash or a limit reached there is an
//     `unreadable` fault saying so ("the netCDF library could not read it: it
//     crashed (signal 11, Segmentation fault)"), never the caller's crash.
//     When the child cannot hold what it reads (an allocation of the kit's
//     own fails there), std::bad_alloc is thrown in the caller: memory is
//     short, the file is not at fault.
//   - Opens `path` (any format the netCDF library reads) and takes variable
//     `name`, or when `name` is empty the only data variable (one that is not
//     a coordinate variable, not named by a `bounds` attribute and not text),
//     or failing that the only data variable whose shape fits.
//   - The shape must be (12 or 24, 351, 227): the month, slot or time first,
//     whatever its name (so both this writer's files and those of the older
//     layout sst(slot, j, i) are read), then j, then i; the type float or
//     double (double rounded to nearest float by the library); a packed
//     variable (scale_factor or add_offset) is refused.
//   - Values come back as they are stored: a _FillValue or missing_value is
//     not replaced, only reported in `fill_marks`; `units` is the variable's
//     units attribute when it has one (text, unchecked).
//   - On failure `error` is one sentence naming the file and `fault` says
//     which kind: unreadable (not a netCDF file, cannot be opened, a header
//     that is not sound, the library failing), cut (a classic file whose data
//     ends before its header says, with how much is missing), choice
//     (no variable of that name, or several that fit: name one), shape (the
//     shape found and the one needed, the type, packing, a double beyond
//     float's range).
//
// Example: a file written with fields_netcdf read back with name ""
//   gives variable "sst", entries 24, units "K", no fill marks, and the
//   24 x 79677 values written.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sstwalk::kit {

std::string fields_netcdf(std::span<const float> values, const std::string& name);

// netCDF's default fill value for floats (NC_FILL_FLOAT, 9.96921e+36), which
// unwritten float data holds.
float netcdf_float_fill();

enum class FieldFault { none, unreadable, cut, choice, shape };

// A value a variable's attribute marks as missing.
struct FillMark {
  std::string attribute;  // "_FillValue" or "missing_value"
  float value = 0.0f;
};

struct FieldVariable {
  std::string variable;
  std::string type;       // "float", "double"
  size_t entries = 0;     // 12 or 24
  std::vector<float> values;  // entries x 79677, first entry first
  std::optional<std::string> units;
  std::vector<FillMark> fill_marks;  // _FillValue, then missing_value
  std::vector<std::string> notes;
  std::string error;
  FieldFault fault = FieldFault::none;

  bool ok() const { return error.empty(); }
};

FieldVariable read_field_variable(const std::string& path, const std::string& name);

}  // namespace sstwalk::kit

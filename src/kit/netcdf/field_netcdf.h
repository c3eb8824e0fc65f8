// Monthly SST fields as a netCDF variable sst(slot, j, i), written and read.
//
// Contract of write_fields_netcdf(values, path):
//   - `values` holds kMonthlySlots (24) fields of kGridPoints values, slot 1
//     first, each in storage order (first index i fastest), exactly as
//     load_monthly_files returns them.
//   - Writes `path` (created or emptied) in the 64-bit offset format, with
//     dimensions slot = 24, j = 351, i = 227, the index coordinates slot(slot),
//     j(j), i(i) (1-based ints) and float sst(slot, j, i), whose (k, j, i)
//     value is slot k's value at (i, j). There is no _FillValue and filling
//     is off, so every value, NaN payloads included, is the file's bit for bit
//     and the same fields give the same bytes. Each variable is written in one
//     call. Failures throw NetcdfError.
//
// Contract of read_field_variable(path, name):
//   - Opens `path` (any format the netCDF library reads) and takes variable
//     `name`, or when `name` is empty the only data variable (one that is not
//     a coordinate variable and not text), or failing that the only data
//     variable whose shape fits.
//   - The shape must be (12 or 24, 351, 227): the month or slot first, then j,
//     then i; the type float or double (double rounded to nearest float by the
//     library); a packed variable (scale_factor or add_offset) is refused.
//     Values come back as they are stored: a _FillValue or missing_value is
//     not replaced; `notes` says how many points hold it.
//   - On failure `error` is one sentence naming the file and `fault` says
//     which kind: unreadable (not a netCDF file, cannot be opened), choice
//     (no variable of that name, or several that fit: name one), shape (the
//     shape found and the one needed, the type, packing, a double beyond
//     float's range).
//
// Example: a file written by write_fields_netcdf read back with name ""
//   gives variable "sst", entries 24, and the 24 x 79677 values written.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace sstwalk::kit {

void write_fields_netcdf(std::span<const float> values, const std::string& path);

enum class FieldFault { none, unreadable, choice, shape };

struct FieldVariable {
  std::string variable;
  std::string type;       // "float", "double"
  size_t entries = 0;     // 12 or 24
  std::vector<float> values;  // entries x 79677, first entry first
  std::vector<std::string> notes;
  std::string error;
  FieldFault fault = FieldFault::none;

  bool ok() const { return error.empty(); }
};

FieldVariable read_field_variable(const std::string& path, const std::string& name);

}  // namespace sstwalk::kit

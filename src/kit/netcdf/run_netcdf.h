// A run table as a CF-1.8 netCDF time series (one station: the sample point).
//
// Contract:
//   - run_netcdf(table, options, name) builds the file in memory and returns
//     its bytes, for the caller to write through the staged writer
//     (kit/core/files/staged_file.h); `name` names it in errors. The format
//     is netCDF's 64-bit offset format (kRunNetcdfFormat): no library
//     version or creation time is stored, so the same table and options give
//     the same bytes; every netCDF reader (xarray, ncview, Panoply, CDO) opens
//     it. The table must hold at least one row.
//   - Layout:
//       dimensions  time = rows (and name_strlen, the station name's length,
//                   with a position)
//       grid_i, grid_j       int    30, 30 (scalar, 1-based grid indices)
//       time(time)           double "seconds since 2007-11-15 00:00:00",
//                                   calendar "standard"
//       step(time)           int    NTSD
//       sst(time)            float  the samples, units options.units,
//                                   standard_name sea_surface_temperature
//       MON, MA, MB, IMESS, IMESSS (time) int; DAY, FA, FB (time) float:
//                                   the plan, listed in sst's
//                                   ancillary_variables
//     With a position (options.lat and .lon) the file is a CF discrete
//     sampling geometry of one time series: global featureType "timeSeries",
//     station(name_strlen) char "grid_point_i30_j30" with cf_role
//     timeseries_id, scalar lat and lon (double), and sst's coordinates
//     "time lat lon station". Without one it declares no featureType and has
//     no station; its global comment says how to add the position.
//     Global source is "sstwalk" (one word, as CDO shows it in a column).
//     Every variable has a long_name. No variable has a _FillValue and the
//     file is written with filling off: NaN and infinities stay exactly as
//     they are, and no real value can be mistaken for missing data.
//     options.units must be a temperature (the caller checks it).
//   - Global attribute `history` only when options.history is not empty.
//   - Each variable is written whole, in one call.
//   - Failures throw NetcdfError (see netcdf_file.h); nothing is written to
//     any file.
//
// Example: a table of 132480 rows gives a file of 6361676 bytes whose
//   `time` xarray decodes to 2007-11-15T00:01:30 ... 2008-04-01T00:00:00.
#pragma once

#include <optional>
#include <string>

#include "kit/core/runs/run_table.h"

namespace sstwalk::kit {

struct RunNetcdfOptions {
  std::string units = "K";
  std::optional<double> lat, lon;  // both or neither
  std::string history;             // empty: none written
};

std::string run_netcdf(const RunTable& table, const RunNetcdfOptions& options,
                       const std::string& name);

}  // namespace sstwalk::kit

/*
 * Lays a run table out as netCDF bytes built in memory, in two passes. The first declares
 * dimensions, variables and attributes and keeps the ids; after end_definitions() the second puts
 * the values under those ids. A single flag, true when both latitude and longitude are given,
 * gates the station and position parts in both passes, so a variable is filled under the same
 * condition that declared it. The plan's columns go through a small table that both passes walk.
 */
#include "kit/netcdf/run_netcdf.h"

#include <string_view>
#include <vector>

#include "app/field.h"
#include "kit/netcdf/netcdf_file.h"
#include "kit/core/plan/step_time.h"

namespace sstwalk::kit {

// The 64-bit offset format stores no library version or creation time, so the
// same content gives the same bytes.
constexpr int kRunNetcdfFormat = NC_64BIT_OFFSET;
namespace {

// Its 18 characters set the length of name_strlen. The text spells 30 out, while grid_i and grid_j
// take kSampleI and kSampleJ, so a new sample point means changing both.
constexpr std::string_view kStation = "grid_point_i30_j30";

// The step length and dates are literal text here, apart from the kTimeOrigin that goes into the
// units, so they must be kept in agreement by hand.
constexpr const char* kTimeComment =
    "Step n lies n x 90 s after 2007-11-15 00:00:00. The model's calendar gives "
    "February 29 days in every year divisible by 4; over the run's dates "
    "(2007-11-15 to 2008-04-01) it agrees with the standard calendar.";

// What the file is, with its position or without, and how to add one.
constexpr const char* kPlacedComment =
    "A CF time series of one station, the model grid point i = 30, j = 30, at the "
    "latitude and longitude given to sstkit export. Each sample is sstwalk's record of "
    "unit 16 (fort.16) for its step, joined with the step's date, bracketing months, "
    "slots and blend weights (ancillary variables of sst).";
constexpr const char* kUnplacedComment =
    "The samples of the model grid point i = 30, j = 30 over time. Each sample is "
    "sstwalk's record of unit 16 (fort.16) for its step, joined with the step's date, "
    "bracketing months, slots and blend weights (ancillary variables of sst). The file "
    "gives no latitude or longitude, so it declares no CF featureType; "
    "sstkit export RUN --lat LAT --lon LON -o OUT.nc writes the point's position and makes "
    "the file a CF timeSeries.";

}  // namespace

std::string run_netcdf(const RunTable& t, const RunNetcdfOptions& options, const std::string& name) {
  NetcdfFile nc = NetcdfFile::create_in_memory(name, kRunNetcdfFormat);
  // The length of time is the row count, which every column put below must match. netCDF reads a
  // length of 0 as a request for an unlimited dimension, hence the need for at least one row.
  const int time_dim = nc.dimension("time", t.size());
  const bool placed = options.lat && options.lon;
  // The -1 here and in the ids below marks something not declared; such an id is used only under
  // `placed`.
  const int name_dim = placed ? nc.dimension("name_strlen", kStation.size()) : -1;

  nc.attribute(NC_GLOBAL, "Conventions", "CF-1.8");
  if (placed) nc.attribute(NC_GLOBAL, "featureType", "timeSeries");
  nc.attribute(NC_GLOBAL, "title", "sstwalk run: the SST sample of every time step");
  nc.attribute(NC_GLOBAL, "source", "sstwalk");
  nc.attribute(NC_GLOBAL, "comment", placed ? kPlacedComment : kUnplacedComment);
  if (!options.history.empty()) nc.attribute(NC_GLOBAL, "history", options.history);

  // The station's name identifies the time series of a timeSeries file; a
  // file without a position has no feature and so no station.
  int station = -1;
  if (placed) {
    station = nc.variable("station", NC_CHAR, {name_dim});
    nc.attribute(station, "cf_role", "timeseries_id");
    nc.attribute(station, "long_name", "grid point of the sample (first index i, second index j)");
  }

  // An empty dimension list makes a scalar, which is why its value is put later as a vector of one
  // element.
  const int grid_i = nc.variable("grid_i", NC_INT, {});
  nc.attribute(grid_i, "long_name", "first grid index of the sample point, counted from 1");
  const int grid_j = nc.variable("grid_j", NC_INT, {});
  nc.attribute(grid_j, "long_name", "second grid index of the sample point, counted from 1");

  int lat = -1, lon = -1;
  if (placed) {
    lat = nc.variable("lat", NC_DOUBLE, {});
    nc.attribute(lat, "standard_name", "latitude");
    nc.attribute(lat, "long_name", "latitude of the sample point");
    nc.attribute(lat, "units", "degrees_north");
    lon = nc.variable("lon", NC_DOUBLE, {});
    nc.attribute(lon, "standard_name", "longitude");
    nc.attribute(lon, "long_name", "longitude of the sample point");
    nc.attribute(lon, "units", "degrees_east");
  }

  // The units end in kTimeOrigin, so t.seconds has to count from that same instant.
  const int time = define_time(nc, time_dim, "model time of the step",
                               std::string("seconds since ") + kTimeOrigin);
  nc.attribute(time, "comment", kTimeComment);

  const int step = nc.variable("step", NC_INT, {time_dim});
  nc.attribute(step, "long_name", "time step number (NTSD)");

  const int sst = nc.variable("sst", NC_FLOAT, {time_dim});
  nc.attribute(sst, "standard_name", "sea_surface_temperature");
  nc.attribute(sst, "long_name", "blended SST at grid point (30, 30)");
  nc.attribute(sst, "units", options.units);
  // CF finds the coordinate variables by these names, and lat, lon and station exist only with a
  // position.
  if (placed) nc.attribute(sst, "coordinates", "time lat lon station");
  // These names must match the `name` entries of the plan table below; a column added there has to
  // be added here too.
  nc.attribute(sst, "ancillary_variables", "MON DAY MA MB IMESS IMESSS FA FB");
  nc.attribute(sst, "comment",
               "The record file's values bit for bit; NaN and infinities are kept as they "
               "are, and there is no fill value.");

  // The plan's quantities in listing order; each holds either integers or reals.
  struct Quantity {
    const char* name;
    const char* long_name;
    // Exactly one of the two pointers is set, and that choice picks both the netCDF type and the
    // put. They point into `t`, so no column is copied into the table.
    const std::vector<int32_t>* integers;
    const std::vector<float>* reals;
    int id = -1;
  };
  Quantity plan[] = {
      {"MON", "calendar month of the step (MON)", &t.MON, nullptr},
      {"DAY", "calendar day of month of the step, whole hours only (DAY)", nullptr, &t.DAY},
      {"MA", "earlier bracketing month, 1 to 12 (MA)", &t.MA, nullptr},
      {"MB", "later bracketing month, 1 to 12 (MB)", &t.MB, nullptr},
      {"IMESS", "monthly slot weighted by FA, 1 to 12 (IMESS)", &t.IMESS, nullptr},
      {"IMESSS", "monthly slot weighted by FB, 1 to 12 (IMESSS)", &t.IMESSS, nullptr},
      {"FA", "blend weight of slot IMESS (FA)", nullptr, &t.FA},
      {"FB", "blend weight of slot IMESSS (FB)", nullptr, &t.FB},
  };
  // Taken by reference so that the id stays in the table for the second pass.
  for (Quantity& q : plan) {
    q.id = nc.variable(q.name, q.integers ? NC_INT : NC_FLOAT, {time_dim});
    nc.attribute(q.id, "long_name", q.long_name);
    // The column's address tells the two weights apart from DAY, the other real column; "1" is the
    // CF unit of a pure number.
    if (q.reals == &t.FA || q.reals == &t.FB) nc.attribute(q.id, "units", "1");
  }
  // The classic netCDF formats separate defining from writing data: declarations and attributes
  // belong before this call, values after it.
  nc.end_definitions();

  if (placed) nc.put(station, kStation);
  nc.put(grid_i, std::vector<int32_t>{kSampleI});
  nc.put(grid_j, std::vector<int32_t>{kSampleJ});
  if (placed) {
    // `placed` guarantees that both optionals hold a value here.
    nc.put(lat, std::vector<double>{*options.lat});
    nc.put(lon, std::vector<double>{*options.lon});
  }
  nc.put(time, t.seconds);
  nc.put(step, t.step);
  nc.put(sst, t.sst);
  for (const Quantity& q : plan) {
    if (q.integers) {
      nc.put(q.id, *q.integers);
    } else {
      nc.put(q.id, *q.reals);
    }
  }
  return nc.close_to_bytes();
}

}  // namespace sstwalk::kit

/*
 * Builds a run's netCDF file in memory: the SST sample of each step, with the step's time, number
 * and plan quantities along one time dimension. Whether both a latitude and a longitude are given
 * decides between a CF timeSeries file with a station and a plain one without. The define
 * functions run first and return variable ids, which the put functions use after the definitions
 * end. The plan's columns are borrowed from the RunTable by pointer, so the table must stay alive
 * and unchanged until the file is closed.
 */
#include "kit/netcdf/run_netcdf.h"

#include <array>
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

// Its 18 characters set the length of name_strlen, with no ending zero stored. The indices are
// spelled out here by hand, while grid_i and grid_j are written from kSampleI and kSampleJ, so
// they must change together.
constexpr std::string_view kStation = "grid_point_i30_j30";

// Step 1 is thus 00:01:30 on the first day. The run's only February is that of 2008, which has 29
// days in both calendars; they first part in 2100.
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

// An empty history leaves the attribute out altogether.
void define_globals(NetcdfFile& nc, const RunNetcdfOptions& options, bool placed) {
  nc.attribute(NC_GLOBAL, "Conventions", "CF-1.8");
  if (placed) nc.attribute(NC_GLOBAL, "featureType", "timeSeries");
  nc.attribute(NC_GLOBAL, "title", "sstwalk run: the SST sample of every time step");
  nc.attribute(NC_GLOBAL, "source", "sstwalk");
  nc.attribute(NC_GLOBAL, "comment", placed ? kPlacedComment : kUnplacedComment);
  if (!options.history.empty()) nc.attribute(NC_GLOBAL, "history", options.history);
}

// The ids of the sample point's variables; -1 for those a file without a
// position does not have.
struct PointVariables {
  int station = -1, grid_i = -1, grid_j = -1, lat = -1, lon = -1;
};

// `name_dim` is used only when `placed` is true and may be -1 otherwise.
PointVariables define_point(NetcdfFile& nc, bool placed, int name_dim) {
  PointVariables p;
  // The station's name identifies the time series of a timeSeries file; a
  // file without a position has no feature and so no station.
  if (placed) {
    p.station = nc.variable("station", NC_CHAR, {name_dim});
    nc.attribute(p.station, "cf_role", "timeseries_id");
    nc.attribute(p.station, "long_name", "grid point of the sample (first index i, second index j)");
  }

  // An empty dimension list defines a scalar, which takes exactly one value in put_point.
  p.grid_i = nc.variable("grid_i", NC_INT, {});
  nc.attribute(p.grid_i, "long_name", "first grid index of the sample point, counted from 1");
  p.grid_j = nc.variable("grid_j", NC_INT, {});
  nc.attribute(p.grid_j, "long_name", "second grid index of the sample point, counted from 1");

  if (placed) {
    p.lat = nc.variable("lat", NC_DOUBLE, {});
    nc.attribute(p.lat, "standard_name", "latitude");
    nc.attribute(p.lat, "long_name", "latitude of the sample point");
    nc.attribute(p.lat, "units", "degrees_north");
    p.lon = nc.variable("lon", NC_DOUBLE, {});
    nc.attribute(p.lon, "standard_name", "longitude");
    nc.attribute(p.lon, "long_name", "longitude of the sample point");
    nc.attribute(p.lon, "units", "degrees_east");
  }
  return p;
}

// `placed` must be what define_point was given: it guards both the ids left at -1 and the reading
// of options.lat and options.lon, which may be empty.
void put_point(NetcdfFile& nc, const PointVariables& p, const RunNetcdfOptions& options, bool placed) {
  if (placed) nc.put(p.station, kStation);
  nc.put(p.grid_i, std::vector<int32_t>{kSampleI});
  nc.put(p.grid_j, std::vector<int32_t>{kSampleJ});
  if (placed) {
    nc.put(p.lat, std::vector<double>{*options.lat});
    nc.put(p.lon, std::vector<double>{*options.lon});
  }
}

// The ids of the variables along time that every file has.
struct SeriesVariables {
  int time = -1, step = -1, sst = -1;
};

// The variables that the attributes below refer to are named by text only, so a renamed variable
// must be renamed there too.
SeriesVariables define_series(NetcdfFile& nc, int time_dim, const RunNetcdfOptions& options, bool placed) {
  SeriesVariables v;
  v.time = define_time(nc, time_dim, "model time of the step", std::string("seconds since ") + kTimeOrigin);
  nc.attribute(v.time, "comment", kTimeComment);

  v.step = nc.variable("step", NC_INT, {time_dim});
  nc.attribute(v.step, "long_name", "time step number (NTSD)");

  v.sst = nc.variable("sst", NC_FLOAT, {time_dim});
  nc.attribute(v.sst, "standard_name", "sea_surface_temperature");
  nc.attribute(v.sst, "long_name", "blended SST at grid point (30, 30)");
  nc.attribute(v.sst, "units", options.units);
  // The names are those defined by define_point and exist only in a file with a position.
  if (placed) nc.attribute(v.sst, "coordinates", "time lat lon station");
  // Lists the names of plan_quantities. Those variables are defined later, which is fine because
  // the attribute is plain text.
  nc.attribute(v.sst, "ancillary_variables", "MON DAY MA MB IMESS IMESSS FA FB");
  nc.attribute(v.sst, "comment",
               "The record file's values bit for bit; NaN and infinities are kept as they "
               "are, and there is no fill value.");
  return v;
}

// One of the plan's quantities; it holds either integers or reals.
struct Quantity {
  // Exactly one of `integers` and `reals` is set, and the one set decides both the netCDF type and
  // the put call. `id` stays -1 until define_plan fills it.
  const char* name;
  const char* long_name;
  const std::vector<int32_t>* integers;
  const std::vector<float>* reals;
  int id = -1;
};

using Plan = std::array<Quantity, 8>;

// The plan's quantities of `t`, in listing order.
Plan plan_quantities(const RunTable& t) {
  // Each pointer refers to a column of `t` itself, not to a copy.
  return {{
      {"MON", "calendar month of the step (MON)", &t.MON, nullptr},
      {"DAY", "calendar day of month of the step, whole hours only (DAY)", nullptr, &t.DAY},
      {"MA", "earlier bracketing month, 1 to 12 (MA)", &t.MA, nullptr},
      {"MB", "later bracketing month, 1 to 12 (MB)", &t.MB, nullptr},
      {"IMESS", "monthly slot weighted by FA, 1 to 12 (IMESS)", &t.IMESS, nullptr},
      {"IMESSS", "monthly slot weighted by FB, 1 to 12 (IMESSS)", &t.IMESSS, nullptr},
      {"FA", "blend weight of slot IMESS (FA)", nullptr, &t.FA},
      {"FB", "blend weight of slot IMESSS (FB)", nullptr, &t.FB},
  }};
}

// Stores the new ids in `plan`, which is why it is not const here; put_plan needs them.
void define_plan(NetcdfFile& nc, int time_dim, const RunTable& t, Plan& plan) {
  for (Quantity& q : plan) {
    q.id = nc.variable(q.name, q.integers ? NC_INT : NC_FLOAT, {time_dim});
    nc.attribute(q.id, "long_name", q.long_name);
    // The weights are recognised by the address of their column, so `t` must be the very table the
    // plan was made from; a copy would match neither. DAY is also real but gets no units.
    if (q.reals == &t.FA || q.reals == &t.FB) nc.attribute(q.id, "units", "1");
  }
}

void put_plan(NetcdfFile& nc, const Plan& plan) {
  for (const Quantity& q : plan) {
    if (q.integers) {
      nc.put(q.id, *q.integers);
    } else {
      nc.put(q.id, *q.reals);
    }
  }
}

}  // namespace

// The file's definitions in the order its variables are numbered, then
// every variable's values.
std::string run_netcdf(const RunTable& t, const RunNetcdfOptions& options, const std::string& name) {
  NetcdfFile nc = NetcdfFile::create_in_memory(name, kRunNetcdfFormat);
  // Every series put later must have this many values, or put throws before writing it.
  const int time_dim = nc.dimension("time", t.size());
  // Both are needed: a latitude alone gives the file without a position.
  const bool placed = options.lat && options.lon;
  const int name_dim = placed ? nc.dimension("name_strlen", kStation.size()) : -1;

  define_globals(nc, options, placed);
  const PointVariables point = define_point(nc, placed, name_dim);
  const SeriesVariables series = define_series(nc, time_dim, options, placed);
  Plan plan = plan_quantities(t);
  define_plan(nc, time_dim, t, plan);
  // The ids in `point`, `series` and `plan` are all set by now; values may be put only from here
  // on.
  nc.end_definitions();

  put_point(nc, point, options, placed);
  nc.put(series.time, t.seconds);
  nc.put(series.step, t.step);
  nc.put(series.sst, t.sst);
  put_plan(nc, plan);
  return nc.close_to_bytes();
}

}  // namespace sstwalk::kit

#include "kit/netcdf/field_netcdf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "app/field.h"
#include "kit/netcdf/netcdf_file.h"
#include "kit/core/plan/slot_months.h"
#include "kit/core/values/real_values.h"

namespace sstwalk::kit {

// The 64-bit offset format stores no library version or creation time, so the
// same content gives the same bytes.
constexpr int kFieldNetcdfFormat = NC_64BIT_OFFSET;
namespace {

std::vector<int32_t> one_to(int32_t n) {
  std::vector<int32_t> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), 1);
  return v;
}

std::string shape_text(const NetcdfVariable& v) {
  std::string text = "(";
  for (size_t k = 0; k < v.dimensions.size(); ++k) {
    if (k > 0) text += ", ";
    text += v.dimensions[k].name + " " + std::to_string(v.dimensions[k].length);
  }
  return text + ")";
}

bool shape_fits(const NetcdfVariable& v) {
  return v.dimensions.size() == 3 &&
         (v.dimensions[0].length == 12 || v.dimensions[0].length == 24) &&
         v.dimensions[1].length == static_cast<size_t>(kGridNj) &&
         v.dimensions[2].length == static_cast<size_t>(kGridNi);
}

// A variable that holds data, not a coordinate variable, the bounds of one,
// or text.
bool is_data_variable(const NetcdfVariable& v, const std::vector<std::string>& bounds) {
  const bool coordinate = v.dimensions.size() == 1 && v.dimensions[0].name == v.name;
  const bool bound = std::find(bounds.begin(), bounds.end(), v.name) != bounds.end();
  return !coordinate && !bound && v.type != NC_CHAR && v.type != NC_STRING;
}

std::string names_of(const std::vector<const NetcdfVariable*>& list) {
  std::string text;
  for (const NetcdfVariable* v : list) text += (text.empty() ? "" : ", ") + v->name;
  return text.empty() ? "none" : text;
}

constexpr const char* kFieldsComment =
    "Slot k is the field of monthly_sstNN.bin, NN = k, as sstwalk loads it. Slots 1 to 12 "
    "stand for January to December 2007, slots 13 to 24 for January to December 2008, "
    "as sstwalk counts slots from the start year; time is the middle of the month, where "
    "sstwalk's bracket of two months changes. sstwalk blends slots 1 to 12 only, as the "
    "calendar months of every year (January 2008 reads slot 1); slots 13 to 24 are loaded "
    "but never read. Its sample point is i = 30, j = 30.";

constexpr const char* kNeeded =
    "needed (12 or 24, 351, 227): the month or slot first, then j (351), then i (227)";

}  // namespace

void write_fields_netcdf(std::span<const float> values, const std::string& path) {
  NetcdfFile nc = NetcdfFile::create(path, kFieldNetcdfFormat);
  const int time_dim = nc.dimension("time", kMonthlySlots);
  const int bounds_dim = nc.dimension("nv", 2);
  const int j_dim = nc.dimension("j", kGridNj);
  const int i_dim = nc.dimension("i", kGridNi);

  nc.attribute(NC_GLOBAL, "Conventions", "CF-1.8");
  nc.attribute(NC_GLOBAL, "title", "sstwalk's 24 monthly SST fields");
  nc.attribute(NC_GLOBAL, "source", "sstwalk");
  nc.attribute(NC_GLOBAL, "comment", kFieldsComment);

  const int time = define_time(nc, time_dim, "middle of the slot's calendar month",
                               std::string("days since ") + kSlotTimeOrigin);
  nc.attribute(time, "bounds", "time_bnds");
  const int time_bounds = nc.variable("time_bnds", NC_DOUBLE, {time_dim, bounds_dim});
  nc.attribute(time_bounds, "long_name", "first instants of the slot's month and of the next");
  const int slot = nc.variable("slot", NC_INT, {time_dim});
  nc.attribute(slot, "long_name", "monthly slot, the number of file monthly_sstNN.bin");
  const int j = nc.variable("j", NC_INT, {j_dim});
  nc.attribute(j, "long_name", "second grid index, counted from 1");
  const int i = nc.variable("i", NC_INT, {i_dim});
  nc.attribute(i, "long_name", "first grid index, counted from 1 (varies fastest in the files)");
  const int sst = nc.variable("sst", NC_FLOAT, {time_dim, j_dim, i_dim});
  nc.attribute(sst, "standard_name", "sea_surface_temperature");
  nc.attribute(sst, "long_name", "monthly SST field of the slot");
  nc.attribute(sst, "units", "K");
  nc.attribute(sst, "comment",
               "The monthly file's values bit for bit; NaN and infinities are kept as they "
               "are, and there is no fill value.");
  nc.end_definitions();

  std::vector<double> middles, bounds;
  for (int32_t k = 1; k <= kMonthlySlots; ++k) {
    const SlotMonth m = slot_month(k);
    middles.push_back(m.middle_days);
    bounds.push_back(m.begin_days);
    bounds.push_back(m.end_days);
  }
  nc.put(time, middles);
  nc.put(time_bounds, bounds);
  nc.put(slot, one_to(kMonthlySlots));
  nc.put(j, one_to(kGridNj));
  nc.put(i, one_to(kGridNi));
  nc.put(sst, values);
  nc.close();
}

float netcdf_float_fill() { return NC_FILL_FLOAT; }

FieldVariable read_field_variable(const std::string& path, const std::string& name) {
  FieldVariable f;
  auto fail = [&f, &path](FieldFault fault, const std::string& why) {
    f.fault = fault;
    f.error = path + ": " + why;
    f.values.clear();
    return f;
  };
  try {
    const NetcdfFile nc = NetcdfFile::open(path);
    const std::vector<NetcdfVariable> all = nc.variables();
    std::vector<std::string> bounds;
    for (const NetcdfVariable& v : all) {
      if (std::optional<std::string> b = nc.text_attribute(v.id, "bounds")) bounds.push_back(*b);
    }
    std::vector<const NetcdfVariable*> data, fitting;
    for (const NetcdfVariable& v : all) {
      if (!is_data_variable(v, bounds)) continue;
      data.push_back(&v);
      if (shape_fits(v)) fitting.push_back(&v);
    }
    const NetcdfVariable* chosen = nullptr;
    if (!name.empty()) {
      const auto it = std::find_if(all.begin(), all.end(),
                                   [&name](const NetcdfVariable& v) { return v.name == name; });
      if (it == all.end()) {
        return fail(FieldFault::choice,
                    "no variable named " + name + "; its data variables: " + names_of(data));
      }
      chosen = &*it;
    } else if (data.size() == 1) {
      chosen = data.front();
    } else if (fitting.size() == 1) {
      chosen = fitting.front();
    } else if (fitting.size() > 1) {
      return fail(FieldFault::choice,
                  "several variables have the shape of monthly fields (" + names_of(fitting) +
                      "); choose one with --var");
    } else {
      std::string found;
      for (const NetcdfVariable* v : data) {
        found += (found.empty() ? "" : ", ") + v->name + " " + shape_text(*v);
      }
      return fail(FieldFault::shape, "no variable has the shape of monthly fields (found " +
                                         (found.empty() ? std::string("no data variable") : found) +
                                         "); " + kNeeded);
    }

    const NetcdfVariable& v = *chosen;
    f.variable = v.name;
    if (!shape_fits(v)) {
      return fail(FieldFault::shape, "variable " + v.name + " has shape " + shape_text(v) +
                                         "; " + kNeeded);
    }
    if (v.type != NC_FLOAT && v.type != NC_DOUBLE) {
      return fail(FieldFault::shape, "variable " + v.name + " holds " +
                                         netcdf_type_name(v.type) +
                                         " values; needed float or double");
    }
    for (const char* packing : {"scale_factor", "add_offset"}) {
      if (nc.has_attribute(v.id, packing)) {
        return fail(FieldFault::shape, "variable " + v.name + " is packed (" + packing +
                                           "); unpack it to float first");
      }
    }
    f.type = netcdf_type_name(v.type);
    f.entries = v.dimensions[0].length;
    try {
      f.values = nc.get_floats(v);
    } catch (const NetcdfError& e) {
      // The library refuses a double beyond float's range: the content's fault.
      return fail(FieldFault::shape, "variable " + v.name + " cannot be read as float values (" +
                                         e.what() + ")");
    }
    if (v.type == NC_DOUBLE) {
      f.notes.push_back("variable " + v.name +
                        " holds double values; each was rounded to the nearest float");
    }
    f.units = nc.text_attribute(v.id, "units");
    for (const char* marker : {"_FillValue", "missing_value"}) {
      if (const std::optional<float> mark = nc.float_attribute(v.id, marker)) {
        f.fill_marks.push_back({marker, *mark});
      }
    }
  } catch (const NetcdfError& e) {
    f.fault = FieldFault::unreadable;
    f.error = e.what();
    f.values.clear();
  }
  return f;
}

}  // namespace sstwalk::kit

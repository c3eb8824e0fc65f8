/*
 * Builds the netCDF file of the monthly SST fields in memory, and reads such a variable back from
 * a file on disk. Writing defines dimensions, variables and attributes first, then puts the
 * values. Reading sniffs the file's kind and checks a classic header in the calling process; only
 * then does a contained child open it with the library, choose a variable, test it and read it.
 * The child's answer, a refusal included, crosses back as bytes, so encode and decode must list
 * the same fields in the same order.
 */
#include "kit/netcdf/field_netcdf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <optional>
#include <string_view>

#include "app/field.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/files/file_kind.h"
#include "kit/core/process/contained_call.h"
#include "kit/netcdf/classic_header.h"
#include "kit/netcdf/netcdf_file.h"
#include "kit/core/plan/slot_months.h"
#include "kit/core/values/real_values.h"

namespace sstwalk::kit {

// The 64-bit offset format stores no library version or creation time, so the
// same content gives the same bytes.
constexpr int kFieldNetcdfFormat = NC_64BIT_OFFSET;
namespace {

// Index values count from 1, as the grid and slots do: one_to(3) gives 1, 2, 3. `n` must not be
// negative, since it becomes the vector's size.
std::vector<int32_t> one_to(int32_t n) {
  std::vector<int32_t> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), 1);
  return v;
}

// Gives the lengths with their names for error sentences, such as "(time 24, j 351, i 227)"; a
// scalar gives "()".
std::string shape_text(const NetcdfVariable& v) {
  std::string text = "(";
  for (size_t k = 0; k < v.dimensions.size(); ++k) {
    if (k > 0) text += ", ";
    text += v.dimensions[k].name + " " + std::to_string(v.dimensions[k].length);
  }
  return text + ")";
}

// Compares lengths only, so a first dimension named slot passes as well as one named time, while
// (24, 227, 351) fails. The count of dimensions is tested first because the indexing after it
// relies on it.
bool shape_fits(const NetcdfVariable& v) {
  return v.dimensions.size() == 3 &&
         (v.dimensions[0].length == 12 || v.dimensions[0].length == 24) &&
         v.dimensions[1].length == static_cast<size_t>(kGridNj) &&
         v.dimensions[2].length == static_cast<size_t>(kGridNi);
}

// A variable that holds data, not a coordinate variable, the bounds of one,
// or text.
bool is_data_variable(const NetcdfVariable& v, const std::vector<std::string>& bounds) {
  // A coordinate variable has its own dimension's name, as time(time) does.
  const bool coordinate = v.dimensions.size() == 1 && v.dimensions[0].name == v.name;
  const bool bound = std::find(bounds.begin(), bounds.end(), v.name) != bounds.end();
  return !coordinate && !bound && v.type != NC_CHAR && v.type != NC_STRING;
}

// Joins the names as "a, b" for an error sentence; an empty list reads "none".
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

// A field file is a few megabytes and reads in a fraction of a second; these
// bounds only stop a library that has gone wrong on a malformed file.
constexpr ContainedLimits kReadLimits{uint64_t{512} << 20, 20, 60, uint64_t{256} << 20};

// Ends the shape errors of both choose_variable and readable. The lengths are spelled out by hand,
// so they must change together with shape_fits.
constexpr const char* kNeeded =
    "needed (12 or 24, 351, 227): the month or slot first, then j (351), then i (227)";

}  // namespace

// `values` must hold 24 x 351 x 227 = 1912248 floats; put throws on another count. An error thrown
// on the way leaves nothing on disk, as the file exists in memory only.
std::string fields_netcdf(std::span<const float> values, const std::string& name) {
  NetcdfFile nc = NetcdfFile::create_in_memory(name, kFieldNetcdfFormat);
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
  // One pair per slot: the second dimension, nv, has length 2 for the beginning and the end.
  const int time_bounds = nc.variable("time_bnds", NC_DOUBLE, {time_dim, bounds_dim});
  nc.attribute(time_bounds, "long_name", "first instants of the slot's month and of the next");
  const int slot = nc.variable("slot", NC_INT, {time_dim});
  nc.attribute(slot, "long_name", "monthly slot, the number of file monthly_sstNN.bin");
  const int j = nc.variable("j", NC_INT, {j_dim});
  nc.attribute(j, "long_name", "second grid index, counted from 1");
  const int i = nc.variable("i", NC_INT, {i_dim});
  nc.attribute(i, "long_name", "first grid index, counted from 1 (varies fastest in the files)");
  // Dimensions go outermost first, so i varies fastest, as in `values`, and the fields need no
  // reordering. Counted from 0, element (k, j, i) is value (k x 351 + j) x 227 + i.
  const int sst = nc.variable("sst", NC_FLOAT, {time_dim, j_dim, i_dim});
  nc.attribute(sst, "standard_name", "sea_surface_temperature");
  nc.attribute(sst, "long_name", "monthly SST field of the slot");
  nc.attribute(sst, "units", "K");
  nc.attribute(sst, "comment",
               "The monthly file's values bit for bit; NaN and infinities are kept as they "
               "are, and there is no fill value.");
  // Definitions belong before this call and put calls after it.
  nc.end_definitions();

  // `bounds` is time_bnds flattened row by row, beginning then end: January 2007 gives 0, 31 and
  // February 31, 59. Pushing the two in another order would swap the columns.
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
  return nc.close_to_bytes();
}

// Gives callers the library's constant without their including netcdf.h, which this file's header
// leaves out.
float netcdf_float_fill() { return NC_FILL_FLOAT; }

namespace {

// Marks `f` as refused: its fault, the sentence naming the file, no values.
void refuse(FieldVariable& f, const std::string& path, FieldFault fault, const std::string& why) {
  // ok() looks at `error` alone, which the path and colon keep from being empty. The variable's
  // name, type and entries stay as they were set, so a refusal can still tell what was looked at.
  f.fault = fault;
  f.error = path + ": " + why;
  f.values.clear();
}

// The variable to read: the one named, else the only data variable, else the
// only one with the shape of monthly fields; nullptr, with `f` refused, when
// there is none to choose.
const NetcdfVariable* choose_variable(const NetcdfFile& nc, const std::vector<NetcdfVariable>& all,
                                      const std::string& name, const std::string& path, FieldVariable& f) {
  // Gathered in a pass of its own because a bounds variable may be listed before the variable that
  // names it.
  std::vector<std::string> bounds;
  for (const NetcdfVariable& v : all) {
    if (std::optional<std::string> b = nc.text_attribute(v.id, "bounds")) bounds.push_back(*b);
  }
  // These point into `all`, and so does the pointer returned; `all` must outlive it unchanged.
  std::vector<const NetcdfVariable*> data, fitting;
  for (const NetcdfVariable& v : all) {
    if (!is_data_variable(v, bounds)) continue;
    data.push_back(&v);
    if (shape_fits(v)) fitting.push_back(&v);
  }
  // A given name is looked up among all variables, not only the data ones. Naming a coordinate
  // variable therefore finds it, and readable then refuses it by its shape.
  if (!name.empty()) {
    const auto it =
        std::find_if(all.begin(), all.end(), [&name](const NetcdfVariable& v) { return v.name == name; });
    if (it != all.end()) return &*it;
    refuse(f, path, FieldFault::choice,
           "no variable named " + name + "; its data variables: " + names_of(data));
    return nullptr;
  }
  // Returned even when its shape does not fit, so that readable can refuse it by name with the
  // shape it has.
  if (data.size() == 1) return data.front();
  if (fitting.size() == 1) return fitting.front();
  if (fitting.size() > 1) {
    refuse(f, path, FieldFault::choice,
           "several variables have the shape of monthly fields (" + names_of(fitting) +
               "); choose one with --var");
    return nullptr;
  }
  // Reached when nothing fits and there are either no data variables or several; the sentence
  // lists each with its shape.
  std::string found;
  for (const NetcdfVariable* v : data) found += (found.empty() ? "" : ", ") + v->name + " " + shape_text(*v);
  refuse(f, path, FieldFault::shape,
         "no variable has the shape of monthly fields (found " +
             (found.empty() ? std::string("no data variable") : found) + "); " + kNeeded);
  return nullptr;
}

// Whether `v` can be read as monthly fields: their shape, float or double
// values, not packed; `f` refused when not.
bool readable(const NetcdfFile& nc, const NetcdfVariable& v, const std::string& path, FieldVariable& f) {
  // Shape comes first, since read_values takes the entries from the first dimension.
  if (!shape_fits(v)) {
    refuse(f, path, FieldFault::shape, "variable " + v.name + " has shape " + shape_text(v) + "; " + kNeeded);
    return false;
  }
  if (v.type != NC_FLOAT && v.type != NC_DOUBLE) {
    refuse(f, path, FieldFault::shape,
           "variable " + v.name + " holds " + netcdf_type_name(v.type) + " values; needed float or double");
    return false;
  }
  // Stored values of a packed variable are not the physical ones until scaled and shifted, and
  // read_values hands them on as stored.
  for (const char* packing : {"scale_factor", "add_offset"}) {
    if (nc.has_attribute(v.id, packing)) {
      refuse(f, path, FieldFault::shape,
             "variable " + v.name + " is packed (" + packing + "); unpack it to float first");
      return false;
    }
  }
  return true;
}

// `v`'s values as floats into `f`, with their type, count of entries, units
// and fill marks; `f` refused when the library cannot give them as floats.
void read_values(const NetcdfFile& nc, const NetcdfVariable& v, const std::string& path, FieldVariable& f) {
  f.type = netcdf_type_name(v.type);
  f.entries = v.dimensions[0].length;
  // Caught here and not in read_with_library, which would call the same error unreadable instead
  // of shape.
  try {
    f.values = nc.get_floats(v);
  } catch (const NetcdfError& e) {
    // The library refuses a double beyond float's range: the content's fault.
    refuse(f, path, FieldFault::shape,
           "variable " + v.name + " cannot be read as float values (" + e.what() + ")");
    return;
  }
  if (v.type == NC_DOUBLE) {
    f.notes.push_back("variable " + v.name + " holds double values; each was rounded to the nearest float");
  }
  f.units = nc.text_attribute(v.id, "units");
  // This order is the order of `fill_marks`. A marker that is absent or text gives no mark; a
  // double one is converted to float, like the values it is compared with.
  for (const char* marker : {"_FillValue", "missing_value"}) {
    if (const std::optional<float> mark = nc.float_attribute(v.id, marker)) {
      f.fill_marks.push_back({marker, *mark});
    }
  }
}

// The library's read of the variable, in the process that calls it.
FieldVariable read_with_library(const std::string& path, const std::string& name) {
  FieldVariable f;
  try {
    const NetcdfFile nc = NetcdfFile::open(path);
    const std::vector<NetcdfVariable> all = nc.variables();
    // `chosen` points into `all`, so it is used only inside this block.
    const NetcdfVariable* chosen = choose_variable(nc, all, name, path, f);
    if (chosen == nullptr) return f;
    // Set before the tests, so a refused variable is still named in the result.
    f.variable = chosen->name;
    if (readable(nc, *chosen, path, f)) read_values(nc, *chosen, path, f);
  } catch (const NetcdfError& e) {
    // The library error's message already names the file; refuse() would put the path in front a
    // second time.
    f.fault = FieldFault::unreadable;
    f.error = e.what();
    f.values.clear();
  }
  return f;
}

// How a FieldVariable crosses from the reading child to the caller: each
// field in order, a count or length as 8 bytes, a text as its length and its
// bytes, the values as their bits.
class Encoder {
 public:
  // The machine's own byte order is enough, as both ends are the same program on the same machine.
  void count(uint64_t n) { bytes_.append(reinterpret_cast<const char*>(&n), sizeof n); }
  void text(const std::string& t) {
    count(t.size());
    bytes_ += t;
  }
  // Copies the bits, so a NaN keeps its payload.
  void real(float v) { bytes_.append(reinterpret_cast<const char*>(&v), sizeof v); }
  void reals(const std::vector<float>& v) {
    count(v.size());
    if (!v.empty()) bytes_.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Takes back what Encoder wrote, in the same order. After the first read beyond the end, ok()
// stays false and later reads give zero or empty results, so the caller can read on and test once
// at the end. It holds only a view: the bytes must outlive it.
class Decoder {
 public:
  explicit Decoder(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  uint64_t count() {
    uint64_t n = 0;
    take(&n, sizeof n);
    return n;
  }
  std::string text() {
    const uint64_t n = count();
    // Compares with what is left instead of adding `n` to at_, a sum that could wrap for a huge
    // length. at_ never passes the size, so the subtraction cannot wrap.
    if (!ok_ || n > bytes_.size() - at_) return fail<std::string>();
    std::string t(bytes_.substr(at_, n));
    at_ += n;
    return t;
  }
  float real() {
    float v = 0.0f;
    take(&v, sizeof v);
    return v;
  }
  std::vector<float> reals() {
    const uint64_t n = count();
    // Divides instead of multiplying: a count of 2^62 times 4 bytes would wrap to 0 and pass. With
    // 10 bytes left, at most 2 floats are accepted, so a broken count cannot ask for a huge
    // vector.
    if (!ok_ || n > (bytes_.size() - at_) / sizeof(float)) return fail<std::vector<float>>();
    std::vector<float> v(n);
    take(v.data(), n * sizeof(float));
    return v;
  }

 private:
  template <typename T>
  T fail() {
    ok_ = false;
    return T{};
  }
  void take(void* out, size_t n) {
    if (!ok_ || n > bytes_.size() - at_) {
      ok_ = false;
      return;
    }
    // An empty vector's data() may be null, which memcpy should not be given.
    if (n > 0) std::memcpy(out, bytes_.data() + at_, n);
    at_ += n;
  }
  std::string_view bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

// A field added to FieldVariable must be added here and at the same place in decode, or it is lost
// in the child.
std::string encode(const FieldVariable& f) {
  Encoder e;
  e.text(f.variable);
  e.text(f.type);
  e.count(f.entries);
  e.reals(f.values);
  // The flag tells an absent units attribute from an empty one, since both write an empty text
  // next.
  e.count(f.units ? 1 : 0);
  e.text(f.units.value_or(""));
  e.count(f.fill_marks.size());
  for (const FillMark& m : f.fill_marks) {
    e.text(m.attribute);
    e.real(m.value);
  }
  e.count(f.notes.size());
  for (const std::string& n : f.notes) e.text(n);
  e.text(f.error);
  e.count(static_cast<uint64_t>(f.fault));
  return e.bytes();
}

std::optional<FieldVariable> decode(std::string_view bytes) {
  Decoder d(bytes);
  FieldVariable f;
  f.variable = d.text();
  f.type = d.text();
  f.entries = d.count();
  f.values = d.reals();
  // The text is read whether or not the flag is set, because encode always writes it; skipping it
  // would shift everything after.
  const bool has_units = d.count() != 0;
  std::string units = d.text();
  if (has_units) f.units = std::move(units);
  const uint64_t marks = d.count();
  // Testing ok() in each round ends the loop at the first failed read, however large a broken
  // count is.
  for (uint64_t k = 0; d.ok() && k < marks; ++k) {
    FillMark m;
    m.attribute = d.text();
    m.value = d.real();
    f.fill_marks.push_back(std::move(m));
  }
  const uint64_t notes = d.count();
  for (uint64_t k = 0; d.ok() && k < notes; ++k) f.notes.push_back(d.text());
  f.error = d.text();
  const uint64_t fault = d.count();
  // `shape` is the last FieldFault; a fault added after it must become the new bound here, or
  // decode will reject it.
  if (!d.ok() || fault > static_cast<uint64_t>(FieldFault::shape)) return std::nullopt;
  f.fault = static_cast<FieldFault>(fault);
  return f;
}

// For failures outside the library's own read, where there is no variable to report yet.
FieldVariable unreadable(const std::string& path, const std::string& why,
                         FieldFault fault = FieldFault::unreadable) {
  FieldVariable f;
  f.fault = fault;
  f.error = path + ": " + why;
  return f;
}

}  // namespace

FieldVariable read_field_variable(const std::string& path, const std::string& name) {
  {
    // The block ends the source's life before the child starts; the library opens the path anew
    // there.
    const FileSource::Opened file = FileSource::open(path);
    if (!file.source) return unreadable(path, file.error);
    const FileKind kind = sniff_file_kind(*file.source);
    // Only classic files get the header check; an HDF5 file goes on to the child as it is.
    if (kind == FileKind::netcdf_classic) {
      const ClassicHeaderCheck header = check_classic_header(*file.source);
      if (!header.ok()) {
        return unreadable(path, "not a whole netCDF file: " + header.error,
                          header.cut ? FieldFault::cut : FieldFault::unreadable);
      }
    } else if (kind != FileKind::hdf5) {
      return unreadable(path, "cannot open as netCDF: it is " +
                                  std::string(kind_description(kind)) +
                                  ", not a netCDF file (classic, 64-bit offset, CDF-5 or netCDF-4)");
    }
  }
  // The child's only way back is the bytes written to result_fd; changes it makes to captured
  // variables do not reach the caller. A failed write returns 1.
  const ContainedResult read = run_contained(
      [&](int result_fd) {
        const std::string bytes = encode(read_with_library(path, name));
        return write_all(result_fd, bytes.data(), bytes.size()) ? 0 : 1;
      },
      kReadLimits);
  // The values could not be held: the caller's memory is short, not the file
  // at fault.
  if (read.out_of_memory()) throw std::bad_alloc();
  // Covers a crash or a limit reached in the child. A file the library merely refuses is a normal
  // answer, with its fault inside the decoded field.
  if (!read.ok()) {
    return unreadable(path, "the netCDF library could not read it: " + failure_words(read, kReadLimits));
  }
  std::optional<FieldVariable> field = decode(read.bytes);
  if (!field) return unreadable(path, "the netCDF library's reading child gave no whole answer");
  return std::move(*field);
}

}  // namespace sstwalk::kit

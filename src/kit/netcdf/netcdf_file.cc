/*
 * Wraps a netCDF library id in an object that owns it and turns failing statuses into NetcdfError.
 * A writer creates the object, defines dimensions and then the variables that use their ids, ends
 * the definitions, puts whole variables and closes; a reader opens, lists the variables and asks
 * for attributes or values. The id is given up on closing or moving, so one object at a time is
 * responsible for it. Queries for optional attributes are the exception to throwing: they answer
 * that the attribute is not there.
 */
#include "kit/netcdf/netcdf_file.h"

#include <netcdf_mem.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace sstwalk::kit {

// Zero and negative statuses are the library's own. Of the positive ones, ENOENT gets the system's
// text, while 7 is not in the list and becomes "the netCDF library's status 7".
std::string netcdf_reason(int status) {
  if (status <= 0) return nc_strerror(status);
  static constexpr int kFileErrors[] = {ENOENT, EACCES, EPERM,  EISDIR, ENOTDIR, ELOOP,
                                        ENAMETOOLONG,   EIO,    ENOSPC, EFBIG,   EDQUOT,
                                        EROFS,  ENOMEM, EMFILE, ENFILE, ETXTBSY};
  for (const int e : kFileErrors) {
    if (status == e) return std::strerror(e);
  }
  return "the netCDF library's status " + std::to_string(status);
}

// `doing` completes the words "cannot ...", so callers pass a bare phrase such as "define variable
// sst".
void NetcdfFile::check(int status, const std::string& doing) const {
  if (status != NC_NOERR) throw NetcdfError(path_ + ": cannot " + doing + ": " + netcdf_reason(status));
}

NetcdfFile NetcdfFile::create(const std::string& path, int format) {
  int id = -1;
  const int status = nc_create(path.c_str(), NC_CLOBBER | format, &id);
  // No object exists yet to call check on, so the message is built here.
  if (status != NC_NOERR) throw NetcdfError(path + ": cannot create: " + netcdf_reason(status));
  // From here the object owns the id, and a failure to turn filling off closes the file as the
  // exception leaves.
  NetcdfFile file(path, id);
  int old_mode = 0;
  file.check(nc_set_fill(id, NC_NOFILL, &old_mode), "turn filling off");
  return file;
}

// The result has to be ended with close_to_bytes, the one call here that hands the memory over.
NetcdfFile NetcdfFile::create_in_memory(const std::string& name, int format) {
  // Room for the header and the first variables; the library grows it.
  constexpr size_t kInitialBytes = size_t{1} << 20;
  int id = -1;
  const int status = nc_create_mem(name.c_str(), format, kInitialBytes, &id);
  if (status != NC_NOERR) throw NetcdfError(name + ": cannot create: " + netcdf_reason(status));
  // Taking ownership before the next call that can fail means the id is released on that path too.
  NetcdfFile file(name, id);
  int old_mode = 0;
  file.check(nc_set_fill(id, NC_NOFILL, &old_mode), "turn filling off");
  return file;
}

NetcdfFile NetcdfFile::open(const std::string& path) {
  int id = -1;
  const int status = nc_open(path.c_str(), NC_NOWRITE, &id);
  if (status != NC_NOERR) {
    throw NetcdfError(path + ": cannot open as netCDF: " + netcdf_reason(status));
  }
  return NetcdfFile(path, id);
}

std::string NetcdfFile::close_to_bytes() {
  // The id is given up before the closing call, so the destructor does not close it a second time
  // if check throws. On an object already closed the id is -1, which the library refuses, so this
  // throws where close() would do nothing.
  const int id = std::exchange(id_, -1);
  NC_memio memory{};
  check(nc_close_memio(id, &memory), "finish writing");
  // The library hands its buffer to the caller, who must release it with free. Buffer and copy
  // exist together for a moment, so the peak is about twice the file's size.
  std::string bytes(static_cast<const char*>(memory.memory), memory.size);
  std::free(memory.memory);
  return bytes;
}

// The source is left with -1, so its destructor does nothing and the file is closed once.
NetcdfFile::NetcdfFile(NetcdfFile&& other) noexcept
    : path_(std::move(other.path_)), id_(std::exchange(other.id_, -1)) {}

// A destructor must not throw, so a writer that needs to know whether its data were stored calls
// close() first.
NetcdfFile::~NetcdfFile() {
  if (id_ >= 0) nc_close(id_);
}

void NetcdfFile::close() {
  // Clearing the id first makes a second close() harmless and keeps the destructor from closing
  // again after a failure.
  const int id = std::exchange(id_, -1);
  if (id >= 0) check(nc_close(id), "finish writing");
}

// A length of 0 is the library's NC_UNLIMITED, not an empty dimension. put() counts by present
// lengths, so it suits dimensions of fixed length.
int NetcdfFile::dimension(const std::string& name, size_t length) {
  int dim = -1;
  check(nc_def_dim(id_, name.c_str(), length, &dim), "define dimension " + name);
  return dim;
}

// The dimension ids go outermost first; an empty list defines a scalar.
int NetcdfFile::variable(const std::string& name, nc_type type, const std::vector<int>& dimensions) {
  int var = -1;
  check(nc_def_var(id_, name.c_str(), type, static_cast<int>(dimensions.size()), dimensions.data(),
                   &var),
        "define variable " + name);
  return var;
}

// The length is passed along, so the text needs no closing null and none is stored. NC_GLOBAL as
// the variable attaches the attribute to the file itself.
void NetcdfFile::attribute(int variable, const std::string& name, std::string_view text) {
  check(nc_put_att_text(id_, variable, name.c_str(), text.size(), text.data()),
        "write attribute " + name);
}

void NetcdfFile::attribute(int variable, const std::string& name, int32_t value) {
  check(nc_put_att_int(id_, variable, name.c_str(), NC_INT, 1, &value), "write attribute " + name);
}

void NetcdfFile::attribute(int variable, const std::string& name, float value) {
  check(nc_put_att_float(id_, variable, name.c_str(), NC_FLOAT, 1, &value),
        "write attribute " + name);
}

void NetcdfFile::attribute(int variable, const std::string& name, double value) {
  check(nc_put_att_double(id_, variable, name.c_str(), NC_DOUBLE, 1, &value),
        "write attribute " + name);
}

void NetcdfFile::end_definitions() { check(nc_enddef(id_), "end the definitions"); }

// Multiplies the lengths of the variable's dimensions: 24 x 351 x 227 gives 1912248. A scalar has
// no dimensions and keeps the starting 1.
size_t NetcdfFile::value_count(int variable) const {
  int ndims = 0;
  check(nc_inq_varndims(id_, variable, &ndims), "read a variable");
  std::vector<int> dims(static_cast<size_t>(ndims));
  check(nc_inq_vardimid(id_, variable, dims.data()), "read a variable");
  size_t count = 1;
  for (const int d : dims) {
    size_t length = 0;
    check(nc_inq_dimlen(id_, d, &length), "read a variable");
    count *= length;
  }
  return count;
}

// The library's whole-variable writes take only a pointer and read as many values as the variable
// holds. Without this test a short span would be read past its end.
void NetcdfFile::check_count(int variable, size_t given) const {
  const size_t wanted = value_count(variable);
  if (given != wanted) {
    throw NetcdfError(path_ + ": " + std::to_string(given) + " values given for a variable of " +
                      std::to_string(wanted));
  }
}

void NetcdfFile::put(int variable, std::span<const float> values) {
  check_count(variable, values.size());
  check(nc_put_var_float(id_, variable, values.data()), "write a variable");
}

void NetcdfFile::put(int variable, std::span<const double> values) {
  check_count(variable, values.size());
  check(nc_put_var_double(id_, variable, values.data()), "write a variable");
}

void NetcdfFile::put(int variable, std::span<const int32_t> values) {
  // The library takes int; the cast below needs both types to have the same size.
  static_assert(sizeof(int) == sizeof(int32_t));
  check_count(variable, values.size());
  check(nc_put_var_int(id_, variable, reinterpret_cast<const int*>(values.data())),
        "write a variable");
}

// Each character is one value, so a text shorter than the variable must be padded by the caller.
void NetcdfFile::put(int variable, std::string_view text) {
  check_count(variable, text.size());
  check(nc_put_var_text(id_, variable, text.data()), "write a variable");
}

// Variable ids run from 0 to count - 1, so the loop index serves as the id. In a netCDF-4 file
// with groups this covers the root group only.
std::vector<NetcdfVariable> NetcdfFile::variables() const {
  int count = 0;
  check(nc_inq_nvars(id_, &count), "list its variables");
  std::vector<NetcdfVariable> list;
  for (int v = 0; v < count; ++v) {
    char name[NC_MAX_NAME + 1] = {};
    NetcdfVariable var;
    var.id = v;
    int ndims = 0;
    // The number of dimensions is asked for first, so that the array for their ids can be sized
    // before it is filled.
    check(nc_inq_var(id_, v, name, &var.type, &ndims, nullptr, nullptr), "read a variable");
    var.name = name;
    std::vector<int> dims(static_cast<size_t>(ndims));
    check(nc_inq_vardimid(id_, v, dims.data()), "read the dimensions of " + var.name);
    for (const int d : dims) {
      char dim_name[NC_MAX_NAME + 1] = {};
      size_t length = 0;
      check(nc_inq_dim(id_, d, dim_name, &length), "read the dimensions of " + var.name);
      var.dimensions.push_back({dim_name, length});
    }
    list.push_back(std::move(var));
  }
  return list;
}

bool NetcdfFile::has_attribute(int variable, const std::string& name) const {
  int number = 0;
  // Any failing status counts as absent, so this does not throw.
  return nc_inq_attid(id_, variable, name.c_str(), &number) == NC_NOERR;
}

std::optional<std::string> NetcdfFile::text_attribute(int variable, const std::string& name) const {
  nc_type type = NC_NAT;
  size_t length = 0;
  // Only character attributes count: a netCDF-4 attribute of type NC_STRING gives nullopt, as a
  // missing one does. An empty character attribute gives an empty text instead.
  if (nc_inq_att(id_, variable, name.c_str(), &type, &length) != NC_NOERR || type != NC_CHAR) {
    return std::nullopt;
  }
  // The library writes exactly `length` characters and no closing null, so the string is sized
  // beforehand.
  std::string text(length, '\0');
  check(nc_get_att_text(id_, variable, name.c_str(), text.data()), "read attribute " + name);
  return text;
}

std::optional<float> NetcdfFile::float_attribute(int variable, const std::string& name) const {
  nc_type type = NC_NAT;
  size_t length = 0;
  if (nc_inq_att(id_, variable, name.c_str(), &type, &length) != NC_NOERR || length == 0 ||
      type == NC_CHAR || type == NC_STRING) {
    return std::nullopt;
  }
  // The library writes every value of the attribute, so there must be room for all of them
  // although only the first is returned.
  std::vector<float> values(length);
  // A value that cannot be converted, such as a double of 1e300, gives nullopt here, whereas
  // get_floats throws for one.
  if (nc_get_att_float(id_, variable, name.c_str(), values.data()) != NC_NOERR) {
    return std::nullopt;
  }
  return values.front();
}

// The size comes from the dimensions in `variable`, so it must be an entry that variables() gave
// for this same file. The whole variable is held in memory at once.
std::vector<float> NetcdfFile::get_floats(const NetcdfVariable& variable) const {
  size_t count = 1;
  for (const NetcdfDimension& d : variable.dimensions) count *= d.length;
  std::vector<float> values(count);
  check(nc_get_var_float(id_, variable.id, values.data()), "read variable " + variable.name);
  return values;
}

// Must be called before end_definitions. It defines only; the caller uses the returned id to add
// attributes such as bounds and later to put the values.
int define_time(NetcdfFile& nc, int dimension, const std::string& long_name,
                const std::string& units) {
  const int time = nc.variable("time", NC_DOUBLE, {dimension});
  nc.attribute(time, "standard_name", "time");
  nc.attribute(time, "long_name", long_name);
  nc.attribute(time, "units", units);
  nc.attribute(time, "calendar", "standard");
  nc.attribute(time, "axis", "T");
  return time;
}

std::string netcdf_type_name(nc_type type) {
  switch (type) {
    case NC_BYTE: return "byte";
    case NC_CHAR: return "char";
    case NC_SHORT: return "short";
    case NC_INT: return "int";
    case NC_FLOAT: return "float";
    case NC_DOUBLE: return "double";
    case NC_UBYTE: return "ubyte";
    case NC_USHORT: return "ushort";
    case NC_UINT: return "uint";
    case NC_INT64: return "int64";
    case NC_UINT64: return "uint64";
    case NC_STRING: return "string";
    // Types a netCDF-4 file defines for itself have no fixed name and are shown by number.
    default: return "type " + std::to_string(type);
  }
}

}  // namespace sstwalk::kit

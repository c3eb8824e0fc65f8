// One netCDF file, held open through the netCDF C library (netcdf.h).
//
// Contract:
//   - NetcdfFile::create(path, format) creates (or empties) `path` in the
//     given format (NC_64BIT_OFFSET, ...) with filling off: every variable
//     is written whole with put(), so no fill value is ever stored in place
//     of data. The file starts in define mode.
//   - NetcdfFile::create_in_memory(name, format) is the same in memory:
//     nothing is written to any file; close_to_bytes() ends it and returns
//     the file's bytes (the same bytes a file written by create() would
//     hold), for the caller to write through the staged writer. `name` only
//     names the file in errors.
//   - NetcdfFile::open(path) opens an existing file read-only, any format
//     the library reads (classic, 64-bit offset, CDF-5, netCDF-4). The
//     library may crash or run away on a malformed file: callers read files
//     from outside through read_field_variable (field_netcdf.h), which
//     checks the header and runs the library in a child process.
//   - Every call that fails throws NetcdfError, whose message names the file,
//     what was being done and the library's reason ("out.nc: cannot define
//     variable sst: NetCDF: String match to name in use"), in the words of
//     netcdf_reason.
//   - close() ends the file and reports a failure (the buffered data reach
//     the disk here); the destructor closes a file still open and ignores
//     the status, for the paths that are already failing.
//   - Definition calls (dimension, variable, attribute) belong before
//     end_definitions(); put() after it, with exactly as many values as the
//     variable holds (another count throws before anything is written).
//   - Reading: variables() lists every variable with its type and dimensions;
//     get_floats() reads a whole variable converted to float by the library
//     (a value out of float's range fails).
//
// Example:
//   NetcdfFile nc = NetcdfFile::create("a.nc", NC_64BIT_OFFSET);
//   int t = nc.dimension("time", 3);
//   int v = nc.variable("sst", NC_FLOAT, {t});
//   nc.attribute(v, "units", "K");
//   nc.end_definitions();
//   nc.put(v, std::vector<float>{1, 2, 3});
//   nc.close();
#pragma once

#include <netcdf.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/netcdf/netcdf_error.h"

namespace sstwalk::kit {

struct NetcdfDimension {
  std::string name;
  size_t length = 0;
};

struct NetcdfVariable {
  int id = 0;
  std::string name;
  nc_type type = NC_NAT;
  std::vector<NetcdfDimension> dimensions;  // outermost first
};

class NetcdfFile {
 public:
  static NetcdfFile create(const std::string& path, int format);
  static NetcdfFile create_in_memory(const std::string& name, int format);
  static NetcdfFile open(const std::string& path);

  NetcdfFile(NetcdfFile&& other) noexcept;
  NetcdfFile& operator=(NetcdfFile&&) = delete;
  NetcdfFile(const NetcdfFile&) = delete;
  NetcdfFile& operator=(const NetcdfFile&) = delete;
  ~NetcdfFile();

  const std::string& path() const { return path_; }
  void close();
  std::string close_to_bytes();

  int dimension(const std::string& name, size_t length);
  int variable(const std::string& name, nc_type type, const std::vector<int>& dimensions);
  void attribute(int variable, const std::string& name, std::string_view text);
  void attribute(int variable, const std::string& name, const char* text) {
    attribute(variable, name, std::string_view(text));
  }
  void attribute(int variable, const std::string& name, int32_t value);
  void attribute(int variable, const std::string& name, float value);
  void attribute(int variable, const std::string& name, double value);
  void end_definitions();

  void put(int variable, std::span<const float> values);
  void put(int variable, std::span<const double> values);
  void put(int variable, std::span<const int32_t> values);
  void put(int variable, std::string_view text);

  std::vector<NetcdfVariable> variables() const;
  bool has_attribute(int variable, const std::string& name) const;
  std::optional<std::string> text_attribute(int variable, const std::string& name) const;
  // The first value of a numeric attribute, converted to float; nullopt when
  // there is no such attribute or it is text.
  std::optional<float> float_attribute(int variable, const std::string& name) const;
  std::vector<float> get_floats(const NetcdfVariable& variable) const;

 private:
  NetcdfFile(std::string path, int id) : path_(std::move(path)), id_(id) {}
  void check(int status, const std::string& doing) const;
  size_t value_count(int variable) const;
  void check_count(int variable, size_t given) const;

  std::string path_;
  int id_ = -1;  // -1 once closed
};

// Defines a CF time coordinate variable `time`(dimension) of doubles:
// standard_name "time", the long name and units given ("days since ..."),
// calendar "standard", axis "T". Returns its id.
int define_time(NetcdfFile& nc, int dimension, const std::string& long_name,
                const std::string& units);

// The library's words for a status. Its own (negative) statuses are its
// texts ("NetCDF: Unknown file format"). A positive status is meant as the
// system's error number of a failed call, but the library also hands on
// numbers no system call of a file gave (7, "Argument list too long", or 22
// for a malformed header); only the errors a file's I/O meets (no such file,
// permission denied, no space, file too large, ...) are given in the system's
// words, any other as "the netCDF library's status N".
std::string netcdf_reason(int status);

// The library's name of a type: "float", "double", "int", "char", ...
std::string netcdf_type_name(nc_type type);

}  // namespace sstwalk::kit

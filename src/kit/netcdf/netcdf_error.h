// The one error the netCDF writers and readers throw.
//
// Contract: its message names the file, what was being done and the
// library's reason ("out.nc: cannot define variable sst: NetCDF: String
// match to name in use"). Thrown by NetcdfFile and everything built on it;
// callers that write to a staged file catch it and leave no half file.
#pragma once

#include <stdexcept>

namespace sstwalk::kit {

class NetcdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace sstwalk::kit

// The version of the netCDF C library sstkit runs with.
//
// Contract: netcdf_library_version() is the version the loaded library
// reports (nc_inq_libvers), its first word only: the library adds the date
// it was built ("4.9.0 of Feb  3 2023 12:00:00 $"), which is dropped.
//
// Example: "4.9.0" with Debian 12's libnetcdf19.
#pragma once

#include <string>

namespace sstwalk::kit {

std::string netcdf_library_version();

}  // namespace sstwalk::kit

/*
 * Cuts the library's version text at its first space, or keeps it whole when it has none.
 */
#include "kit/netcdf/netcdf_version.h"

#include <netcdf.h>

namespace sstwalk::kit {

std::string netcdf_library_version() {
  const std::string words = nc_inq_libvers();
  return words.substr(0, words.find(' '));
}

}  // namespace sstwalk::kit

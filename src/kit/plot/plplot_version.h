// The version of the PLplot library sstkit draws with.
//
// Contract: plplot_library_version() is the version the loaded library
// reports (plgver). It opens no stream and draws nothing, so it runs in
// sstkit's own process, not in the contained call the drawing needs.
//
// Example: "5.15.0" with Debian 12's libplplot17.
#pragma once

#include <string>

namespace sstwalk::kit {

std::string plplot_library_version();

}  // namespace sstwalk::kit

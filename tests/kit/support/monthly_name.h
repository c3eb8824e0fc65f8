// Test support: the name of a monthly input file, written here on its own
// rather than taken from the kit, so that a fault in the kit's name shows.
//
// monthly_name(slot), slot 1..24: "monthly_sst" + two digits + ".bin".
// Example: monthly_name(7) is "monthly_sst07.bin".
#pragma once

#include <cstdio>
#include <string>

namespace sstwalk::testing {

inline std::string monthly_name(int slot) {
  char name[32];
  std::snprintf(name, sizeof name, "monthly_sst%02d.bin", slot);
  return name;
}

}  // namespace sstwalk::testing

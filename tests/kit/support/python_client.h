// Test support: a Python script run by Debian's own interpreter (the one with
// xarray and netCDF4), as a real client of the files sstkit writes.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace sstwalk::testing {

// Runs `script` with SSTKIT_PYTHON ("python3 -c script args...") in
// `directory` and returns the one JSON document it prints on standard output.
// A failing script or output that is not JSON fails the calling test (with
// the script's standard error) and gives null.
nlohmann::json python_json(const std::string& script, const std::vector<std::string>& arguments,
                           const std::string& directory = "");

}  // namespace sstwalk::testing

// Test support: Debian's cdo (Climate Data Operators) as a real client of
// the netCDF files sstkit writes.
//
//   - cdo(args): runs SSTKIT_CDO -s args... and returns what it said.
//   - expect_cdo_reads_quietly(path): `cdo -s info`, `sinfon`, `showdate`
//     and `diffn` (the file against itself) each exit 0 and print no warning
//     and nothing on standard error; a failure names the operator and shows
//     what cdo printed.
//   - cdo_differing_records(diffn_output): N of cdo's summary line "N of M
//     records differ", or -1 when there is none.
#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"

namespace sstwalk::testing {

ChildResult cdo(const std::vector<std::string>& args);
void expect_cdo_reads_quietly(const std::string& path);
long cdo_differing_records(const std::string& diffn_output);

}  // namespace sstwalk::testing

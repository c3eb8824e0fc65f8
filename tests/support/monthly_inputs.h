// Test support: input files of the program built to chosen values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace sstwalk::testing {

// Value of slot `slot` (1..24) at storage offset `offset` (0..79676).
using FieldValue = std::function<float(int slot, int offset)>;

// Writes monthly_sst01.bin ... monthly_sst24.bin into `directory`, each one
// length-framed record of 79677 little-endian reals.
void write_monthly_files(const std::string& directory, const FieldValue& value);

// One framed record with the given payload bytes.
std::string framed_record(const std::string& payload);

}  // namespace sstwalk::testing

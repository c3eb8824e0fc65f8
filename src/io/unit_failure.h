// The unit table's part in a failed statement: the one call the failure path
// (io/failure.cc) makes into the table (io/unit_table.cc defines it). It is
// its own header so that the failure path, which every layer of the I/O
// layer calls, does not depend on the table's interface; the table calls
// `fail` (io/failure.h), and this call is the only way back.
//
// Contract of unit_table_at_failure(unit, event, described):
//   fatal        flushes standard output and the stream of every connected
//                unit, ignoring failures and closing nothing (errno kept);
//   error        a direct-access connection of the unit goes back to its
//                first record;
//   end_of_file  the unit is marked at its end (a later read is 252).
//   Returns whether `unit` is a connected external unit; then `described`
//   (when not nullptr) is its description for the report, whose file name
//   lives as long as the connection.
//
// Example: a fatal failure on unit 43 connected to "monthly_sst01.bin"
//   after one record flushes every stream and describes it as
//   {"monthly_sst01.bin", unformatted, sequential, next_record 2}.
#pragma once

#include <cstdint>

#include "io/failure_report.h"

namespace sstwalk {

enum class FailureEvent : uint8_t { fatal, error, end_of_file };

bool unit_table_at_failure(int32_t unit, FailureEvent event, ReportedUnit* described);

}  // namespace sstwalk

// The facts of sstwalk's program that sstkit's commands print and check
// against: the grid, the monthly slots, the step count and the record file's
// unit. They are sstwalk's own constants, seen through this one header, so
// that the command layer names no header of the program itself.
//
// Contract:
//   - kGridNi x kGridNj (227 x 351) points, kGridPoints values a field,
//     first index fastest; kSampleOffset is the sample point (30, 30).
//   - kMonthlySlots (24) monthly files, kStepCount (132480) steps a run.
//   - kSampleUnit (16) is the unit of the record file (fort.16 or $FOR016).
//
// Example: a field-sized record holds kGridPoints * 4 = 318708 bytes.
#pragma once

#include "app/field.h"
#include "app/program_io.h"
#include "app/step_plan.h"

namespace sstwalk::kit {

using sstwalk::kGridNi;
using sstwalk::kGridNj;
using sstwalk::kGridPoints;
using sstwalk::kMonthlySlots;
using sstwalk::kSampleOffset;
using sstwalk::kSampleUnit;
using sstwalk::kStepCount;

}  // namespace sstwalk::kit

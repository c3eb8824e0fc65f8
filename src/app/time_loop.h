// The time loop, data_sst: 132480 steps of 90 s from 2007-11-15 00 h.
//
// Each step takes its plan (plan_step: date, bracketing months, slots and
// weights), prints four diagnostic statements on unit 6 (positions 95, 106,
// 110, 123), blends the whole grid from slots IMESS and IMESSS of the stack
// with FA and FB, writes the blended value at point (30, 30) as one record of
// one real to unit 16 (position 149, connected on first use as fort.16 or
// $FOR016) and prints the fifth statement (position 151). The stack is only
// read; the blended field is allocated once and reused by every step.
#pragma once

#include <cstdint>

#include "app/field.h"
#include "app/step_plan.h"

namespace sstwalk {

void data_sst(const MonthlyStack& stack);

// The step's five listing statements, each one I/O statement on `unit` (6 in
// the program) with its position number, printed from the listing table
// (app/listing_layout.h):
//   95  "MA2", MA, "MB", MB before wrapping
//   106 "MA", MA, "MB", MB, "YR", 2007, "MON", MON, "DAY", DAY
//   110 "NTSD=", NTSD
//   123 "IMESS", IMESS, "IMESSS", IMESSS before wrapping, "INITSST", 11, "CALC", CALC
//   151 "IMES=", IMESS, "IMES2=", IMESSS (wrapped), "FA", FA, "FB", FB
void print_raw_bracket(int32_t unit, const StepPlan& p);
void print_bracket(int32_t unit, const StepPlan& p);
void print_step_number(int32_t unit, const StepPlan& p);
void print_raw_slots(int32_t unit, const StepPlan& p);
void print_weights(int32_t unit, const StepPlan& p);

}  // namespace sstwalk

// The calendar month each monthly slot stands for, on a time axis.
//
// Contract:
//   - The 24 slots are numbered as sstwalk counts them from the start year:
//     slot k is calendar month ((k - 1) mod 12) + 1 of year 2007 + (k - 1) / 12,
//     so slots 1..12 are January to December 2007 and 13..24 January to
//     December 2008 (the slot count IMESS reaches 13 for January after the
//     November start). sstwalk blends slots 1..12 only, for the calendar month
//     of whatever year the step is in.
//   - slot_month(k), k in 1..24: the slot's year and month, and in days since
//     kSlotTimeOrigin the month's first instant, its middle (where sstwalk's
//     bracket of two months changes: len / 2 days after the first instant)
//     and the first instant of the next month. Month lengths are the model
//     calendar's (MonthLengths, February 29 in years divisible by 4), which
//     agrees with the standard calendar in 2007 and 2008.
//   - month_name(m), m in 1..12: "Jan" ... "Dec".
//   - Pure; nothing is read.
//
// Example: slot_month(1) is 2007-01: begin 0, middle 15.5, end 31;
//   slot_month(14) is 2008-02: begin 396, middle 410.5, end 425.
#pragma once

#include <cstdint>

namespace sstwalk::kit {

inline constexpr const char* kSlotTimeOrigin = "2007-01-01 00:00:00";

struct SlotMonth {
  int32_t slot = 0;
  int32_t year = 0;
  int32_t month = 0;  // 1..12
  double begin_days = 0.0;
  double middle_days = 0.0;
  double end_days = 0.0;
};

SlotMonth slot_month(int32_t slot);
const char* month_name(int32_t month);

}  // namespace sstwalk::kit

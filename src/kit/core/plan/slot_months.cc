/*
 * Turns a slot number into its month and its day bounds by adding up the model calendar's month
 * lengths from January of the first year.
 */
#include "kit/core/plan/slot_months.h"

#include <cassert>

#include "app/calendar.h"

namespace sstwalk::kit {

namespace {
constexpr int32_t kSlotFirstYear = 2007;
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

SlotMonth slot_month(int32_t slot) {
  assert(slot >= 1 && slot <= 24);
  SlotMonth m;
  m.slot = slot;
  m.year = kSlotFirstYear + (slot - 1) / 12;
  m.month = (slot - 1) % 12 + 1;
  int32_t begin = 0;
  for (int32_t year = kSlotFirstYear; year <= m.year; ++year) {
    MonthLengths lengths;
    lengths.set_february_for(year);
    // Years before the slot's own count in full, its own only up to the month before: slot 14 is
    // month 2 of 2008, so begin is 365 + 31 = 396.
    const int32_t last = year == m.year ? m.month - 1 : 12;
    for (int32_t month = 1; month <= last; ++month) begin += lengths[month];
  }
  MonthLengths lengths;
  lengths.set_february_for(m.year);
  const int32_t length = lengths[m.month];
  m.begin_days = begin;
  m.middle_days = begin + length / 2.0;
  m.end_days = begin + length;
  return m;
}

const char* month_name(int32_t month) {
  assert(month >= 1 && month <= 12);
  return kMonthNames[month - 1];
}

}  // namespace sstwalk::kit

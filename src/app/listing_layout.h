// The diagnostic listing as data: every statement the program prints on unit
// 6, its position number and its items in order.
//
// Contract:
//   - Each ListingStatementLayout names a statement ("grid size", "echo", or
//     its position number "95" ... "151"), its position, and its items: the
//     label printed before the value (or, for the unlabelled values of the two
//     header statements, the name the kit gives it, not printed), the kind of
//     the value (an integer item or a real item), and for the step statements
//     the StepPlan member it prints.
//   - The time loop prints each step statement from this table (label, then
//     value, item by item), and sstkit's listing reader reads listings
//     against it, so the two cannot drift apart. How the items fall into lines
//     is the listing writer's rule (io/listing_writer.h).
//   - kStepListing is the order of the step's statements in the listing;
//     kListingStatements is every statement in listing order, the two header
//     statements first.
//
// Example: kWeightsListing is position 151 with the items "IMES=" IMESS,
//   "IMES2=" IMESSS (integers), "FA" FA, "FB" FB (reals), printed as
//   | IMES=           10 IMES2=           11 FA   3.2786906E-02 FB   0.9672131    |
#ifndef SSTWALK_APP_LISTING_LAYOUT_H
#define SSTWALK_APP_LISTING_LAYOUT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/program_io.h"
#include "app/step_plan.h"

namespace sstwalk {

enum class ListingValueKind : uint8_t { integer, real };

struct ListingItem {
  std::string_view label;
  ListingValueKind kind = ListingValueKind::integer;
  bool printed = true;                      // the label is printed before the value
  int32_t StepPlan::*integer = nullptr;     // the plan member of an integer value
  float StepPlan::*real = nullptr;          // the plan member of a real value
};

inline constexpr size_t kMaxListingItems = 5;

struct ListingStatementLayout {
  std::string_view name;
  int32_t position = 0;
  std::array<ListingItem, kMaxListingItems> items{};
  size_t count = 0;
};

namespace listing_items {
constexpr ListingItem integer(std::string_view label, int32_t StepPlan::*member) {
  return {label, ListingValueKind::integer, true, member, nullptr};
}
constexpr ListingItem real(std::string_view label, float StepPlan::*member) {
  return {label, ListingValueKind::real, true, nullptr, member};
}
constexpr ListingItem unlabelled(std::string_view name) {
  return {name, ListingValueKind::integer, false, nullptr, nullptr};
}
}  // namespace listing_items

// The two header statements: the grid size, then the start-time value.
inline constexpr ListingStatementLayout kGridSizeListing{
    "grid size", kGridSizeLine,
    {listing_items::unlabelled("NI"), listing_items::unlabelled("NJ")}, 2};
inline constexpr ListingStatementLayout kEchoListing{
    "echo", kStartTimeEchoLine, {listing_items::unlabelled("start time")}, 1};

// The five statements of every step.
inline constexpr ListingStatementLayout kRawBracketListing{
    "95", kRawBracketLine,
    {listing_items::integer("MA2", &StepPlan::MA_raw), listing_items::integer("MB", &StepPlan::MB_raw)},
    2};
inline constexpr ListingStatementLayout kBracketListing{
    "106", kBracketLine,
    {listing_items::integer("MA", &StepPlan::MA), listing_items::integer("MB", &StepPlan::MB),
     listing_items::integer("YR", &StepPlan::YR), listing_items::integer("MON", &StepPlan::MON),
     listing_items::real("DAY", &StepPlan::DAY)},
    5};
inline constexpr ListingStatementLayout kStepNumberListing{
    "110", kStepNumberLine, {listing_items::integer("NTSD=", &StepPlan::NTSD)}, 1};
inline constexpr ListingStatementLayout kRawSlotsListing{
    "123", kRawSlotsLine,
    {listing_items::integer("IMESS", &StepPlan::IMESS_raw),
     listing_items::integer("IMESSS", &StepPlan::IMESSS_raw),
     listing_items::integer("INITSST", &StepPlan::INITSST), listing_items::real("CALC", &StepPlan::CALC)},
    4};
inline constexpr ListingStatementLayout kWeightsListing{
    "151", kWeightsLine,
    {listing_items::integer("IMES=", &StepPlan::IMESS), listing_items::integer("IMES2=", &StepPlan::IMESSS),
     listing_items::real("FA", &StepPlan::FA), listing_items::real("FB", &StepPlan::FB)},
    4};

inline constexpr std::array<const ListingStatementLayout*, 5> kStepListing = {
    &kRawBracketListing, &kBracketListing, &kStepNumberListing, &kRawSlotsListing,
    &kWeightsListing};

inline constexpr std::array<const ListingStatementLayout*, 7> kListingStatements = {
    &kGridSizeListing,  &kEchoListing,     &kRawBracketListing, &kBracketListing,
    &kStepNumberListing, &kRawSlotsListing, &kWeightsListing};

}  // namespace sstwalk

#endif  // SSTWALK_APP_LISTING_LAYOUT_H

#include "app/time_loop.h"

#include <cstddef>
#include <memory>
#include <utility>

#include "app/blend.h"
#include "app/io_statement.h"
#include "app/listing_layout.h"
#include "app/program_io.h"

namespace sstwalk {
namespace {

// One step statement of the listing table, item by item: its label, then its
// value from the plan. The table is known when this is compiled, so each
// statement comes out as the plain sequence of its item calls.
template <const ListingStatementLayout& S, size_t K>
inline void put_listing_item(const StepPlan& p) {
  constexpr ListingItem item = S.items[K];
  static_assert(item.printed, "a step statement prints every label");
  put_label(item.label);
  if constexpr (item.kind == ListingValueKind::integer) {
    put_integer(p.*item.integer);
  } else {
    put_real(p.*item.real);
  }
}

template <const ListingStatementLayout& S, size_t... K>
inline void put_listing_items(const StepPlan& p, std::index_sequence<K...>) {
  (put_listing_item<S, K>(p), ...);
}

template <const ListingStatementLayout& S>
inline void print_listing_statement(int32_t unit, const StepPlan& p) {
  IoStatement s(S.position);
  begin_statement(unit);
  put_listing_items<S>(p, std::make_index_sequence<S.count>{});
  end_statement();
}

}  // namespace

void print_raw_bracket(int32_t unit, const StepPlan& p) {
  print_listing_statement<kRawBracketListing>(unit, p);
}

void print_bracket(int32_t unit, const StepPlan& p) {
  print_listing_statement<kBracketListing>(unit, p);
}

void print_step_number(int32_t unit, const StepPlan& p) {
  print_listing_statement<kStepNumberListing>(unit, p);
}

void print_raw_slots(int32_t unit, const StepPlan& p) {
  print_listing_statement<kRawSlotsListing>(unit, p);
}

void print_weights(int32_t unit, const StepPlan& p) {
  print_listing_statement<kWeightsListing>(unit, p);
}

// The loop below prints the step statements in the table's listing order.
static_assert(kStepListing[0] == &kRawBracketListing && kStepListing[1] == &kBracketListing &&
              kStepListing[2] == &kStepNumberListing && kStepListing[3] == &kRawSlotsListing &&
              kStepListing[4] == &kWeightsListing);

void data_sst(const MonthlyStack& stack) {
  const auto target = std::make_unique<BlendedField>();
  Field2D& blended = target->field;
  for (int32_t NTSD = 1; NTSD <= kStepCount; ++NTSD) {
    const StepPlan p = plan_step(NTSD);
    print_raw_bracket(kListingUnit, p);
    print_bracket(kListingUnit, p);
    print_step_number(kListingUnit, p);
    print_raw_slots(kListingUnit, p);
    blend(stack.slot(p.IMESS), stack.slot(p.IMESSS), p.FA, p.FB, blended);
    {
      IoStatement s(kSampleWriteLine);
      begin_record(kSampleUnit, Direction::write);
      write_record_items(sizeof(float), 1, &blended.values[kSampleOffset]);
      end_record(false);
    }
    print_weights(kListingUnit, p);
  }
}

}  // namespace sstwalk

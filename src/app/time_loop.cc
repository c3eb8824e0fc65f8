#include "app/time_loop.h"

#include <memory>

#include "app/blend.h"
#include "app/io_statement.h"
#include "app/program_io.h"

namespace sstwalk {
void print_raw_bracket(int32_t unit, const StepPlan& p) {
  IoStatement s(kRawBracketLine);
  begin_statement(unit);
  put_label("MA2");
  put_integer(p.MA_raw);
  put_label("MB");
  put_integer(p.MB_raw);
  end_statement();
}

void print_bracket(int32_t unit, const StepPlan& p) {
  IoStatement s(kBracketLine);
  begin_statement(unit);
  put_label("MA");
  put_integer(p.MA);
  put_label("MB");
  put_integer(p.MB);
  put_label("YR");
  put_integer(p.YR);
  put_label("MON");
  put_integer(p.MON);
  put_label("DAY");
  put_real(p.DAY);
  end_statement();
}

void print_step_number(int32_t unit, const StepPlan& p) {
  IoStatement s(kStepNumberLine);
  begin_statement(unit);
  put_label("NTSD=");
  put_integer(p.NTSD);
  end_statement();
}

void print_raw_slots(int32_t unit, const StepPlan& p) {
  IoStatement s(kRawSlotsLine);
  begin_statement(unit);
  put_label("IMESS");
  put_integer(p.IMESS_raw);
  put_label("IMESSS");
  put_integer(p.IMESSS_raw);
  put_label("INITSST");
  put_integer(p.INITSST);
  put_label("CALC");
  put_real(p.CALC);
  end_statement();
}

void print_weights(int32_t unit, const StepPlan& p) {
  IoStatement s(kWeightsLine);
  begin_statement(unit);
  put_label("IMES=");
  put_integer(p.IMESS);
  put_label("IMES2=");
  put_integer(p.IMESSS);
  put_label("FA");
  put_real(p.FA);
  put_label("FB");
  put_real(p.FB);
  end_statement();
}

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

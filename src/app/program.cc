#include "app/program.h"

#include <algorithm>
#include <cstring>

#include "app/field.h"
#include "app/io_statement.h"
#include "app/program_io.h"
#include "app/time_loop.h"
#include "io/internal_write.h"

namespace sstwalk {
namespace {

// The monthly stack and the load buffer: process-wide, for the whole run.
MonthlyStack g_monthly_stack;
Field2D g_load_buffer;

void load_monthly_fields() {
  for (int32_t K = 1; K <= kMonthlySlots; ++K) {
    char slot_digits[2];
    {
      IoStatement s(kSlotDigitsLine);
      write_internal_integer(slot_digits, 2, K, 2, 2);  // "(i2.2)"
    }
    char monthly_file_name[kMonthlyFileNameLength];
    std::memset(monthly_file_name, ' ', sizeof monthly_file_name);
    char* p = monthly_file_name;
    p = std::copy(kMonthlyPrefix.begin(), kMonthlyPrefix.end(), p);
    p = std::copy(slot_digits, slot_digits + 2, p);
    std::copy(kMonthlySuffix.begin(), kMonthlySuffix.end(), p);
    {
      IoStatement s(kMonthlyOpenLine);
      open_unit(kMonthlyUnit, text_of("sequential"), {}, {}, {},
                OptionalText{monthly_file_name, kMonthlyFileNameLength}, text_of("unformatted"), {}, {},
                0, {}, {});
    }
    {
      IoStatement s(kMonthlyReadLine);
      begin_record(kMonthlyUnit, Direction::read);
      read_record_items(sizeof(float), static_cast<int64_t>(kGridPoints), g_load_buffer.data());
      end_record(false);
    }
    // Raw 32-bit words: the slot equals the file's payload bit for bit.
    std::memcpy(g_monthly_stack.slot(K).data(), g_load_buffer.data(), kFieldBytes);
  }
}

}  // namespace

void run_program(int, char**, char**) {
  // The first act, before any I/O: the runtime's program-end handler
  // (io/statement.h says why this call goes up to the runtime).
  runtime_start();
  {
    IoStatement s(kRewindLine);
    rewind_unit(kMonthlyUnit);
  }
  {
    IoStatement s(kGridSizeLine);
    begin_statement(kListingUnit);
    put_integer(kGridNi);
    put_integer(kGridNj);
    end_statement();
  }
  load_monthly_fields();
  {
    IoStatement s(kStartTimeOpenLine);
    open_unit(kStartTimeUnit, {}, {}, {}, {}, text_of(kStartTimeFile), text_of("FORMATTED"), {}, {},
              0, {}, {});
  }
  // Echoed even when the input leaves it untouched (a null value or a slash).
  int32_t start_time_value = 0;
  {
    IoStatement s(kStartTimeReadLine);
    begin_input(kStartTimeUnit);
    read_items(ItemKind::int32, 1, 0, &start_time_value);
    end_input();
  }
  {
    IoStatement s(kStartTimeEchoLine);
    begin_statement(kListingUnit);
    put_integer(start_time_value);
    end_statement();
  }
  data_sst(g_monthly_stack);
}

}  // namespace sstwalk

#include "app/program.h"

#include <algorithm>
#include <cstring>

#include "app/field.h"
#include "app/io_statement.h"
#include "app/time_loop.h"
#include "io/internal_write.h"

namespace sstwalk {
namespace {

constexpr int32_t kListingUnit = 6;
constexpr int32_t kStartTimeUnit = 8;
constexpr int32_t kMonthlyUnit = 43;

constexpr int32_t kFileNameLength = 256;  // blank-padded, as the OPEN receives it
constexpr std::string_view kMonthlyPrefix = "monthly_sst";
constexpr std::string_view kMonthlySuffix = ".bin";
constexpr std::string_view kStartTimeFile = "tempo_init_sst.txt";

// The monthly stack and the load buffer: process-wide, for the whole run.
MonthlyStack g_monthly_stack;
Field2D g_load_buffer;

void load_monthly_fields() {
  for (int32_t K = 1; K <= kMonthlySlots; ++K) {
    char slot_digits[2];
    {
      IoStatement s(16);
      write_internal_integer(slot_digits, 2, K, 2, 2);  // "(i2.2)"
    }
    char monthly_file_name[kFileNameLength];
    std::memset(monthly_file_name, ' ', sizeof monthly_file_name);
    char* p = monthly_file_name;
    p = std::copy(kMonthlyPrefix.begin(), kMonthlyPrefix.end(), p);
    p = std::copy(slot_digits, slot_digits + 2, p);
    std::copy(kMonthlySuffix.begin(), kMonthlySuffix.end(), p);
    {
      IoStatement s(18);
      open_unit(kMonthlyUnit, text_of("sequential"), {}, {}, {},
                OptionalText{monthly_file_name, kFileNameLength}, text_of("unformatted"), {}, {},
                0, {}, {});
    }
    {
      IoStatement s(19);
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
  runtime_start();
  {
    IoStatement s(13);
    rewind_unit(kMonthlyUnit);
  }
  {
    IoStatement s(14);
    begin_statement(kListingUnit);
    put_integer(kGridNi);
    put_integer(kGridNj);
    end_statement();
  }
  load_monthly_fields();
  {
    IoStatement s(27);
    open_unit(kStartTimeUnit, {}, {}, {}, {}, text_of(kStartTimeFile), text_of("FORMATTED"), {}, {},
              0, {}, {});
  }
  // Echoed even when the input leaves it untouched (a null value or a slash).
  int32_t start_time_value = 0;
  {
    IoStatement s(28);
    begin_input(kStartTimeUnit);
    read_items(ItemKind::int32, 1, 0, &start_time_value);
    end_input();
  }
  {
    IoStatement s(29);
    begin_statement(kListingUnit);
    put_integer(start_time_value);
    end_statement();
  }
  data_sst(g_monthly_stack);
}

}  // namespace sstwalk

/*
 * Loads the monthly inputs into one contiguous array and builds the bytes of a single such file.
 * Loading goes slot by slot: the name gives the path, predict_monthly_read gives the field or a
 * failure code, and the field is copied to its slot's place. The first failure ends the load,
 * while oddities that do not stop it are gathered as notes.
 */
#include "kit/core/monthly/monthly_files.h"

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/field.h"
#include "app/program_io.h"
#include "io/message_texts.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/files/file_kind.h"
#include "kit/core/files/path_in.h"
#include "kit/core/records/monthly_read.h"
#include "kit/core/records/record_writer.h"

namespace sstwalk::kit {

std::string monthly_file_name(int slot) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02d", slot);
  return std::string(kMonthlyPrefix) + digits + std::string(kMonthlySuffix);
}

MonthlyFiles load_monthly_files(const std::string& directory) {
  MonthlyFiles m;
  m.values.resize(kGridPoints * kMonthlySlots);
  for (int slot = 1; slot <= kMonthlySlots; ++slot) {
    const std::string path = path_in(directory, monthly_file_name(slot));
    // Drops the slots already copied too, so a failure at slot 5 does not leave four months that
    // look usable.
    auto fail = [&m, &path](std::string why, bool structural) {
      m.error = path + ": " + std::move(why);
      m.structural = structural;
      m.values.clear();
      return m;
    };
    const FileSource::Opened file = FileSource::open(path);
    if (!file.source) return fail(file.error, false);
    const uint64_t size = file.source->size();
    const MonthlyRead read = predict_monthly_read(*file.source);
    // The order picks the most telling reason: a text file's first bytes would also make a wrong
    // record length, so its kind is tested before any framing complaint.
    if (read.code != 0) {
      if (size == 0) return fail("the file is empty", true);
      if (std::string other = other_kind_words(sniff_file_kind(*file.source)); !other.empty()) {
        return fail(std::move(other), true);
      }
      if (read.short_record) {
        return fail("the record holds " + std::to_string(read.record_length) +
                        " bytes, fewer than a field's " + std::to_string(kFieldBytes),
                    true);
      }
      return fail((read.code == kEndOfFile ? "no whole record: " : "the record is misframed: ") +
                      read.why,
                  true);
    }
    // Slot 3, for example, starts at value 2 * 79677 = 159354.
    std::memcpy(m.values.data() + kGridPoints * static_cast<size_t>(slot - 1), read.field.data(),
                kFieldBytes);
    if (read.record_length > kFieldBytes) {
      m.notes.push_back(path + ": the record holds " + std::to_string(read.record_length) +
                        " bytes; its first " + std::to_string(kFieldBytes) +
                        " are the field sstwalk loads");
    }
    // Independent of the note above: a file with a long record and further bytes gets both.
    if (read.record_end < size) {
      m.notes.push_back(path + ": bytes after the first record are not loaded by sstwalk");
    }
  }
  return m;
}

std::string monthly_record(std::span<const float> field) {
  assert(field.size() == kGridPoints);
  // The floats are passed on as they lie in memory, which matches the file's byte order only on a
  // little-endian host.
  static_assert(std::endian::native == std::endian::little);
  return record_bytes(std::as_bytes(field));
}

}  // namespace sstwalk::kit

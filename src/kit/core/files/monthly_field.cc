/*
 * Loads one month's field from the first record of a record file. The file is mapped, its framing
 * detected, the first payload extracted and its 4-byte reals decoded in the detected byte order.
 * Each failure returns early with a sentence in `error` that starts with the path.
 */
#include "kit/core/files/monthly_field.h"

#include "app/field.h"
#include "kit/core/files/file_bytes.h"
#include "kit/core/values/value_stats.h"

namespace sstwalk::kit {

MonthlyField load_monthly_field(const std::string& path) {
  MonthlyField field;
  field.path = path;
  const FileBytes file = map_file(path);
  if (!file.ok()) {
    field.error = path + ": " + file.error;
    return field;
  }
  const std::span<const std::byte> bytes = file.bytes();
  if (bytes.empty()) {
    field.error = path + ": the file is empty, it holds no field";
    return field;
  }
  const std::optional<Framing> framing = detect_framing(bytes);
  if (!framing) {
    // With no framing detected, parsing under sstwalk's own framing serves only to get the words
    // for what is wrong.
    field.error = path + ": not a record file: " + parse_records(bytes, kSstwalkFraming).problem;
    return field;
  }
  field.framing = *framing;
  const ParseResult parse = parse_records(bytes, *framing);
  const std::vector<std::byte> payload = record_payload(bytes, parse, parse.records.front());
  field.record_bytes = payload.size();
  // Only a shorter record is refused; in a longer one the bytes past the grid are ignored, and
  // record_bytes still tells its full length.
  if (payload.size() < kFieldBytes) {
    field.error = path + ": record 1 holds " + std::to_string(payload.size()) +
                  " bytes, fewer than the " + std::to_string(kFieldBytes) +
                  " of a 227 x 351 field";
    return field;
  }
  field.values.resize(kGridPoints);
  for (size_t k = 0; k < kGridPoints; ++k) {
    field.values[k] = real_at(payload.data() + 4 * k, framing->byte_order);
  }
  return field;
}

}  // namespace sstwalk::kit

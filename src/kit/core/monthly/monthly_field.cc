/*
 * Goes from path to grid values in checked stages: open, find the framing, read the first record's
 * header, read its payload, decode the reals. A stage that fails puts its reason in the error and
 * returns at once. The values are sized only after the payload has been read, so a failed load
 * leaves them empty.
 */
#include "kit/core/monthly/monthly_field.h"

#include "app/field.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/files/file_kind.h"
#include "kit/core/records/record_walk.h"
#include "kit/core/values/value_stats.h"

namespace sstwalk::kit {

MonthlyField load_monthly_field(const std::string& path) {
  MonthlyField field;
  field.path = path;
  const FileSource::Opened file = FileSource::open(path);
  if (!file.source) {
    field.error = path + ": " + file.error;
    return field;
  }
  const ByteSource& source = *file.source;
  if (source.size() == 0) {
    field.error = path + ": the file is empty, it holds no field";
    return field;
  }
  const std::optional<Framing> framing = detect_framing(source);
  if (!framing) {
    // Walked under sstwalk's own framing only to word the failure; a recognised other kind of file
    // takes precedence over the walk's problem.
    const RecordSummary own = summarize_records(source, kSstwalkFraming);
    const std::string other = other_kind_words(sniff_file_kind(source));
    field.error = path + ": " +
                  (!other.empty()      ? other
                   : is_cut_short(own) ? "a record file cut short: " + own.problem
                                       : "not a record file: " + own.problem);
    return field;
  }
  field.framing = *framing;
  RecordWalk walk(source, *framing);
  Record first;
  walk.next(first);
  field.record_bytes = first.length;
  // Must come before the read below, which asks for a whole field from this one record.
  if (first.length < kFieldBytes) {
    field.error = path + ": record 1 holds " + std::to_string(first.length) +
                  " bytes, fewer than the " + std::to_string(kFieldBytes) +
                  " of a 227 x 351 field";
    return field;
  }
  std::vector<std::byte> payload(kFieldBytes);
  PayloadReader reader(source, *framing, first);
  if (!reader.read(kFieldBytes, payload.data())) {
    field.error = path + ": " + source.error();
    return field;
  }
  field.values.resize(kGridPoints);
  for (size_t k = 0; k < kGridPoints; ++k) {
    // Value k starts at payload byte 4 * k, so values[6612] comes from bytes 26448 to 26451.
    field.values[k] = real_at(payload.data() + 4 * k, framing->byte_order);
  }
  return field;
}

}  // namespace sstwalk::kit

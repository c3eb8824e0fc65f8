// Fuzz target: any bytes as a monthly file: what sstwalk's own read of one
// field makes of them (kit/core/records/monthly_read.h, the I/O layer's
// reader run for its outcome) against the kit's walk of the same bytes under
// sstwalk's framing (little-endian, 4-byte markers).
//
// The input is the whole file (use -max_len=400000 so that whole fields
// appear). Where both say something, they agree:
//   - the read ends with 0, 217 or 219, nothing else, on bytes in memory;
//   - an empty file, or one that ends inside the first header, is 217;
//   - a first record that is whole and whose every trailer matches its header
//     loads when it holds at least one field's 318708 bytes (code 0, the
//     record's length and end as the walk has them, the field its first
//     318708 payload bytes), and is a short record (219) when it holds fewer;
//   - a whole first record with a trailer that does not match is 219;
//   - a first record the file ends inside never loads;
//   - a read that loads had a whole, matching first record under the walk.
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "app/field.h"
#include "fuzz_harness.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/records/monthly_read.h"
#include "kit/core/records/record_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sstwalk;
  using namespace sstwalk::fuzz;
  start_harness();
  name_outcomes("loaded", "not loaded");
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  const kit::MemorySource source(bytes);
  const kit::MonthlyRead read = kit::predict_monthly_read(source);
  if (read.code != 0 && read.code != 217 && read.code != 219) {
    finding("the read ends with %d (%s)", read.code, read.why.c_str());
  }
  if ((read.code == 0) != (read.field.size() == kFieldBytes))
    finding("a field of %zu bytes", read.field.size());
  if (read.code != 0 && read.why.empty()) finding("a failed read says nothing");
  if (size < 4 && read.code != 217) finding("%zu bytes give %d, not 217", size, read.code);

  kit::RecordWalk walk(source, kit::kSstwalkFraming);
  kit::Record first;
  const bool whole = walk.next(first);
  if (whole && first.trailer_ok) {
    const uint64_t end = first.subrecords.size() == first.subrecord_count
                             ? first.subrecords.back().offset + 8 + first.subrecords.back().length
                             : 0;
    if (first.length >= kFieldBytes) {
      if (read.code != 0)
        finding("a whole record of %" PRIu64 " bytes does not load: %s", first.length,
                read.why.c_str());
      if (read.record_length != first.length)
        finding("the read's record holds %" PRIu64 " bytes, the walk's %" PRIu64,
                read.record_length, first.length);
      if (end != 0 && read.record_end != end)
        finding("the read's record ends at %" PRIu64 ", the walk's at %" PRIu64, read.record_end,
                end);
      std::vector<std::byte> field(kFieldBytes);
      kit::PayloadReader payload(source, kit::kSstwalkFraming, first);
      if (!payload.read(field.size(), field.data())) finding("the walk's payload cannot be read");
      if (read.code == 0 && !std::equal(field.begin(), field.end(), read.field.begin())) {
        finding("the field loaded is not the record's first 318708 bytes");
      }
    } else if (read.code != 219 || !read.short_record || read.record_length != first.length) {
      finding("a whole record of %" PRIu64 " bytes gives %d (short %d, %" PRIu64 " bytes): %s",
              first.length, read.code, read.short_record ? 1 : 0, read.record_length,
              read.why.c_str());
    }
  } else if (whole) {
    if (read.code != 219)
      finding("a record whose trailer does not match gives %d: %s", read.code, read.why.c_str());
  } else if (walk.cut()) {
    if (read.code == 0) finding("a record the file ends inside loads");
  }
  if (read.code == 0 && !(whole && first.trailer_ok))
    finding("a field loads from a record the walk does not have whole");
  note_outcome(read.code != 0);
  return 0;
}

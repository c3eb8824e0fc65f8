/*
 * Runs the record reader over a file and turns its outcome into a code, an offset and a sentence.
 * The source overload opens a stream and passes it to the stream overload, which reads the field
 * and calls explain() only when the code is not 0. explain() picks the sentence by the step that
 * failed; a code with no sentence of its own leaves the switch for the system's error text at the
 * end.
 */
#include "kit/core/records/monthly_read.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/field.h"
#include "io/message_texts.h"
#include "io/record_file.h"
#include "kit/core/records/framing.h"

namespace sstwalk::kit {
namespace {

std::string at_byte(uint64_t offset) { return " at byte " + std::to_string(offset); }

// The outcome of the read in the user's terms.
void explain(const RecordReadOutcome& o, uint64_t size, MonthlyRead& out) {
  const auto sub_start = static_cast<uint64_t>(o.subrecord_offset);
  const auto length = static_cast<uint64_t>(o.subrecord_length);
  // sstwalk's reader reads its own framing: the trailer follows header and payload.
  const uint64_t trailer_at =
      sub_start + static_cast<uint64_t>(kSstwalkFraming.marker_bytes) + length;
  out.code = o.code;
  switch (o.step) {
    case RecordReadStep::header:
    case RecordReadStep::chained_header:
      out.offset = sub_start;
      // This break leaves the switch with the offset already set, so the closing sentence can
      // still name the place.
      if (o.code != kEndOfFile) break;
      out.why = size == 0 ? std::string("the file is empty")
                          : "the file ends at byte " + std::to_string(size) + ", inside " +
                                (o.step == RecordReadStep::header ? "the header"
                                                                  : "a continuation header") +
                                " that begins" + at_byte(sub_start);
      return;
    case RecordReadStep::payload:
      // The missing payload begins where the file ends, so that is the offset reported, not the
      // header's.
      out.offset = size;
      if (o.code != kEndOfFile) break;
      out.why = "the header at byte " + std::to_string(sub_start) + " announces " +
                std::to_string(length) + " bytes, but the file ends" + at_byte(size) +
                " inside them";
      return;
    case RecordReadStep::trailer:
      // Separates a trailer due beyond the end from one the file ends in. With the trailer due at
      // byte 318712, a file of 318714 bytes fails this test and gets the second sentence below.
      if (o.code == kEndOfFile && trailer_at > size) {
        out.offset = size;
        out.why = "the header at byte " + std::to_string(sub_start) + " reads as " +
                  std::to_string(length) + " bytes" +
                  (o.continued ? " with the continuation flag set" : "") +
                  ", more than the file holds: the reader looks for its trailer beyond the end "
                  "of the file";
        return;
      }
      out.offset = trailer_at;
      if (o.code == kEndOfFile) {
        out.why = "the file ends inside the trailer of the record" + at_byte(trailer_at);
        return;
      }
      // A short record and a mismatched trailer share this code, so the short record must be
      // picked out before the broader test below.
      if (o.code == kPastEndOfRecord && o.short_record) {
        out.short_record = true;
        out.record_length = static_cast<uint64_t>(o.record_length);
        out.why = "the record holds " + std::to_string(length) + " bytes, fewer than the " +
                  std::to_string(kFieldBytes) + " of one field";
        return;
      }
      if (o.code == kPastEndOfRecord) {
        out.why = "the trailer" + at_byte(trailer_at) + " says " +
                  std::to_string(o.trailer_length) + " bytes where its header says " +
                  std::to_string(length);
        return;
      }
      break;
  }
  out.why = "the read fails with the system's error " + std::to_string(o.code) + " (" +
            std::strerror(o.code) + ")" + at_byte(out.offset);
}

}  // namespace

MonthlyRead predict_monthly_read(std::FILE* file, uint64_t size) {
  MonthlyRead out;
  // Sized before the read, which fills it in place; a failed read clears it again so no partial
  // field is handed out.
  out.field.resize(kFieldBytes);
  const RecordReadOutcome o =
      read_record_outcome(file, sizeof(float), static_cast<int64_t>(kGridPoints), out.field.data());
  // Set before the code is tested, so a failed read still reports the first header.
  out.header_length = static_cast<uint64_t>(o.first_length);
  out.header_flag = o.first_continued;
  out.next_record = o.next_record;
  if (o.code != 0) {
    out.field.clear();
    explain(o, size, out);
    return out;
  }
  out.record_length = static_cast<uint64_t>(o.record_length);
  out.record_end = static_cast<uint64_t>(o.position);
  return out;
}

MonthlyRead predict_monthly_read(const ByteSource& source) {
  std::FILE* file = source.open_stream();
  if (file == nullptr) {
    MonthlyRead out;
    out.code = errno;
    out.why = std::string("the bytes cannot be read as a stream: ") + std::strerror(errno);
    return out;
  }
  MonthlyRead out = predict_monthly_read(file, source.size());
  // Opened here, so closed here; the stream overload leaves its stream open.
  std::fclose(file);
  return out;
}

}  // namespace sstwalk::kit

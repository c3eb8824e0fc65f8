#include "kit/core/records/framing.h"

#include <algorithm>
#include <cstring>

namespace sstwalk::kit {
namespace {

uint64_t read_marker(std::span<const std::byte> bytes, uint64_t offset, const Framing& f) {
  const auto n = static_cast<size_t>(f.marker_bytes);
  unsigned char raw[8];
  std::memcpy(raw, bytes.data() + offset, n);
  uint64_t value = 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t at = f.byte_order == ByteOrder::little ? n - 1 - k : k;
    value = (value << 8) | raw[at];
  }
  return value;
}

uint64_t flag_bit(const Framing& f) { return f.marker_bytes == 4 ? 0x80000000u : 1ull << 63; }

std::string at_offset(std::string text, uint64_t offset) {
  return text + " at byte " + std::to_string(offset);
}

}  // namespace

ParseResult parse_records(std::span<const std::byte> bytes, Framing framing) {
  ParseResult out;
  out.framing = framing;
  out.size = bytes.size();
  const uint64_t size = bytes.size();
  const auto m = static_cast<uint64_t>(framing.marker_bytes);
  const uint64_t flag = flag_bit(framing);
  bool flags_ok = true;
  auto note = [&out](std::string text, uint64_t offset) {
    if (out.problem.empty()) {
      out.problem = at_offset(std::move(text), offset);
      out.problem_offset = offset;
    }
  };

  uint64_t pos = 0;
  while (pos < size) {
    Record record;
    record.index = out.records.size() + 1;
    record.offset = pos;
    record.first_subrecord = out.subrecords.size();
    bool continues = false;  // the next sub-record continues this record
    bool first = true;
    do {
      if (size - pos < m) {
        out.cut = Cut{record.index, pos, CutIn::header};
        break;
      }
      SubRecord sub;
      sub.offset = pos;
      const uint64_t header = read_marker(bytes, pos, framing);
      sub.header_flag = (header & flag) != 0;
      sub.length = header & ~flag;
      if (size - pos - m < sub.length) {
        out.cut = Cut{record.index, pos + m, CutIn::payload};
        break;
      }
      const uint64_t trailer_at = pos + m + sub.length;
      if (size - trailer_at < m) {
        out.cut = Cut{record.index, trailer_at, CutIn::trailer};
        break;
      }
      const uint64_t trailer = read_marker(bytes, trailer_at, framing);
      sub.trailer_flag = (trailer & flag) != 0;
      sub.trailer_length = trailer & ~flag;
      sub.trailer_ok = sub.trailer_length == sub.length;
      if (!sub.trailer_ok) {
        record.trailer_ok = false;
        note("record " + std::to_string(record.index) + ": the trailer says " +
                 std::to_string(sub.trailer_length) + " bytes but the header says " +
                 std::to_string(sub.length),
             trailer_at);
      }
      if (sub.trailer_flag != !first) {
        flags_ok = false;
        note("record " + std::to_string(record.index) +
                 (first ? ": the trailer of its first part is marked as continuing another"
                        : ": the trailer of a continuing part is not marked as such"),
             trailer_at);
      }
      record.length += sub.length;
      continues = sub.header_flag;
      out.subrecords.push_back(sub);
      pos = trailer_at + m;
      first = false;
      if (continues && pos >= size) {
        // The header promised another part that is not there.
        out.cut = Cut{record.index, pos, CutIn::header};
      }
    } while (continues && !out.cut);
    record.subrecord_count = out.subrecords.size() - record.first_subrecord;
    if (out.cut) {
      out.subrecords.resize(record.first_subrecord);
      const char* where = out.cut->in == CutIn::header    ? "inside a header"
                          : out.cut->in == CutIn::payload ? "inside the payload"
                                                          : "inside the trailer";
      note("the file ends " + std::string(where) + " of record " + std::to_string(record.index),
           out.cut->offset);
      break;
    }
    out.records.push_back(record);
  }
  out.consistent = !out.cut && flags_ok &&
                   std::all_of(out.records.begin(), out.records.end(),
                               [](const Record& r) { return r.trailer_ok; });
  return out;
}

std::optional<Framing> detect_framing(std::span<const std::byte> bytes) {
  for (const Framing& f : kAllFramings) {
    ParseResult r = parse_records(bytes, f);
    if (r.consistent && !r.records.empty()) return f;
  }
  return std::nullopt;
}

std::vector<std::byte> record_payload(std::span<const std::byte> bytes, const ParseResult& parse,
                                      const Record& record) {
  std::vector<std::byte> out;
  out.reserve(record.length);
  for (const SubRecord& sub : parse.subrecords_of(record)) {
    const auto* begin = bytes.data() + sub.payload_offset(parse.framing);
    out.insert(out.end(), begin, begin + sub.length);
  }
  return out;
}

std::string_view byte_order_name(ByteOrder order) {
  return order == ByteOrder::little ? "little" : "big";
}

std::string_view cut_in_name(CutIn in) {
  switch (in) {
    case CutIn::header:
      return "header";
    case CutIn::payload:
      return "payload";
    case CutIn::trailer:
      break;
  }
  return "trailer";
}

}  // namespace sstwalk::kit

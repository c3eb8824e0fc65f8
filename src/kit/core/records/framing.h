// The framing of a length-framed record file, parsed without stopping.
//
// sstkit's commands describe broken files, so this parser never ends the
// process and never reports through the I/O layer: it walks the bytes it is
// given and returns what it found, down to where the chain breaks.
//
// Layout walked (one record): a header marker holding the payload length,
// the payload, a trailer marker holding the length again. Markers are 4 or 8
// bytes, little- or big-endian (`Framing`). The magnitude of a marker is its
// low 31 bits (4-byte markers) or low 63 bits (8-byte markers); its top bit is
// the sub-record flag: set on a header when another sub-record of the same
// record follows, set on a trailer when its sub-record continues an earlier
// one. A record that fits in one sub-record has both flags clear. sstwalk's
// own layout is little-endian with 4-byte markers (`kSstwalkFraming`).
//
// Contract of parse_records(bytes, framing):
//   - Walks records from offset 0 until the bytes end. Each record lists its
//     sub-records (always at least one) with the offset of each header, its
//     payload length (the header's magnitude), both flags and whether the
//     trailer's magnitude equals the header's (`trailer_ok`).
//   - The walk goes on past a trailer that does not match (the next header is
//     taken where the header's length says it is), so a misframed file shows
//     every place where it disagrees; `consistent` is then false.
//   - Where the bytes end inside a record, `cut` says which record (1-based),
//     the offset where the missing part begins, and whether the bytes end
//     inside a header, a payload or a trailer; that record is not in
//     `records`.
//   - `consistent` is true when the bytes are a whole chain: no cut, every
//     trailer matching its header, every flag as sstwalk writes it (header
//     flag exactly on all but the last sub-record of a record, trailer flag on
//     all but the first). An empty file is consistent with no records.
//   - `problem` is empty for a consistent file, else one sentence saying what
//     broke first, in the user's terms, and `problem_offset` where.
//   - Never reads outside `bytes`; lengths are checked before they are added.
//
// Example: the 12 bytes 04 00 00 00 00 80 8E 43 04 00 00 00 parsed with
//   kSstwalkFraming give one record {index 1, offset 0, length 4}, one
//   sub-record {offset 0, length 4, flags clear, trailer_ok}, consistent.
//   The first 10 of those bytes give no record and cut {record 1, offset 8,
//   in trailer}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sstwalk::kit {

enum class ByteOrder : uint8_t { little, big };

struct Framing {
  ByteOrder byte_order = ByteOrder::little;
  int marker_bytes = 4;  // 4 or 8
  bool operator==(const Framing&) const = default;
};

inline constexpr Framing kSstwalkFraming{ByteOrder::little, 4};

// The four framings tried by detect_framing, sstwalk's own first.
inline constexpr Framing kAllFramings[] = {
    {ByteOrder::little, 4}, {ByteOrder::big, 4}, {ByteOrder::little, 8}, {ByteOrder::big, 8}};

struct SubRecord {
  uint64_t offset = 0;          // of its header marker
  uint64_t length = 0;          // payload bytes (the header's magnitude)
  bool header_flag = false;     // another sub-record follows
  bool trailer_flag = false;    // continues an earlier one
  uint64_t trailer_length = 0;  // the trailer's magnitude
  bool trailer_ok = false;      // trailer_length == length

  // Offset of the first payload byte.
  uint64_t payload_offset(const Framing& f) const {
    return offset + static_cast<uint64_t>(f.marker_bytes);
  }
};

struct Record {
  size_t index = 0;           // 1-based
  uint64_t offset = 0;        // of its first header
  uint64_t length = 0;        // payload bytes over all its sub-records
  size_t first_subrecord = 0; // into ParseResult::subrecords
  size_t subrecord_count = 0;
  bool trailer_ok = true;     // every trailer matches its header
};

enum class CutIn : uint8_t { header, payload, trailer };

struct Cut {
  size_t record = 0;    // 1-based index of the record that is cut
  uint64_t offset = 0;  // where its missing part begins
  CutIn in = CutIn::header;
};

struct ParseResult {
  Framing framing;
  uint64_t size = 0;  // bytes walked
  std::vector<Record> records;
  std::vector<SubRecord> subrecords;  // of all records, in file order
  std::optional<Cut> cut;
  bool consistent = false;
  std::string problem;
  uint64_t problem_offset = 0;

  std::span<const SubRecord> subrecords_of(const Record& r) const {
    return std::span<const SubRecord>(subrecords).subspan(r.first_subrecord, r.subrecord_count);
  }
};

ParseResult parse_records(std::span<const std::byte> bytes, Framing framing);

// The first framing of kAllFramings under which the bytes parse as a
// consistent chain with at least one record; nullopt when none does.
std::optional<Framing> detect_framing(std::span<const std::byte> bytes);

// The payload bytes of a record, copied out of the file in order (its
// sub-records joined). `bytes` must be the buffer the record was parsed from.
std::vector<std::byte> record_payload(std::span<const std::byte> bytes, const ParseResult& parse,
                                      const Record& record);

// "little"/"big", "header"/"payload"/"trailer": the words the reports and
// the JSON use.
std::string_view byte_order_name(ByteOrder order);
std::string_view cut_in_name(CutIn in);

}  // namespace sstwalk::kit

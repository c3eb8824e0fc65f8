// The framings of a length-framed record file, and the one decoder of a
// record marker in the kit.
//
// Layout (one record): a header marker holding the payload length, the
// payload, a trailer marker holding the length again. Markers are 4 or 8
// bytes, little- or big-endian (`Framing`). The magnitude of a marker is its
// low 31 bits (4-byte markers) or low 63 bits (8-byte markers); its top bit is
// the sub-record flag: set on a header when another sub-record of the same
// record follows, set on a trailer when its sub-record continues an earlier
// one. A record that fits in one sub-record has both flags clear. sstwalk's
// own layout is little-endian with 4-byte markers (`kSstwalkFraming`).
//
// Contract of decode_marker(at, framing): the marker whose framing.marker_bytes
// bytes begin at `at`, as {magnitude, flag}. Pure.
//
// Example: the bytes 04 00 00 00 under kSstwalkFraming are {4, false};
//   00 00 00 04 under big-endian 4-byte markers the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sstwalk::kit {

enum class ByteOrder : uint8_t { little, big };

struct Framing {
  ByteOrder byte_order = ByteOrder::little;
  int marker_bytes = 4;  // 4 or 8
  bool operator==(const Framing&) const = default;
};

inline constexpr Framing kSstwalkFraming{ByteOrder::little, 4};

// The four framings the kit recognises, sstwalk's own first.
inline constexpr Framing kAllFramings[] = {
    {ByteOrder::little, 4}, {ByteOrder::big, 4}, {ByteOrder::little, 8}, {ByteOrder::big, 8}};

struct Marker {
  uint64_t length = 0;  // the magnitude
  bool flag = false;    // the sub-record flag
};

Marker decode_marker(const std::byte* at, const Framing& framing);

// "little"/"big": the words the reports and the JSON use.
std::string_view byte_order_name(ByteOrder order);

}  // namespace sstwalk::kit

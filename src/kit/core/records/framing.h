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
// bytes begin at `at`, as {magnitude, flag}. Pure. framed_bytes(framing, n)
// is the size of a record of n payload bytes in one sub-record: header,
// payload, trailer.
//
// Example: the bytes 04 00 00 00 under kSstwalkFraming are {4, false};
//   00 00 00 04 under big-endian 4-byte markers the same. framed_bytes of 4
//   payload bytes is 12 under kSstwalkFraming, 20 under 8-byte markers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/core/values/byte_order.h"

namespace sstwalk::kit {

struct Framing {
  ByteOrder byte_order = ByteOrder::little;
  int marker_bytes = 4;  // 4 or 8
  bool operator==(const Framing&) const = default;
};

inline constexpr Framing kSstwalkFraming{ByteOrder::little, 4};

// The largest marker of any framing: room enough to read one into.
inline constexpr size_t kMaxMarkerBytes = 8;

// The four framings the kit recognises, sstwalk's own first.
inline constexpr Framing kAllFramings[] = {
    {ByteOrder::little, 4}, {ByteOrder::big, 4}, {ByteOrder::little, 8}, {ByteOrder::big, 8}};

struct Marker {
  uint64_t length = 0;  // the magnitude
  bool flag = false;    // the sub-record flag
};

Marker decode_marker(const std::byte* at, const Framing& framing);

constexpr uint64_t framed_bytes(const Framing& framing, uint64_t payload) {
  return payload + 2 * static_cast<uint64_t>(framing.marker_bytes);
}

}  // namespace sstwalk::kit

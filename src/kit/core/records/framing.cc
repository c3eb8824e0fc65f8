/*
 * Builds a marker's value from its most significant byte down in either byte order, then splits
 * off the top bit: little-endian 04 00 00 80 gives {4, true}.
 */
#include "kit/core/records/framing.h"

namespace sstwalk::kit {

Marker decode_marker(const std::byte* at, const Framing& framing) {
  const auto n = static_cast<size_t>(framing.marker_bytes);
  uint64_t value = 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t from = framing.byte_order == ByteOrder::little ? n - 1 - k : k;
    value = (value << 8) | static_cast<uint8_t>(at[from]);
  }
  const uint64_t flag = n == 4 ? 0x80000000u : uint64_t{1} << 63;
  return {value & ~flag, (value & flag) != 0};
}

}  // namespace sstwalk::kit

#include "kit/core/values/value_stats.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "app/field.h"

namespace sstwalk::kit {

float real_at(const std::byte* bytes, ByteOrder order) {
  uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  if (order == ByteOrder::big) word = __builtin_bswap32(word);
  return std::bit_cast<float>(word);
}

ValueStats value_stats(std::span<const std::byte> payload, ByteOrder order) {
  ValueStats s;
  s.count = payload.size() / 4;
  s.tail_bytes = static_cast<uint32_t>(payload.size() % 4);
  double sum = 0.0;
  for (uint64_t k = 0; k < s.count; ++k) {
    const float x = real_at(payload.data() + 4 * k, order);
    switch (std::fpclassify(x)) {
      case FP_NAN:
        ++s.nan;
        continue;
      case FP_INFINITE:
        ++(x > 0.0f ? s.pos_inf : s.neg_inf);
        continue;
      case FP_SUBNORMAL:
        ++s.subnormal;
        break;
      case FP_ZERO:
        if (std::signbit(x)) ++s.neg_zero;
        break;
      default:
        break;
    }
    if (s.finite == 0) {
      s.min = x;
      s.max = x;
    } else {
      if (x < s.min) s.min = x;
      if (x > s.max) s.max = x;
    }
    ++s.finite;
    sum += static_cast<double>(x);
  }
  if (s.finite > 0) s.mean = sum / static_cast<double>(s.finite);
  return s;
}

ValueStats value_stats(std::span<const float> values) {
  static_assert(std::endian::native == std::endian::little);
  return value_stats(std::as_bytes(values), ByteOrder::little);
}

std::optional<float> value_at(std::span<const std::byte> payload, ByteOrder order, int i, int j) {
  if (i < 1 || j < 1) return std::nullopt;
  const size_t offset = field_offset(i, j);
  if (payload.size() / 4 <= offset) return std::nullopt;
  return real_at(payload.data() + 4 * offset, order);
}

}  // namespace sstwalk::kit

/*
 * Gathers statistics of payloads read as binary32 values and looks up single grid points. Both
 * value_stats overloads end in one ValueTally: add() sorts each value into its class and keeps
 * running totals, and result() turns the sum into a mean.
 */
#include "kit/core/values/value_stats.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "app/field.h"

namespace sstwalk::kit {

float real_at(const std::byte* bytes, ByteOrder order) {
  uint32_t word = 0;
  // Copying lets the value start at any address, aligned or not.
  std::memcpy(&word, bytes, sizeof word);
  if (order == ByteOrder::big) word = __builtin_bswap32(word);
  return std::bit_cast<float>(word);
}

void ValueTally::add(std::span<const std::byte> values, ByteOrder order) {
  ValueStats& s = stats_;
  const uint64_t n = values.size() / 4;
  s.count += n;
  for (uint64_t k = 0; k < n; ++k) {
    const float x = real_at(values.data() + 4 * k, order);
    switch (std::fpclassify(x)) {
      case FP_NAN:
        ++s.nan;
        // This continues the for loop, not the switch, so NaN, like the infinities below, never
        // reaches min, max or the sum.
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
    // The first finite value seeds both bounds; the initial 0.0f would otherwise pass for data.
    if (s.finite == 0) {
      s.min = x;
      s.max = x;
    } else {
      if (x < s.min) s.min = x;
      if (x > s.max) s.max = x;
    }
    ++s.finite;
    sum_ += static_cast<double>(x);
  }
}

ValueStats ValueTally::result(uint32_t tail_bytes) const {
  ValueStats s = stats_;
  s.tail_bytes = tail_bytes;
  if (s.finite > 0) s.mean = sum_ / static_cast<double>(s.finite);
  return s;
}

ValueStats value_stats(std::span<const std::byte> payload, ByteOrder order) {
  ValueTally tally;
  // 10 bytes give 10 / 4 * 4 = 8 to add() and a tail of 2.
  tally.add(payload.first(payload.size() / 4 * 4), order);
  return tally.result(static_cast<uint32_t>(payload.size() % 4));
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

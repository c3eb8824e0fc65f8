// Statistics of a payload read as 32-bit reals, and the value at a grid point.
//
// Contract:
//   - value_stats(payload, order) reads the payload as consecutive 4-byte
//     IEEE binary32 values in the given byte order (a trailing piece of 1 to
//     3 bytes is not a value and is left out; `tail_bytes` says how many).
//     It returns `count` (every value), min, max and mean over the finite
//     values (`finite` of them; min/max/mean are meaningful only when finite
//     > 0), and the counts of NaN, +Inf, -Inf, subnormal and negative-zero
//     values. min and max compare as reals, so -0 and +0 tie and the first
//     one seen is kept. The mean is the sum of the finite values accumulated
//     in double precision, divided by their count: a description of the
//     data, not a computation of the model.
//   - value_stats(values) is the same for reals already in memory.
//   - value_at(payload, order, i, j) is the value at grid point (i, j),
//     counted from 1, first index fastest over 227 columns; nullopt when the
//     payload does not hold it (fewer than field_offset(i, j) + 1 values).
//   - Nothing here fails or allocates.
//
// Example: the payload of 1.0f, NaN, -0.0f, 3.0f (little-endian) gives count
//   4, finite 3, min -0, max 3, mean 4/3, nan 1, neg_zero 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "kit/core/values/byte_order.h"

namespace sstwalk::kit {

struct ValueStats {
  uint64_t count = 0;
  uint64_t finite = 0;
  float min = 0.0f;
  float max = 0.0f;
  double mean = 0.0;
  uint64_t nan = 0;
  uint64_t pos_inf = 0;
  uint64_t neg_inf = 0;
  uint64_t subnormal = 0;
  uint64_t neg_zero = 0;
  uint32_t tail_bytes = 0;

  uint64_t non_finite() const { return nan + pos_inf + neg_inf; }
};

// The 32-bit real stored at `bytes` in the given byte order.
float real_at(const std::byte* bytes, ByteOrder order);

ValueStats value_stats(std::span<const std::byte> payload, ByteOrder order);

// The same statistics gathered piece by piece, for a payload read in parts:
// add() takes whole values, in order; result() is what value_stats of the
// joined parts gives.
class ValueTally {
 public:
  void add(std::span<const std::byte> values, ByteOrder order);
  ValueStats result(uint32_t tail_bytes) const;

 private:
  ValueStats stats_;
  double sum_ = 0.0;
};
ValueStats value_stats(std::span<const float> values);

std::optional<float> value_at(std::span<const std::byte> payload, ByteOrder order, int i, int j);

}  // namespace sstwalk::kit

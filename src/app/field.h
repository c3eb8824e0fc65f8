// Grid fields of the SST driver.
//
// Contract:
//   - The grid has kGridNi = 227 points along the first index i and kGridNj = 351
//     along the second index j, both counted from 1. The first index varies fastest:
//     element (i, j) lies at offset (i - 1) + 227 * (j - 1), so a Field2D holds
//     kGridPoints = 79677 binary32 values, kFieldBytes = 318708 bytes of payload.
//   - Field2D is aligned to kFieldAlignment (64 bytes, one cache line and one
//     AVX-512 register), so every field, including each slot of a MonthlyStack,
//     starts on a vector boundary.
//   - MonthlyStack holds kMonthlySlots = 24 fields numbered 1 to 24; slot K is the
//     content of monthly file K. The time loop reads slots 1 to 12 only.
//   - Layout for the blend: the stack starts on a page and its slots lie a whole
//     number of pages apart (kSlotStride, 78 pages), so every slot starts at the same
//     offset within a page; BlendedField puts the field a step blends into half a
//     page (kPageBytes / 2) from that offset. A load that shares its low 12 address
//     bits with a store still in flight waits for it, so a blended field a few cache
//     lines past a slot's offset slows every blend by more than a tenth; half a page
//     away, the loads of both slots stay clear of the stores.
//   - Accessors take 1-based indices and do not check them in release builds (an
//     out-of-range index is a caller bug, caught by assert in debug builds).
//
// Example: the sample point (30, 30) lies at field_offset(30, 30) == 6612, and
//   field(30, 30) is field.values[6612].
#ifndef SSTWALK_APP_FIELD_H
#define SSTWALK_APP_FIELD_H

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace sstwalk {

inline constexpr int32_t kGridNi = 227;
inline constexpr int32_t kGridNj = 351;
inline constexpr std::size_t kGridPoints = 79677;
inline constexpr std::size_t kFieldBytes = kGridPoints * sizeof(float);  // 318708
inline constexpr std::size_t kFieldAlignment = 64;

inline constexpr int32_t kMonthlySlots = 24;

// Offset of element (i, j), both counted from 1, in storage order.
constexpr std::size_t field_offset(int32_t i, int32_t j) {
  return static_cast<std::size_t>(i - 1) +
         static_cast<std::size_t>(kGridNi) * static_cast<std::size_t>(j - 1);
}

// The grid point whose blended value is written to the sample record each step.
inline constexpr int32_t kSampleI = 30;
inline constexpr int32_t kSampleJ = 30;
inline constexpr std::size_t kSampleOffset = field_offset(kSampleI, kSampleJ);

static_assert(static_cast<std::size_t>(kGridNi) * kGridNj == kGridPoints);
static_assert(kFieldBytes == 318708);
static_assert(kSampleOffset == 6612);

// One 227 x 351 grid of binary32 values, first index fastest.
struct alignas(kFieldAlignment) Field2D {
  std::array<float, kGridPoints> values;

  float& operator()(int32_t i, int32_t j) {
    assert(i >= 1 && i <= kGridNi && j >= 1 && j <= kGridNj);
    return values[field_offset(i, j)];
  }
  const float& operator()(int32_t i, int32_t j) const {
    assert(i >= 1 && i <= kGridNi && j >= 1 && j <= kGridNj);
    return values[field_offset(i, j)];
  }

  float* data() { return values.data(); }
  const float* data() const { return values.data(); }
};

static_assert(sizeof(Field2D::values) == kFieldBytes);
static_assert(alignof(Field2D) == kFieldAlignment);
static_assert(sizeof(Field2D) % kFieldAlignment == 0,
              "consecutive fields (stack slots) must stay vector-aligned");

inline constexpr std::size_t kPageBytes = 4096;

// One slot of the stack: a field padded to a whole number of pages.
struct alignas(kPageBytes) MonthlySlot {
  Field2D field;
};

inline constexpr std::size_t kSlotStride = sizeof(MonthlySlot);
static_assert(kSlotStride % kPageBytes == 0 && kSlotStride == 78 * kPageBytes);

// The 24 monthly fields, slots numbered 1 to 24 (about 7.7 MB).
struct MonthlyStack {
  std::array<MonthlySlot, kMonthlySlots> slots;

  Field2D& slot(int32_t k) {
    assert(k >= 1 && k <= kMonthlySlots);
    return slots[static_cast<std::size_t>(k - 1)].field;
  }
  const Field2D& slot(int32_t k) const {
    assert(k >= 1 && k <= kMonthlySlots);
    return slots[static_cast<std::size_t>(k - 1)].field;
  }
};

// The field a step blends into, half a page from the offset where every slot
// of a MonthlyStack starts (see the layout above).
struct alignas(kPageBytes) BlendedField {
  std::array<std::byte, kPageBytes / 2> lead;
  Field2D field;
};

static_assert(offsetof(BlendedField, field) == kPageBytes / 2);

}  // namespace sstwalk

#endif  // SSTWALK_APP_FIELD_H

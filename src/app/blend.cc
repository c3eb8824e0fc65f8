#include "app/blend.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace sstwalk {
namespace {

using Kernel = void (*)(const float* slot_fa, const float* slot_fb, float FA, float FB,
                        float* blended);

// x86's NaN bits, rebuilt on any processor. Which NaN an operation returns is
// the processor's choice (64-bit ARM gives 0x7FC00000 for an invalid
// operation, and so does RISC-V for every NaN result), so the kernels that are
// not x86's compute each point as the processor does and, for a NaN result
// only, make the bits from the operands by x86's rules. A result that is not
// NaN is the same on every IEEE processor, so nothing else needs rebuilding.
constexpr uint32_t kSignlessMask = 0x7FFFFFFFu;
constexpr uint32_t kInfinityBits = 0x7F800000u;
constexpr uint32_t kQuietBit = 0x00400000u;
// x86's default NaN ("real indefinite"): the result of an invalid operation.
constexpr uint32_t kX86DefaultNan = 0xFFC00000u;

inline bool is_nan(float x) { return (std::bit_cast<uint32_t>(x) & kSignlessMask) > kInfinityBits; }
inline float quieted(float x) { return std::bit_cast<float>(std::bit_cast<uint32_t>(x) | kQuietBit); }
inline float x86_default_nan() { return std::bit_cast<float>(kX86DefaultNan); }

// weight * value for a finite weight: a NaN value comes back quieted; a NaN
// from values that are not NaN is an invalid operation (0 x infinity).
inline float x86_product(float weight, float value) {
  const float r = weight * value;
  if (!is_nan(r)) return r;
  return is_nan(value) ? quieted(value) : x86_default_nan();
}

// p + q: the first NaN operand, quieted; a NaN from operands that are not
// NaN is an invalid operation (infinity - infinity).
inline float x86_sum(float p, float q) {
  if (is_nan(p)) return quieted(p);
  if (is_nan(q)) return quieted(q);
  const float s = p + q;
  return is_nan(s) ? x86_default_nan() : s;
}

// One point with x86's NaN bits, whatever the processor.
inline float x86_point(float a, float b, float FA, float FB) {
  return x86_sum(x86_product(FB, b), x86_product(FA, a));
}

// One point as the processor computes it, its bits rebuilt when it is NaN (a
// NaN p or q always makes the sum NaN, so the sum alone tells).
inline float point_with_x86_nans(float a, float b, float FA, float FB) {
  const float p = FB * b;
  const float q = FA * a;
  const float s = p + q;
  return is_nan(s) ? x86_point(a, b, FA, FB) : s;
}

// Plain C++, for every processor; on x86-64 built but never chosen.
void blend_portable(const float* a, const float* b, float FA, float FB, float* out) {
  for (std::size_t k = 0; k < kGridPoints; ++k) out[k] = point_with_x86_nans(a[k], b[k], FA, FB);
}

#if defined(__x86_64__)

// The sum p + q with p as the first source operand. x86 returns the first source's
// NaN (quieted) when both operands are NaN, and the compiler treats an ordinary + as
// commutative and may swap its operands, so the order is pinned in the instruction
// itself. This also keeps each add a separate instruction: it can never be fused
// with the multiply that produced p or q.
inline float add_p_first(float p, float q) {
  asm("addss {%1, %0|%0, %1}" : "+x"(p) : "x"(q));
  return p;
}
inline __m128 add_p_first(__m128 p, __m128 q) {
  asm("addps {%1, %0|%0, %1}" : "+x"(p) : "x"(q));
  return p;
}
__attribute__((target("avx2"))) inline __m256 add_p_first(__m256 p, __m256 q) {
  __m256 sum;
  asm("vaddps {%2, %1, %0|%0, %1, %2}" : "=x"(sum) : "x"(p), "x"(q));
  return sum;
}
__attribute__((target("avx512f"))) inline __m512 add_p_first(__m512 p, __m512 q) {
  __m512 sum;
  asm("vaddps {%2, %1, %0|%0, %1, %2}" : "=v"(sum) : "v"(p), "v"(q));
  return sum;
}

// SSE2 is part of baseline x86-64: four points per operation, one scalar point left.
void blend_sse2(const float* a, const float* b, float FA, float FB, float* out) {
  constexpr std::size_t kWidth = 4;
  const __m128 fa = _mm_set1_ps(FA);
  const __m128 fb = _mm_set1_ps(FB);
  std::size_t k = 0;
  for (; k + kWidth <= kGridPoints; k += kWidth) {
    const __m128 p = _mm_mul_ps(fb, _mm_loadu_ps(b + k));
    const __m128 q = _mm_mul_ps(fa, _mm_loadu_ps(a + k));
    _mm_storeu_ps(out + k, add_p_first(p, q));
  }
  for (; k < kGridPoints; ++k) {
    const float p = FB * b[k];
    const float q = FA * a[k];
    out[k] = add_p_first(p, q);
  }
}

// AVX2: eight points per operation; the last five through masked loads and stores.
__attribute__((target("avx2"))) void blend_avx2(const float* a, const float* b, float FA,
                                                float FB, float* out) {
  constexpr std::size_t kWidth = 8;
  const __m256 fa = _mm256_set1_ps(FA);
  const __m256 fb = _mm256_set1_ps(FB);
  std::size_t k = 0;
  for (; k + kWidth <= kGridPoints; k += kWidth) {
    const __m256 p = _mm256_mul_ps(fb, _mm256_loadu_ps(b + k));
    const __m256 q = _mm256_mul_ps(fa, _mm256_loadu_ps(a + k));
    _mm256_storeu_ps(out + k, add_p_first(p, q));
  }
  constexpr int kTail = static_cast<int>(kGridPoints % kWidth);
  if constexpr (kTail != 0) {
    // Lane l is active when l < kTail: the sign bit of (l - kTail) is set.
    const __m256i mask = _mm256_sub_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                          _mm256_set1_epi32(kTail));
    const __m256 p = _mm256_mul_ps(fb, _mm256_maskload_ps(b + k, mask));
    const __m256 q = _mm256_mul_ps(fa, _mm256_maskload_ps(a + k, mask));
    _mm256_maskstore_ps(out + k, mask, add_p_first(p, q));
  }
}

// AVX-512F: sixteen points per operation; the last thirteen under a lane mask.
__attribute__((target("avx512f"))) void blend_avx512f(const float* a, const float* b,
                                                      float FA, float FB, float* out) {
  constexpr std::size_t kWidth = 16;
  const __m512 fa = _mm512_set1_ps(FA);
  const __m512 fb = _mm512_set1_ps(FB);
  std::size_t k = 0;
  for (; k + kWidth <= kGridPoints; k += kWidth) {
    const __m512 p = _mm512_mul_ps(fb, _mm512_loadu_ps(b + k));
    const __m512 q = _mm512_mul_ps(fa, _mm512_loadu_ps(a + k));
    _mm512_storeu_ps(out + k, add_p_first(p, q));
  }
  constexpr unsigned kTail = kGridPoints % kWidth;
  if constexpr (kTail != 0) {
    const __mmask16 mask = static_cast<__mmask16>((1u << kTail) - 1u);
    const __m512 p = _mm512_mul_ps(fb, _mm512_maskz_loadu_ps(mask, b + k));
    const __m512 q = _mm512_mul_ps(fa, _mm512_maskz_loadu_ps(mask, a + k));
    _mm512_mask_storeu_ps(out + k, mask, add_p_first(p, q));
  }
}

#elif defined(__aarch64__)

// Advanced SIMD: four points per operation. The vector multiply and add round
// exactly as the scalar ones (AArch64's vector arithmetic follows the same
// control register, subnormals included; there is no flush as on 32-bit ARM);
// the intrinsics are plain vector * and +, which -ffp-contract=off keeps from
// fusing. Sixteen points share one NaN test; a block with a NaN result has
// those points rebuilt with x86's bits. The last thirteen points go one by one.
[[gnu::noinline, gnu::cold]] void rebuild_nan_points(const float* a, const float* b, float FA,
                                                     float FB, float* out, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    if (is_nan(out[k])) out[k] = x86_point(a[k], b[k], FA, FB);
  }
}

void blend_neon(const float* a, const float* b, float FA, float FB, float* out) {
  constexpr std::size_t kWidth = 4;
  constexpr std::size_t kBlock = 4 * kWidth;
  const float32x4_t fa = vdupq_n_f32(FA);
  const float32x4_t fb = vdupq_n_f32(FB);
  const uint32x4_t signless = vdupq_n_u32(kSignlessMask);
  const uint32x4_t infinity = vdupq_n_u32(kInfinityBits);
  std::size_t k = 0;
  for (; k + kBlock <= kGridPoints; k += kBlock) {
    uint32x4_t nan_lanes = vdupq_n_u32(0);
    for (std::size_t v = k; v < k + kBlock; v += kWidth) {
      const float32x4_t p = vmulq_f32(fb, vld1q_f32(b + v));
      const float32x4_t q = vmulq_f32(fa, vld1q_f32(a + v));
      const float32x4_t sum = vaddq_f32(p, q);
      vst1q_f32(out + v, sum);
      // NaN: the bits without the sign above those of infinity (an integer
      // test, which raises no floating-point flag).
      const uint32x4_t bits = vandq_u32(vreinterpretq_u32_f32(sum), signless);
      nan_lanes = vorrq_u32(nan_lanes, vcgtq_u32(bits, infinity));
    }
    if (vmaxvq_u32(nan_lanes) != 0) rebuild_nan_points(a + k, b + k, FA, FB, out + k, kBlock);
  }
  for (; k < kGridPoints; ++k) out[k] = point_with_x86_nans(a[k], b[k], FA, FB);
}

#endif  // processor

// The kernel for `set`, or nullptr when this build has none for it.
Kernel kernel_for(InstructionSet set) {
  switch (set) {
    case InstructionSet::kPortable: return blend_portable;
#if defined(__x86_64__)
    case InstructionSet::kSse2: return blend_sse2;
    case InstructionSet::kAvx2: return blend_avx2;
    case InstructionSet::kAvx512f: return blend_avx512f;
#elif defined(__aarch64__)
    case InstructionSet::kNeon: return blend_neon;
#endif
    default: break;
  }
  return nullptr;
}

// The kernels of this build, narrowest first.
#if defined(__x86_64__)
constexpr InstructionSet kAllSets[] = {InstructionSet::kPortable, InstructionSet::kSse2,
                                       InstructionSet::kAvx2, InstructionSet::kAvx512f};
#elif defined(__aarch64__)
constexpr InstructionSet kAllSets[] = {InstructionSet::kPortable, InstructionSet::kNeon};
#else
constexpr InstructionSet kAllSets[] = {InstructionSet::kPortable};
#endif

}  // namespace

std::string_view instruction_set_name(InstructionSet set) {
  switch (set) {
    case InstructionSet::kPortable: return "portable";
    case InstructionSet::kSse2: return "sse2";
    case InstructionSet::kAvx2: return "avx2";
    case InstructionSet::kAvx512f: return "avx512f";
    case InstructionSet::kNeon: return "neon";
  }
  return "unknown";
}

bool instruction_set_supported(InstructionSet set) {
  if (kernel_for(set) == nullptr) return false;
#if defined(__x86_64__)
  // The check covers the operating system too: it must save the wider registers.
  __builtin_cpu_init();
  switch (set) {
    case InstructionSet::kAvx2: return __builtin_cpu_supports("avx2");
    case InstructionSet::kAvx512f: return __builtin_cpu_supports("avx512f");
    default: break;
  }
#endif
  // The portable kernel runs everywhere; SSE2 is baseline x86-64, and Advanced
  // SIMD is part of every 64-bit ARM Linux system (the compiler builds the
  // whole program for it).
  return true;
}

std::vector<InstructionSet> supported_instruction_sets() {
  std::vector<InstructionSet> sets;
  for (InstructionSet set : kAllSets) {
    if (instruction_set_supported(set)) sets.push_back(set);
  }
  return sets;
}

InstructionSet best_instruction_set() {
  InstructionSet best = InstructionSet::kPortable;
  for (InstructionSet set : kAllSets) {
    if (instruction_set_supported(set)) best = set;
  }
  return best;
}

void blend_with(InstructionSet set, const Field2D& slot_fa, const Field2D& slot_fb,
                float FA, float FB, Field2D& blended) {
  const Kernel kernel = kernel_for(set);
  if (kernel == nullptr) std::abort();  // a kernel of another processor
  kernel(slot_fa.data(), slot_fb.data(), FA, FB, blended.data());
}

void blend(const Field2D& slot_fa, const Field2D& slot_fb, float FA, float FB,
           Field2D& blended) {
  static const Kernel kernel = kernel_for(best_instruction_set());
  kernel(slot_fa.data(), slot_fb.data(), FA, FB, blended.data());
}

}  // namespace sstwalk

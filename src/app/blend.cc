#include "app/blend.h"

#if !defined(__x86_64__)
#error "the blend kernels are written for x86-64"
#endif

#include <immintrin.h>

#include <cstddef>

namespace sstwalk {
namespace {

using Kernel = void (*)(const float* slot_fa, const float* slot_fb, float FA, float FB,
                        float* blended);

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

Kernel kernel_for(InstructionSet set) {
  switch (set) {
    case InstructionSet::kAvx512f: return blend_avx512f;
    case InstructionSet::kAvx2: return blend_avx2;
    case InstructionSet::kSse2: break;
  }
  return blend_sse2;
}

constexpr InstructionSet kAllSets[] = {InstructionSet::kSse2, InstructionSet::kAvx2,
                                       InstructionSet::kAvx512f};

}  // namespace

std::string_view instruction_set_name(InstructionSet set) {
  switch (set) {
    case InstructionSet::kSse2: return "sse2";
    case InstructionSet::kAvx2: return "avx2";
    case InstructionSet::kAvx512f: return "avx512f";
  }
  return "unknown";
}

bool instruction_set_supported(InstructionSet set) {
  // The check covers the operating system too: it must save the wider registers.
  __builtin_cpu_init();
  switch (set) {
    case InstructionSet::kSse2: return true;  // baseline x86-64
    case InstructionSet::kAvx2: return __builtin_cpu_supports("avx2");
    case InstructionSet::kAvx512f: return __builtin_cpu_supports("avx512f");
  }
  return false;
}

std::vector<InstructionSet> supported_instruction_sets() {
  std::vector<InstructionSet> sets;
  for (InstructionSet set : kAllSets) {
    if (instruction_set_supported(set)) sets.push_back(set);
  }
  return sets;
}

InstructionSet best_instruction_set() {
  InstructionSet best = InstructionSet::kSse2;
  for (InstructionSet set : kAllSets) {
    if (instruction_set_supported(set)) best = set;
  }
  return best;
}

void blend_with(InstructionSet set, const Field2D& slot_fa, const Field2D& slot_fb,
                float FA, float FB, Field2D& blended) {
  kernel_for(set)(slot_fa.data(), slot_fb.data(), FA, FB, blended.data());
}

void blend(const Field2D& slot_fa, const Field2D& slot_fb, float FA, float FB,
           Field2D& blended) {
  static const Kernel kernel = kernel_for(best_instruction_set());
  kernel(slot_fa.data(), slot_fb.data(), FA, FB, blended.data());
}

}  // namespace sstwalk

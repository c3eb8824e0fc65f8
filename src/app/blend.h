// The blend of one time step: blended = FB * slot_fb + FA * slot_fa, point by point.
//
// Contract:
//   - For every one of the 79677 points, in storage order:
//       p = FB * slot_fb[k]   (one binary32 multiply, rounded to nearest-even)
//       q = FA * slot_fa[k]   (one binary32 multiply)
//       blended[k] = p + q    (one binary32 add, p the first operand)
//     Never fused, never widened, never reordered.
//   - NaN bits are x86's on every processor, which the record file shows:
//       a NaN value comes back quieted (its payload kept, the quiet bit set);
//       an invalid operation (0 x infinity, infinity - infinity) gives the
//       default NaN 0xFFC00000 (negative, quiet), where 64-bit ARM and most
//       other processors give 0x7FC00000;
//       with both p and q NaN the sum is p's NaN, quieted.
//     The x86-64 kernels get these from the processor itself; every other
//     kernel computes each point as the processor does and rebuilds the bits
//     of any NaN result by these rules, without relying on the processor's
//     own NaN choices (or on its default-NaN mode).
//   - Kernels: on x86-64, SSE2, AVX2 and AVX-512F; on 64-bit ARM, Advanced SIMD
//     (NEON), whose vector multiply and add round exactly as the scalar ones;
//     everywhere, a portable one in plain C++. They give the same bits as each
//     other and as the scalar form; the tail of the field (79677 is not a
//     multiple of any vector width) is handled in-kernel.
//   - blend() runs the widest kernel the processor supports, chosen once on the
//     first call; one binary built for baseline x86-64 runs on every x86-64
//     processor (the portable kernel is built there too, but never chosen).
//   - Nothing is allocated and the floating-point environment is left as it is.
//   - blended must not overlap either slot; the slots may be the same field.
//   - FA and FB are the finite weights of a step plan; a NaN weight is not a case
//     the kernels pin (which NaN a product returns would then be unspecified).
//
// Example (step 1, FA 0x3D064B90, FB 0x3F779B47): slot_fa 270.0 (0x43870000) and
//   slot_fb 0x43878CCD give p 0x43831B12, q 0x410DA3B2, blended 0x43878830
//   (a fused multiply-add would give 0x4387882F). At step 960 (FA 1, FB +0) an
//   infinity in slot_fb gives 0xFFC00000 on every processor.
#ifndef SSTWALK_APP_BLEND_H
#define SSTWALK_APP_BLEND_H

#include <string_view>
#include <vector>

#include "app/field.h"

namespace sstwalk {

// The blend kernels, each named by the instructions it uses, narrowest first on
// each processor: kPortable (plain C++) everywhere, then kSse2, kAvx2, kAvx512f
// on x86-64, or kNeon on 64-bit ARM.
enum class InstructionSet { kPortable, kSse2, kAvx2, kAvx512f, kNeon };

std::string_view instruction_set_name(InstructionSet set);

// Whether this build has the kernel for `set` and this processor (and its
// operating system) can run it.
bool instruction_set_supported(InstructionSet set);

// The kernels this machine supports, narrowest first; the portable one is always
// there (on x86-64 so is SSE2, on 64-bit ARM NEON).
std::vector<InstructionSet> supported_instruction_sets();

// The widest supported instruction set; the one blend() uses.
InstructionSet best_instruction_set();

// Blends with the kernel for `set`, which must be supported (running an unsupported
// one stops the process: an illegal instruction, or an abort for a kernel this
// build does not have). For tests and benchmarks.
void blend_with(InstructionSet set, const Field2D& slot_fa, const Field2D& slot_fb,
                float FA, float FB, Field2D& blended);

// Blends with the best supported kernel.
void blend(const Field2D& slot_fa, const Field2D& slot_fb, float FA, float FB,
           Field2D& blended);

}  // namespace sstwalk

#endif  // SSTWALK_APP_BLEND_H

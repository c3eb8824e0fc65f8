// The blend of one time step: blended = FB * slot_fb + FA * slot_fa, point by point.
//
// Contract:
//   - For every one of the 79677 points, in storage order:
//       p = FB * slot_fb[k]   (one binary32 multiply, rounded to nearest-even)
//       q = FA * slot_fa[k]   (one binary32 multiply)
//       blended[k] = p + q    (one binary32 add, p the first operand)
//     Never fused, never widened, never reordered. With both p and q NaN the result
//     is p's NaN, quieted (the x86 rule for the first operand).
//   - The kernels for SSE2, AVX2 and AVX-512F compute exactly these operations and
//     give the same bits as each other and as the scalar form; the tail of the
//     field (79677 is not a multiple of the vector width) is handled in-kernel.
//   - blend() runs the widest kernel the processor supports, chosen once on the
//     first call; one binary built for baseline x86-64 runs everywhere.
//   - Nothing is allocated and the floating-point environment is left as it is.
//   - blended must not overlap either slot; the slots may be the same field.
//   - FA and FB are the finite weights of a step plan; a NaN weight is not a case
//     the kernels pin (which NaN a product returns would then be unspecified).
//
// Example (step 1, FA 0x3D064B90, FB 0x3F779B47): slot_fa 270.0 (0x43870000) and
//   slot_fb 0x43878CCD give p 0x43831B12, q 0x410DA3B2, blended 0x43878830
//   (a fused multiply-add would give 0x4387882F).
#ifndef SSTWALK_APP_BLEND_H
#define SSTWALK_APP_BLEND_H

#include <string_view>
#include <vector>

#include "app/field.h"

namespace sstwalk {

// Vector instruction sets with a blend kernel, narrowest first.
enum class InstructionSet { kSse2, kAvx2, kAvx512f };

std::string_view instruction_set_name(InstructionSet set);

// Whether this processor (and its operating system) can run the kernel for `set`.
bool instruction_set_supported(InstructionSet set);

// The instruction sets this machine supports, narrowest first; SSE2 is always there.
std::vector<InstructionSet> supported_instruction_sets();

// The widest supported instruction set; the one blend() uses.
InstructionSet best_instruction_set();

// Blends with the kernel for `set`, which must be supported (running an unsupported
// one stops the process with an illegal instruction). For tests and benchmarks.
void blend_with(InstructionSet set, const Field2D& slot_fa, const Field2D& slot_fb,
                float FA, float FB, Field2D& blended);

// Blends with the best supported kernel.
void blend(const Field2D& slot_fa, const Field2D& slot_fb, float FA, float FB,
           Field2D& blended);

}  // namespace sstwalk

#endif  // SSTWALK_APP_BLEND_H

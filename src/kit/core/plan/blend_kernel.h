// The blend kernel sstwalk runs on this processor, as the command layer sees
// it: the same choice sstwalk's blend makes on its first call, by the same
// function (best_instruction_set in app/blend.h), so that what sstkit says is
// what a run of sstwalk built with it does here.
//
// Contract: blend_kernel() is the kernel's name: "sse2", "avx2" or
// "avx512f" on x86-64, "neon" on 64-bit ARM, "portable" elsewhere.
//
// Example: "avx2" on an x86-64 processor with AVX2 and without AVX-512F.
#pragma once

#include <string_view>

#include "app/blend.h"

namespace sstwalk::kit {

inline std::string_view blend_kernel() {
  return sstwalk::instruction_set_name(sstwalk::best_instruction_set());
}

}  // namespace sstwalk::kit

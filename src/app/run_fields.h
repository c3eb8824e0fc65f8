// The run's fields in memory: the monthly stack and the blended field side
// by side in one block of process-wide storage, placed on a 2 MiB boundary
// and offered to the kernel for huge pages (madvise MADV_HUGEPAGE).
//
// Why: each step reads two slots and writes the blended field, 956 KB, nearly
// the whole of a 1 MiB level-2 cache. In 4 KiB pages the kernel places each
// page anywhere, so some of the cache's sets are given more of the three
// fields' lines than they hold, and every step fetches those again from the
// next level; in 2 MiB pages consecutive bytes are consecutive in the cache
// too, and the three fields fit with room to spare for the listing's own
// code and data. Where the kernel gives no huge pages (transparent huge pages
// off, or none free) the fields are in ordinary pages, as before: nothing
// else changes, and no result depends on it.
//
// Contract:
//   - run_fields() is the one RunFields of the process, created on the first
//     call (zero-filled, as static storage is) and never moved or freed. The
//     stack's slots and the blended field keep the layout of app/field.h:
//     slots page-aligned, the blended field half a page into its block.
//   - The first call asks for huge pages over the block's whole 2 MiB pages;
//     a refusal is ignored. Nothing else is allocated and the floating-point
//     environment is not touched.
//   - The time loop blends into blended.field; the program flow loads the
//     monthly fields into stack; the blend baselines (bench/) use the same
//     block, so that they measure the blend over the memory a run uses.
//
// Example: with transparent huge pages on "madvise" or "always", a run's
//   8 MB of fields are four huge pages (AnonHugePages in /proc/PID/smaps).
#pragma once

#include <cstddef>

#include "app/field.h"

namespace sstwalk {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

struct RunFields {
  MonthlyStack stack;
  BlendedField blended;
};

static_assert(sizeof(RunFields) <= 4 * kHugePageBytes, "the run's fields fill four huge pages");

RunFields& run_fields();

}  // namespace sstwalk

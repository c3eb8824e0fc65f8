#include "app/run_fields.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace sstwalk {
namespace {

// The whole huge pages the fields lie in.
constexpr std::size_t kSpan = (sizeof(RunFields) + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;

// Static storage, so that the fields exist without any allocation that could
// fail; one huge page more than their span, so that they can start on a 2 MiB
// boundary wherever the loader puts the storage. The bytes before the fields
// are never touched, so they cost no memory.
alignas(kPageBytes) std::byte g_storage[kSpan + kHugePageBytes];

std::byte* round_up(std::byte* p, std::size_t to) {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  return p + ((to - address % to) % to);
}

RunFields* place_run_fields() {
  std::byte* start = round_up(g_storage, kHugePageBytes);
  // Before the first byte is touched, so that the first touch of each 2 MiB
  // range can take a huge page at once.
  madvise(start, kSpan, MADV_HUGEPAGE);
  return new (start) RunFields;
}

}  // namespace

RunFields& run_fields() {
  static RunFields* const fields = place_run_fields();
  return *fields;
}

}  // namespace sstwalk

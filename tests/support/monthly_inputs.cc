/*
 * Fills a field from the caller's function for each of the 24 slots, frames its raw bytes and
 * writes one file per slot.
 */
#include "support/monthly_inputs.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "support/child_process.h"

namespace sstwalk::testing {

constexpr int kPoints = 79677;

std::string framed_record(const std::string& payload) {
  // The byte count goes before and after the payload, in host byte order: 79677 floats give
  // 318708, and a file of 318716 bytes.
  uint32_t length = static_cast<uint32_t>(payload.size());
  std::string bytes(reinterpret_cast<const char*>(&length), 4);
  bytes += payload;
  bytes.append(reinterpret_cast<const char*>(&length), 4);
  return bytes;
}

void write_monthly_files(const std::string& directory, const FieldValue& value) {
  std::vector<float> field(kPoints);
  for (int slot = 1; slot <= 24; ++slot) {
    for (int k = 0; k < kPoints; ++k) field[static_cast<size_t>(k)] = value(slot, k);
    char name[32];
    std::snprintf(name, sizeof name, "/monthly_sst%02d.bin", slot);
    write_file(directory + name,
               framed_record(std::string(reinterpret_cast<const char*>(field.data()),
                                         field.size() * sizeof(float))));
  }
}

}  // namespace sstwalk::testing

// The monthly files of a working directory put in sstwalk's layout, in
// place (sstkit convert --directory).
//
// Contract of convert_monthly_directory(directory): one FileConversion for
// each of the 24 slots, in order. Each file that is a whole chain of records
// in another framing is rewritten in sstwalk's layout (through a temporary,
// write_converted of kit/core/records/conversion.h): `converted`, `from` its
// framing. Files already in sstwalk's layout are left alone (`already`);
// files that are no whole chain, or cannot be read or written, are
// `refused` with `why`; a slot without a file is `missing`.
//
// Example: a directory whose monthly_sst03.bin is big-endian with 4-byte
//   markers and whose other 23 files are sstwalk's gives slot 3 converted
//   from {big, 4} and 23 times `already`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/records/framing.h"

namespace sstwalk::kit {

struct FileConversion {
  std::string name;
  enum class Outcome : uint8_t { converted, already, refused, missing } outcome = Outcome::missing;
  std::optional<Framing> from;
  std::string why;  // for refused
};
std::vector<FileConversion> convert_monthly_directory(const std::string& directory);

}  // namespace sstwalk::kit

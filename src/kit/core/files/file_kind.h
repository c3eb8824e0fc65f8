// What kind of file a byte sequence looks like, when it is not a record file.
//
// Contract of sniff_file_kind(bytes):
//   - netcdf_classic: begins "CDF" then 1, 2 or 5 (classic, 64-bit offset,
//     64-bit data formats);
//   - hdf5: begins with the HDF5 signature 89 "HDF" 0D 0A 1A 0A (netCDF-4
//     files are HDF5 files);
//   - text: not empty, and the first 4096 bytes are printable ASCII, tab,
//     line feed, carriage return or bytes of valid UTF-8 sequences;
//   - empty: no bytes;
//   - other: anything else (binary data of some other layout).
//   - kind_description(kind) is the phrase the reports use ("a netCDF file
//     (classic format)"); kind_reader(kind) names what reads such a file
//     ("sstkit import writes monthly files from a variable of it; ncdump -h
//     shows its header" for netCDF and HDF5), empty for the other kinds.
//   - other_kind_words(kind): what a reader of records says of a netCDF,
//     HDF5 or text file instead of where its records break, "this is a
//     netCDF file (classic format), not a record file: sstkit import ...";
//     empty for binary data and an empty file, which are told as records.
//   - Pure; looks at most at the first 4096 bytes.
//
// Example: the bytes "CDF\x01..." give netcdf_classic; "0\n" gives text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kit/core/files/byte_source.h"

namespace sstwalk::kit {

enum class FileKind : uint8_t { empty, netcdf_classic, hdf5, text, other };

FileKind sniff_file_kind(std::span<const std::byte> bytes);
// The same for a file's first 4096 bytes.
FileKind sniff_file_kind(const ByteSource& source);

std::string_view kind_description(FileKind kind);
std::string_view kind_reader(FileKind kind);
std::string other_kind_words(FileKind kind);

}  // namespace sstwalk::kit

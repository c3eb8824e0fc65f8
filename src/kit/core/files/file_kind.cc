/*
 * Sorts a byte sequence into a FileKind by its opening bytes and supplies the phrases that reports
 * build from the kind. The span overload of sniff_file_kind makes every decision: exact signatures
 * first, then a scan for text, then "other". The ByteSource overload only reads a head window and
 * passes it on. other_kind_words joins the two phrase functions into one sentence.
 */
#include "kit/core/files/file_kind.h"

#include <algorithm>
#include <cstring>

namespace sstwalk::kit {
namespace {

constexpr size_t kLookAt = 4096;

bool starts_with(std::span<const std::byte> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Printable ASCII, tab, LF, CR, and well-formed UTF-8 sequences (a sequence
// cut by the end of the window counts as well-formed).
bool looks_like_text(std::span<const std::byte> bytes) {
  const size_t n = std::min(bytes.size(), kLookAt);
  size_t k = 0;
  while (k < n) {
    const auto c = static_cast<unsigned char>(bytes[k]);
    if (c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7f)) {
      ++k;
      continue;
    }
    // The lead byte gives the number of continuation bytes: E2 asks for two. Stray continuation
    // bytes (80 to BF), C0, C1 and F5 upward start no sequence and give 0.
    size_t follow = c >= 0xc2 && c <= 0xdf   ? 1
                    : c >= 0xe0 && c <= 0xef ? 2
                    : c >= 0xf0 && c <= 0xf4 ? 3
                                             : 0;
    if (follow == 0) return false;
    // The bound k + f < n lets a cut sequence pass: with E2 at k = 4095 and n = 4096 no follower
    // is checked, k becomes 4098 and the scan ends as text.
    for (size_t f = 1; f <= follow && k + f < n; ++f) {
      if ((static_cast<unsigned char>(bytes[k + f]) & 0xc0) != 0x80) return false;
    }
    k += follow + 1;
  }
  return true;
}

}  // namespace

FileKind sniff_file_kind(std::span<const std::byte> bytes) {
  // Has to come before the text test, since looks_like_text runs no loop on an empty span and
  // returns true.
  if (bytes.empty()) return FileKind::empty;
  if (starts_with(bytes, std::string_view("CDF\x01", 4)) ||
      starts_with(bytes, std::string_view("CDF\x02", 4)) ||
      starts_with(bytes, std::string_view("CDF\x05", 4))) {
    return FileKind::netcdf_classic;
  }
  if (starts_with(bytes, std::string_view("\x89HDF\r\n\x1a\n", 8))) return FileKind::hdf5;
  if (looks_like_text(bytes)) return FileKind::text;
  return FileKind::other;
}

FileKind sniff_file_kind(const ByteSource& source) {
  std::byte head[kLookAt];
  const size_t n = static_cast<size_t>(std::min<uint64_t>(source.size(), kLookAt));
  // A failed read is reported as `other`, for which other_kind_words has no sentence.
  if (!source.read(0, n, head)) return FileKind::other;
  return sniff_file_kind(std::span<const std::byte>(head, n));
}

std::string_view kind_description(FileKind kind) {
  switch (kind) {
    case FileKind::empty:
      return "an empty file";
    case FileKind::netcdf_classic:
      return "a netCDF file (classic format)";
    case FileKind::hdf5:
      return "an HDF5 file (netCDF-4 or HDF5)";
    case FileKind::text:
      return "a text file";
    case FileKind::other:
      break;
  }
  return "binary data that is not a record file";
}

std::string_view kind_reader(FileKind kind) {
  if (kind == FileKind::netcdf_classic || kind == FileKind::hdf5) {
    return "sstkit import writes monthly files from a variable of it; ncdump -h shows its header";
  }
  return "";
}

std::string other_kind_words(FileKind kind) {
  if (kind == FileKind::other || kind == FileKind::empty) return "";
  std::string out = "this is " + std::string(kind_description(kind)) + ", not a record file";
  const std::string_view reader = kind_reader(kind);
  if (!reader.empty()) out += ": " + std::string(reader);
  return out;
}

}  // namespace sstwalk::kit

// make-example-inputs DIR
//
// Writes a synthetic SST climatology that sstwalk can run on into DIR (created if
// missing):
//   monthly_sst01.bin ... monthly_sst24.bin  one length-framed record each: the
//       4-byte little-endian length 318708, then 79677 little-endian binary32 values
//       in kelvin, first grid index fastest, then the length again (318716 bytes);
//   tempo_init_sst.txt  "0\n".
//
// The field: the second index j runs from 60 S (j = 1) to 60 N (j = 351), the first
// index i across an ocean basin. The annual mean falls from about 301 K at the
// equator to 272 K at 60 degrees, with a warm pool of up to 1.5 K in the middle of
// the basin. A seasonal cycle of up to 4 K grows with latitude and peaks in August
// in the north and in February in the south. Slots 13 to 24 repeat the year with a
// tropical warm anomaly of up to 0.4 K. Nothing falls below 271.35 K, the freezing
// point of sea water. Only +, -, * and / on doubles enter, each rounded on its own
// (contraction is off in this build), so the files have the same bits on every
// machine with IEEE double arithmetic.
//
// Prints nothing on success. On failure prints one line to stderr and exits 1
// (2 for a wrong command line). -h or --help prints the usage on standard
// output and exits 0, writing nothing.
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/field.h"

namespace {

using sstwalk::kFieldBytes;
using sstwalk::kGridNi;
using sstwalk::kGridNj;
using sstwalk::kGridPoints;
using sstwalk::kMonthlySlots;

constexpr double kSouthEdge = -60.0;  // latitude of j = 1, degrees
constexpr double kNorthEdge = 60.0;   // latitude of j = 351
constexpr double kFreezing = 271.35;  // sea water, kelvin
constexpr double kEquatorMean = 301.15;
constexpr double kEdgeMean = 272.15;
constexpr double kWarmPool = 1.5;
constexpr double kSeasonalAmplitude = 4.0;  // at the northern and southern edges
constexpr double kSecondYearAnomaly = 0.4;
constexpr int kNorthernPeakMonth = 8;

// cos(2 pi k / 12), k = 0..11: the seasonal shape without a libm call.
constexpr double kHalfRoot3 = 0.86602540378443864676;
constexpr std::array<double, 12> kSeasonalShape = {
    1.0, kHalfRoot3, 0.5, 0.0, -0.5, -kHalfRoot3, -1.0, -kHalfRoot3, -0.5, 0.0, 0.5, kHalfRoot3};

// SST in kelvin at grid point (i, j), both from 1, for monthly slot 1..24.
float sst(int i, int j, int slot) {
  const double lat = kSouthEdge + (kNorthEdge - kSouthEdge) * (j - 1) / (kGridNj - 1);
  const double u = lat / kNorthEdge;                  // -1 .. 1, signed hemisphere
  const double x = 2.0 * (i - 1) / (kGridNi - 1) - 1.0;  // -1 .. 1 across the basin
  const double pool = (1.0 - x * x) * (1.0 - u * u);    // 0 .. 1, peaks mid-basin

  const int month = (slot - 1) % 12 + 1;
  const int phase = (month - kNorthernPeakMonth + 12) % 12;
  // u changes sign across the equator, so the south peaks six months after the north.
  const double seasonal = kSeasonalAmplitude * u * kSeasonalShape[static_cast<std::size_t>(phase)];

  double t = kEdgeMean + (kEquatorMean - kEdgeMean) * (1.0 - u * u) + kWarmPool * pool + seasonal;
  if (slot > 12) t += kSecondYearAnomaly * pool;
  return static_cast<float>(std::max(t, kFreezing));
}

void put_le32(unsigned char* out, uint32_t v) {
  out[0] = static_cast<unsigned char>(v);
  out[1] = static_cast<unsigned char>(v >> 8);
  out[2] = static_cast<unsigned char>(v >> 16);
  out[3] = static_cast<unsigned char>(v >> 24);
}

// Writes `bytes` to `path`, replacing any file there; false with a message on failure.
bool write_file(const std::filesystem::path& path, const unsigned char* bytes, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "make-example-inputs: cannot create %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  const bool written = std::fwrite(bytes, 1, size, f) == size;
  const int write_errno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::fprintf(stderr, "make-example-inputs: cannot write %s: %s\n", path.c_str(),
                 std::strerror(written ? errno : write_errno));
    return false;
  }
  return true;
}

constexpr const char* kUsage =
    "usage: make-example-inputs DIR\n"
    "Writes a synthetic SST climatology that sstwalk can run on into DIR (created if\n"
    "missing): monthly_sst01.bin ... monthly_sst24.bin, each one record of 227 x 351\n"
    "values in kelvin in sstwalk's layout, and tempo_init_sst.txt holding 0. Files of\n"
    "those names are replaced. The files have the same bits on every machine.\n"
    "Exit status: 0 written; 1 a file or DIR cannot be written; 2 a usage error.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: make-example-inputs DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "make-example-inputs: cannot create directory %s: %s\n", dir.c_str(),
                 ec.message().c_str());
    return 1;
  }

  constexpr std::size_t kMarker = 4;
  std::vector<unsigned char> record(kMarker + kFieldBytes + kMarker);
  const auto length = static_cast<uint32_t>(kFieldBytes);
  put_le32(record.data(), length);
  put_le32(record.data() + kMarker + kFieldBytes, length);

  for (int slot = 1; slot <= kMonthlySlots; ++slot) {
    unsigned char* payload = record.data() + kMarker;
    for (int j = 1; j <= kGridNj; ++j) {
      for (int i = 1; i <= kGridNi; ++i) {
        const std::size_t k = sstwalk::field_offset(i, j);
        put_le32(payload + 4 * k, std::bit_cast<uint32_t>(sst(i, j, slot)));
      }
    }
    char name[32];
    std::snprintf(name, sizeof name, "monthly_sst%02d.bin", slot);
    if (!write_file(dir / name, record.data(), record.size())) return 1;
  }

  static constexpr char kStartTime[] = "0\n";
  if (!write_file(dir / "tempo_init_sst.txt", reinterpret_cast<const unsigned char*>(kStartTime),
                  sizeof kStartTime - 1)) {
    return 1;
  }
  static_assert(kGridPoints * 4 == kFieldBytes);
  return 0;
}

// Fuzz target: any bytes as the netCDF file `sstkit import` reads, through
// its guard (kit/netcdf/field_netcdf.h: the kit's own check of a classic
// header, then the library in a child process under limits).
//
// The input is the whole file. The read never crashes or runs away in this
// process, whatever the library does in its child: it gives a field variable
// (12 or 24 fields of 79677 values, float or double) or one sentence with a
// fault, never both. A classic file whose header the kit refuses never
// reaches the library: its sentence is the header check's; one whose data is
// cut short is a `cut` fault, and a `cut` fault is only ever that. An HDF5
// file goes to the library unchecked.
//
// With SSTWALK_FUZZ_SAVE=DIR, every input on which the library crashed, ran
// out of its time or was otherwise stopped in its child is copied into DIR:
// the files the guard exists for, to keep as a replayed corpus.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include <unistd.h>

#include "fuzz_harness.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/files/file_kind.h"
#include "kit/netcdf/classic_header.h"
#include "kit/netcdf/field_netcdf.h"

namespace sstwalk::fuzz {
namespace {

void save_stopped_input(const uint8_t* data, size_t size) {
  static const char* directory = std::getenv("SSTWALK_FUZZ_SAVE");
  static unsigned saved = 0;
  if (directory == nullptr) return;
  const std::string path = std::string(directory) + "/stopped-" + std::to_string(getpid()) + "-" +
                           std::to_string(saved++);
  write_scratch_file(path, data, size);
}

}  // namespace
}  // namespace sstwalk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sstwalk;
  using namespace sstwalk::fuzz;
  start_harness();
  name_outcomes("read", "refused");
  static const std::string path = scratch_path("in.nc");
  write_scratch_file(path, data, size);
  const kit::FieldVariable f = kit::read_field_variable(path, "");

  if (f.ok() == (f.fault != kit::FieldFault::none))
    finding("a read both whole and faulty, or neither: %s", f.error.c_str());
  if (f.ok()) {
    if ((f.entries != 12 && f.entries != 24) || f.values.size() != f.entries * 79677 ||
        (f.type != "float" && f.type != "double")) {
      finding("a field variable of %zu entries, %zu values, type %s", f.entries, f.values.size(),
              f.type.c_str());
    }
  } else if (f.error.rfind(path + ": ", 0) != 0) {
    finding("a sentence that does not name the file: %s", f.error.c_str());
  }

  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  const kit::MemorySource source(bytes);
  const bool classic = kit::sniff_file_kind(source) == kit::FileKind::netcdf_classic;
  if (classic) {
    const kit::ClassicHeaderCheck header = kit::check_classic_header(source);
    if (!header.ok()) {
      if (f.error != path + ": not a whole netCDF file: " + header.error) {
        finding("a header the kit refuses reached the library: %s\n  %s", header.error.c_str(),
                f.error.c_str());
      }
      if ((f.fault == kit::FieldFault::cut) != header.cut) finding("a cut that is not named so");
    }
  } else if (f.fault == kit::FieldFault::cut) {
    finding("a cut fault for a file that is not classic");
  }
  if (f.error.rfind(path + ": the netCDF library could not read it: ", 0) == 0) {
    save_stopped_input(data, size);
  }
  note_outcome(!f.ok());
  return 0;
}

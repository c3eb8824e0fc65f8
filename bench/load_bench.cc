// The load of the 24 monthly files, as the program does it: OPEN of unit 43
// on each file in turn (re-connecting it) and one record read of 79677 reals.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/field.h"
#include "app/io_statement.h"
#include "io/statement.h"

namespace sstwalk {
namespace {

// A directory of 24 monthly files, made once for the process.
const std::string& input_directory() {
  static const std::string dir = [] {
    std::string path = (std::filesystem::temp_directory_path() / "sstwalk-load-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable copy that ends in a NUL.
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) std::abort();
    std::string made = buffer.data();
    std::vector<float> field(kGridPoints, 285.0f);
    // The byte count goes before and after the data, framing it as one unformatted sequential
    // record: 4 + 318708 + 4 bytes per file.
    const uint32_t length = static_cast<uint32_t>(kFieldBytes);
    for (int k = 1; k <= kMonthlySlots; ++k) {
      char name[64];
      std::snprintf(name, sizeof name, "/monthly_sst%02d.bin", k);
      FILE* f = std::fopen((made + name).c_str(), "wb");
      if (f == nullptr) std::abort();
      std::fwrite(&length, 4, 1, f);
      std::fwrite(field.data(), sizeof(float), field.size(), f);
      std::fwrite(&length, 4, 1, f);
      std::fclose(f);
    }
    std::atexit([] { std::filesystem::remove_all(input_directory()); });
    return made;
  }();
  return dir;
}

void BM_LoadMonthlyFields(benchmark::State& state) {
  // The names opened below are relative, so the process moves into the directory first; it stays
  // there after the benchmark ends.
  if (chdir(input_directory().c_str()) != 0) {
    state.SkipWithError("cannot enter the input directory");
    return;
  }
  auto buffer = std::make_unique<Field2D>();
  for (auto _ : state) {
    for (int K = 1; K <= kMonthlySlots; ++K) {
      char name[256];
      // The name is passed at its full 256 characters, padded with blanks. snprintf ends its text
      // with a NUL, at index 17 for monthly_sst01.bin, and the line after it turns that NUL back
      // into a blank.
      std::memset(name, ' ', sizeof name);
      std::snprintf(name, sizeof name, "monthly_sst%02d.bin", K);
      name[std::strlen(name)] = ' ';
      {
        // The inner braces destroy this statement object before the one for the read is
        // constructed.
        IoStatement s(18);
        open_unit(43, text_of("sequential"), {}, {}, {}, OptionalText{name, 256},
                  text_of("unformatted"), {}, {}, 0, {}, {});
      }
      {
        IoStatement s(19);
        begin_record(43, Direction::read);
        // Every file is read into the same buffer, so each field overwrites the one before.
        read_record_items(sizeof(float), static_cast<int64_t>(kGridPoints), buffer->data());
        end_record(false);
      }
    }
    benchmark::DoNotOptimize(buffer->data());
  }
  // One iteration counts 24 * 318708 = 7648992 bytes; the record length words are left out.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMonthlySlots *
                          static_cast<int64_t>(kFieldBytes));
}
BENCHMARK(BM_LoadMonthlyFields)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sstwalk

// Fuzz target: any bytes as the record files of two runs: read as runs are
// (kit/core/runs/run_series.h), compared (kit/core/compare/run_compare.h)
// and tabled for export (kit/core/runs/run_table.h, run_csv.h).
//
// The input's first byte says where it splits: bytes 1 .. 1 + 12 x byte 0 are
// REF's fort.16 (as many 12-byte records as the byte says, or fewer when the
// input ends), the rest TEST's. For each file:
//   - a run that is read holds at most 132480 samples; read whole, the file
//     is exactly its 12-byte records, each sample the bits between its
//     markers; read as a damaged run, the damaged steps are counted and
//     named (at most kKeptDamaged), their samples NaN, and a cut names the
//     record after the last whole one and the bytes of it that are there;
//   - load_run takes exactly the runs read whole;
//   - the table of a whole run has a row per sample, steps 1..n, the samples'
//     bits, and its CSV a line per row after the header, each with the
//     sample's bits;
//   - a run compared with itself differs nowhere;
//   - REF against TEST: the steps compared are those both hold, every
//     divergent step lies among them with different bits (no tolerance is
//     given), the first and last divergent steps are the first and last of
//     the list, and a run that stops early is named.
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/step_plan.h"
#include "fuzz_harness.h"
#include "kit/core/compare/run_compare.h"
#include "kit/core/runs/run_csv.h"
#include "kit/core/runs/run_series.h"
#include "kit/core/runs/run_table.h"
#include "kit/core/values/real_values.h"

namespace sstwalk::fuzz {
namespace {

uint32_t bits_of(float x) {
  uint32_t b = 0;
  std::memcpy(&b, &x, 4);
  return b;
}

void check_run(const std::string& path, const uint8_t* bytes, size_t size) {
  const kit::RunRecords run = kit::read_run_records(path);
  const kit::RunSeries series = kit::load_run(path);
  if (series.ok() != (run.ok() && run.whole()))
    finding("load_run takes a run read_run_records has not whole");
  if (!run.ok()) {
    if (run.error.empty() || !run.samples.empty())
      finding("a run not read keeps samples or says nothing");
    return;
  }
  const size_t n = run.samples.size();
  if (n > static_cast<size_t>(kStepCount)) finding("a run of %zu samples", n);
  if (run.whole()) {
    if (size != 12 * n) finding("a whole run of %zu samples in %zu bytes", n, size);
  } else {
    if (!run.damaged_step.empty() && run.damaged_step.size() != n)
      finding("damaged_step of %zu for %zu samples", run.damaged_step.size(), n);
    uint64_t damaged = 0;
    for (size_t k = 0; k < run.damaged_step.size(); ++k) {
      if (run.damaged_step[k] == 0) continue;
      ++damaged;
      if (!std::isnan(run.samples[k])) finding("damaged step %zu is not NaN", k + 1);
    }
    if (damaged != run.damaged_count)
      finding("%" PRIu64 " damaged steps marked, %" PRIu64 " counted", damaged, run.damaged_count);
    if (run.damaged.size() != std::min<uint64_t>(run.damaged_count, kit::kKeptDamaged))
      finding("%zu damaged records named", run.damaged.size());
    if (run.cut) {
      if (run.cut->index != n + 1 || run.cut->present == 0 || run.cut->present >= 12 ||
          size != 12 * n + run.cut->present) {
        finding("a cut of record %" PRIu64 " with %" PRIu64 " bytes after %zu records in %zu bytes",
                run.cut->index, run.cut->present, n, size);
      }
    } else if (size != 12 * n) {
      finding("a damaged run of %zu records in %zu bytes and no cut", n, size);
    }
  }
  for (size_t k = 0; k < n; ++k) {
    if (run.is_damaged(k + 1)) continue;
    uint32_t b = 0;
    std::memcpy(&b, bytes + 12 * k + 4, 4);
    if (bits_of(run.samples[k]) != b) finding("sample %zu is not the record's bits", k + 1);
  }
  if (!series.ok() || n == 0) return;

  const kit::RunTable table = kit::run_table(series.samples);
  if (table.size() != n) finding("a table of %zu rows for %zu samples", table.size(), n);
  for (size_t k = 0; k < n; ++k) {
    if (table.step[k] != static_cast<int32_t>(k + 1) ||
        bits_of(table.sst[k]) != bits_of(series.samples[k])) {
      finding("row %zu is not step %zu with its sample", k, k + 1);
    }
  }
  const std::string csv = kit::run_csv(table);
  size_t at = csv.find('\n') + 1, rows = 0;
  while (at < csv.size()) {
    const size_t end = csv.find('\n', at);
    if (end == std::string::npos) finding("a CSV line without its end");
    char hex[16];
    std::snprintf(hex, sizeof hex, ",0x%08X,", bits_of(series.samples[rows]));
    if (csv.substr(at, end - at).find(hex) == std::string::npos)
      finding("CSV row %zu lacks its bits", rows + 1);
    ++rows;
    at = end + 1;
  }
  if (rows != n) finding("%zu CSV rows for %zu samples", rows, n);
}

void check_compare(const std::string& ref, const std::string& test) {
  kit::CompareOptions o;
  o.ref = ref;
  o.test = test;
  const kit::CompareResult r = kit::compare_runs(o);
  if (!r.error.empty()) {
    if (r.error_code.empty()) finding("an error without its code: %s", r.error.c_str());
    return;
  }
  if (r.common != std::min(r.ref_count, r.test_count))
    finding("%zu steps compared of %zu and %zu", r.common, r.ref_count, r.test_count);
  if ((r.ref_count != r.test_count) != (r.stopped != kit::Which::none))
    finding("a run that stops early is not named");
  const std::vector<int32_t>& divergent = r.samples.divergent;
  for (const int32_t step : divergent) {
    const auto k = static_cast<size_t>(step - 1);
    if (step < 1 || k >= r.common)
      finding("divergent step %d outside the %zu compared", step, r.common);
    if (bits_of(r.ref[k]) == bits_of(r.test[k]))
      finding("divergent step %d has the same bits", step);
  }
  if (!divergent.empty() && (!r.first || !r.last || r.first->step != divergent.front() ||
                             r.last->step != divergent.back())) {
    finding("the first and last divergent steps are not the list's");
  }
  if (ref == test &&
      (!divergent.empty() || r.stopped != kit::Which::none || r.samples.differing != 0)) {
    finding("a run differs from itself");
  }
}

}  // namespace
}  // namespace sstwalk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sstwalk::fuzz;
  start_harness();
  name_outcomes("compared", "refused");
  static const std::string ref = scratch_path("ref.16");
  static const std::string test = scratch_path("test.16");
  const size_t split =
      size == 0 ? 0 : std::min<size_t>(size, 1 + 12 * static_cast<size_t>(data[0]));
  const uint8_t* ref_bytes = data + (size == 0 ? 0 : 1);
  const size_t ref_size = split == 0 ? 0 : split - 1;
  write_scratch_file(ref, ref_bytes, ref_size);
  write_scratch_file(test, data + split, size - split);
  check_run(ref, ref_bytes, ref_size);
  check_run(test, data + split, size - split);
  check_compare(ref, ref);
  check_compare(ref, test);
  note_outcome(!sstwalk::kit::load_run(ref).ok());
  return 0;
}

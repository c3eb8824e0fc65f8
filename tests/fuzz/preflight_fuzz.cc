// Fuzz target: check's pre-flight (kit/core/check/preflight.h) over a working
// directory of good inputs with one file replaced by the fuzzed bytes.
//
// Input: byte 0 chooses the file (its value modulo 26: 0 to 23 monthly_sst01
// ... monthly_sst24.bin, 24 tempo_init_sst.txt, 25 an existing fort.16), byte
// 1 the FOR016 setting (modulo 4: unset, "out.16", "tempo_init_sst.txt",
// "no/such/dir/f16"), the rest is the file's content (use -max_len=400000 so
// that whole monthly fields appear). The directory is made once: 24 fields of
// distinct values in K and "0\n" as the start time; the file is put back
// after each input.
//
// The pre-flight never fails itself, changes nothing in the directory, and
// its prediction is a report, a failure without a known report, a completion
// or an unknown, never two of them: an unknown says why; a report is a
// well-formed failure report whose facts are its own; a predicted failure
// has an error finding, a completion none. Every finding carries its code,
// file, what and fix. Where the replaced file alone decides, the prediction
// agrees with sstwalk's own readers run over the bytes: a monthly file that
// sstwalk's read loads lets the run complete (FOR016 unset), one it fails on
// is the failure reported, with the read's code and the file's name; a
// start-time file the free-form reader takes a value from lets it complete.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/field.h"
#include "fuzz_harness.h"
#include "io/value_reader.h"
#include "kit/core/check/preflight.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/monthly/monthly_files.h"
#include "kit/core/records/monthly_read.h"

namespace sstwalk::fuzz {
namespace {

constexpr int kFiles = 26;
constexpr const char* kFor016[] = {nullptr, "out.16", "tempo_init_sst.txt", "no/such/dir/f16"};

struct Inputs {
  std::string directory;
  std::vector<std::string> names;  // index as byte 0 chooses
  std::vector<std::string> contents;
};

const Inputs& inputs() {
  static const Inputs in = [] {
    Inputs i;
    i.directory = scratch_path("work");
    std::filesystem::create_directory(i.directory);
    std::vector<float> field(kGridPoints);
    for (int slot = 1; slot <= kMonthlySlots; ++slot) {
      for (size_t k = 0; k < kGridPoints; ++k) {
        field[k] = 280.0f + 0.5f * static_cast<float>(slot) + 0.01f * static_cast<float>(k % 100);
      }
      i.names.push_back(kit::monthly_file_name(slot));
      i.contents.push_back(kit::monthly_record(field));
    }
    i.names.push_back("tempo_init_sst.txt");
    i.contents.push_back("0\n");
    i.names.push_back("fort.16");
    i.contents.push_back(std::string(12, '\0'));
    for (size_t k = 0; k < i.names.size(); ++k) {
      const std::string& c = i.contents[k];
      write_scratch_file(i.directory + "/" + i.names[k], reinterpret_cast<const uint8_t*>(c.data()),
                         c.size());
    }
    return i;
  }();
  return in;
}

std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(directory)) {
    names.push_back(e.path().filename().string() + ":" +
                    std::to_string(e.is_regular_file() ? e.file_size() : 0));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace
}  // namespace sstwalk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sstwalk;
  using namespace sstwalk::fuzz;
  start_harness();
  name_outcomes("would complete", "would not, or cannot be foreseen");
  const Inputs& in = inputs();
  const size_t which = size > 0 ? data[0] % kFiles : 0;
  const char* for016 = kFor016[size > 1 ? data[1] % std::size(kFor016) : 0];
  const uint8_t* content = data + std::min<size_t>(size, 2);
  const size_t content_size = size - std::min<size_t>(size, 2);
  const std::string path = in.directory + "/" + in.names[which];
  write_scratch_file(path, content, content_size);
  const std::vector<std::string> before = entries(in.directory);

  const kit::Preflight p = kit::run_preflight(in.directory, for016);

  if (entries(in.directory) != before) finding("the pre-flight changed the directory");
  if (!p.would_complete.has_value() == p.unknown_reason.empty())
    finding("an unknown end without its reason, or a reason without one");
  if (p.report.has_value() != p.facts.has_value())
    finding("a report without its facts, or facts without it");
  if (p.report && p.would_complete != false) finding("a report for a run that would not fail");
  bool errors = false;
  for (const kit::Finding& f : p.findings) {
    errors = errors || f.error;
    const bool coded = f.code.starts_with("monthly.") || f.code.starts_with("start_time.") ||
                       f.code.starts_with("unit16.");
    if (!coded || f.file.empty() || f.what.empty() || f.fix.empty()) {
      finding("a finding without its code, file, what or fix: %s %s", f.code.c_str(),
              f.what.c_str());
    }
  }
  if (p.would_complete == true && errors) finding("an error finding for a run that would complete");
  if (p.would_complete == false && !errors) finding("a failure without an error finding");
  if (p.report) {
    const Report r = parse_report(*p.report);
    if (r.code != p.facts->code || r.unit != p.facts->unit || r.line != p.facts->line ||
        r.statement != p.facts->statement) {
      finding("the report's facts are not its own:\n%s", p.report->c_str());
    }
  }

  if (which < static_cast<size_t>(kMonthlySlots) && for016 == nullptr) {
    const kit::MonthlyRead read = kit::predict_monthly_read(
        kit::MemorySource(std::as_bytes(std::span(content, content_size))));
    if (read.code == 0 && p.would_complete != true)
      finding("a field sstwalk loads, and the run would not complete");
    if (read.code != 0 &&
        (!p.facts || p.facts->code != read.code || p.facts->file != in.names[which])) {
      finding("sstwalk's read fails with %d on %s, the pre-flight predicts otherwise", read.code,
              in.names[which].c_str());
    }
  }
  if (which == static_cast<size_t>(kMonthlySlots) && for016 == nullptr) {
    const FreeFormIntegerRead read = read_free_form_integer(
        std::string_view(reinterpret_cast<const char*>(content), content_size), 0);
    if ((read.code == 0) != (p.would_complete == true)) {
      finding("the start-time read ends with %d, the pre-flight predicts otherwise", read.code);
    }
  }
  note_outcome(p.would_complete != true);

  const std::string& original = in.contents[which];
  write_scratch_file(path, reinterpret_cast<const uint8_t*>(original.data()), original.size());
  return 0;
}

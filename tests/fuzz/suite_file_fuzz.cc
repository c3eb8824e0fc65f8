// Fuzz target: any bytes as a suite file (kit/suite/suite_file.h),
// written as suite.toml in a directory that holds two existing inputs
// directories, cases/a and cases/b, so that cases can resolve.
//
// What must hold, beside not crashing and staying within libFuzzer's memory
// limit:
//   - a refusal has a sentence, every byte of it printable ASCII; it names
//     the whole file (line and column 0) or a line of the file and a column
//     of that line (from 1 to one past its last character);
//   - a suite that loads has builds and cases, every name safe_name and
//     none twice, every command with a program and of at most
//     kMaxCommandBytes, every path absolute, every timeout from
//     kMinRunTimeout to kMaxRunTimeout, every case's inputs a directory,
//     every policy's ulp at most kMaxPolicyUlp; and each run's directory
//     lies in the results directory under its build's and case's names;
//   - nothing is created: the results and baselines directories the file
//     names are still missing unless they were there before.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_harness.h"
#include "kit/suite/run_files.h"
#include "kit/suite/suite_file.h"

namespace sstwalk::fuzz {
namespace {

namespace fs = std::filesystem;

const std::string& suite_directory() {
  static const std::string dir = [] {
    const std::string d = scratch_path("suite");
    fs::create_directories(d + "/cases/a");
    fs::create_directories(d + "/cases/b");
    return d;
  }();
  return dir;
}

// Characters of line `line` (from 1) of the text, as the parser counts
// columns: UTF-8 continuation bytes are no characters; -1 past the end.
int64_t line_characters(std::string_view text, int line) {
  size_t at = 0;
  for (int k = 1; k < line; ++k) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) return -1;
    ++at;
  }
  int64_t n = 0;
  for (; at < text.size() && text[at] != '\n'; ++at)
    n += (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
  return n;
}

void check_refusal(const kit::SuiteError& e, std::string_view text) {
  if (e.message.empty()) finding("a refusal without a sentence");
  for (const char c : e.message) {
    if (c < 0x20 || c > 0x7e)
      finding("a refusal with byte 0x%02X: %s", static_cast<unsigned char>(c), e.message.c_str());
  }
  if (e.line == 0) {
    if (e.column != 0) finding("column %d of no line: %s", e.column, e.message.c_str());
    return;
  }
  const int64_t characters = line_characters(text, e.line);
  if (e.line < 0 || characters < 0 || e.column < 1 || e.column > characters + 1) {
    finding("%d:%d is not in the file (%lld characters on that line): %s", e.line, e.column,
            static_cast<long long>(characters), e.message.c_str());
  }
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void check_policy(const kit::PolicyKeys& p) {
  if (p.ulp > static_cast<uint64_t>(kit::kMaxPolicyUlp)) finding("a policy of %u ulp", p.ulp);
  if (p.ulp != 0 && p.records != kit::RecordsRule::ulp) finding("an ulp without records = { ulp }");
}

void check_suite(const kit::Suite& s) {
  if (s.builds.empty() || s.cases.empty()) finding("a suite without builds or cases");
  if (s.results.empty() || s.results.front() != '/') finding("results not absolute: %s", s.results.c_str());
  if (s.baselines.empty() || s.baselines.front() != '/') finding("baselines not absolute");
  check_policy(s.policy);
  std::set<std::string> names;
  for (const kit::SuiteBuild& b : s.builds) {
    if (!kit::safe_name(b.name) || !names.insert(b.name).second) finding("build name '%s'", b.name.c_str());
    if (b.command.empty() || b.command.front().empty())
      finding("build '%s' without a program", b.name.c_str());
    size_t bytes = 0;
    for (const std::string& word : b.command) bytes += word.size();
    if (bytes > kit::kMaxCommandBytes) finding("a command of %zu bytes", bytes);
    if (b.baselines.empty() || b.baselines.front() != '/') finding("build baselines not absolute");
    if (!(b.timeout >= static_cast<double>(kit::kMinRunTimeout) &&
          b.timeout <= static_cast<double>(kit::kMaxRunTimeout))) {
      finding("build '%s' has a timeout of %g s", b.name.c_str(), b.timeout);
    }
    check_policy(b.policy);
  }
  names.clear();
  for (const kit::SuiteCase& c : s.cases) {
    if (!kit::safe_name(c.name) || !names.insert(c.name).second) finding("case name '%s'", c.name.c_str());
    if (!is_directory(c.inputs))
      finding("case '%s' inputs %s not a directory", c.name.c_str(), c.inputs.c_str());
    check_policy(c.policy);
  }
  const kit::RunSelection all = kit::select_runs(s, {}, {});
  if (all.runs.size() != s.builds.size() * s.cases.size()) finding("%zu runs selected", all.runs.size());
  for (const kit::RunPick& pick : all.runs) {
    const kit::RunOrder order = kit::run_order(s, pick);
    if (order.directory != s.results + "/" + order.build + "/" + order.kase &&
        order.directory != s.results + order.build + "/" + order.kase) {
      finding("run directory %s outside %s", order.directory.c_str(), s.results.c_str());
    }
    if (order.policy.ulp > static_cast<uint64_t>(kit::kMaxPolicyUlp))
      finding("a run of %u ulp", order.policy.ulp);
  }
}

}  // namespace
}  // namespace sstwalk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sstwalk::fuzz;
  start_harness();
  name_outcomes("loaded", "refused");
  static const std::string file = suite_directory() + "/suite.toml";
  write_scratch_file(file, data, size);
  const sstwalk::kit::SuiteLoad load = sstwalk::kit::load_suite(file);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (load.error) {
    check_refusal(*load.error, text);
  } else {
    check_suite(load.suite);
  }
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(suite_directory(), ec)) {
    const std::string name = e.path().filename().string();
    if (name != "cases" && name != "suite.toml") finding("load_suite created %s", name.c_str());
  }
  note_outcome(load.error.has_value());
  return 0;
}

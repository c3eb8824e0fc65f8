#include "kit/suite/suite_file.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kit/core/files/printable.h"
#include "kit/suite/baseline.h"
#include "kit/suite/toml_text.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;

// `path` taken from `base` unless it is absolute.
std::string resolve(const std::string& base, const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  return (fs::path(base) / path).lexically_normal().string();
}

// A refusal on its way out of the parse.
struct Refusal {
  SuiteError error;
};

class SuiteReader {
 public:
  explicit SuiteReader(std::string file) : file_(std::move(file)) {}

  [[noreturn]] void refuse(const toml::source_region& at, std::string message) const {
    throw Refusal{
        {file_, static_cast<int>(at.begin.line), static_cast<int>(at.begin.column), std::move(message)}};
  }

  // Every key of `table` must be one of `known`.
  void only_keys(const toml::table& table, std::string_view where,
                 std::initializer_list<std::string_view> known) const {
    for (const auto& [key, value] : table) {
      if (std::find(known.begin(), known.end(), key.str()) != known.end()) continue;
      std::string message = "unknown key '";
      message.append(key.str()).append("' in ").append(where).append(" (known: ");
      for (size_t k = 0; k < known.size(); ++k) message.append(k == 0 ? "" : ", ").append(known.begin()[k]);
      refuse(key.source(), message + ")");
    }
  }

  std::optional<std::string> text(const toml::table& table, std::string_view key,
                                  std::string_view where) const {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    const auto* s = node->as_string();
    if (s == nullptr)
      refuse(node->source(), std::string(key) + " in " + std::string(where) + " must be a string");
    return s->get();
  }

  std::string required_text(const toml::table& table, std::string_view key, std::string_view where) const {
    std::optional<std::string> s = text(table, key, where);
    if (!s) refuse(table.source(), std::string(where) + " has no " + std::string(key));
    return *s;
  }

  std::optional<double> seconds(const toml::table& table, std::string_view where) const {
    const toml::node* node = table.get("timeout");
    if (node == nullptr) return std::nullopt;
    double value = 0.0;
    bool in_range = false;
    if (const auto* i = node->as_integer()) {
      in_range = i->get() >= kMinRunTimeout && i->get() <= kMaxRunTimeout;
      value = static_cast<double>(i->get());
    } else if (const auto* f = node->as_floating_point()) {
      value = f->get();  // NaN fails both comparisons
      in_range = value >= static_cast<double>(kMinRunTimeout) && value <= static_cast<double>(kMaxRunTimeout);
    } else {
      refuse(node->source(), "timeout in " + std::string(where) + " must be a number of seconds");
    }
    if (!in_range) {
      refuse(node->source(), "timeout in " + std::string(where) + " must be from " +
                                 std::to_string(kMinRunTimeout) + " to " + std::to_string(kMaxRunTimeout) +
                                 " seconds (a year)");
    }
    return value;
  }

  std::optional<bool> flag(const toml::table& table, std::string_view key, std::string_view where) const {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    const auto* b = node->as_boolean();
    if (b == nullptr)
      refuse(node->source(), std::string(key) + " in " + std::string(where) + " must be true or false");
    return b->get();
  }

  // speed_tolerance: the share a run may be slower or larger than its baseline.
  std::optional<double> tolerance(const toml::table& table, std::string_view where) const {
    const toml::node* node = table.get("speed_tolerance");
    if (node == nullptr) return std::nullopt;
    double value = 0.0;
    if (const auto* i = node->as_integer()) {
      value = static_cast<double>(i->get());
    } else if (const auto* f = node->as_floating_point()) {
      value = f->get();
    } else {
      refuse(node->source(), "speed_tolerance in " + std::string(where) + " must be a number");
    }
    if (!(value >= 0.0 && value <= kMaxSpeedTolerance)) {  // NaN fails too
      refuse(node->source(), "speed_tolerance in " + std::string(where) + " must be from 0 to " +
                                 std::to_string(static_cast<int>(kMaxSpeedTolerance)) + " (0.10: 10 % more)");
    }
    return value;
  }

  // A path of the file, resolved from `base`: neither empty (it would be
  // the working directory of whoever runs the suite) nor longer than the
  // system takes, nor holding a zero byte (the system would see it cut).
  std::optional<std::string> path(const toml::table& table, std::string_view key, std::string_view where,
                                  const std::string& base) const {
    std::optional<std::string> p = text(table, key, where);
    if (!p) return std::nullopt;
    check_path(*p, *table.get(key), std::string(key) + " in " + std::string(where));
    return resolve(base, *p);
  }

  void check_path(const std::string& p, const toml::node& node, const std::string& what) const {
    if (p.empty()) refuse(node.source(), what + " must not be empty");
    if (p.size() > kMaxPathBytes) {
      refuse(node.source(), what + " is longer than " + std::to_string(kMaxPathBytes) + " bytes");
    }
    if (p.find('\0') != std::string::npos) refuse(node.source(), what + " holds a zero byte");
  }

  // `key` of `table` as one of the `known` words.
  template <typename Rule>
  std::optional<Rule> choice(const toml::table& table, std::string_view key, const std::string& where,
                             std::initializer_list<std::pair<std::string_view, Rule>> known) const {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    const auto* s = node->as_string();
    if (s != nullptr) {
      for (const auto& [word, rule] : known) {
        if (s->get() == word) return rule;
      }
    }
    std::string message = std::string(key) + " in " + where + " must be one of: ";
    for (size_t k = 0; k < known.size(); ++k) {
      message.append(k == 0 ? "\"" : ", \"").append(known.begin()[k].first).append("\"");
    }
    refuse(node->source(), message);
  }

  // [policy], or a build's or a case's policy = {...}.
  PolicyKeys policy(const toml::table& parent, const std::string& where) const {
    PolicyKeys keys;
    const toml::node* node = parent.get("policy");
    if (node == nullptr) return keys;
    const toml::table* table = node->as_table();
    if (table == nullptr) refuse(node->source(), where + " must be a table");
    only_keys(*table, where, {"records", "nan", "listing"});
    if (const toml::node* records = table->get("records")) {
      const std::string wrong = "records in " + where + " must be \"bits\" or { ulp = N }";
      if (const auto* s = records->as_string()) {
        if (s->get() != "bits") refuse(records->source(), wrong);
        keys.records = RecordsRule::bits;
      } else if (const toml::table* within = records->as_table()) {
        only_keys(*within, "records in " + where, {"ulp"});
        const toml::node* ulp = within->get("ulp");
        if (ulp == nullptr) refuse(records->source(), wrong);
        const auto* n = ulp->as_integer();
        if (n == nullptr || n->get() < 0 || n->get() > kMaxPolicyUlp) {
          refuse(ulp->source(),
                 "ulp in " + where + " must be a whole number from 0 to " + std::to_string(kMaxPolicyUlp));
        }
        keys.records = RecordsRule::ulp;
        keys.ulp = static_cast<uint32_t>(n->get());
      } else {
        refuse(records->source(), wrong);
      }
    }
    keys.nan = choice<NanRule>(*table, "nan", where, {{"bits", NanRule::bits}, {"any", NanRule::any}});
    keys.listing = choice<ListingRule>(*table, "listing", where,
                                       {{"values", ListingRule::values}, {"bytes", ListingRule::bytes}});
    return keys;
  }

  std::string name(const toml::table& table, std::string_view where) const {
    const std::string n = required_text(table, "name", where);
    if (!safe_name(n)) {
      refuse(table.get("name")->source(),
             "the name '" + n + "' in " + std::string(where) + " cannot be a directory name: use 1 to " +
                 std::to_string(kMaxNameLength) +
                 " letters, digits, '.', '_' or '-', beginning with a letter or digit, without '..'");
    }
    return n;
  }

  // A slurm value goes into a batch script as one line or part of one: no
  // zero byte, no line break, at most kMaxSlurmTextBytes.
  void check_slurm_text(const std::string& value, const toml::node& node, const std::string& what) const {
    if (value.find('\0') != std::string::npos) refuse(node.source(), what + " holds a zero byte");
    if (value.find_first_of("\n\r") != std::string::npos) refuse(node.source(), what + " holds a line break");
    if (value.size() > kMaxSlurmTextBytes) {
      refuse(node.source(), what + " is longer than " + std::to_string(kMaxSlurmTextBytes) + " bytes");
    }
  }

  // `key` of a slurm table as a list of strings, each checked as a slurm value.
  std::optional<std::vector<std::string>> slurm_list(const toml::table& table, std::string_view key,
                                                     const std::string& here, std::string_view item,
                                                     bool empty_allowed) const {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    const toml::array* list = node->as_array();
    const std::string what = std::string(key) + " in " + here;
    if (list == nullptr) refuse(node->source(), what + " must be a list of strings");
    std::vector<std::string> values;
    size_t bytes = 0;
    for (const toml::node& element : *list) {
      const auto* s = element.as_string();
      if (s == nullptr) refuse(element.source(), what + " must hold strings only");
      const std::string one = std::string(item) + " of " + what;
      if (!empty_allowed && s->get().empty()) refuse(element.source(), one + " is empty");
      check_slurm_text(s->get(), element, one);
      bytes += s->get().size();
      if (bytes > kMaxSlurmListBytes) {
        refuse(element.source(), what + " is longer than " + std::to_string(kMaxSlurmListBytes) + " bytes");
      }
      values.push_back(s->get());
    }
    return values;
  }

  // [slurm], or a build's slurm = {...}: each key it gives over `options`.
  void slurm(const toml::table& parent, std::string_view where, SlurmOptions& options) const {
    const toml::node* node = parent.get("slurm");
    if (node == nullptr) return;
    const toml::table* table = node->as_table();
    if (table == nullptr) refuse(node->source(), "slurm in " + std::string(where) + " must be a table");
    const std::string here = "the slurm table of " + std::string(where);
    only_keys(*table, here,
              {"partition", "account", "time", "qos", "mem", "constraint", "cpus_per_task", "sbatch_args",
               "setup"});
    const std::pair<std::string_view, std::string*> texts[] = {{"partition", &options.partition},
                                                               {"account", &options.account},
                                                               {"time", &options.time},
                                                               {"qos", &options.qos},
                                                               {"mem", &options.mem},
                                                               {"constraint", &options.constraint}};
    for (const auto& [key, into] : texts) {
      if (auto v = text(*table, key, here)) {
        check_slurm_text(*v, *table->get(key), std::string(key) + " in " + here);
        *into = *v;
      }
    }
    if (const toml::node* cpus = table->get("cpus_per_task")) {
      const auto* n = cpus->as_integer();
      if (n == nullptr || n->get() < 1 || n->get() > kMaxCpusPerTask) {
        refuse(cpus->source(), "cpus_per_task in " + here + " must be a whole number from 1 to " +
                                   std::to_string(kMaxCpusPerTask));
      }
      options.cpus_per_task = static_cast<int>(n->get());
    }
    if (auto v = slurm_list(*table, "sbatch_args", here, "an argument", false)) options.sbatch_args = *v;
    if (auto v = slurm_list(*table, "setup", here, "a line", true)) options.setup = *v;
  }

  const toml::array* tables(const toml::table& root, std::string_view key) const {
    const toml::node* node = root.get(key);
    if (node == nullptr) {
      throw Refusal{{file_, 0, 0, "the suite has no [[" + std::string(key) + "]]"}};
    }
    const toml::array* array = node->as_array();
    if (array == nullptr || !array->is_array_of_tables() || array->empty()) {
      refuse(node->source(), std::string(key) + " must be given as [[" + std::string(key) + "]] tables");
    }
    return array;
  }

 private:
  std::string file_;
};

// Why `path` is not a directory one can run from, or "" when it is one.
std::string not_a_directory(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  return S_ISDIR(st.st_mode) ? "" : "not a directory";
}

template <typename Entry>
void refuse_duplicates(const SuiteReader& reader, const toml::array& tables,
                       const std::vector<Entry>& entries, std::string_view kind) {
  std::unordered_map<std::string_view, size_t> first_use;
  first_use.reserve(entries.size());
  for (size_t k = 0; k < entries.size(); ++k) {
    const auto [at, fresh] = first_use.emplace(entries[k].name, k);
    if (fresh) continue;
    const auto& first = tables[at->second].as_table()->get("name")->source().begin;
    reader.refuse(tables[k].as_table()->get("name")->source(),
                  "the " + std::string(kind) + " name '" + entries[k].name + "' is already used at line " +
                      std::to_string(first.line));
  }
}

// `path` as it resolves on disk (what exists of it canonical, the rest as
// written), without a trailing separator.
std::string on_disk(const std::string& path) {
  std::error_code ec;
  std::string p = fs::weakly_canonical(path, ec).string();
  if (ec) p = fs::path(path).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The entry `name` of `directory` (given as on_disk has it) as it resolves:
// where it leads when it is a symbolic link, else the directory's path with
// the name.
std::string entry_on_disk(const std::string& directory, const std::string& name) {
  std::string p = directory;
  if (p.back() != '/') p += '/';
  p += name;
  struct stat st {};
  if (lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return on_disk(p);
  return p;
}

// A run's directory is removed before the run and filled with copies of
// its inputs: it must neither hold nor lie inside a case's inputs or a
// baseline.
//
// The kept paths are numbered in the order the refusal names them: every
// case's inputs, then each build's baseline of every case, then each
// baselines directory's blessed baselines. Each is resolved
// once and held sorted; a run directory RESULTS/BUILD/CASE (BUILD resolved
// once per build; a run's own directory that is a link is removed, not
// followed) meets a kept path when one of its ancestors, or itself, is kept,
// or when kept paths lie under it, which sort together after "RUN/". The
// first run in the suite's order that meets any is refused, with the kept
// path of the lowest number.
void refuse_overlaps(const SuiteReader& reader, const toml::table& root, const Suite& s) {
  const size_t cases = s.cases.size();
  const size_t blessed = cases + s.builds.size() * cases;
  std::vector<std::pair<std::string, size_t>> kept;  // (path, number), sorted
  for (size_t c = 0; c < cases; ++c) kept.emplace_back(on_disk(s.cases[c].inputs), c);
  std::unordered_set<std::string_view> baselines;  // the builds' directories met so far
  for (size_t b = 0; b < s.builds.size(); ++b) {
    // A later build's baseline of the same path has a higher number: never the one named.
    if (!baselines.insert(s.builds[b].baselines).second) continue;
    const std::string directory = on_disk(s.builds[b].baselines);
    for (size_t c = 0; c < cases; ++c) {
      kept.emplace_back(entry_on_disk(directory, s.cases[c].name), cases + b * cases + c);
    }
    kept.emplace_back(entry_on_disk(directory, std::string(kBlessedFolder)), blessed + b);
  }
  std::sort(kept.begin(), kept.end());
  auto first_at = [&](const std::string& path) {  // the lowest number kept at `path`
    const auto at = std::lower_bound(kept.begin(), kept.end(), std::pair<std::string, size_t>(path, 0));
    return at != kept.end() && at->first == path ? at->second : SIZE_MAX;
  };
  auto first_under = [&](const std::string& path) {  // the lowest number kept under `path`
    size_t best = SIZE_MAX;
    const std::string from = path + "/", to = path + char('/' + 1);
    auto at = std::lower_bound(kept.begin(), kept.end(), std::pair<std::string, size_t>(from, 0));
    for (; at != kept.end() && at->first < to; ++at) best = std::min(best, at->second);
    return best;
  };
  for (const SuiteBuild& b : s.builds) {
    const std::string base = on_disk((fs::path(s.results) / b.name).string());
    for (const SuiteCase& c : s.cases) {
      const std::string run = base + (base.back() == '/' ? "" : "/") + c.name;
      size_t met = first_under(run);
      for (size_t end = run.size(); end != std::string::npos && end > 0; end = run.rfind('/', end - 1)) {
        met = std::min(met, first_at(run.substr(0, end)));
      }
      met = std::min(met, first_at("/"));
      if (met == SIZE_MAX) continue;
      const std::string what = met < cases ? "the inputs of case '" + s.cases[met].name + "'"
                               : met < blessed
                                   ? "the baseline of case '" + s.cases[(met - cases) % cases].name + "'"
                                   : "the blessed baselines in " + s.builds[met - blessed].baselines;
      const std::string message = "the run of build '" + b.name + "' on case '" + c.name +
                                  "' would be made in " + (fs::path(s.results) / b.name / c.name).string() +
                                  ", over " + what + "; choose another results directory";
      if (const toml::node* results = root.get("results")) reader.refuse(results->source(), message);
      throw Refusal{{s.file, 0, 0, message}};
    }
  }
  // The speed check's folder is removed whole: nothing kept may lie in it.
  const std::string speed = on_disk((fs::path(s.results) / kSpeedFolder).string());
  const size_t met = std::min(first_at(speed), first_under(speed));
  if (met == SIZE_MAX) return;
  const std::string what = met < cases ? "the inputs of case '" + s.cases[met].name + "'"
                           : met < blessed
                               ? "the baseline of case '" + s.cases[(met - cases) % cases].name + "'"
                               : "the blessed baselines in " + s.builds[met - blessed].baselines;
  const std::string message = (fs::path(s.results) / kSpeedFolder).string() +
                              ", which the speed check removes, would hold " + what +
                              "; choose another results directory";
  if (const toml::node* results = root.get("results")) reader.refuse(results->source(), message);
  throw Refusal{{s.file, 0, 0, message}};
}

// A build's command: a list of strings, the program first, with no zero byte
// and at most kMaxCommandBytes in all; a program named by a path is
// resolved from the suite's directory.
std::vector<std::string> read_command(const SuiteReader& reader, const toml::table& t,
                                      const std::string& build, const std::string& directory) {
  std::vector<std::string> command;
  const toml::node* node = t.get("command");
  if (node == nullptr) reader.refuse(t.source(), "[[build]] '" + build + "' has no command");
  const toml::array* argv = node->as_array();
  if (argv == nullptr || argv->empty()) {
    reader.refuse(node->source(),
                  "the command of build '" + build + "' must be a list of strings, the program first");
  }
  size_t command_bytes = 0;
  for (const toml::node& arg : *argv) {
    const auto* word = arg.as_string();
    if (word == nullptr) {
      reader.refuse(arg.source(), "the command of build '" + build + "' must hold strings only");
    }
    // The words go to the program as C strings: a zero byte would cut one short.
    if (word->get().find('\0') != std::string::npos) {
      reader.refuse(arg.source(), "a word of the command of build '" + build + "' holds a zero byte");
    }
    command_bytes += word->get().size();
    if (command_bytes > kMaxCommandBytes) {
      reader.refuse(arg.source(), "the command of build '" + build + "' is longer than " +
                                      std::to_string(kMaxCommandBytes) + " bytes");
    }
    command.push_back(word->get());
  }
  if (command.front().empty()) {
    reader.refuse(node->source(), "the command of build '" + build + "' names no program");
  }
  if (command.front().find('/') != std::string::npos) {
    reader.check_path(command.front(), *argv->get(0), "the program of build '" + build + "'");
    command.front() = resolve(directory, command.front());
  }
  return command;
}

// One [[build]] table; what it does not give comes from the suite's level
// (`s` read so far, its `timeout` and `slurm`).
SuiteBuild read_build(const SuiteReader& reader, const toml::table& t, const Suite& s, double timeout,
                      const SlurmOptions& slurm) {
  constexpr std::string_view where = "[[build]]";
  reader.only_keys(
      t, where,
      {"name", "command", "baselines", "timeout", "slurm", "policy", "check_speed", "speed_tolerance"});
  SuiteBuild b;
  b.name = reader.name(t, where);
  b.command = read_command(reader, t, b.name, s.directory);
  b.baselines = reader.path(t, "baselines", where, s.directory).value_or(s.baselines);
  b.timeout = reader.seconds(t, where).value_or(timeout);
  b.slurm = slurm;
  reader.slurm(t, "build '" + b.name + "'", b.slurm);
  b.policy = reader.policy(t, "the policy of build '" + b.name + "'");
  const std::string own = "build '" + b.name + "'";
  b.check_speed = reader.flag(t, "check_speed", own).value_or(s.check_speed);
  b.speed_tolerance = reader.tolerance(t, own).value_or(s.speed_tolerance);
  return b;
}

// One [[case]] table; its inputs must be a directory.
SuiteCase read_case(const SuiteReader& reader, const toml::table& t, const std::string& directory) {
  constexpr std::string_view where = "[[case]]";
  reader.only_keys(t, where, {"name", "inputs", "policy"});
  SuiteCase c;
  c.name = reader.name(t, where);
  reader.required_text(t, "inputs", where);
  c.inputs = *reader.path(t, "inputs", where, directory);
  if (const std::string why = not_a_directory(c.inputs); !why.empty()) {
    reader.refuse(t.get("inputs")->source(), "the inputs of case '" + c.name + "', " + c.inputs + ": " + why);
  }
  c.policy = reader.policy(t, "the policy of case '" + c.name + "'");
  return c;
}

Suite read_suite(const SuiteReader& reader, const toml::table& root, const std::string& file) {
  Suite s;
  s.file = file;
  // Absolute, so that a run started in its own working directory still finds
  // what the suite names.
  s.directory = fs::absolute(fs::path(file)).parent_path().lexically_normal().string();
  reader.only_keys(root, "the suite",
                   {"name", "baselines", "results", "timeout", "slurm", "policy", "check_speed",
                    "speed_tolerance", "build", "case"});
  s.name = reader.text(root, "name", "the suite").value_or("");
  s.baselines =
      reader.path(root, "baselines", "the suite", s.directory).value_or(resolve(s.directory, "baselines"));
  s.results =
      reader.path(root, "results", "the suite", s.directory).value_or(resolve(s.directory, "results"));
  const double timeout = reader.seconds(root, "the suite").value_or(kDefaultRunTimeout);
  SlurmOptions slurm;
  reader.slurm(root, "the suite", slurm);
  s.policy = reader.policy(root, "[policy]");
  s.check_speed = reader.flag(root, "check_speed", "the suite").value_or(false);
  s.speed_tolerance = reader.tolerance(root, "the suite").value_or(kDefaultSpeedTolerance);

  const toml::array* builds = reader.tables(root, "build");
  for (const toml::node& node : *builds) {
    s.builds.push_back(read_build(reader, *node.as_table(), s, timeout, slurm));
  }
  refuse_duplicates(reader, *builds, s.builds, "build");

  const toml::array* cases = reader.tables(root, "case");
  for (const toml::node& node : *cases) {
    s.cases.push_back(read_case(reader, *node.as_table(), s.directory));
  }
  refuse_duplicates(reader, *cases, s.cases, "case");
  refuse_overlaps(reader, root, s);
  return s;
}

// The parser names a place past the end of a line or of the file where the
// text ends inside a string or a value: the refusal points at the end of
// the file's last line instead, so that it is always a place in the file.
void within_text(std::string_view text, SuiteError& e) {
  if (e.line <= 0) return;
  int line = 1;
  size_t begin = 0;  // of the line
  while (line < e.line) {
    const size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) break;
    begin = end + 1;
    ++line;
  }
  int characters = 0;
  for (size_t k = begin; k < text.size() && text[k] != '\n'; ++k) {
    characters += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
  }
  if (line < e.line) e.column = characters + 1;  // past the last line: its end
  e.line = line;
  e.column = std::clamp(e.column, 1, characters + 1);
}

}  // namespace

std::string SuiteError::text() const {
  const std::string where = printable(file);
  if (line <= 0) return where + ": " + message;
  return where + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

bool safe_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  if (name.find("..") != std::string_view::npos) return false;
  auto alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  if (!alnum(name.front())) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return alnum(c) || c == '.' || c == '_' || c == '-'; });
}

SuiteLoad load_suite(const std::string& path) {
  SuiteLoad load;
  const SuiteReader reader(path);
  std::string text;
  try {
    TomlText file = read_toml_text(path, kMaxSuiteFileBytes);
    text = std::move(file.text);
    if (file.error) {
      std::string message = file.error->message;
      if (file.error->line == 0) message = "cannot read the suite file (" + message + ")";
      throw Refusal{{path, file.error->line, file.error->column, message}};
    }
    const toml::table root = toml::parse(std::string_view(text), std::string_view(path));
    load.suite = read_suite(reader, root, path);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    load.error = SuiteError{path, static_cast<int>(at.line), static_cast<int>(at.column),
                            std::string(e.description())};
    within_text(text, *load.error);
  } catch (const Refusal& r) {
    load.error = r.error;
  }
  // The sentence quotes the file's own text: shown safely wherever it goes.
  if (load.error) load.error->message = printable(load.error->message);
  return load;
}

EquivalencePolicy resolve_policy(const PolicyKeys& suite, const PolicyKeys& build, const PolicyKeys& kase) {
  EquivalencePolicy p;
  for (const PolicyKeys* level : {&suite, &build, &kase}) {
    if (level->records) {
      p.records = *level->records;
      p.ulp = level->ulp;
    }
    if (level->nan) p.nan = *level->nan;
    if (level->listing) p.listing = *level->listing;
  }
  return p;
}

RunSelection select_runs(const Suite& suite, const std::vector<std::string>& builds,
                         const std::vector<std::string>& cases) {
  RunSelection sel;
  auto matches = [](const std::vector<std::string>& globs, const std::string& name) {
    if (globs.empty()) return true;
    return std::any_of(globs.begin(), globs.end(),
                       [&](const std::string& g) { return fnmatch(g.c_str(), name.c_str(), 0) == 0; });
  };
  auto unmatched = [](const std::vector<std::string>& globs, const auto& entries,
                      const char* kind) -> std::string {
    for (const std::string& g : globs) {
      const bool any = std::any_of(entries.begin(), entries.end(),
                                   [&](const auto& e) { return fnmatch(g.c_str(), e.name.c_str(), 0) == 0; });
      if (!any) return std::string("no ") + kind + " of the suite matches '" + g + "'";
    }
    return "";
  };
  sel.error = unmatched(builds, suite.builds, "build");
  if (sel.error.empty()) sel.error = unmatched(cases, suite.cases, "case");
  if (!sel.error.empty()) return sel;
  for (size_t b = 0; b < suite.builds.size(); ++b) {
    if (!matches(builds, suite.builds[b].name)) continue;
    for (size_t c = 0; c < suite.cases.size(); ++c) {
      if (matches(cases, suite.cases[c].name)) sel.runs.push_back({b, c});
    }
  }
  return sel;
}

}  // namespace sstwalk::kit

/*
 * Reads a suite file into absolute paths, commands and limits, and picks the runs that name
 * patterns ask for. The TOML tree is checked while it is read: the first fault is thrown with its
 * position, and load_suite turns that, like a syntax error, into a SuiteError. Values for the
 * whole suite are read before the builds, which inherit them, and the checks across entries come
 * once those entries are complete. Names and results directory together decide where runs are
 * made, so names are restricted and the resulting directories compared with inputs and baselines
 * before a suite is handed out.
 */
#include "kit/core/suite/suite_file.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <utility>
#include <vector>

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;

// A refusal on its way out of the parse.
struct Refusal {
  SuiteError error;
};

// Typed access to the TOML nodes. An absent optional key gives nullopt, or leaves the target as it
// was, while a value of the wrong type is refused at its own position. Its only state is the file
// name put into errors, so one const reader serves the whole load.
class SuiteReader {
 public:
  explicit SuiteReader(std::string file) : file_(std::move(file)) {}

  // Declared noreturn, and callers rely on it: after a null check that refuses, they use the
  // pointer without an else.
  [[noreturn]] void refuse(const toml::source_region& at, std::string message) const {
    throw Refusal{
        {file_, static_cast<int>(at.begin.line), static_cast<int>(at.begin.column), std::move(message)}};
  }

  // Every key of `table` must be one of `known`.
  void only_keys(const toml::table& table, std::string_view where,
                 std::initializer_list<std::string_view> known) const {
    // Refusing unknown keys makes a misspelt one visible; "timeuot" would otherwise be ignored and
    // the default limit used in silence.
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
    // An absent key has no position of its own, so the error points at the table that lacks it.
    if (!s) refuse(table.source(), std::string(where) + " has no " + std::string(key));
    return *s;
  }

  std::optional<double> seconds(const toml::table& table, std::string_view where) const {
    const toml::node* node = table.get("timeout");
    if (node == nullptr) return std::nullopt;
    double value = 0.0;
    // TOML keeps integers and floats apart, so 30 and 30.5 arrive as different node types; both
    // are accepted.
    if (const auto* i = node->as_integer()) {
      value = static_cast<double>(i->get());
    } else if (const auto* f = node->as_floating_point()) {
      value = f->get();
    } else {
      refuse(node->source(), "timeout in " + std::string(where) + " must be a number of seconds");
    }
    // Written as a negation so that nan, which TOML allows, is refused as well: a comparison with
    // it is false.
    if (!(value > 0.0)) {
      refuse(node->source(), "timeout in " + std::string(where) + " must be more than 0 seconds");
    }
    return value;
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

  // Overwrites only the options that are given. If the suite sets partition "a" and account "x"
  // and a build sets partition "b", the build ends with "b" and "x".
  void slurm(const toml::table& parent, std::string_view where, SlurmOptions& options) const {
    const toml::node* node = parent.get("slurm");
    if (node == nullptr) return;
    const toml::table* table = node->as_table();
    if (table == nullptr) refuse(node->source(), "slurm in " + std::string(where) + " must be a table");
    const std::string here = "the slurm table of " + std::string(where);
    only_keys(*table, here, {"partition", "account", "time"});
    if (auto v = text(*table, "partition", here)) options.partition = *v;
    if (auto v = text(*table, "account", here)) options.account = *v;
    if (auto v = text(*table, "time", here)) options.time = *v;
  }

  const toml::array* tables(const toml::table& root, std::string_view key) const {
    const toml::node* node = root.get(key);
    if (node == nullptr) {
      throw Refusal{{file_, 0, 0, "the suite has no [[" + std::string(key) + "]]"}};
    }
    const toml::array* array = node->as_array();
    // After this check the array has at least one element and each is a table, so read_suite
    // dereferences as_table() without a test.
    if (array == nullptr || !array->is_array_of_tables() || array->empty()) {
      refuse(node->source(), std::string(key) + " must be given as [[" + std::string(key) + "]] tables");
    }
    return array;
  }

 private:
  std::string file_;
};

// `path` taken from `base` unless it is absolute.
std::string resolve(const std::string& base, const std::string& path) {
  // An empty path stays empty instead of turning into the base directory. Otherwise "../bin" from
  // "/s/t" gives "/s/bin", worked out on the text alone, without following links.
  if (path.empty() || path.front() == '/') return path;
  return (fs::path(base) / path).lexically_normal().string();
}

// Why `path` is not a directory one can run from, or "" when it is one.
std::string not_a_directory(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a directory is accepted.
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  return S_ISDIR(st.st_mode) ? "" : "not a directory";
}

// Entry k must have been read from table k, since the position is taken from the table and the
// name from the entry. For the names a, b, a the third is refused and the message gives the line
// of the first.
template <typename Entry>
void refuse_duplicates(const SuiteReader& reader, const toml::array& tables,
                       const std::vector<Entry>& entries, std::string_view kind) {
  for (size_t k = 1; k < entries.size(); ++k) {
    for (size_t j = 0; j < k; ++j) {
      if (entries[j].name != entries[k].name) continue;
      const auto& first = tables[j].as_table()->get("name")->source().begin;
      reader.refuse(tables[k].as_table()->get("name")->source(),
                    "the " + std::string(kind) + " name '" + entries[k].name + "' is already used at line " +
                        std::to_string(first.line));
    }
  }
}

// `inner` is `outer` or lies inside it, the two taken as they resolve on disk.
bool within(const std::string& inner, const std::string& outer) {
  std::error_code ec;
  // weakly_canonical resolves links in the part of the path that exists and normalises the rest,
  // so a results directory that has not been made yet can be compared too.
  const fs::path a = fs::weakly_canonical(inner, ec), b = fs::weakly_canonical(outer, ec);
  auto i = a.begin();
  // Compares whole components: "/a/bc" is not within "/a/b", although the text begins the same. If
  // inner runs out first, it lies above outer and the answer is false.
  for (auto o = b.begin(); o != b.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == a.end() || *i != *o) return false;
  }
  return true;
}

// A run's directory is removed before the run and filled with copies of
// its inputs: it must neither hold nor lie inside a case's inputs or a
// baseline.
void refuse_overlaps(const SuiteReader& reader, const toml::table& root, const Suite& s) {
  // What runs must keep clear of, with the words for the message. Two builds and three cases give
  // 3 inputs and 6 baselines, so each of the 6 runs is compared with 9 paths.
  std::vector<std::pair<std::string, std::string>> kept;
  for (const SuiteCase& c : s.cases) kept.push_back({"the inputs of case '" + c.name + "'", c.inputs});
  for (const SuiteBuild& b : s.builds) {
    for (const SuiteCase& c : s.cases) {
      kept.push_back({"the baseline of case '" + c.name + "'", (fs::path(b.baselines) / c.name).string()});
    }
  }
  for (const SuiteBuild& b : s.builds) {
    for (const SuiteCase& c : s.cases) {
      const std::string run = (fs::path(s.results) / b.name / c.name).string();
      for (const auto& [what, path] : kept) {
        // Both directions matter: a kept directory inside the run's would be removed with it, and
        // a run's directory inside a kept one would change what that holds.
        if (!within(path, run) && !within(run, path)) continue;
        const std::string message = "the run of build '" + b.name + "' on case '" + c.name +
                                    "' would be made in " + run + ", over " + what +
                                    "; choose another results directory";
        // With the default results directory there is no key to point at, so the error carries no
        // line.
        if (const toml::node* results = root.get("results")) reader.refuse(results->source(), message);
        throw Refusal{{s.file, 0, 0, message}};
      }
    }
  }
}

// Builds the whole suite or throws; a partly filled one does not reach the caller. The overlap
// check is last because it needs the results directory and all builds and cases.
Suite read_suite(const SuiteReader& reader, const toml::table& root, const std::string& file) {
  Suite s;
  s.file = file;
  // Absolute, so that a run started in its own working directory still finds
  // what the suite names.
  s.directory = fs::absolute(fs::path(file)).parent_path().lexically_normal().string();
  reader.only_keys(root, "the suite", {"name", "baselines", "results", "timeout", "slurm", "build", "case"});
  s.name = reader.text(root, "name", "the suite").value_or("");
  s.baselines = resolve(s.directory, reader.text(root, "baselines", "the suite").value_or("baselines"));
  s.results = resolve(s.directory, reader.text(root, "results", "the suite").value_or("results"));
  // A build's own limit wins over the suite's, and the suite's over kDefaultRunTimeout.
  const double timeout = reader.seconds(root, "the suite").value_or(kDefaultRunTimeout);
  SlurmOptions slurm;
  reader.slurm(root, "the suite", slurm);

  const toml::array* builds = reader.tables(root, "build");
  for (const toml::node& node : *builds) {
    const toml::table& t = *node.as_table();
    constexpr std::string_view where = "[[build]]";
    reader.only_keys(t, where, {"name", "command", "baselines", "timeout", "slurm"});
    SuiteBuild b;
    b.name = reader.name(t, where);
    const toml::node* command = t.get("command");
    if (command == nullptr) reader.refuse(t.source(), "[[build]] '" + b.name + "' has no command");
    const toml::array* argv = command->as_array();
    if (argv == nullptr || argv->empty()) {
      reader.refuse(command->source(),
                    "the command of build '" + b.name + "' must be a list of strings, the program first");
    }
    for (const toml::node& arg : *argv) {
      const auto* word = arg.as_string();
      if (word == nullptr) {
        reader.refuse(arg.source(), "the command of build '" + b.name + "' must hold strings only");
      }
      b.command.push_back(word->get());
    }
    // A list such as [""] passes the test for an empty list, so the program's name is tested by
    // itself.
    if (b.command.front().empty()) {
      reader.refuse(command->source(), "the command of build '" + b.name + "' names no program");
    }
    // The command starts in the run's directory, where a relative program path would no longer
    // lead to the same file. In a suite in "/s/t", "../bin/sim" becomes "/s/bin/sim"; a bare "sim"
    // is left for the PATH search.
    if (b.command.front().find('/') != std::string::npos) {
      b.command.front() = resolve(s.directory, b.command.front());
    }
    // The suite's baselines are already resolved, and resolve returns an absolute path unchanged.
    b.baselines = resolve(s.directory, reader.text(t, "baselines", where).value_or(s.baselines));
    b.timeout = reader.seconds(t, where).value_or(timeout);
    // The suite's options are copied first, so that the build's table only has to name what
    // differs.
    b.slurm = slurm;
    reader.slurm(t, "build '" + b.name + "'", b.slurm);
    s.builds.push_back(std::move(b));
  }
  refuse_duplicates(reader, *builds, s.builds, "build");

  const toml::array* cases = reader.tables(root, "case");
  for (const toml::node& node : *cases) {
    const toml::table& t = *node.as_table();
    constexpr std::string_view where = "[[case]]";
    reader.only_keys(t, where, {"name", "inputs"});
    SuiteCase c;
    c.name = reader.name(t, where);
    const std::string inputs = reader.required_text(t, "inputs", where);
    c.inputs = resolve(s.directory, inputs);
    // Inputs must exist when the suite is loaded; the results directory and the baselines are not
    // required to.
    if (const std::string why = not_a_directory(c.inputs); !why.empty()) {
      reader.refuse(t.get("inputs")->source(),
                    "the inputs of case '" + c.name + "', " + c.inputs + ": " + why);
    }
    s.cases.push_back(std::move(c));
  }
  refuse_duplicates(reader, *cases, s.cases, "case");
  refuse_overlaps(reader, root, s);
  return s;
}

}  // namespace

std::string SuiteError::text() const {
  // With a position the text reads "suite.toml:3:1: message"; without one, "suite.toml: message".
  if (line <= 0) return file + ": " + message;
  return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

// A name becomes one component of a path that is later removed, so it may hold no slash and no
// "..", and may not begin with a dot. "v1.2_x-3" passes; ".old", "a..b" and "a/b" do not.
bool safe_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  if (name.find("..") != std::string_view::npos) return false;
  auto alnum = [](char c) {
    // The ranges are written out so that the answer does not depend on the locale, as isalnum's
    // would.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  if (!alnum(name.front())) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return alnum(c) || c == '.' || c == '_' || c == '-'; });
}

SuiteLoad load_suite(const std::string& path) {
  SuiteLoad load;
  const SuiteReader reader(path);
  try {
    const toml::table root = toml::parse_file(path);
    // If read_suite throws, the assignment does not take place, so a load with an error holds a
    // default suite.
    load.suite = read_suite(reader, root, path);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    std::string message(e.description());
    if (at.line == 0) message = "cannot read the suite file (" + message + ")";
    load.error = SuiteError{path, static_cast<int>(at.line), static_cast<int>(at.column), message};
  } catch (const Refusal& r) {
    load.error = r.error;
  }
  return load;
}

// Shell patterns choose builds and cases, and an empty list means all of them. A pattern that
// matches nothing is an error, so a mistyped name does not quietly shrink the selection.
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
  // Builds are checked first; the cases are looked at only when the build patterns are in order,
  // so one reason is given at a time.
  sel.error = unmatched(builds, suite.builds, "build");
  if (sel.error.empty()) sel.error = unmatched(cases, suite.cases, "case");
  if (!sel.error.empty()) return sel;
  // Runs come out build by build, each with its cases in file order: two builds and three cases
  // give (0,0), (0,1), (0,2), (1,0) and so on. A pair is added once even when several patterns
  // match it.
  for (size_t b = 0; b < suite.builds.size(); ++b) {
    if (!matches(builds, suite.builds[b].name)) continue;
    for (size_t c = 0; c < suite.cases.size(); ++c) {
      if (matches(cases, suite.cases[c].name)) sel.runs.push_back({b, c});
    }
  }
  return sel;
}

}  // namespace sstwalk::kit

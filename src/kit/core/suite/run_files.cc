/*
 * Turns a picked build and case into the order a run is made from, and carries the run's outcome
 * through a TOML file in its directory. Writer and reader are tied only by the file name and the
 * key names, so a key changed in one must change in the other.
 */
#include "kit/core/suite/run_files.h"

#include <toml++/toml.h>

#include <sstream>

#include "kit/core/files/path_in.h"
#include "kit/core/files/staged_file.h"

namespace sstwalk::kit {

RunOrder run_order(const Suite& suite, const RunPick& pick) {
  // The pick holds indices, so it must come from a selection made on this same suite.
  const SuiteBuild& b = suite.builds[pick.build];
  const SuiteCase& c = suite.cases[pick.kase];
  RunOrder r;
  r.build = b.name;
  r.kase = c.name;
  r.command = b.command;
  r.inputs = c.inputs;
  r.directory = path_in(path_in(suite.results, b.name), c.name);
  r.timeout = b.timeout;
  return r;
}

std::string write_outcome(const std::string& directory, const RunOutcome& o) {
  const toml::table t{{"ran", o.ran},       {"error", o.error},         {"status", o.status},
                      {"signal", o.signal}, {"timed_out", o.timed_out}, {"seconds", o.seconds},
                      {"host", o.host}};
  std::ostringstream out;
  out << t << "\n";
  return write_file_replacing(path_in(directory, kOutcomeFile), out.str());
}

RunOutcome read_outcome(const std::string& directory) {
  RunOutcome o;
  const std::string path = path_in(directory, kOutcomeFile);
  try {
    const toml::table t = toml::parse_file(path);
    o.ran = t["ran"].value_or(false);
    o.error = t["error"].value_or(std::string());
    o.status = static_cast<int>(t["status"].value_or(int64_t{-1}));
    o.signal = static_cast<int>(t["signal"].value_or(int64_t{0}));
    o.timed_out = t["timed_out"].value_or(false);
    o.seconds = t["seconds"].value_or(0.0);
    o.host = t["host"].value_or(std::string());
  } catch (const toml::parse_error& e) {
    // A file that cannot be opened arrives here too, since toml++ reports it as a parse_error; the
    // caller then sees ran false and status -1.
    o = RunOutcome{};
    o.error = "the run left no outcome (" + path + ": " + std::string(e.description()) + ")";
  }
  return o;
}

}  // namespace sstwalk::kit

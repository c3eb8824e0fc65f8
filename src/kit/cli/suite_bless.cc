// sstkit suite bless and sstkit suite history (kit/cli/suite_bless.h).
#include "kit/cli/suite_bless.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kit/cli/command_result.h"
#include "kit/cli/json_values.h"
#include "kit/suite/baseline.h"
#include "kit/suite/bless.h"
#include "kit/suite/run_files.h"

namespace sstwalk::kit {
namespace {

using nlohmann::json;

// Two subcommands share one shape here: CLI11 fills a BlessArgs, the callback stores a closure in
// the caller's CommandRunner instead of doing the work, and that closure hands finish_command a
// result, a body that fills it and two renderers, JSON and text. The body returns the exit status
// and records a refusal in the CommandFault part of the result. Blessing loads the suite, takes
// the results lock, then calls bless_run; history reads the trails without a lock. A refusal can
// come at several steps, so the renderers must cope with a partly filled result.
constexpr const char* kBlessFooter =
    "Makes the build's last run of the case (RESULTS/BUILD/CASE) the baseline that\n"
    "this build's runs of the case are judged against from then on: it is stored in\n"
    "BASELINES/_blessed/BUILD/CASE of the build's baselines directory, where no other\n"
    "build looks, so every other build is judged as before. Each blessing is added to\n"
    "the trail BASELINES/_history.toml: when, the build, the case, the reason as given,\n"
    "the run's outcome file, and the SHA-256 of the baseline it replaced (or none).\n"
    "The results directory is locked while it blesses, as for suite run.\n"
    "\n"
    "Exit status:\n"
    "  0  the run is blessed and recorded\n"
    "  2  a bad suite file, a usage error, an unknown build or case, no reason, no run,\n"
    "     a run that did not end (no outcome, not started) or was stopped at its time\n"
    "     limit, results in use by another suite (a run still being made), a baseline\n"
    "     or a trail that cannot be read or written";

constexpr const char* kHistoryFooter =
    "Prints the blessings of the suite's builds, oldest first, from the trails\n"
    "BASELINES/_history.toml of their baselines directories.\n"
    "\n"
    "Exit status:\n"
    "  0  the trail was read (it may hold no blessing)\n"
    "  2  a bad suite file, a usage error, an unknown build or case, a trail that\n"
    "     cannot be read (larger than 16 MiB, not TOML, a blessing without its keys)";

// Serves both subcommands. For history an empty build or kase means no filter, and reason stays
// empty.
struct BlessArgs {
  std::string file, build, kase, reason;
  bool json = false;
};

struct BlessCommandResult : CommandFault {
  std::string file;
  BlessResult bless;
  // Set only after bless_run reports no fault; the renderers read bless.blessing only when it is
  // true.
  bool blessed = false;
};

struct HistoryCommandResult : CommandFault {
  std::string file, build, kase;
  HistoryRead history;
};

// Strings pass through printable(), keys of the run table included; should two keys print alike,
// the later value overwrites the earlier.
json blessing_json(const Blessing& b) {
  // Starts as an explicit array because a default json is null: a blessing with no command words
  // must give [], not null. The run object below follows the same rule with {}.
  json command = json::array();
  for (const std::string& word : b.command) command.push_back(printable(word));
  json run = json::object();
  for (const auto& [key, value] : b.run) run[printable(key)] = printable(value);
  return {{"when", printable(b.when)},
          {"build", printable(b.build)},
          {"case", printable(b.kase)},
          {"reason", printable(b.reason)},
          {"results", printable(b.results)},
          {"baseline", printable(b.baseline)},
          {"sha256", printable(b.sha256)},
          {"command", command},
          {"ended", text_or_null(printable(b.ended))},
          {"run", run},
          {"replaced", b.replaced ? json{{"directory", printable(b.replaced->directory)},
                                         {"sha256", printable(b.replaced->sha256)}}
                                  : json(nullptr)}};
}

// Ends with its own newline, so bless_text and history_text can append it as it is.
std::string replaced_line(const Blessing& b) {
  if (!b.replaced) return "  replaced: none\n";
  return "  replaced: " + printable(b.replaced->directory) + " (sha256 " + printable(b.replaced->sha256) +
         ")\n";
}

// The same six keys appear on success and on refusal; blessing is null unless blessed is set,
// while the trail is reported either way.
json bless_json(const BlessCommandResult& r) {
  return {{"file", r.file},
          {"trail", text_or_null(r.bless.trail)},
          {"blessed", r.blessed},
          {"blessing", r.blessed ? blessing_json(r.bless.blessing) : json(nullptr)},
          {"error", text_or_null(r.error)},
          {"error_code", text_or_null(r.error_code)}};
}

// Empty after a refusal, whose message stays in r.error.
std::string bless_text(const BlessCommandResult& r) {
  if (!r.blessed) return "";
  const Blessing& b = r.bless.blessing;
  return "blessed " + b.build + " / " + b.kase + ": its run in " + printable(b.results) +
         " is its baseline now\n" + "  baseline: " + printable(b.baseline) + " (sha256 " + b.sha256 + ")\n" +
         replaced_line(b) + "  recorded in " + printable(r.bless.trail) + "\n";
}

json history_json(const HistoryCommandResult& r) {
  // An explicit array, so a trail without blessings prints [] rather than null.
  json blessings = json::array();
  for (const Blessing& b : r.history.blessings) blessings.push_back(blessing_json(b));
  return {{"file", r.file},
          {"build", text_or_null(r.build)},
          {"case", text_or_null(r.kase)},
          {"trails", r.history.trails},
          {"blessings", blessings},
          {"error", text_or_null(r.error)},
          {"error_code", text_or_null(r.error_code)}};
}

std::string history_text(const HistoryCommandResult& r) {
  // On any error no listing is given, not even the blessings read before it, so a partial trail
  // cannot pass for a whole one.
  if (!r.error.empty()) return "";
  std::string text;
  for (const Blessing& b : r.history.blessings) {
    text += printable(b.when) + " " + printable(b.build) + " / " + printable(b.kase) + "\n";
    text += "  reason: " + printable(b.reason) + "\n";
    text += "  run: " + printable(b.results);
    if (!b.ended.empty()) text += " (ended " + printable(b.ended) + ")";
    text += "\n  outcome:";
    // Each pair is written with a leading space, so a key exit with value 0 gives "outcome:
    // exit=0", and an empty table leaves the bare label.
    for (const auto& [key, value] : b.run) text += " " + printable(key) + "=" + printable(value);
    text += "\n  command:";
    for (const std::string& word : b.command) text += " " + printable(word);
    text += "\n  baseline: " + printable(b.baseline) + " (sha256 " + printable(b.sha256) + ")\n";
    text += replaced_line(b);
  }
  const size_t n = r.history.blessings.size();
  // The count closes the listing: 0 gives "no blessings", 1 gives "1 blessing", 2 gives "2
  // blessings".
  text +=
      n == 0 ? std::string("no blessings\n") : std::to_string(n) + (n == 1 ? " blessing\n" : " blessings\n");
  return text;
}

// Fills the result of a bless; returns the exit status.
int bless(const BlessArgs& a, BlessCommandResult& r) {
  // Set before anything can fail, so that a refusal's JSON still names the suite file.
  r.file = a.file;
  SuiteLoad load = load_suite(a.file);
  if (load.error) return r.refuse(kExitTrouble, load.error->text(), "suite.bad_suite_file");
  // Refers into load, which must therefore stay in scope as long as suite is used.
  const Suite& suite = load.suite;
  // Declared at function level, not inside the if, so that the lock object lives until bless has
  // returned. It comes after loading because the directory to lock is known only from the suite.
  ResultsLock lock;
  if (std::string why = lock.take(suite.results); !why.empty()) {
    return r.refuse(kExitTrouble, why, "suite.results_locked");
  }
  // Stored before the fault is examined, so the trail path reaches bless_json even when the run is
  // refused.
  r.bless = bless_run(suite, a.build, a.kase, a.reason, utc_now_text());
  if (r.bless.fault != BlessFault::none) {
    return r.refuse(kExitTrouble, r.bless.error,
                    "suite." + std::string(bless_fault_name(r.bless.fault)));
  }
  r.blessed = true;
  return kExitFine;
}

// Fills the result of a history; returns the exit status.
int history(const BlessArgs& a, HistoryCommandResult& r) {
  r.file = a.file;
  r.build = a.build;
  r.kase = a.kase;
  SuiteLoad load = load_suite(a.file);
  if (load.error) return r.refuse(kExitTrouble, load.error->text(), "suite.bad_suite_file");
  const Suite& suite = load.suite;
  // Without this check a misspelt build would look like one that has no blessings. An empty name
  // skips it, as no filter was given; the case check works alike.
  if (!a.build.empty() && find_build(suite, a.build) == nullptr) {
    return r.refuse(kExitTrouble, "the suite " + suite.file + " has no build '" + printable(a.build) + "'",
                    "suite.unknown_build");
  }
  if (!a.kase.empty() && find_case(suite, a.kase) == nullptr) {
    return r.refuse(kExitTrouble, "the suite " + suite.file + " has no case '" + printable(a.kase) + "'",
                    "suite.unknown_case");
  }
  r.history = read_history(suite, a.build, a.kase);
  if (!r.history.error.empty()) {
    return r.refuse(kExitTrouble, r.history.error, "suite.unreadable_trail");
  }
  return kExitFine;
}

}  // namespace

void add_suite_bless_commands(CLI::App& suite, CommandRunner& run) {
  // Shared because the options bind references to its fields and the stored closure reads them
  // after this function has returned; a plain local would dangle.
  auto b = std::make_shared<BlessArgs>();
  CLI::App* bless_sub = suite.add_subcommand(
      "bless", "Make one build's last run of a case the baseline that build is judged against.");
  bless_sub->footer(kBlessFooter);
  bless_sub->add_option("SUITE", b->file, "the suite file (TOML)")->required();
  bless_sub->add_option("--build", b->build, "the build whose run is blessed")->required()->type_name("NAME");
  bless_sub->add_option("--case", b->kase, "the case it ran")->required()->type_name("NAME");
  // Not marked required, unlike the build and the case: a missing reason arrives at bless_run as
  // an empty string and is refused there with a fault code.
  bless_sub->add_option("--reason", b->reason, "why this run is the build's baseline (kept in the trail)")
      ->type_name("TEXT");
  bless_sub->add_flag("--json", b->json, "print one JSON document instead of the text");
  // Captures run by reference, so the caller's runner must outlive parsing. The inner closure
  // holds only b and makes its result afresh when it is called.
  bless_sub->callback([&run, b] {
    run = [b] {
      BlessCommandResult r;
      return finish_command(
          "suite bless", b->json, r, [&] { return bless(*b, r); }, bless_json, bless_text);
    };
  });

  // Separate from b, so the two subcommands never write to the same fields.
  auto h = std::make_shared<BlessArgs>();
  CLI::App* history_sub =
      suite.add_subcommand("history", "Print the blessings of the suite's builds, oldest first.");
  history_sub->footer(kHistoryFooter);
  history_sub->add_option("SUITE", h->file, "the suite file (TOML)")->required();
  history_sub->add_option("--build", h->build, "only the blessings of this build")->type_name("NAME");
  history_sub->add_option("--case", h->kase, "only the blessings of this case")->type_name("NAME");
  history_sub->add_flag("--json", h->json, "print one JSON document instead of the text");
  history_sub->callback([&run, h] {
    run = [h] {
      HistoryCommandResult r;
      return finish_command(
          "suite history", h->json, r, [&] { return history(*h, r); }, history_json, history_text);
    };
  });
}

}  // namespace sstwalk::kit

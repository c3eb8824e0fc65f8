// sstkit compare: two runs side by side, the first divergence decoded, and
// its likely cause (kit/core/compare/run_compare.h, kit/cli/compare_report.h).
#include <CLI/CLI.hpp>

#include <memory>
#include <optional>

#include "kit/cli/command.h"
#include "kit/cli/command_result.h"
#include "kit/cli/compare_prints.h"
#include "kit/cli/compare_report.h"
#include "kit/core/compare/run_compare.h"

namespace sstwalk::kit {
namespace {

constexpr const char* kCompareFooter =
    "REF and TEST are record files (fort.16) or run directories holding fort.16\n"
    "and, when present, listing.txt. Records are compared bit for bit unless a\n"
    "tolerance is given, over the steps both runs hold; a run that stops early, a\n"
    "damaged record or a cut last record is named and never tolerated. Listings are\n"
    "compared value by value in sstwalk's layout or another (--layout: byte for byte).\n"
    "\n"
    "Exit status:\n"
    "  0  the runs are identical, or their records differ only within the tolerance\n"
    "     and their listings hold the same values\n"
    "  1  they differ, stop at different steps, or a record is damaged\n"
    "  2  a usage error, or a file that cannot be read or is not a run's output\n"
    "     (no whole record framing, not a listing, an unreadable inputs directory)";

// Holds the values CLI11 parses for one compare command. The options bind to these members by
// reference, so the object has to stay at one address until parsing and the run are over. The
// three tolerances are optionals so that an explicit --ulp 0 can be told from no tolerance given.
struct CompareArgs {
  CompareOptions options;
  std::optional<uint64_t> ulp;
  std::optional<double> abs, rel;
  size_t max_report = kDefaultMaxReport;
  bool json = false;
};

// Folds the tolerance flags into options.tolerance and then picks the digest comparison or the run
// comparison. The folding has to come first, because compare_with_prints refuses a tolerance by
// its kind: --ulp 0 still sets the kind to ulp and is refused beside a fingerprint.
int run_compare(CompareArgs& args) {
  CompareOptions& o = args.options;
  // At most one of the three is set, since the options exclude one another at parse time. Without
  // that, the later assignment would win, so --ulp 4 with --rel 0.1 would compare by rel alone.
  if (args.ulp) o.tolerance = {ToleranceKind::ulp, *args.ulp, 0.0, false};
  if (args.abs) o.tolerance = {ToleranceKind::abs, 0, *args.abs, false};
  if (args.rel) o.tolerance = {ToleranceKind::rel, 0, *args.rel, false};
  // A fingerprint on either side is compared by its digests.
  if (takes_fingerprint(o)) return compare_with_prints(o, args.json, args.max_report);
  // --test-inputs without --inputs is refused by the option's needs().
  CompareResult result;
  return finish_command(
      "compare", args.json, result,
      [&] {
        // The result is replaced whole, and the status is read from it afterwards. If compare_runs
        // throws OutOfMemory, the assignment does not happen and finish_command puts its error
        // into the still empty result, which both renderers accept.
        result = compare_runs(o);
        return compare_status(result);
      },
      [&](const CompareResult& r) { return compare_json(r, args.max_report); },
      [&](const CompareResult& r) { return compare_text(r, args.max_report); });
}

}  // namespace

void add_compare_command(CLI::App& app, CommandRunner& run) {
  auto args = std::make_shared<CompareArgs>();
  CLI::App* sub = app.add_subcommand(
      "compare", "Compare two runs: records bit for bit, listings line by line, the first "
                 "divergence decoded and its likely cause.");
  sub->footer(kCompareFooter);
  sub->add_option("REF", args->options.ref, "the reference run (record file or run directory)")
      ->required();
  sub->add_option("TEST", args->options.test, "the run to check (record file or run directory)")
      ->required();
  // Exactly two paths are required, so options.listings is either empty or a pair, REF's listing
  // before TEST's.
  sub->add_option("--listing", args->options.listings, "the two runs' listings: REF_LISTING TEST_LISTING")
      ->expected(2)
      ->type_name("REF_LISTING TEST_LISTING");
  CLI::Option* inputs =
      sub->add_option("--inputs", args->options.inputs,
                      "REF's input directory: recompute the divergent steps from it under the exact "
                      "blend and the usual wrong ones")
          ->type_name("DIR");
  sub->add_option("--test-inputs", args->options.test_inputs,
                  "TEST's input directory: name the slots whose value at (30, 30) differs")
      ->type_name("DIR")
      ->needs(inputs);
  CLI::Option* ulp = sub->add_option("--ulp", args->ulp,
                                     "count a pair within N units in the last place as equal")
                         ->type_name("N")
                         ->check(CLI::NonNegativeNumber);
  CLI::Option* abs = sub->add_option("--abs", args->abs,
                                     "count a pair whose difference is at most X as equal")
                         ->type_name("X")
                         ->check(CLI::NonNegativeNumber);
  CLI::Option* rel = sub->add_option("--rel", args->rel,
                                     "count a pair within X times |REF| of each other as equal")
                         ->type_name("X")
                         ->check(CLI::NonNegativeNumber);
  // An exclusion in CLI11 works in both directions, so these three calls cover each pair of
  // tolerances whatever their order on the command line.
  ulp->excludes(abs)->excludes(rel);
  abs->excludes(rel);
  sub->add_option("--max-report", args->max_report,
                  "how many runs of divergent steps to list (default 10)")
      ->type_name("K")
      ->check(CLI::NonNegativeNumber);
  sub->add_flag("--layout", args->options.layout,
                "the listings must be laid out as sstwalk's, byte for byte (else they are "
                "compared value by value, whatever their layout)");
  sub->add_flag("--json", args->json, "print one JSON document instead of the text report");
  // The outer lambda refers to the caller's run, which must therefore still exist when CLI11
  // parses. Both lambdas hold a copy of the shared pointer, so the parsed arguments live on after
  // this function returns and for as long as the stored runner does.
  sub->callback([&run, args] { run = [args] { return run_compare(*args); }; });
}

}  // namespace sstwalk::kit

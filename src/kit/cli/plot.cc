// sstkit plot: a picture of a run, of a monthly field, or of two runs
// compared, written as PNG, SVG or PDF with PLplot.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "kit/cli/command.h"
#include "kit/core/files/monthly_field.h"
#include "kit/plot/plot_output.h"
#include "kit/plot/plot_pictures.h"
#include "kit/core/compare/sample_diff.h"
#include "kit/core/runs/run_series.h"
#include "kit/core/values/value_stats.h"

namespace sstwalk::kit {

namespace {

constexpr const char* kPlotHelp =
    "Draw a picture with PLplot; the format follows OUT's extension (.png 1200 x 700\n"
    "pixels, .svg, .pdf).\n"
    "  sstkit plot RUN -o OUT             the sample against model time, the bracket\n"
    "                                     changes and months, FA and FB below\n"
    "  sstkit plot --field FILE -o OUT    a monthly field as a map with a colour bar\n"
    "  sstkit plot --compare REF TEST -o OUT\n"
    "                                     ulp distance and difference of TEST against REF\n"
    "RUN, REF and TEST are record files or directories holding fort.16.";

constexpr const char* kPlotExitCodes =
    "Exit status: 0 the picture was written; 2 a usage error, an unknown picture\n"
    "format, an input that cannot be read or is not a whole record file, or a\n"
    "picture that cannot be written (OUT is then left as it was).\n";

struct PlotOptions {
  std::vector<std::string> runs;
  std::string field;
  std::vector<std::string> compare;
  std::string out;
  bool json = false;
};

int trouble(const std::string& message) { return command_error("plot", kExitTrouble, message); }

int report(const PlotOptions& o, const char* kind, const nlohmann::json& details) {
  if (o.json) {
    nlohmann::json doc = {{"output", o.out}, {"kind", kind}};
    doc.update(details);
    std::cout << doc.dump(2) << "\n";
  } else {
    std::cout << "wrote " << o.out << " (" << kind << " picture)\n";
  }
  return kExitFine;
}

int run_plot(const PlotOptions& o) {
  const int kinds = (o.runs.empty() ? 0 : 1) + (o.field.empty() ? 0 : 1) +
                    (o.compare.empty() ? 0 : 1);
  if (kinds != 1) {
    return trouble("give one of: RUN, --field FILE, or --compare REF TEST");
  }
  if (o.runs.size() > 1) return trouble("one RUN at a time (use --compare REF TEST for two)");
  const PictureDevice device = picture_device(o.out);
  if (!device.error.empty()) return trouble(device.error);

  if (!o.runs.empty()) {
    const RunSeries run = load_run(o.runs.front());
    if (!run.ok()) return trouble(run.error);
    const std::string problem = write_picture(
        o.out, device.device, [&] { draw_run_picture(o.runs.front(), run.samples); });
    if (!problem.empty()) return trouble(problem);
    const ValueStats summary = value_stats(run.samples);
    return report(o, "run",
                  {{"run", run.path},
                   {"steps", run.samples.size()},
                   {"nan", summary.nan},
                   {"infinite", summary.pos_inf + summary.neg_inf}});
  }
  if (!o.field.empty()) {
    const MonthlyField field = load_monthly_field(o.field);
    if (!field.ok()) return trouble(field.error);
    const std::string problem =
        write_picture(o.out, device.device, [&] { draw_field_picture(o.field, field.values); });
    if (!problem.empty()) return trouble(problem);
    const ValueStats summary = value_stats(field.values);
    return report(o, "field",
                  {{"field", field.path},
                   {"nan", summary.nan},
                   {"pos_inf", summary.pos_inf},
                   {"neg_inf", summary.neg_inf}});
  }
  const RunSeries ref = load_run(o.compare[0]);
  if (!ref.ok()) return trouble(ref.error);
  const RunSeries test = load_run(o.compare[1]);
  if (!test.ok()) return trouble(test.error);
  const std::string problem = write_picture(o.out, device.device, [&] {
    draw_compare_picture(o.compare[0], o.compare[1], ref.samples, test.samples);
  });
  if (!problem.empty()) return trouble(problem);
  const SampleDiff d = compare_samples(ref.samples, test.samples, Tolerance{});
  return report(o, "compare",
                {{"reference", ref.path},
                 {"test", test.path},
                 {"common_steps", d.compared},
                 {"differing", d.differing},
                 {"first_divergence", d.first_differing},
                 {"max_ulp", d.max_ulp}});
}

}  // namespace

void add_plot_command(CLI::App& app, CommandRunner& run) {
  auto options = std::make_shared<PlotOptions>();
  CLI::App* sub = app.add_subcommand("plot", "Draw a run, a monthly field or a comparison.");
  sub->description(kPlotHelp);
  sub->footer(kPlotExitCodes);
  sub->add_option("RUN", options->runs, "a run: its record file or working directory");
  CLI::Option* field =
      sub->add_option("--field", options->field, "a monthly field file to draw as a map");
  CLI::Option* compare = sub->add_option("--compare", options->compare,
                                         "two runs, reference then test, to compare")
                             ->expected(2);
  field->excludes(compare);
  sub->add_option("-o,--output", options->out, "the picture file: OUT.png, OUT.svg or OUT.pdf")
      ->required();
  sub->add_flag("--json", options->json,
                "report the file written and the counts its picture shows as one JSON "
                "document");
  sub->callback([&run, options] { run = [options] { return run_plot(*options); }; });
}

}  // namespace sstwalk::kit

// sstkit plot: a picture of a run, of a monthly field, or of two runs
// compared, written as PNG, SVG or PDF with PLplot.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "kit/cli/command.h"
#include "kit/cli/json_values.h"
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

// What each kind of picture shows, in counts.
struct RunPictureFacts {
  std::string run;
  size_t steps = 0;
  uint64_t nan = 0, infinite = 0;
};
struct FieldPictureFacts {
  std::string field;
  uint64_t nan = 0, pos_inf = 0, neg_inf = 0;
};
struct ComparePictureFacts {
  std::string reference, test;
  size_t common_steps = 0, differing = 0;
  int32_t first_divergence = 0;
  uint64_t max_ulp = 0;
};

// A picture written: its file and what it shows.
struct PlotResult {
  std::string output;
  std::variant<RunPictureFacts, FieldPictureFacts, ComparePictureFacts> facts;
};

const char* kind_of(const PlotResult& r) {
  static constexpr const char* kKinds[] = {"run", "field", "compare"};
  return kKinds[r.facts.index()];
}

nlohmann::json facts_json(const RunPictureFacts& f) {
  return {{"run", f.run}, {"steps", f.steps}, {"nan", f.nan}, {"infinite", f.infinite}};
}
nlohmann::json facts_json(const FieldPictureFacts& f) {
  return {{"field", f.field}, {"nan", f.nan}, {"pos_inf", f.pos_inf}, {"neg_inf", f.neg_inf}};
}
nlohmann::json facts_json(const ComparePictureFacts& f) {
  return {{"reference", f.reference},
          {"test", f.test},
          {"common_steps", f.common_steps},
          {"differing", f.differing},
          {"first_divergence", f.first_divergence},
          {"max_ulp", f.max_ulp}};
}

nlohmann::json plot_json(const PlotResult& r) {
  nlohmann::json doc = {{"output", r.output}, {"kind", kind_of(r)}};
  doc.update(std::visit([](const auto& f) { return facts_json(f); }, r.facts));
  return doc;
}

std::string plot_text(const PlotResult& r) {
  return "wrote " + r.output + " (" + kind_of(r) + " picture)\n";
}

// The picture of the kind the options name, drawn into `device`; the facts
// it shows, or the sentence that says why it was not written.
std::variant<PlotResult, std::string> draw_picture(const PlotOptions& o, const std::string& device) {
  if (!o.runs.empty()) {
    const RunSeries run = load_run(o.runs.front());
    if (!run.ok()) return run.error;
    const std::string problem = write_picture(
        o.out, device, [&] { draw_run_picture(o.runs.front(), run.samples); });
    if (!problem.empty()) return problem;
    const ValueStats summary = value_stats(run.samples);
    return PlotResult{o.out, RunPictureFacts{run.path, run.samples.size(), summary.nan,
                                             summary.pos_inf + summary.neg_inf}};
  }
  if (!o.field.empty()) {
    const MonthlyField field = load_monthly_field(o.field);
    if (!field.ok()) return field.error;
    const std::string problem =
        write_picture(o.out, device, [&] { draw_field_picture(o.field, field.values); });
    if (!problem.empty()) return problem;
    const ValueStats summary = value_stats(field.values);
    return PlotResult{o.out,
                      FieldPictureFacts{field.path, summary.nan, summary.pos_inf, summary.neg_inf}};
  }
  const RunSeries ref = load_run(o.compare[0]);
  if (!ref.ok()) return ref.error;
  const RunSeries test = load_run(o.compare[1]);
  if (!test.ok()) return test.error;
  const std::string problem = write_picture(o.out, device, [&] {
    draw_compare_picture(o.compare[0], o.compare[1], ref.samples, test.samples);
  });
  if (!problem.empty()) return problem;
  const SampleDiff d = compare_samples(ref.samples, test.samples, Tolerance{});
  return PlotResult{o.out, ComparePictureFacts{ref.path, test.path, d.compared, d.differing,
                                               d.first_differing, d.max_ulp}};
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

  const std::variant<PlotResult, std::string> drawn = draw_picture(o, device.device);
  if (const std::string* problem = std::get_if<std::string>(&drawn)) return trouble(*problem);
  const PlotResult& result = std::get<PlotResult>(drawn);
  if (o.json) {
    print_json(std::cout, plot_json(result));
  } else {
    std::cout << plot_text(result);
  }
  return kExitFine;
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

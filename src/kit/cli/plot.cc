// sstkit plot: a picture of a run, of a monthly field, or of two runs
// compared, written as PNG, SVG or PDF with PLplot. The picture's layout
// (kit/plot/plot_pictures.h) says what it shows; the command reports that in
// one result, as text or JSON.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "kit/cli/command.h"
#include "kit/cli/json_values.h"
#include "kit/core/files/monthly_field.h"
#include "kit/core/runs/run_series.h"
#include "kit/netcdf/cf_units.h"
#include "kit/netcdf/field_netcdf.h"
#include "kit/plot/plot_output.h"
#include "kit/plot/plot_pictures.h"

namespace sstwalk::kit {

namespace {

constexpr const char* kPlotHelp =
    "Draw a picture with PLplot; the format follows OUT's extension (.png 1200 x 700\n"
    "pixels, .svg with its text as text, .pdf).\n"
    "  sstkit plot RUN -o OUT             the sample against model time, the bracket\n"
    "                                     changes and months, FA and FB below\n"
    "  sstkit plot --field FILE -o OUT    a monthly field as a map with a colour bar\n"
    "                                     and the histogram of its values\n"
    "  sstkit plot --compare REF TEST -o OUT\n"
    "                                     ulp distance and difference of TEST against REF\n"
    "RUN, REF and TEST are record files or directories holding fort.16. The time axis\n"
    "spans the steps present; --from and --to (a step number or a date, 2008-01-01 or\n"
    "\"2008-01-01 06:00\") choose a window of them.";

constexpr const char* kPlotExitCodes =
    "Exit status: 0 the picture was written; 2 a usage error, an unknown picture\n"
    "format, a window that holds no step, an input that cannot be read or is not a\n"
    "whole record file, or a picture that cannot be written (OUT is then left as it\n"
    "was).\n";

// The fill values a field picture masks besides those given: CMIP's missing
// value, and what netCDF writes into float data never written.
constexpr float kCmipMissing = 1e20f;

struct PlotOptions {
  std::vector<std::string> runs;
  std::string field;
  std::vector<std::string> compare;
  std::string out;
  std::string from, to;
  std::string units = "K";
  std::vector<float> fill_values;
  bool json = false;
};

int trouble(const std::string& message) { return command_error("plot", kExitTrouble, message); }

nlohmann::json window_json(const TimeAxis& t) {
  return {{"first", t.window.first}, {"last", t.window.last}};
}

// What each kind of picture shows, in counts.
struct RunPictureFacts {
  std::string run;
  const RunPicture* picture;
};
struct FieldPictureFacts {
  std::string field;
  const FieldPicture* picture;
};
struct ComparePictureFacts {
  std::string reference, test;
  const ComparePicture* picture;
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
  const RunPicture& p = *f.picture;
  return {{"run", f.run},         {"steps", p.steps},
          {"window", window_json(p.time)},
          {"nan", p.nan},         {"infinite", p.pos_inf + p.neg_inf}};
}
nlohmann::json facts_json(const FieldPictureFacts& f) {
  const FieldPicture& p = *f.picture;
  nlohmann::json fills = nlohmann::json::array();
  for (const float v : p.fill_values) fills.push_back(json_real(v));
  return {{"field", f.field},
          {"slot", p.slot > 0 ? nlohmann::json(p.slot) : nlohmann::json()},
          {"units", p.units},
          {"coloured", p.finite},
          {"nan", p.nan},
          {"pos_inf", p.pos_inf},
          {"neg_inf", p.neg_inf},
          {"fill", p.fill},
          {"fill_values", fills}};
}
nlohmann::json facts_json(const ComparePictureFacts& f) {
  const ComparePicture& p = *f.picture;
  return {{"reference", f.reference},
          {"test", f.test},
          {"common_steps", p.common},
          {"window", window_json(p.time)},
          {"differing", p.differing},
          {"value_differences", p.value_differences},
          {"nan_differences", p.nan_differences},
          {"infinite_differences", p.inf_differences},
          {"first_divergence", p.first_differing},
          {"max_ulp", p.max_ulp}};
}

nlohmann::json plot_json(const PlotResult& r) {
  nlohmann::json doc = {{"output", r.output}, {"kind", kind_of(r)}};
  doc.update(std::visit([](const auto& f) { return facts_json(f); }, r.facts));
  return doc;
}

std::string plot_text(const PlotResult& r) {
  return "wrote " + r.output + " (" + kind_of(r) + " picture)\n";
}

void print(const PlotOptions& o, const PlotResult& result) {
  if (o.json) {
    print_json(std::cout, plot_json(result));
  } else {
    std::cout << plot_text(result);
  }
}

// Lays out the picture, draws it into `device` and reports it; the layout
// lives until the report is printed.
template <typename Picture, typename Facts>
int draw_and_report(const PlotOptions& o, const std::string& device, const Picture& picture,
                    Facts facts) {
  if (!picture.error.empty()) return trouble(picture.error);
  const std::string problem = write_picture(o.out, device, [&] { draw_picture(picture); });
  if (!problem.empty()) return trouble(problem);
  facts.picture = &picture;
  print(o, PlotResult{o.out, facts});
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

  PictureOptions options;
  for (const auto& [text, bound, name] : {std::tuple{&o.from, &options.from, "--from"},
                                          std::tuple{&o.to, &options.to, "--to"}}) {
    if (text->empty()) continue;
    if (!o.field.empty()) return trouble(std::string(name) + " belongs to run and compare pictures");
    *bound = parse_step_bound(*text);
    if (!bound->error.empty()) return trouble(std::string(name) + ": " + bound->error);
  }
  if (o.field.empty() && (o.units != "K" || !o.fill_values.empty())) {
    return trouble("--units and --fill-value belong to field pictures");
  }
  if (std::string problem = temperature_units_problem(o.units); !problem.empty()) {
    return trouble("--units: " + problem);
  }
  options.units = o.units;
  options.fill_values = {kCmipMissing, netcdf_float_fill()};
  options.fill_values.insert(options.fill_values.end(), o.fill_values.begin(), o.fill_values.end());
  options.cells_as_shapes = device.device == "svg";

  if (!o.runs.empty()) {
    const RunSeries run = load_run(o.runs.front());
    if (!run.ok()) return trouble(run.error);
    return draw_and_report(o, device.device, run_picture(o.runs.front(), run.samples, options),
                           RunPictureFacts{run.path, nullptr});
  }
  if (!o.field.empty()) {
    const MonthlyField field = load_monthly_field(o.field);
    if (!field.ok()) return trouble(field.error);
    return draw_and_report(o, device.device, field_picture(o.field, field.values, options),
                           FieldPictureFacts{field.path, nullptr});
  }
  const RunSeries ref = load_run(o.compare[0]);
  if (!ref.ok()) return trouble(ref.error);
  const RunSeries test = load_run(o.compare[1]);
  if (!test.ok()) return trouble(test.error);
  return draw_and_report(
      o, device.device,
      compare_picture(o.compare[0], o.compare[1], ref.samples, test.samples, options),
      ComparePictureFacts{ref.path, test.path, nullptr});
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
  sub->add_option("--from", options->from,
                  "the first step shown: a step number or a date (YYYY-MM-DD [hh:mm[:ss]])")
      ->type_name("STEP|DATE");
  sub->add_option("--to", options->to, "the last step shown: a step number or a date")
      ->type_name("STEP|DATE");
  sub->add_option("--units", options->units,
                  "the unit of a field's values, a temperature (default K)");
  sub->add_option("--fill-value", options->fill_values,
                  "a value a field uses for missing data, masked and counted like NaN (1e20 and "
                  "netCDF's default fill 9.96921e36 always are)")
      ->type_name("X");
  sub->add_flag("--json", options->json,
                "report the file written and the counts its picture shows as one JSON "
                "document");
  sub->callback([&run, options] { run = [options] { return run_plot(*options); }; });
}

}  // namespace sstwalk::kit

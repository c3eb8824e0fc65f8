// sstkit plot: a picture of a run, of a monthly field, or of two runs
// compared, written as PNG, SVG or PDF with PLplot. The picture's layout
// (kit/plot/plot_pictures.h) says what it shows; the command reports that in
// one result, as text or JSON.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <tuple>
#include <string>
#include <variant>
#include <vector>

#include "kit/cli/command.h"
#include "kit/cli/command_result.h"
#include "kit/cli/holding.h"
#include "kit/cli/json_values.h"
#include "kit/core/files/staged_file.h"
#include "kit/core/monthly/monthly_field.h"
#include "kit/core/runs/run_series.h"
#include "kit/netcdf/cf_units.h"
#include "kit/netcdf/field_netcdf.h"
#include "kit/plot/plot_output.h"
#include "kit/plot/plot_pictures.h"

namespace sstwalk::kit {

namespace {

// add_plot_command sets this as the subcommand's description, so it is what main prints for a help
// request or after a parse error. The rules it gives for the window and for a cut REF or TEST are
// carried out by picture_options and compared_run, and must change with them.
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
    "\"2008-01-01 06:00\") choose a window of them. A REF or TEST cut inside its last\n"
    "record (a run killed there) is compared over its whole records, and its cut named.";

// There is no status 1 here: refuse() gives kExitTrouble for whatever went wrong, and draw()
// otherwise returns kExitFine. Two runs that differ still end with 0 once their picture is
// written.
constexpr const char* kPlotExitCodes =
    "Exit status: 0 the picture was written; 2 a usage error, an unknown picture\n"
    "format, a window that holds no step, an input that cannot be read or is not a\n"
    "whole record file (REF and TEST may be cut inside their last record), or a\n"
    "picture that cannot be written (OUT is then left as it was).\n";

// The fill values a field picture masks besides those given: CMIP's missing
// value, and what netCDF writes into float data never written.
constexpr float kCmipMissing = 1e20f;

// CLI11 keeps references to these fields and writes them during the parse, so the object has to
// stay at one address until then. An empty string or vector stands for an option not given, which
// is how choose_picture and picture_options tell what was asked for.
struct PlotOptions {
  std::vector<std::string> runs;
  std::string field;
  std::vector<std::string> compare;
  std::string out;
  std::string from, to;
  // picture_options compares this with the same "K" to see whether --units was used, so the
  // default has to change in both places.
  std::string units = "K";
  std::vector<float> fill_values;
  bool json = false;
};

nlohmann::json window_json(const TimeAxis& t) {
  return {{"first", t.window.first}, {"last", t.window.last}};
}

// What each kind of picture shows, in counts; filled once it is drawn.
struct RunPictureFacts {
  // Not owned: it points into the PictureLayout held by run_plot, and is read when the JSON or
  // text report is made. The same holds for the two fact types below.
  const RunPicture* picture = nullptr;
};
struct FieldPictureFacts {
  const FieldPicture* picture = nullptr;
};
struct ComparePictureFacts {
  const ComparePicture* picture = nullptr;
};

// The order matters: kind_name uses the enumerator's value as an index into its table of names.
enum class PictureKind : uint8_t { run, field, compare };

// What a plot did: the picture written and what it shows, or why not. Every
// path fills the same fields; the JSON gives every key of every kind, null
// where it does not apply or is not known.
struct PlotResult : CommandFault {
  // Filled before anything can be refused, so the document of a failed plot still names the file
  // that was asked for.
  std::string output;
  // Empty until choose_picture has accepted the options; a usage error such as RUN together with
  // --field therefore reports a null kind.
  std::optional<PictureKind> kind;
  std::string run, field, reference, test;  // the inputs, by kind
  // Stays monostate until draw() has written the picture, so a refused plot reports its counts as
  // null and not as zeros.
  std::variant<std::monostate, RunPictureFacts, FieldPictureFacts, ComparePictureFacts> facts;
  bool written = false;
};

// A new kind needs its name at the same position in the table: run is 0, field 1, compare 2.
// Nothing checks the index, so a missing name would be read past the end.
const char* kind_name(PictureKind kind) {
  static constexpr const char* kKinds[] = {"run", "field", "compare"};
  return kKinds[static_cast<size_t>(kind)];
}

// The keys of every kind's counts, null in a document of another kind.
constexpr const char* kFactKeys[] = {
    "steps",    "window",  "nan",     "infinite", "slot",         "units",
    "coloured", "pos_inf", "neg_inf", "fill",     "fill_values",  "common_steps",
    "differing", "value_differences", "nan_differences", "infinite_differences",
    "first_divergence", "max_ulp", "reference_stop", "test_stop"};

// The empty object makes the update in plot_json change nothing, which leaves the nulls set for
// kFactKeys in place.
nlohmann::json facts_json(std::monostate) { return nlohmann::json::object(); }
nlohmann::json facts_json(const RunPictureFacts& f) {
  const RunPicture& p = *f.picture;
  // Both signs are added into one count here, so 2 positive and 1 negative infinity give
  // "infinite": 3; a field picture reports them under separate keys.
  return {{"steps", p.steps},
          {"window", window_json(p.time)},
          {"nan", p.nan},
          {"infinite", p.pos_inf + p.neg_inf}};
}
nlohmann::json facts_json(const FieldPictureFacts& f) {
  const FieldPicture& p = *f.picture;
  nlohmann::json fills = nlohmann::json::array();
  // Through json_real a fill value reads as it was typed, 1e20 and not its binary32 value widened
  // to a double, and a fill that is itself NaN becomes the string "NaN", since JSON has no such
  // number.
  for (const float v : p.fill_values) fills.push_back(json_real(v));
  // Only a positive slot is a known one; zero or less is given as null, so a reader never takes 0
  // for a slot number.
  return {{"slot", p.slot > 0 ? nlohmann::json(p.slot) : nlohmann::json()},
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
  // A first_differing of 0 means that no step differs and becomes null, while a divergence at the
  // very first step is given as 1. The two stop texts are null for a run without one.
  return {{"common_steps", p.common},
          {"window", window_json(p.time)},
          {"differing", p.differing},
          {"value_differences", p.value_differences},
          {"nan_differences", p.nan_differences},
          {"infinite_differences", p.inf_differences},
          {"first_divergence",
           p.first_differing > 0 ? nlohmann::json(p.first_differing) : nlohmann::json()},
          {"max_ulp", p.max_ulp},
          {"reference_stop", text_or_null(p.ref_stop)},
          {"test_stop", text_or_null(p.test_stop)}};
}

// Builds the document in layers: the inputs, then null for every count, then the counts of the
// kind that was drawn, and the error last. A key added to a facts_json overload must also be added
// to kFactKeys, or documents of the other kinds would lack it.
nlohmann::json plot_json(const PlotResult& r) {
  using nlohmann::json;
  json doc = {{"output", r.output},
              {"kind", r.kind ? json(kind_name(*r.kind)) : json(nullptr)},
              {"written", r.written},
              {"run", text_or_null(r.run)},
              {"field", text_or_null(r.field)},
              {"reference", text_or_null(r.reference)},
              {"test", text_or_null(r.test)}};
  for (const char* key : kFactKeys) doc[key] = nullptr;
  // std::visit picks the facts_json overload for the alternative held, and update overwrites keys
  // that are already there. A count must therefore not be called "run", "field", "test" or another
  // name set above, or it would replace that input's path.
  doc.update(std::visit([](const auto& f) { return facts_json(f); }, r.facts));
  doc["error"] = text_or_null(r.error);
  doc["error_code"] = text_or_null(r.error_code);
  return doc;
}

std::string plot_text(const PlotResult& r) {
  // A refused plot has no text of its own here. The test also guards the line below, since
  // `written` is set only after choose_picture has given r.kind a value.
  if (!r.written) return "";
  std::string out = "wrote " + r.output + " (" + kind_name(*r.kind) + " picture)\n";
  // Only a comparison can have been made over runs that were cut, so only it adds lines saying
  // where they stop, indented under the "wrote" line.
  if (const auto* f = std::get_if<ComparePictureFacts>(&r.facts)) {
    for (const std::string& line : stop_lines(*f->picture)) out += "  " + line + "\n";
  }
  return out;
}

// Records the fault and returns the status, so that a step can refuse and leave in one return
// statement.
int refuse(PlotResult& r, std::string text, const char* code) {
  return r.refuse(kExitTrouble, std::move(text), code);
}

// Draws the laid-out picture into `device` and keeps its facts; the caller
// keeps the layout until the report is printed.
template <typename Facts, typename Picture>
int draw(const PlotOptions& o, const std::string& device, const Picture& picture, PlotResult& r) {
  // A window without steps comes back as an error in the layout. It is refused before
  // write_picture is called, so OUT is not touched.
  if (!picture.error.empty()) return refuse(r, picture.error, "plot.empty_window");
  // write_picture gets the drawing as a callback to run on the device; which draw_picture is
  // called follows from the Picture type. An empty string means the file was written.
  const std::string problem = write_picture(o.out, device, [&] { draw_picture(picture); });
  if (!problem.empty()) return refuse(r, problem, "plot.cannot_write");
  // Keeps the address of `picture`, so the argument must be the object inside the caller's layout
  // and never a temporary or a local copy. Facts and `written` are set only after the write
  // succeeded, so they are either both there or both missing.
  r.facts = Facts{&picture};
  r.written = true;
  return kExitFine;
}

// A run read for a picture, or the refusal.
std::optional<RunSeries> run_for_picture(const std::string& path, PlotResult& r) {
  // An empty return means that r already holds the refusal, so the caller has only to return
  // kExitTrouble. The structural flag separates a file that was read but is no whole run
  // (plot.not_a_run) from one that could not be read.
  RunSeries run = holding("the samples of " + run_record_path(path), [&] { return load_run(path); });
  if (run.ok()) return run;
  refuse(r, run.error, run.structural ? "plot.not_a_run" : "plot.unreadable");
  return std::nullopt;
}

// A run read for a comparison: one cut inside its last record (a run killed
// there) is compared over its whole records, as compare does, and `stop`
// names its cut; any other run as run_for_picture.
std::optional<RunSeries> compared_run(const std::string& path, PlotResult& r, std::string& stop) {
  RunRecords records =
      holding("the samples of " + run_record_path(path), [&] { return read_run_records(path); });
  // The three conditions belong together: a file that was read, with no damaged record, and with a
  // cut at its end. A run that is cut and also has damaged records goes on to whole_run like any
  // other.
  if (records.ok() && records.damaged_count == 0 && records.cut) {
    // The words need the number of whole records, so they are made before the samples are moved
    // out below; after the move the size would no longer be that count.
    stop = incomplete_run_words(records.samples.size(), *records.cut);
    RunSeries run;
    run.path = std::move(records.path);
    run.samples = std::move(records.samples);
    return run;
  }
  // On this path `stop` is left as the caller passed it, which is empty in plot_compare.
  RunSeries run = whole_run(std::move(records));
  if (run.ok()) return run;
  refuse(r, run.error, run.structural ? "plot.not_a_run" : "plot.unreadable");
  return std::nullopt;
}

using PictureLayout = std::variant<std::monostate, RunPicture, FieldPicture, ComparePicture>;

// The steps of a plot. Each returns kExitFine to go on, or the status of
// its refusal.

// Which picture the options ask for, and the inputs it reads.
int choose_picture(const PlotOptions& o, PlotResult& r, std::vector<std::string>& inputs) {
  // Counts the kinds asked for: nothing given makes 0, RUN with --compare makes 2, and both are
  // refused. The later steps rely on this, testing one option to know that the others are empty.
  const int kinds = (o.runs.empty() ? 0 : 1) + (o.field.empty() ? 0 : 1) +
                    (o.compare.empty() ? 0 : 1);
  if (kinds != 1) {
    return refuse(r, "give one of: RUN, --field FILE, or --compare REF TEST", "plot.usage");
  }
  // RUN is a list, so two paths get through the parse and count as one kind; they are caught here
  // in order to point to --compare.
  if (o.runs.size() > 1) {
    return refuse(r, "one RUN at a time (use --compare REF TEST for two)", "plot.usage");
  }
  if (!o.runs.empty()) {
    r.kind = PictureKind::run;
    // Resolves a directory to the record file in it. The inputs must be the files themselves, or
    // picture_options could not see that OUT names the record file inside RUN's directory.
    r.run = run_record_path(o.runs.front());
    inputs = {r.run};
  } else if (!o.field.empty()) {
    r.kind = PictureKind::field;
    r.field = o.field;
    inputs = {r.field};
  } else {
    r.kind = PictureKind::compare;
    // Both elements exist: the option is declared with expected(2), so CLI11 refuses a --compare
    // with a single path before this code runs.
    r.reference = run_record_path(o.compare[0]);
    r.test = run_record_path(o.compare[1]);
    inputs = {r.reference, r.test};
  }
  return kExitFine;
}

// The window, units and fill values the picture is laid out with, each
// refused where it does not belong to the kind; an output that is an input
// is refused too.
int picture_options(const PlotOptions& o, const std::vector<std::string>& inputs,
                    const PictureDevice& device, PictureOptions& options, PlotResult& r) {
  // The tuples hold pointers because the loop sees const copies of them; through the pointers the
  // parsed bound still lands in `options`. `name` serves only for the messages.
  for (const auto& [text, bound, name] : {std::tuple{&o.from, &options.from, "--from"},
                                          std::tuple{&o.to, &options.to, "--to"}}) {
    // A bound that was not given keeps the default of PictureOptions and is not parsed.
    if (text->empty()) continue;
    if (!o.field.empty()) {
      return refuse(r, std::string(name) + " belongs to run and compare pictures", "plot.usage");
    }
    *bound = parse_step_bound(*text);
    if (!bound->error.empty()) {
      return refuse(r, std::string(name) + ": " + bound->error, "plot.usage");
    }
  }
  // The unit is judged by its value and not by the option's presence: --units K with a RUN passes
  // unnoticed, while --units degC with a RUN is refused. Any --fill-value with a RUN is refused,
  // even one equal to a default.
  if (o.field.empty() && (o.units != "K" || !o.fill_values.empty())) {
    return refuse(r, "--units and --fill-value belong to field pictures", "plot.usage");
  }
  if (std::string problem = temperature_units_problem(o.units); !problem.empty()) {
    return refuse(r, "--units: " + problem, "plot.usage");
  }
  // This must come before any drawing, because a written picture replaces the file at OUT and
  // would destroy the run or field it was made from.
  if (const std::string* input = replaced_input(o.out, inputs)) {
    return refuse(r, o.out + " is the input " + *input + "; draw the picture into another file",
                  "plot.output_is_input");
  }
  options.units = o.units;
  // The two usual fill values are masked whatever the user gives, and the user's are added after
  // them: --fill-value -999 leads to three values, with -999 last.
  options.fill_values = {kCmipMissing, netcdf_float_fill()};
  options.fill_values.insert(options.fill_values.end(), o.fill_values.begin(), o.fill_values.end());
  // Only the svg device has the map's cells drawn as shapes; the test is on the device name that
  // picture_device chose from OUT's extension.
  options.cells_as_shapes = device.device == "svg";
  return kExitFine;
}

int plot_run(const PlotOptions& o, const std::string& device, const PictureOptions& options,
             PlotResult& r, PictureLayout& layout) {
  const std::optional<RunSeries> run = run_for_picture(o.runs.front(), r);
  if (!run) return kExitTrouble;
  // emplace returns a reference to the picture inside the layout, which is the address that draw()
  // keeps. The samples belong to `run` and end with this function, while the picture is read again
  // for the report, so it must not depend on them.
  const RunPicture& picture = layout.emplace<RunPicture>(holding("the picture of " + run->path, [&] {
    return run_picture(o.runs.front(), run->samples, options);
  }));
  return draw<RunPictureFacts>(o, device, picture, r);
}

int plot_field(const PlotOptions& o, const std::string& device, const PictureOptions& options,
               PlotResult& r, PictureLayout& layout) {
  const MonthlyField field =
      holding("the field of " + o.field, [&] { return load_monthly_field(o.field); });
  // Every way a field can fail to load has this one code; the text tells them apart.
  if (!field.ok()) return refuse(r, field.error, "plot.not_a_field");
  const FieldPicture& picture = layout.emplace<FieldPicture>(holding(
      "the picture of " + o.field, [&] { return field_picture(o.field, field.values, options); }));
  return draw<FieldPictureFacts>(o, device, picture, r);
}

int plot_compare(const PlotOptions& o, const std::string& device, const PictureOptions& options,
                 PlotResult& r, PictureLayout& layout) {
  std::string ref_stop, test_stop;
  // The reference is read first, and its refusal ends the command, so when both runs are bad only
  // the reference is reported.
  const std::optional<RunSeries> ref = compared_run(o.compare[0], r, ref_stop);
  if (!ref) return kExitTrouble;
  const std::optional<RunSeries> test = compared_run(o.compare[1], r, test_stop);
  if (!test) return kExitTrouble;
  const ComparePicture& picture = layout.emplace<ComparePicture>(
      holding("the comparison of " + ref->path + " and " + test->path, [&] {
        // The two labels are the arguments as typed, not the record files they resolve to; the
        // stop texts are empty for runs that were not cut.
        return compare_picture(o.compare[0], o.compare[1], ref->samples, test->samples, options,
                               ref_stop, test_stop);
      }));
  return draw<ComparePictureFacts>(o, device, picture, r);
}

// Fills the result and the picture's layout; returns the exit status.
int plot(const PlotOptions& o, PlotResult& r, PictureLayout& layout) {
  r.output = o.out;
  std::vector<std::string> inputs;
  // The order is from cheap to costly: options, then OUT's extension, then window and units, and
  // only then the input files. Naming the inputs first also lets the document of a later refusal
  // say which files were meant.
  if (const int status = choose_picture(o, r, inputs); status != kExitFine) return status;
  const PictureDevice device = picture_device(o.out);
  if (!device.error.empty()) return refuse(r, device.error, "plot.unknown_format");
  PictureOptions options;
  if (const int status = picture_options(o, inputs, device, options, r); status != kExitFine) {
    return status;
  }
  // choose_picture has made sure that exactly one kind is set, so what is neither a run nor a
  // field is a comparison.
  if (!o.runs.empty()) return plot_run(o, device.device, options, r, layout);
  if (!o.field.empty()) return plot_field(o, device.device, options, r, layout);
  return plot_compare(o, device.device, options, r, layout);
}

// The layout is declared here and not in plot() because r.facts points into it and plot_json and
// plot_text read those facts after plot() has returned.
int run_plot(const PlotOptions& o) {
  PlotResult r;
  PictureLayout layout;
  return finish_command("plot", o.json, r, [&] { return plot(o, r, layout); }, plot_json,
                        plot_text);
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
  // The parser itself refuses --field with --compare; RUN with either of them gets through and is
  // refused by choose_picture.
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
  // The callback only stores the work, which main starts once the parse is over. The shared
  // pointer is captured by value and keeps the options alive after this function returns; `run` is
  // captured by reference and has to outlive the parse.
  sub->callback([&run, options] { run = [options] { return run_plot(*options); }; });
}

}  // namespace sstwalk::kit

// sstkit export: a run's samples with their times and step plans, as a
// CF-1.8 netCDF time series or as CSV, optionally checked against the run's
// listing first. The command fills one ExportResult; export_text and
// export_json render it.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/plan/program_facts.h"
#include "kit/cli/command.h"
#include "kit/cli/command_result.h"
#include "kit/cli/holding.h"
#include "kit/cli/json_values.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/files/staged_file.h"
#include "kit/core/listing/listing.h"
#include "kit/core/plan/step_time.h"
#include "kit/core/runs/run_csv.h"
#include "kit/core/runs/run_series.h"
#include "kit/core/runs/run_table.h"
#include "kit/netcdf/cf_units.h"
#include "kit/netcdf/netcdf_error.h"
#include "kit/netcdf/run_netcdf.h"

namespace sstwalk::kit {
namespace {

// The three statuses described at the end are the values export_run returns as kExitFine,
// kExitProblem and kExitTrouble; a refusal moved from one to another has to be changed here too.
constexpr const char* kExportHelp =
    "A netCDF export without --lat and --lon is a plain CF-1.8 file over time with no\n"
    "featureType (CF's timeSeries needs a position); give the sample point's position,\n"
    "--lat LAT --lon LON, to make it a CF timeSeries of one station.\n"
    "Exit status: 0 written; 1 the run's record file is broken, holds no or too many\n"
    "records, or the listing given with --listing is not this run's listing (nothing is\n"
    "written); 2 a usage error (an output named neither .nc nor .csv, an output that is\n"
    "the run's record file or its listing), a file that cannot be read, or the output\n"
    "cannot be written (OUT is then left as it was).";

// The command line as parsed, with the defaults an absent option leaves. An empty listing means
// that no check was asked for.
struct ExportOptions {
  std::string run;
  std::string output;
  std::string listing;
  // Optional rather than zero by default, because 0.0 is a real latitude and longitude: a point on
  // the equator must not look like no position at all.
  std::optional<double> lat, lon;
  std::string units = "K";
  bool history = false;
  bool json = false;
};

// One output format: the extension that chooses it, its name in the report,
// the options it refuses (a sentence, or empty) and its writer (a sentence on
// failure, or empty).
struct ExportFormat {
  std::string_view extension;
  std::string_view name;
  // export_run calls this before it opens any input, so it can judge the options but not the
  // samples.
  std::string (*check)(const ExportOptions&);
  // Fills the staged file and leaves the commit to export_run, which is then the one place that
  // decides whether the output is replaced.
  std::string (*write)(const RunTable&, const ExportOptions&, StagedFile&);
};

// Builds one history entry from the UTC time and the options, with RUN as the user typed it and
// not as the record path resolved from it. Two exports of the same run made at different seconds
// therefore differ in their bytes.
std::string history_line(const ExportOptions& o) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // A stamp such as 2024-01-02T03:04:05Z takes 20 characters and the terminating null, which 32
  // holds.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string line = std::string(stamp) + ": sstkit export " + o.run;
  if (!o.listing.empty()) line += " --listing " + o.listing;
  return line + " -o " + o.output;
}

// Also runs on the default K. The empty string returned at the end is the sign of success, as for
// each check and writer in kFormats.
std::string netcdf_check(const ExportOptions& o) {
  if (std::string problem = temperature_units_problem(o.units); !problem.empty()) {
    return "--units: " + problem + "; the samples are temperatures";
  }
  return "";
}

// Carries the options over to the netCDF writer; a missing position stays an empty optional.
std::string netcdf_write(const RunTable& table, const ExportOptions& o, StagedFile& out) {
  RunNetcdfOptions nc;
  nc.units = o.units;
  nc.lat = o.lat;
  nc.lon = o.lon;
  if (o.history) nc.history = history_line(o);
  // A NetcdfError becomes a returned sentence, so that export_run handles it like a failed write;
  // other exceptions pass through. run_netcdf finishes before out.write is called, so when it
  // throws, nothing has been handed to the staged file.
  try {
    return out.write(run_netcdf(table, nc, o.output));
  } catch (const NetcdfError& e) {
    return std::string(e.what());
  }
}

// Testing lat alone is enough, since add_export_command makes --lat and --lon require each other.
// An explicit --units K equals the default and is accepted.
std::string csv_check(const ExportOptions& o) {
  if (o.lat || o.units != "K" || o.history) {
    return "--lat, --lon, --units and --history belong to netCDF output";
  }
  return "";
}

std::string csv_write(const RunTable& table, const ExportOptions&, StagedFile& out) {
  return out.write(run_csv(table));
}

// A new format needs a row here and a larger array size; format_of, extension_rule and export_run
// take the rest from the row.
constexpr std::array<ExportFormat, 2> kFormats = {{
    {".nc", "netCDF 64-bit offset", netcdf_check, netcdf_write},
    {".csv", "CSV", csv_check, csv_write},
}};

// Returns a pointer into kFormats, valid for the whole program, or null when no extension fits.
// The match is case-sensitive, so OUT.NC is refused.
const ExportFormat* format_of(const std::string& path) {
  for (const ExportFormat& f : kFormats) {
    // The strict comparison asks for at least one character before the extension: ".nc" has length
    // 3 and fails, "a.nc" has length 4 and passes.
    if (path.size() > f.extension.size() && path.ends_with(f.extension)) return &f;
  }
  return nullptr;
}

// "the output's name must end in .nc or .csv", from the table.
std::string extension_rule() {
  std::string rule = "the output's name must end in ";
  for (size_t k = 0; k < kFormats.size(); ++k) {
    // The last extension is joined with "or" and the earlier ones with commas. With two rows, k =
    // 1 gives 2 == 2 and so ".nc or .csv"; a third row would give the form ".a, .b or .c".
    if (k > 0) rule += k + 1 == kFormats.size() ? " or " : ", ";
    rule += kFormats[k].extension;
  }
  return rule;
}

// What an export did: the run read, and the file written or why not. Every
// path fills the same fields; the renderers give each, null where unknown.
struct ExportResult : CommandFault {
  std::string run;     // the record file read
  std::string output;
  const ExportFormat* format = nullptr;
  bool written = false;
  // Set before the count is checked, so a run refused for having none or too many records still
  // reports how many it has.
  std::optional<size_t> steps;  // once the run is read
  std::string listing;          // the listing checked, empty when none was given
  // Stays empty until a check has a verdict, which listing_json gives as nulls and not as a
  // disagreement.
  std::optional<ListingCheck> listing_check;
};

// Null when no listing was given or it could not be opened, since export_run sets r.listing only
// after the open succeeds.
nlohmann::json listing_json(const ExportResult& r) {
  using nlohmann::json;
  if (r.listing.empty()) return nullptr;
  // dump() in nlohmann json throws by default on a string that is not valid UTF-8; the error and
  // the found text go through printable before they enter the document.
  auto text = [](const std::string& t) { return json(printable(t)); };
  const ListingCheck* c = r.listing_check ? &*r.listing_check : nullptr;
  // The line, step and label fields have a meaning only when the listing was parsed and then
  // differed from the plan. After a parse error, or when the listing agrees, they are null.
  const bool placed = c != nullptr && !c->ok && !c->parse_error;
  return {{"path", r.listing},
          {"agrees", c != nullptr ? json(c->ok) : json(nullptr)},
          {"layout_fault", c != nullptr ? json(c->parse_error) : json(nullptr)},
          {"error", c != nullptr && !c->ok ? text(c->error) : json(nullptr)},
          {"line", placed ? json(c->line) : json(nullptr)},
          {"step", placed ? json(c->step) : json(nullptr)},
          {"statement", placed ? json(c->statement) : json(nullptr)},
          {"label", placed ? json(c->label) : json(nullptr)},
          {"found", placed ? text(c->found) : json(nullptr)},
          {"expected", placed ? json(c->expected) : json(nullptr)}};
}

nlohmann::json step_json(int32_t step) { return {{"step", step}, {"time", step_time_text(step)}}; }

// Can render a result abandoned at any point of export_run: whatever may still be unset is tested
// first. The first and last steps depend on written, which also guarantees that steps is set and
// at least 1.
nlohmann::json export_json(const ExportResult& r) {
  using nlohmann::json;
  return {{"run", r.run},
          {"output", r.output},
          {"format", r.format != nullptr ? json(r.format->name) : json(nullptr)},
          {"written", r.written},
          {"steps", r.steps ? json(*r.steps) : json(nullptr)},
          {"first", r.written ? step_json(1) : json(nullptr)},
          {"last", r.written ? step_json(static_cast<int32_t>(*r.steps)) : json(nullptr)},
          {"listing", listing_json(r)},
          {"error", text_or_null(r.error)},
          {"error_code", text_or_null(r.error_code)}};
}

// The text of a written export; a refused one says nothing on standard
// output (its error line says why).
std::string export_text(const ExportResult& r) {
  if (!r.written) return "";
  // The dereference and the cast rely on written being true: by then export_run has refused a
  // count of zero and one above kStepCount.
  const auto last = static_cast<int32_t>(*r.steps);
  std::string text = "wrote " + r.output + ", " + std::string(r.format->name) + ": " +
                     std::to_string(*r.steps) + " steps of " + r.run + ", " + step_time_text(1) +
                     " to " + step_time_text(last) + "\n";
  // No look at listing_check is needed, because export_run returns before setting written unless
  // the check was ok.
  if (!r.listing.empty()) {
    text += "listing " + r.listing + " agrees with the step plan on every line\n";
  }
  return text;
}

// Fills the result; returns the exit status.
int export_run(const ExportOptions& o, ExportResult& r) {
  // Filled before the first refusal, so that each report names the run and the output.
  r.run = run_record_path(o.run);
  r.output = o.output;
  r.format = format_of(o.output);
  if (r.format == nullptr) {
    return r.refuse(kExitTrouble, o.output + ": " + extension_rule(), "export.unknown_format");
  }
  if (std::string problem = r.format->check(o); !problem.empty()) {
    return r.refuse(kExitTrouble, problem, "export.usage");
  }
  // The output is compared with the inputs before anything is read or staged, as writing it would
  // replace the run's own data.
  std::vector<std::string> inputs = {r.run};
  if (!o.listing.empty()) inputs.push_back(o.listing);
  if (const std::string* input = replaced_input(o.output, inputs)) {
    return r.refuse(kExitTrouble,
                  o.output + " is the input " + *input + "; write the export to another file",
                  "export.output_is_input");
  }

  // The loader resolves o.run itself; r.run serves for the label and the report.
  const RunSeries run = holding("the samples of " + r.run, [&] { return load_run(o.run); });
  if (!run.ok()) {
    // A structural fault means the file was read but is not a proper run, exit 1; otherwise it
    // could not be read, exit 2.
    return run.structural ? r.refuse(kExitProblem, run.error, "export.not_a_run")
                          : r.refuse(kExitTrouble, run.error, "export.unreadable");
  }
  r.steps = run.samples.size();
  if (*r.steps == 0) {
    return r.refuse(kExitProblem, run.path + ": the record file holds no records", "export.not_a_run");
  }
  // This bound also keeps the count in the range that the later casts to int32_t and the step plan
  // assume.
  if (*r.steps > static_cast<size_t>(kStepCount)) {
    return r.refuse(kExitProblem,
                  run.path + ": the record file holds " + std::to_string(*r.steps) +
                      " records; a run has at most " + std::to_string(kStepCount) + " steps",
                  "export.not_a_run");
  }

  if (!o.listing.empty()) {
    // Opened here for its size and to tell an unreadable listing (exit 2) from one that disagrees
    // (exit 1). The check below opens the file again by its path.
    const FileSource::Opened probe = FileSource::open(o.listing);
    if (!probe.source) {
      return r.refuse(kExitTrouble, o.listing + ": " + probe.error, "export.listing_unreadable");
    }
    r.listing = o.listing;
    // A file longer than the run's listing is not its listing: it is refused
    // before it is read, so that a file of any size costs nothing.
    const int64_t bytes = listing_byte_count(static_cast<int32_t>(*r.steps));
    // Only a longer file is refused by size. A shorter one goes on to the check, which can say
    // where it departs from the plan.
    if (probe.source->size() > static_cast<uint64_t>(bytes)) {
      // Filled by hand, since the check does not run; parse_error keeps the line and step fields
      // null in the JSON.
      ListingCheck& c = r.listing_check.emplace();
      c.parse_error = true;
      c.error = o.listing + ": the listing holds " + std::to_string(probe.source->size()) +
                " bytes; sstwalk's listing of " + std::to_string(*r.steps) + " steps has " +
                std::to_string(bytes);
      return r.refuse(kExitProblem, "not written: the listing is not this run's: " + c.error,
                      "export.listing_disagrees");
    }
    r.listing_check = holding("the listing " + o.listing, [&] {
      return check_listing_against_plan(o.listing, static_cast<int32_t>(*r.steps));
    });
    if (!r.listing_check->ok) {
      return r.refuse(kExitProblem,
                    "not written: the listing is not this run's: " +
                        printable(r.listing_check->error),
                    "export.listing_disagrees");
    }
  }

  const std::string steps = std::to_string(*r.steps) + " steps of " + r.run;
  const RunTable table = holding("the run table of the " + steps, [&] { return run_table(run.samples); });
  // Staged only after the run and the listing have been accepted, so none of the refusals above
  // touches the output.
  StagedFile out(o.output);
  if (!out.ok()) return r.refuse(kExitTrouble, out.error, "export.cannot_write");
  std::string problem = holding("the " + std::string(r.format->name) + " file of the " + steps,
                                [&] { return r.format->write(table, o, out); });
  // Commit runs only after a writer without a problem; its own failure takes the same refusal.
  if (problem.empty()) problem = out.commit();
  if (!problem.empty()) return r.refuse(kExitTrouble, problem, "export.cannot_write");
  // Set last, since both renderers take it as proof that the output is in place and steps and
  // format are set.
  r.written = true;
  return kExitFine;
}

// The result lives here for the whole call, as the lambda fills it by reference and the renderers
// read it afterwards.
int run_export(const ExportOptions& o) {
  ExportResult r;
  return finish_command("export", o.json, r, [&] { return export_run(o, r); }, export_json,
                        export_text);
}

}  // namespace

void add_export_command(CLI::App& app, CommandRunner& run) {
  // CLI11 keeps references to these fields and fills them while parsing, after this function has
  // returned. The copy of the pointer held by the callback keeps them alive until then.
  auto options = std::make_shared<ExportOptions>();
  CLI::App* sub = app.add_subcommand(
      "export",
      "Write a run's samples with each step's time, date, bracketing months, slots and\n"
      "weights, as a CF-1.8 netCDF time series (OUT.nc) or as CSV (OUT.csv).");
  sub->add_option("RUN", options->run, "the run's record file, or its directory holding fort.16")
      ->required();
  sub->add_option("-o,--output", options->output, "OUT.nc or OUT.csv; replaced if it exists")
      ->required();
  sub->add_option("--listing", options->listing,
                  "the run's listing (standard output); the export refuses when it does not "
                  "agree with the step plan line by line");
  CLI::Option* lat = sub->add_option(
      "--lat", options->lat,
      "latitude of the sample point in degrees north (netCDF; with --lon, a CF timeSeries)");
  CLI::Option* lon = sub->add_option(
      "--lon", options->lon,
      "longitude of the sample point in degrees east (netCDF; with --lat, a CF timeSeries)");
  // Each option needs the other, so half a position is a usage error at parse time and later code
  // may test either one.
  lat->needs(lon);
  lon->needs(lat);
  sub->add_option("--units", options->units, "units of the samples, a temperature udunits2 reads (netCDF; default K)");
  sub->add_flag("--history", options->history,
                "add a global history attribute with the time of writing (netCDF)");
  sub->add_flag("--json", options->json, "print one JSON document instead of text");
  sub->footer(kExportHelp);
  // Parsing only stores the work in run; the caller starts it. run is captured by reference and
  // must outlive the parse.
  sub->callback([&run, options] { run = [options] { return run_export(*options); }; });
}

}  // namespace sstwalk::kit

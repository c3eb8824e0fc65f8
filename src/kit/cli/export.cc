// sstkit export: a run's samples with their times and step plans, as a
// CF-1.8 netCDF time series or as CSV, optionally checked against the run's
// listing first.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <ctime>
#include <iostream>
#include <optional>
#include <string>

#include "app/step_plan.h"
#include "kit/cli/command.h"
#include "kit/core/files/file_bytes.h"
#include "kit/core/listing/listing.h"
#include "kit/netcdf/netcdf_error.h"
#include "kit/core/runs/run_csv.h"
#include "kit/netcdf/run_netcdf.h"
#include "kit/core/runs/run_series.h"
#include "kit/core/runs/run_table.h"
#include "kit/core/files/staged_file.h"
#include "kit/core/plan/step_time.h"

namespace sstwalk::kit {
namespace {

constexpr const char* kExportHelp =
    "Exit status: 0 written; 1 the run's record file is broken, holds no or too many\n"
    "records, or the listing given with --listing is not this run's listing (nothing is\n"
    "written); 2 a usage error, a file that cannot be read, or the output cannot be\n"
    "written.";

struct ExportOptions {
  std::string run;
  std::string output;
  std::string listing;
  std::optional<double> lat, lon;
  std::string units = "K";
  bool history = false;
  bool json = false;
};

enum class OutputKind { netcdf, csv, unknown };

OutputKind output_kind(const std::string& path) {
  auto ends_with = [&path](std::string_view end) {
    return path.size() > end.size() && path.ends_with(end);
  };
  if (ends_with(".nc")) return OutputKind::netcdf;
  if (ends_with(".csv")) return OutputKind::csv;
  return OutputKind::unknown;
}

std::string history_line(const ExportOptions& o) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string line = std::string(stamp) + ": sstkit export " + o.run;
  if (!o.listing.empty()) line += " --listing " + o.listing;
  return line + " -o " + o.output;
}

int fail(int status, const std::string& message) {
  return command_error("export", status, message);
}

int run_export(const ExportOptions& o) {
  const OutputKind kind = output_kind(o.output);
  if (kind == OutputKind::unknown) {
    return fail(kExitTrouble, o.output + ": the output's name must end in .nc or .csv");
  }
  if (kind == OutputKind::csv && (o.lat || o.units != "K" || o.history)) {
    return fail(kExitTrouble, "--lat, --lon, --units and --history belong to netCDF output");
  }

  const RunSeries run = load_run(o.run);
  if (!run.ok()) return fail(run.structural ? kExitProblem : kExitTrouble, run.error);
  const size_t steps = run.samples.size();
  if (steps == 0) return fail(kExitProblem, run.path + ": the record file holds no records");
  if (steps > static_cast<size_t>(kStepCount)) {
    return fail(kExitProblem, run.path + ": the record file holds " + std::to_string(steps) +
                                  " records; a run has at most " + std::to_string(kStepCount) +
                                  " steps");
  }

  nlohmann::json listing_report = nullptr;
  if (!o.listing.empty()) {
    if (const FileBytes probe = map_file(o.listing); !probe.ok()) {
      return fail(kExitTrouble, o.listing + ": " + probe.error);
    }
    const ListingCheck check = check_listing_against_plan(o.listing, static_cast<int32_t>(steps));
    if (!check.ok) {
      if (o.json) {
        nlohmann::json doc = {{"run", run.path},
                              {"output", o.output},
                              {"written", false},
                              {"steps", steps},
                              {"listing",
                               {{"path", o.listing},
                                {"agrees", false},
                                {"layout_fault", check.parse_error},
                                {"error", check.error}}}};
        if (!check.parse_error) {
          doc["listing"]["line"] = check.line;
          doc["listing"]["step"] = check.step;
          doc["listing"]["statement"] = check.statement;
          doc["listing"]["label"] = check.label;
          doc["listing"]["found"] = check.found;
          doc["listing"]["expected"] = check.expected;
        }
        std::cout << doc.dump(2) << "\n";
      }
      return fail(kExitProblem, "not written: the listing is not this run's: " + check.error);
    }
    listing_report = {{"path", o.listing}, {"agrees", true}};
  }

  const RunTable table = run_table(run.samples);
  StagedFile out(o.output);
  if (!out.ok()) return fail(kExitTrouble, out.error);
  std::string format;
  if (kind == OutputKind::netcdf) {
    RunNetcdfOptions nc;
    nc.units = o.units;
    nc.lat = o.lat;
    nc.lon = o.lon;
    if (o.history) nc.history = history_line(o);
    try {
      write_run_netcdf(table, nc, out.temp_path());
    } catch (const NetcdfError& e) {
      return fail(kExitTrouble, o.output + ": cannot write: " + e.what());
    }
    format = "netCDF 64-bit offset";
  } else {
    if (std::string problem = out.write(run_csv(table)); !problem.empty()) {
      return fail(kExitTrouble, problem);
    }
    format = "CSV";
  }
  if (std::string problem = out.commit(); !problem.empty()) return fail(kExitTrouble, problem);

  const int32_t last = static_cast<int32_t>(steps);
  if (o.json) {
    const nlohmann::json doc = {{"run", run.path},
                                {"output", o.output},
                                {"written", true},
                                {"format", format},
                                {"steps", steps},
                                {"first", {{"step", 1}, {"time", step_time_text(1)}}},
                                {"last", {{"step", last}, {"time", step_time_text(last)}}},
                                {"listing", listing_report}};
    std::cout << doc.dump(2) << "\n";
  } else {
    std::cout << "wrote " << o.output << ", " << format << ": " << steps << " steps of "
              << run.path << ", " << step_time_text(1) << " to " << step_time_text(last) << "\n";
    if (!o.listing.empty()) {
      std::cout << "listing " << o.listing << " agrees with the step plan on every line\n";
    }
  }
  return kExitFine;
}

}  // namespace

void add_export_command(CLI::App& app, CommandRunner& run) {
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
  CLI::Option* lat = sub->add_option("--lat", options->lat, "latitude of the sample point (netCDF)");
  CLI::Option* lon = sub->add_option("--lon", options->lon, "longitude of the sample point (netCDF)");
  lat->needs(lon);
  lon->needs(lat);
  sub->add_option("--units", options->units, "units of the samples (netCDF; default K)");
  sub->add_flag("--history", options->history,
                "add a global history attribute with the time of writing (netCDF)");
  sub->add_flag("--json", options->json, "print one JSON document instead of text");
  sub->footer(kExportHelp);
  sub->callback([&run, options] { run = [options] { return run_export(*options); }; });
}

}  // namespace sstwalk::kit

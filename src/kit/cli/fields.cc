// sstkit fields: the 24 monthly fields of a working directory as one netCDF
// variable sst(time, j, i) on a month axis, so netCDF viewers and CDO show
// them as dated maps.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/field.h"
#include "kit/cli/command.h"
#include "kit/cli/json_values.h"
#include "kit/netcdf/field_netcdf.h"
#include "kit/core/files/monthly_files.h"
#include "kit/core/plan/slot_months.h"
#include "kit/netcdf/netcdf_error.h"
#include "kit/core/files/staged_file.h"

namespace sstwalk::kit {
namespace {

constexpr const char* kFieldsHelp =
    "Slot k lies on the middle of its month: slots 1 to 12 are January to December 2007,\n"
    "13 to 24 those of 2008, as sstwalk counts slots from its start year; time_bnds holds\n"
    "the month, slot(time) the slot number, j and i the grid indices.\n"
    "Exit status: 0 written; 1 a monthly file holds no whole field (sstwalk could not load\n"
    "it; nothing is written); 2 a usage error, a file that cannot be read, or the output\n"
    "cannot be written.";

struct FieldsOptions {
  std::string directory;
  std::string output;
  bool json = false;
};

int fail(int status, const std::string& message) {
  return command_error("fields", status, message);
}

// "2007-01": the year and month slot `slot` stands for.
std::string month_text(int32_t slot) {
  const SlotMonth m = slot_month(slot);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d", m.year, m.month);
  return text;
}

// What a fields command wrote: the directory read, the file written and
// what sstwalk loads from the files but does not use.
struct FieldsResult {
  std::string directory;
  std::string output;
  std::vector<std::string> notes;
};

nlohmann::json fields_json(const FieldsResult& r) {
  return {{"directory", r.directory},
          {"output", r.output},
          {"written", true},
          {"variable", "sst"},
          {"shape", {{"time", 24}, {"j", 351}, {"i", 227}}},
          {"time", {{"first", month_text(1)}, {"last", month_text(kMonthlySlots)}}},
          {"notes", r.notes}};
}

std::string fields_text(const FieldsResult& r) {
  std::string text = "wrote " + r.output + ": sst(time 24, j 351, i 227), slots 1 to 24 as the months " +
                     month_text(1) + " to " + month_text(kMonthlySlots) + ", from " +
                     monthly_file_name(1) + " ... " + monthly_file_name(24) + " in " +
                     r.directory + "\n";
  for (const std::string& note : r.notes) text += "note: " + note + "\n";
  return text;
}

int run_fields(const FieldsOptions& o) {
  const MonthlyFiles fields = load_monthly_files(o.directory);
  if (!fields.ok()) return fail(fields.structural ? kExitProblem : kExitTrouble, fields.error);
  StagedFile out(o.output);
  if (!out.ok()) return fail(kExitTrouble, out.error);
  try {
    if (std::string problem = out.write(fields_netcdf(fields.values, o.output)); !problem.empty()) {
      return fail(kExitTrouble, problem);
    }
  } catch (const NetcdfError& e) {
    return fail(kExitTrouble, e.what());
  }
  if (std::string problem = out.commit(); !problem.empty()) return fail(kExitTrouble, problem);

  const FieldsResult result{o.directory, o.output, fields.notes};
  if (o.json) {
    print_json(std::cout, fields_json(result));
  } else {
    std::cout << fields_text(result);
  }
  return kExitFine;
}

}  // namespace

void add_fields_command(CLI::App& app, CommandRunner& run) {
  auto options = std::make_shared<FieldsOptions>();
  CLI::App* sub = app.add_subcommand(
      "fields",
      "Write the 24 monthly fields of a working directory, as sstwalk loads them, as one\n"
      "netCDF variable sst(time, j, i) in K on a month axis, with index coordinates.");
  sub->add_option("DIR", options->directory, "directory holding monthly_sst01.bin ... 24.bin")
      ->required();
  sub->add_option("-o,--output", options->output, "OUT.nc; replaced if it exists")->required();
  sub->add_flag("--json", options->json, "print one JSON document instead of text");
  sub->footer(kFieldsHelp);
  sub->callback([&run, options] { run = [options] { return run_fields(*options); }; });
}

}  // namespace sstwalk::kit

// sstkit fields: the 24 monthly fields of a working directory as one netCDF
// variable sst(time, j, i) on a month axis, so netCDF viewers and CDO show
// them as dated maps.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/plan/program_facts.h"
#include "kit/cli/command.h"
#include "kit/cli/command_result.h"
#include "kit/cli/holding.h"
#include "kit/cli/json_values.h"
#include "kit/core/files/path_in.h"
#include "kit/netcdf/field_netcdf.h"
#include "kit/core/monthly/monthly_files.h"
#include "kit/core/plan/slot_months.h"
#include "kit/netcdf/netcdf_error.h"
#include "kit/core/files/staged_file.h"

namespace sstwalk::kit {
namespace {

// The exit statuses given here are those write_fields returns; keep the two in step.
constexpr const char* kFieldsHelp =
    "Slot k lies on the middle of its month: slots 1 to 12 are January to December 2007,\n"
    "13 to 24 those of 2008, as sstwalk counts slots from its start year; time_bnds holds\n"
    "the month, slot(time) the slot number, j and i the grid indices.\n"
    "Exit status: 0 written; 1 a monthly file holds no whole field (sstwalk could not load\n"
    "it; nothing is written); 2 a usage error (an output not named .nc, an output that\n"
    "is one of the monthly files), a file that cannot be read, or the output cannot be\n"
    "written (OUT is then left as it was).";

// Both paths are required on the command line, so write_fields does not test for a missing one.
struct FieldsOptions {
  std::string directory;
  std::string output;
  bool json = false;
};

// The extension that names the output's format.
constexpr std::string_view kNetcdfExtension = ".nc";

// "2007-01": the year and month slot `slot` stands for.
std::string month_text(int32_t slot) {
  // Slot 1 gives 2007-01, slot 13 gives 2008-01 and slot 24 gives 2008-12. Such a text takes 7
  // characters and the terminating null, well within the buffer.
  const SlotMonth m = slot_month(slot);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d", m.year, m.month);
  return text;
}

// What a fields command did: the directory read, and the file written with
// what sstwalk loads from the files but does not use, or why not. Every path
// fills the same fields; the renderers give each, null where unknown.
struct FieldsResult : CommandFault {
  std::string directory;
  std::string output;
  bool written = false;
  // Filled as soon as the fields are loaded, so the JSON gives the notes even when the output then
  // cannot be written; the text form shows them only after a success.
  std::vector<std::string> notes;
};

// The description of the variable is null unless the file was written, so a reader cannot take a
// refused command for one that left a file.
nlohmann::json fields_json(const FieldsResult& r) {
  using nlohmann::json;
  const bool w = r.written;
  return {{"directory", r.directory},
          {"output", r.output},
          {"written", w},
          {"variable", w ? json("sst") : json(nullptr)},
          {"shape", w ? json{{"time", kMonthlySlots}, {"j", kGridNj}, {"i", kGridNi}} : json(nullptr)},
          {"time", w ? json{{"first", month_text(1)}, {"last", month_text(kMonthlySlots)}}
                     : json(nullptr)},
          {"notes", r.notes},
          {"error", text_or_null(r.error)},
          {"error_code", text_or_null(r.error_code)}};
}

std::string fields_text(const FieldsResult& r) {
  // A refusal leaves standard output empty; the reason travels in the result's error.
  if (!r.written) return "";
  std::string text = "wrote " + r.output + ": sst(time 24, j 351, i 227), slots 1 to 24 as the months " +
                     month_text(1) + " to " + month_text(kMonthlySlots) + ", from " +
                     monthly_file_name(1) + " ... " + monthly_file_name(24) + " in " +
                     r.directory + "\n";
  for (const std::string& note : r.notes) text += "note: " + note + "\n";
  return text;
}

// Fills the result; returns the exit status.
int write_fields(const FieldsOptions& o, FieldsResult& r) {
  // Both names are set before the first refusal, so that every report carries them.
  r.directory = o.directory;
  r.output = o.output;
  // The name needs something before the extension: ".nc" has length 3 and is refused, "a.nc" has
  // length 4 and passes. The match is case-sensitive.
  if (o.output.size() <= kNetcdfExtension.size() || !o.output.ends_with(kNetcdfExtension)) {
    return r.refuse(kExitTrouble, o.output + ": the output's name must end in .nc (a netCDF file)",
                  "fields.unknown_format");
  }
  std::vector<std::string> inputs;
  // Slots count from 1, as in the file names, so the loop includes kMonthlySlots.
  for (int slot = 1; slot <= kMonthlySlots; ++slot) {
    inputs.push_back(path_in(o.directory, monthly_file_name(slot)));
  }
  // Tested before loading, while nothing has been read or staged. A null result means that the
  // output is none of the inputs.
  if (const std::string* input = replaced_input(o.output, inputs)) {
    return r.refuse(kExitTrouble,
                  o.output + " is the input " + *input + "; write the fields to another file",
                  "fields.output_is_input");
  }
  const MonthlyFiles fields = holding("the 24 monthly fields of " + o.directory,
                                      [&] { return load_monthly_files(o.directory); });
  if (!fields.ok()) {
    // Structural means a file was read but holds no whole field, exit 1; a file that cannot be
    // read is exit 2.
    return fields.structural ? r.refuse(kExitProblem, fields.error, "fields.not_loadable")
                             : r.refuse(kExitTrouble, fields.error, "fields.unreadable");
  }
  r.notes = fields.notes;
  // Created only once all fields are loaded, so a bad input never gets as far as the output.
  StagedFile out(o.output);
  if (!out.ok()) return r.refuse(kExitTrouble, out.error, "fields.cannot_write");
  std::string problem;
  // fields_netcdf runs inside the lambda, so the try has to enclose the whole holding call. A
  // NetcdfError becomes the problem sentence and takes the same path as a failed write.
  try {
    problem = holding("the netCDF file of the 24 monthly fields of " + o.directory,
                      [&] { return out.write(fields_netcdf(fields.values, o.output)); });
  } catch (const NetcdfError& e) {
    problem = e.what();
  }
  // An earlier problem skips the commit, which leaves the output as it was.
  if (problem.empty()) problem = out.commit();
  if (!problem.empty()) return r.refuse(kExitTrouble, problem, "fields.cannot_write");
  // Set only after the commit, because fields_json and fields_text describe the file on the
  // strength of this flag.
  r.written = true;
  return kExitFine;
}

// The lambda fills r by reference, so r has to live until finish_command has rendered it.
int run_fields(const FieldsOptions& o) {
  FieldsResult r;
  return finish_command("fields", o.json, r, [&] { return write_fields(o, r); }, fields_json,
                        fields_text);
}

}  // namespace

void add_fields_command(CLI::App& app, CommandRunner& run) {
  // Shared because CLI11 writes into these fields after this function has returned; the callback's
  // copy keeps them alive through the parse and the run.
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
  // The callback only stores the work. The caller invokes run later, so run must outlive the
  // parser's use of this reference.
  sub->callback([&run, options] { run = [options] { return run_fields(*options); }; });
}

}  // namespace sstwalk::kit

// sstkit import: a netCDF variable of 12 or 24 monthly fields written as
// sstwalk's monthly input files monthly_sst01.bin ... monthly_sst24.bin.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/field.h"
#include "kit/cli/command.h"
#include "kit/cli/json_values.h"
#include "kit/core/files/path_in.h"
#include "kit/netcdf/field_netcdf.h"
#include "kit/core/files/monthly_files.h"
#include "kit/core/files/staged_file.h"

namespace sstwalk::kit {
namespace {

constexpr const char* kImportHelp =
    "Exit status: 0 written; 1 the variable is not 12 or 24 fields of 351 x 227 float or\n"
    "double values (nothing is written); 2 a usage error, a file that cannot be read, a\n"
    "variable that is missing or not chosen, or files that cannot be written.";

struct ImportOptions {
  std::string input;
  std::string variable;
  std::string directory;
  bool json = false;
};

int fail(int status, const std::string& message) {
  return command_error("import", status, message);
}

// What an import read and wrote.
struct ImportResult {
  std::string input;
  std::string variable;
  std::string type;
  size_t entries = 0;  // 12 or 24 fields in the variable
  std::string directory;
  std::vector<std::string> notes;

  // Twelve fields fill slots 13 to 24 with slots 1 to 12 again.
  bool repeated() const { return entries == 12; }
};

nlohmann::json import_json(const ImportResult& r) {
  return {{"input", r.input},       {"variable", r.variable},   {"type", r.type},
          {"entries", r.entries},   {"directory", r.directory}, {"written", true},
          {"files", kMonthlySlots}, {"repeated", r.repeated()}, {"notes", r.notes}};
}

std::string import_text(const ImportResult& r) {
  std::string text = "read " + r.variable + " (" + std::to_string(r.entries) + " x 351 x 227, " +
                     r.type + ") from " + r.input + "\n";
  text += "wrote " + monthly_file_name(1) + " ... " + monthly_file_name(24) + " in " +
          r.directory + "\n";
  if (r.repeated()) {
    text += "note: the variable holds 12 fields: slots 13 to 24 repeat slots 1 to 12\n";
  }
  for (const std::string& note : r.notes) text += "note: " + note + "\n";
  return text;
}

int run_import(const ImportOptions& o) {
  const FieldVariable field = read_field_variable(o.input, o.variable);
  if (!field.ok()) {
    return fail(field.fault == FieldFault::shape ? kExitProblem : kExitTrouble, field.error);
  }
  if (mkdir(o.directory.c_str(), 0777) != 0 && errno != EEXIST) {
    return fail(kExitTrouble, o.directory + ": cannot create the directory: " +
                                  std::strerror(errno));
  }

  // Every file is written to its temporary first; only when all 24 are
  // complete are they renamed into place.
  std::vector<std::unique_ptr<StagedFile>> files;
  for (int slot = 1; slot <= kMonthlySlots; ++slot) {
    const size_t entry = static_cast<size_t>(slot - 1) % field.entries;
    const std::span<const float> values(field.values.data() + entry * kGridPoints, kGridPoints);
    auto file = std::make_unique<StagedFile>(path_in(o.directory, monthly_file_name(slot)));
    if (!file->ok()) return fail(kExitTrouble, file->error);
    if (std::string problem = file->write(monthly_record(values)); !problem.empty()) {
      return fail(kExitTrouble, problem);
    }
    files.push_back(std::move(file));
  }
  for (const auto& file : files) {
    if (std::string problem = file->commit(); !problem.empty()) return fail(kExitTrouble, problem);
  }

  const ImportResult result{o.input,     field.variable, field.type,
                            field.entries, o.directory,   field.notes};
  if (o.json) {
    print_json(std::cout, import_json(result));
  } else {
    std::cout << import_text(result);
  }
  return kExitFine;
}

}  // namespace

void add_import_command(CLI::App& app, CommandRunner& run) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* sub = app.add_subcommand(
      "import",
      "Write a netCDF variable of shape (12 or 24, 351, 227), month or slot first, then j,\n"
      "then i, as sstwalk's monthly files monthly_sst01.bin ... monthly_sst24.bin. With 12\n"
      "fields, slots 13 to 24 repeat 1 to 12. Each file is written to a temporary and renamed.");
  sub->add_option("IN", options->input, "the netCDF file")->required();
  sub->add_option("--var", options->variable,
                  "the variable to read; needed when several could be meant");
  sub->add_option("-o,--output", options->directory,
                  "the directory to write the monthly files into (created if missing; "
                  "existing monthly files are replaced)")
      ->required();
  sub->add_flag("--json", options->json, "print one JSON document instead of text");
  sub->footer(kImportHelp);
  sub->callback([&run, options] { run = [options] { return run_import(*options); }; });
}

}  // namespace sstwalk::kit

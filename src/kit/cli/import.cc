// sstkit import: a netCDF variable of 12 or 24 monthly fields written as
// sstwalk's monthly input files monthly_sst01.bin ... monthly_sst24.bin, in
// K: another temperature unit converted only when asked, fill values
// reported and refused where sstwalk samples them unless replaced.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/plan/program_facts.h"
#include "kit/cli/command.h"
#include "kit/cli/command_result.h"
#include "kit/cli/holding.h"
#include "kit/cli/json_values.h"
#include "kit/core/monthly/monthly_files.h"
#include "kit/core/files/path_in.h"
#include "kit/core/files/staged_file.h"
#include "kit/core/values/real_values.h"
#include "kit/netcdf/cf_units.h"
#include "kit/netcdf/field_netcdf.h"

namespace sstwalk::kit {
namespace {

// The statuses told here are those the steps below return through r.refuse: kExitProblem for
// shape, units and fill values at the sample point, kExitTrouble for the rest. A step whose status
// or condition changes needs this text changed with it.
constexpr const char* kImportHelp =
    "Values are written in K. A variable in another temperature unit (its units\n"
    "attribute, read with udunits2) is refused unless --convert-units is given; one\n"
    "without units is taken as K. Points holding the variable's _FillValue or\n"
    "missing_value are reported; at the sample point (30, 30) of slots 1 to 12, which\n"
    "sstwalk blends, they are refused unless --fill VALUE says what to write there\n"
    "(VALUE in K then replaces every fill value).\n"
    "Exit status: 0 written; 1 the variable is not 12 or 24 fields of 351 x 227 float or\n"
    "double values, its units are not K (or not a temperature), or it holds fill values\n"
    "at the blended slots' sample point (nothing is written); 2 a usage error, a file\n"
    "that cannot be read, is no whole netCDF file (a malformed header, data cut short)\n"
    "or makes the netCDF library fail, a variable that is missing or not chosen, an\n"
    "output directory where IN would be replaced, or files that cannot be written\n"
    "(the old monthly files are then left as they were).";

// The slots sstwalk blends: 1 to 12.
constexpr size_t kBlendedSlots = 12;

// The command line is parsed straight into these members, since add_import_command binds each
// option to one of them. An empty `variable` means --var was not given, and it is handed to
// read_field_variable as it is.
struct ImportOptions {
  std::string input;
  std::string variable;
  std::string directory;
  bool convert_units = false;
  // Empty means --fill was not given, which is not the same as --fill 0. The steps test whether it
  // holds a value, not what the value is.
  std::optional<float> fill;
  bool json = false;
};

// Where one field of the variable holds fill values.
struct FillSlot {
  int32_t slot = 0;  // 1-based field number
  size_t points = 0;
  // Both stay 0 until a fill value is found and are 1-based from then on, so 0 names no grid
  // point.
  int32_t first_i = 0, first_j = 0;  // the first in storage order
  bool at_sample = false;            // one at (30, 30)
};

// The fill values as the file holds them: the search runs before any conversion or replacement, so
// the counts and places still describe the input after to_written_values has changed the values.
struct FillReport {
  std::vector<FillMark> marks;
  size_t points = 0;
  std::vector<FillSlot> slots;  // only those with fill values
  // Set by to_written_values, and only when there was something to replace. With --fill given but
  // no fill value found it stays empty, and the JSON gives null.
  std::optional<float> replaced_by;

  // The blended slots whose sample point holds a fill value.
  std::vector<int32_t> blended_at_sample() const {
    std::vector<int32_t> list;
    for (const FillSlot& s : slots) {
      // A fill value at the sample point of slots 13 to 24 is reported like the others but does
      // not enter this list, so it does not stop the import.
      if (s.at_sample && static_cast<size_t>(s.slot) <= kBlendedSlots) list.push_back(s.slot);
    }
    return list;
  }
};

bool is_fill(float v, const std::vector<FillMark>& marks) {
  for (const FillMark& m : marks) {
    // NaN equals nothing, itself included, so a NaN mark is matched by isnan and takes in every
    // NaN whatever its bits. Any other mark must match bit for bit: there is no tolerance, and a
    // mark of 0 does not match -0.
    if (std::isnan(m.value) ? std::isnan(v) : float_bits(v) == float_bits(m.value)) return true;
  }
  return false;
}

FillReport find_fill_values(const FieldVariable& field) {
  FillReport report;
  report.marks = field.fill_marks;
  // Without marks is_fill is false for every value, so the pass over the fields is spared and the
  // report stays at no points and no slots.
  if (report.marks.empty()) return report;
  for (size_t entry = 0; entry < field.entries; ++entry) {
    FillSlot slot;
    slot.slot = static_cast<int32_t>(entry + 1);
    for (size_t k = 0; k < kGridPoints; ++k) {
      // The fields lie one after another, each kGridPoints long, and k counts within one of them.
      if (!is_fill(field.values[entry * kGridPoints + k], report.marks)) continue;
      // The old count is tested, so the place is taken at the field's first fill value and later
      // ones only add to the count.
      if (slot.points++ == 0) {
        // i varies fastest. With 227 points along i, k = 228 gives i = 228 % 227 + 1 = 2 and j =
        // 228 / 227 + 1 = 2.
        slot.first_i = static_cast<int32_t>(k % kGridNi) + 1;
        slot.first_j = static_cast<int32_t>(k / kGridNi) + 1;
      }
      // k starts again at 0 in each field, so one offset finds the sample point in all of them.
      if (k == kSampleOffset) slot.at_sample = true;
    }
    if (slot.points > 0) {
      report.points += slot.points;
      report.slots.push_back(slot);
    }
  }
  return report;
}

std::string marks_text(const std::vector<FillMark>& marks) {
  std::string text;
  for (const FillMark& m : marks) {
    // Two marks read "the _FillValue X or the missing_value Y". Every mark of the variable is
    // named, whether or not a point holds it.
    text += (text.empty() ? "the " : " or the ") + m.attribute + " " + shortest_text(m.value);
  }
  return text;
}

std::string slot_list(const std::vector<int32_t>& slots) {
  std::string text;
  for (size_t k = 0; k < slots.size(); ++k) {
    // The first slot is tested for before the last, so a list of one gets no "and": {3} gives "3",
    // {3, 7} gives "3 and 7", {1, 2, 5} gives "1, 2 and 5".
    text += (k == 0 ? "" : k + 1 == slots.size() ? " and " : ", ") + std::to_string(slots[k]);
  }
  return text;
}

// What an import read and wrote, or why not. Every path fills the same
// fields; the renderers give each, null where unknown.
struct ImportResult : CommandFault {
  std::string input;
  std::string directory;
  // While this is false, import_json gives entries, repeated and units as null, so that their
  // defaults are not taken for facts about the file.
  bool read = false;                 // the variable was read
  std::string variable;              // once chosen
  std::string type;
  size_t entries = 0;                // 12 or 24 fields in the variable
  std::optional<std::string> units;  // the variable's units attribute
  bool converted = false;            // converted from `units` to K
  // Stays empty when an import is refused before the search. import_text reads it without a test,
  // which holds because `written` is set only after the search has filled it.
  std::optional<FillReport> fill;    // once looked for
  std::vector<std::string> notes;
  bool written = false;

  // Twelve fields fill slots 13 to 24 with slots 1 to 12 again.
  bool repeated() const { return entries == 12; }
};

nlohmann::json fill_json(const FillReport& f) {
  nlohmann::json marks = nlohmann::json::array();
  for (const FillMark& m : f.marks) {
    marks.push_back({{"attribute", m.attribute}, {"value", json_real(m.value)}});
  }
  nlohmann::json slots = nlohmann::json::array();
  for (const FillSlot& s : f.slots) {
    // The inner braces of "first" hold two numbers and so become the array [i, j]. A pair that
    // starts with a string would make nlohmann-json build an object instead.
    slots.push_back({{"slot", s.slot},
                     {"points", s.points},
                     {"first", {s.first_i, s.first_j}},
                     {"at_sample_point", s.at_sample}});
  }
  return {{"marks", marks},
          {"points", f.points},
          {"slots", slots},
          {"replaced_by", f.replaced_by ? json_real(*f.replaced_by) : nlohmann::json()}};
}

nlohmann::json import_json(const ImportResult& r) {
  using nlohmann::json;
  // Serves refused imports as well as finished ones, so each value that a refusal can leave unset
  // is guarded by `read`, `written` or its own optional.
  return {{"input", r.input},
          {"variable", text_or_null(r.variable)},
          {"type", text_or_null(r.type)},
          {"entries", r.read ? json(r.entries) : json(nullptr)},
          {"directory", r.directory},
          {"written", r.written},
          {"files", r.written ? json(kMonthlySlots) : json(nullptr)},
          {"repeated", r.read ? json(r.repeated()) : json(nullptr)},
          {"units", r.read ? json{{"found", r.units ? json(printable(*r.units)) : json()},
                                  {"converted", r.converted}}
                           : json(nullptr)},
          {"fill", r.fill ? fill_json(*r.fill) : json(nullptr)},
          {"notes", r.notes},
          {"error", text_or_null(r.error)},
          {"error_code", text_or_null(r.error_code)}};
}

std::string fill_text(const FillReport& f) {
  // Marks alone say nothing about the values: a variable may declare a _FillValue that no point
  // holds, and then there is no note.
  if (f.points == 0) return "";
  std::string text = "note: " + std::to_string(f.points) + " points hold " + marks_text(f.marks) +
                     "; they are written as " +
                     (f.replaced_by ? shortest_text(*f.replaced_by) + " (--fill)" : "they are") +
                     "\n";
  for (const FillSlot& s : f.slots) {
    text += "  slot " + std::to_string(s.slot) + ": " + std::to_string(s.points) +
            " points, the first at (" + std::to_string(s.first_i) + ", " +
            std::to_string(s.first_j) + ")" + (s.at_sample ? ", one at the sample point (30, 30)" : "") +
            "\n";
  }
  return text;
}

std::string import_text(const ImportResult& r) {
  // A refused import has no text of its own here; its reason is in the result's error.
  if (!r.written) return "";
  std::string text = "read " + r.variable + " (" + std::to_string(r.entries) + " x 351 x 227, " +
                     r.type + ") from " + r.input + "\n";
  text += "wrote " + monthly_file_name(1) + " ... " + monthly_file_name(24) + " in " +
          r.directory + "\n";
  if (r.repeated()) {
    text += "note: the variable holds 12 fields: slots 13 to 24 repeat slots 1 to 12\n";
  }
  for (const std::string& note : r.notes) text += "note: " + note + "\n";
  text += fill_text(*r.fill);
  return text;
}

// The machine code of a fault of the variable's read.
const char* fault_code(FieldFault fault) {
  switch (fault) {
    case FieldFault::cut: return "import.cut_short";
    case FieldFault::choice: return "import.choice";
    case FieldFault::shape: return "import.shape";
    // These two share the code after the switch. With no default label, a compiler that checks
    // switches over enums can point out a FieldFault added later and not handled here.
    case FieldFault::none:
    case FieldFault::unreadable: break;
  }
  return "import.unreadable";
}

// The steps of an import. Each returns kExitFine to go on, or the status of
// its refusal.

std::vector<std::string> monthly_outputs(const std::string& directory) {
  std::vector<std::string> outputs;
  for (int slot = 1; slot <= kMonthlySlots; ++slot) {
    // Slot n lands at index n - 1, and write_monthly_files looks its outputs up by that rule.
    outputs.push_back(path_in(directory, monthly_file_name(slot)));
  }
  return outputs;
}

int refuse_replaced_input(const ImportOptions& o, const std::vector<std::string>& outputs,
                          ImportResult& r) {
  for (const std::string& output : outputs) {
    // The span shows the one input as a list of length one. Renaming a monthly file onto IN would
    // destroy the data being imported, so all 24 output paths are compared before anything is read
    // or written.
    if (replaced_input(output, std::span(&o.input, 1)) != nullptr) {
      return r.refuse(kExitTrouble,
                      output + " is the input " + o.input +
                          "; write the monthly files into another directory",
                      "import.output_is_input");
    }
  }
  return kExitFine;
}

// "IN: variable NAME", as the refusals of its values name it.
std::string variable_words(const ImportResult& r) { return r.input + ": variable " + r.variable; }

// The variable's units: K, none (taken as K), or another temperature unit
// converted when asked.
int take_units(const FieldVariable& field, const ImportOptions& o, ImportResult& r) {
  // Recorded before the checks, so that a refusal over the units still reports in the JSON which
  // units were found.
  r.units = field.units;
  if (!field.units) {
    r.notes.push_back("variable " + r.variable + " has no units; its values are taken as K");
  } else if (const std::string problem = temperature_units_problem(*field.units);
             !problem.empty()) {
    return r.refuse(kExitProblem,
                    variable_words(r) + " has units " + printable(problem) +
                        "; sstwalk's fields are in K",
                    "import.units");
  } else if (!is_kelvin(*field.units)) {
    if (!o.convert_units) {
      return r.refuse(kExitProblem,
                      variable_words(r) + " is in '" + printable(*field.units) +
                          "', not K; --convert-units converts it to K",
                      "import.units");
    }
    // Only the decision is recorded here. The values keep their own unit until to_written_values,
    // because the fill marks are in that unit and must be searched for first.
    r.converted = true;
    r.notes.push_back("converted from '" + printable(*field.units) + "' to K (udunits2)");
  }
  return kExitFine;
}

// Fill values where sstwalk samples the blended slots are refused unless
// --fill says what to write there.
int refuse_fill_at_sample(const ImportOptions& o, ImportResult& r) {
  const FillReport& fill = *r.fill;
  const std::vector<int32_t> blocked = fill.blended_at_sample();
  // Fill values elsewhere in the grid, or only in slots 13 to 24, do not block the import;
  // fill_text reports them. Given --fill, the sample point gets a stated value and the refusal
  // falls away.
  if (blocked.empty() || o.fill) return kExitFine;
  return r.refuse(kExitProblem,
                  variable_words(r) + " holds " + marks_text(fill.marks) +
                      " at the sample point (30, 30) of slot" + (blocked.size() == 1 ? " " : "s ") +
                      slot_list(blocked) +
                      ", which sstwalk blends; --fill VALUE says what to write in place of the "
                      "fill values",
                  "import.fill_at_sample");
}

// The values as they are written: in K, fill values replaced by --fill.
void to_written_values(FieldVariable& field, const ImportOptions& o, ImportResult& r) {
  const std::vector<FillMark>& marks = r.fill->marks;
  // Conversion has to come before replacement, as --fill is already in K. With a variable in degC
  // and --fill 273.15, the other order would convert the replacement too and write 546.3. The
  // units can be dereferenced because `converted` is set only for a variable that has them.
  if (r.converted) {
    // The predicate tells to_kelvin which values are fill marks and not temperatures. The loop
    // below compares against the marks as read, so it depends on those values coming through the
    // conversion unchanged.
    to_kelvin(*field.units, field.values, [&marks](float v) { return is_fill(v, marks); });
  }
  if (o.fill && r.fill->points > 0) {
    r.fill->replaced_by = o.fill;
    for (float& v : field.values) {
      if (is_fill(v, marks)) v = *o.fill;
    }
  }
}

// Every file is written to its temporary first; only when all 24 are
// complete are they renamed into place.
int write_monthly_files(const FieldVariable& field, const std::vector<std::string>& outputs,
                        const ImportOptions& o, ImportResult& r) {
  // A directory that already exists is fine. mkdir makes only the last part of the path, so a
  // missing parent is refused here.
  if (mkdir(o.directory.c_str(), 0777) != 0 && errno != EEXIST) {
    return r.refuse(kExitTrouble,
                    o.directory + ": cannot create the directory: " + std::strerror(errno),
                    "import.cannot_write");
  }
  // Holds every staged file until all are complete. A return from the loop below drops them with
  // none committed.
  std::vector<std::unique_ptr<StagedFile>> files;
  for (int slot = 1; slot <= kMonthlySlots; ++slot) {
    // With 12 fields slot 13 takes entry 12 % 12 = 0 and slot 24 takes 23 % 12 = 11, the repeat of
    // slots 1 to 12. With 24 fields each slot takes its own entry.
    const size_t entry = static_cast<size_t>(slot - 1) % field.entries;
    // A view into the field's values, not a copy; `field` must stay as it is while the record is
    // made from it.
    const std::span<const float> values(field.values.data() + entry * kGridPoints, kGridPoints);
    auto file = std::make_unique<StagedFile>(outputs[static_cast<size_t>(slot - 1)]);
    if (!file->ok()) return r.refuse(kExitTrouble, file->error, "import.cannot_write");
    if (std::string problem = file->write(monthly_record(values)); !problem.empty()) {
      return r.refuse(kExitTrouble, problem, "import.cannot_write");
    }
    files.push_back(std::move(file));
  }
  for (const auto& file : files) {
    if (std::string problem = file->commit(); !problem.empty()) {
      return r.refuse(kExitTrouble, problem, "import.cannot_write");
    }
  }
  return kExitFine;
}

// Fills the result; returns the exit status.
int import_fields(const ImportOptions& o, ImportResult& r) {
  // Set before the first step that can refuse, so that every result names its input and directory.
  r.input = o.input;
  r.directory = o.directory;
  const std::vector<std::string> outputs = monthly_outputs(o.directory);
  // Needs only the paths, so it runs before the costly read.
  if (const int status = refuse_replaced_input(o, outputs, r); status != kExitFine) return status;

  // The read brings in all the variable's fields at once, so a failed allocation is reported with
  // the name of the file.
  FieldVariable field = holding("the fields of " + o.input,
                                [&] { return read_field_variable(o.input, o.variable); });
  // Names and texts from the file are shown with their unprintable bytes
  // escaped: they reach a terminal and a JSON document.
  r.variable = printable(field.variable);
  if (!field.ok()) {
    // A variable of the wrong shape is a finding about the data and gets status 1; the other read
    // faults get status 2.
    return r.refuse(field.fault == FieldFault::shape ? kExitProblem : kExitTrouble,
                    printable(field.error), fault_code(field.fault));
  }
  r.read = true;
  r.type = field.type;
  r.entries = field.entries;
  if (const int status = take_units(field, o, r); status != kExitFine) return status;
  // Must precede to_written_values, which uses the marks and the count found here, and
  // refuse_fill_at_sample, which uses the slots.
  r.fill = find_fill_values(field);
  if (const int status = refuse_fill_at_sample(o, r); status != kExitFine) return status;
  to_written_values(field, o, r);
  for (const std::string& note : field.notes) r.notes.push_back(printable(note));
  if (const int status = write_monthly_files(field, outputs, o, r); status != kExitFine) {
    return status;
  }
  // Reached only after all 24 renames succeeded; the text output and the JSON's "files" depend on
  // it.
  r.written = true;
  return kExitFine;
}

// The result lives here and is shared by reference: import_fields fills it, and import_json or
// import_text renders it.
int run_import(const ImportOptions& o) {
  ImportResult r;
  return finish_command("import", o.json, r, [&] { return import_fields(o, r); }, import_json,
                        import_text);
}

}  // namespace

// Declares the subcommand and its options. Parsing does not import anything: it fills the options
// and leaves the work in `run` for the caller to start.
void add_import_command(CLI::App& app, CommandRunner& run) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* sub = app.add_subcommand(
      "import",
      "Write a netCDF variable of shape (12 or 24, 351, 227), month, slot or time first,\n"
      "then j, then i, as sstwalk's monthly files monthly_sst01.bin ... monthly_sst24.bin.\n"
      "With 12 fields, slots 13 to 24 repeat 1 to 12. Each file is written to a temporary\n"
      "and renamed. Both sstkit fields layouts, sst(time, j, i) and sst(slot, j, i), are read.");
  sub->add_option("IN", options->input, "the netCDF file")->required();
  // Not required, since a file may leave only one candidate; a choice that cannot be made comes
  // back from the read as FieldFault::choice.
  sub->add_option("--var", options->variable,
                  "the variable to read; needed when several could be meant");
  sub->add_option("-o,--output", options->directory,
                  "the directory to write the monthly files into (created if missing; "
                  "existing monthly files are replaced)")
      ->required();
  sub->add_flag("--convert-units", options->convert_units,
                "convert a variable in another temperature unit (degC, degF, ...) to K");
  sub->add_option("--fill", options->fill,
                  "write VALUE (in K) in place of every fill value (_FillValue, missing_value)")
      ->type_name("VALUE");
  sub->add_flag("--json", options->json, "print one JSON document instead of text");
  sub->footer(kImportHelp);
  // The callback fires after this function has returned, so it holds the options through a copy of
  // the shared pointer. `run` is captured by reference and must outlive the parse.
  sub->callback([&run, options] { run = [options] { return run_import(*options); }; });
}

}  // namespace sstwalk::kit

// sstkit fingerprint: a file of a few KB that stands for a run (its record
// count and status, the digests of its records and listing in blocks of 960
// steps), kept or sent as a baseline and compared with sstkit compare
// (kit/core/fingerprint/fingerprint.h).
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "kit/cli/command.h"
#include "kit/cli/command_result.h"
#include "kit/cli/fingerprint_report.h"
#include "kit/cli/holding.h"
#include "kit/cli/json_values.h"
#include "kit/core/files/path_in.h"
#include "kit/core/files/staged_file.h"
#include "kit/core/fingerprint/fingerprint.h"

namespace sstwalk::kit {
namespace {

constexpr const char* kFingerprintHelp =
    "RUN is a record file (fort.16) or a run directory holding fort.16 and, when\n"
    "present, listing.txt. The file written is one JSON document (format\n"
    "\"sstkit-fingerprint\", version 1): the run's record count and status, and SHA-256\n"
    "digests of its records and of its listing in blocks of 960 steps (one model day;\n"
    "138 blocks for a whole run), of the listing's header and of what follows its last\n"
    "whole step. Give it to sstkit compare in place of a run: an identical run, or\n"
    "the first block of steps where they differ.\n"
    "Exit status: 0 written; 1 written, and the run is not whole (a damaged or cut\n"
    "record, a listing that stops at another step than the records, or more after its\n"
    "last step); 2 a usage error (an output that is one of the run's files), a file\n"
    "that cannot be read or is not a run's record file or listing, or an output that\n"
    "cannot be written (FILE is then left as it was).";

struct FingerprintOptions {
  std::string run;
  std::string output;
  // Empty when not given; write_fingerprint then falls back on the listing name inside the run
  // directory.
  std::string listing;
  bool json = false;
};

// made keeps the fingerprint together with its error, damaged records and problems. A written file
// can still come with problems, so written alone does not mean a whole run.
struct FingerprintResult : CommandFault {
  std::string run;
  std::string output;
  bool written = false;
  uint64_t bytes = 0;  // of the file written
  MadeFingerprint made;
};

nlohmann::json fingerprint_json(const FingerprintResult& r) {
  using nlohmann::json;
  // The run was read: its records hold at least one block.
  const bool read = r.made.ok() && !r.made.print.records.blocks.empty();
  const Fingerprint& p = r.made.print;
  // The list of damaged records can be shorter than the count in the fingerprint. With 5 damaged
  // and 3 listed, damaged_omitted is 2. A cut record is added by damaged_json as an entry of its
  // own and is not part of this number.
  const uint64_t named = r.made.damaged.size();
  return {{"run", r.run},
          {"output", r.output},
          {"written", r.written},
          {"bytes", r.written ? json(r.bytes) : json(nullptr)},
          {"block_steps", kBlockSteps},
          {"blocks", read ? json(p.records.blocks.size()) : json(nullptr)},
          {"records", read ? records_json(p.records) : json(nullptr)},
          {"listing", read ? listing_json(p.listing) : json(nullptr)},
          {"damaged", read ? damaged_json("run", r.made.damaged, p.records.cut) : json::array()},
          {"damaged_omitted", read ? p.records.damaged - named : 0},
          {"problems", r.made.problems},
          {"error", text_or_null(r.error)},
          {"error_code", text_or_null(r.error_code)}};
}

// The wording of records and listing comes from fingerprint_report; this adds the file's size, the
// block count and the problems.
std::string fingerprint_text(const FingerprintResult& r) {
  if (!r.written) return "";
  const Fingerprint& p = r.made.print;
  std::string text = "wrote " + printable(r.output) + " (" + std::to_string(r.bytes) + " bytes): " +
                     std::to_string(p.records.blocks.size()) + " blocks of " +
                     std::to_string(kBlockSteps) + " steps, SHA-256\n";
  text += "  records " + printable(p.records.file) + ": " + records_words(p.records) + "\n";
  if (p.listing) {
    text += "  listing " + printable(p.listing->file) + ": " + listing_words(*p.listing) + "\n";
  } else {
    text += "  listing: none (give --listing FILE for a record file alone)\n";
  }
  // Problems follow the success line because they do not stop the writing; they show up in the
  // exit status instead.
  for (const std::string& problem : r.made.problems) text += "problem: " + problem + "\n";
  return text;
}

// Unlike the export, a damaged or cut run is still written here and ends in status 1. Status 2 is
// kept for the cases where no file was written.
int write_fingerprint(const FingerprintOptions& o, FingerprintResult& r) {
  r.run = o.run;
  r.output = o.output;
  // The default listing path is included without a look at whether the file exists, so an output
  // with that name is compared with it as well.
  const std::vector<std::string> inputs = {
      run_record_path(o.run), o.listing.empty() ? path_in(o.run, kRunListingName) : o.listing};
  if (const std::string* input = replaced_input(o.output, inputs)) {
    return r.refuse(kExitTrouble,
                    o.output + " is the input " + *input + "; write the fingerprint to another file",
                    "fingerprint.output_is_input");
  }
  r.made = holding("the samples of " + run_record_path(o.run),
                   [&] { return fingerprint_run(o.run, o.listing); });
  // A run that could not be fingerprinted is always exit 2; the kind of fault is told apart by the
  // error code, whose ending is the fault's name.
  if (!r.made.ok()) {
    return r.refuse(kExitTrouble, r.made.error,
                    "fingerprint." + std::string(fault_name(r.made.fault)));
  }
  // The whole text is built in memory first, so its size is the byte count reported below and
  // nothing is written if building it fails.
  const std::string text = fingerprint_file_text(r.made.print);
  const std::string problem = write_file_replacing(o.output, text);
  if (!problem.empty()) return r.refuse(kExitTrouble, problem, "fingerprint.cannot_write");
  r.written = true;
  r.bytes = text.size();
  // No refuse here: the file is in place, so the error fields stay unset by this function and the
  // problems list explains status 1.
  return r.made.problems.empty() ? kExitFine : kExitProblem;
}

// r is filled through the reference in the lambda and then rendered, so it must outlive the
// finish_command call.
int run_fingerprint(const FingerprintOptions& o) {
  FingerprintResult r;
  return finish_command("fingerprint", o.json, r, [&] { return write_fingerprint(o, r); },
                        fingerprint_json, fingerprint_text);
}

}  // namespace

void add_fingerprint_command(CLI::App& app, CommandRunner& run) {
  // CLI11 binds the options to these fields by reference and writes them during the parse; the
  // pointer copied into the callback keeps them alive.
  auto options = std::make_shared<FingerprintOptions>();
  CLI::App* sub = app.add_subcommand(
      "fingerprint",
      "Write a run's fingerprint: its record count and status and the SHA-256 digests of its\n"
      "records and listing in blocks of 960 steps, a file of a few KB that sstkit compare\n"
      "takes in place of the run.");
  sub->add_option("RUN", options->run, "the run (record file or run directory)")->required();
  sub->add_option("-o,--output", options->output, "FILE.fp.json; replaced if it exists")
      ->required();
  sub->add_option("--listing", options->listing,
                  "the run's listing (default: listing.txt in a run directory)")
      ->type_name("FILE");
  sub->add_flag("--json", options->json, "print one JSON document instead of text");
  sub->footer(kFingerprintHelp);
  // The work is stored, not started: run receives a second lambda that holds the options on its
  // own, so it can be called after the parser is gone.
  sub->callback([&run, options] { run = [options] { return run_fingerprint(*options); }; });
}

}  // namespace sstwalk::kit

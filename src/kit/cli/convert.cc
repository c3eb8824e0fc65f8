// sstkit convert IN OUT [--from-order auto|little|big] [--from-markers auto|4|8|none]
// sstkit convert --directory DIR
//
// Rewrites a record file into sstwalk's layout: little-endian, 4-byte
// markers, each payload as 32-bit values in little-endian order, and a
// record longer than 2147483639 bytes split into sub-records as sstwalk
// writes them. The input's framing is the one inspect finds (the first of
// little/4, big/4, little/8, big/8 under which the file is a whole chain of
// records), narrowed by the options; --from-markers none takes the whole
// file as the values of one record (a stream or direct-access file). A file
// that is not a whole chain under any allowed framing is refused with the
// reason. OUT is written to a temporary file in its own directory and renamed
// into place, so an interrupted convert leaves no half file; OUT naming the
// same file as IN (also through another path or a link) is refused.
// --directory converts every monthly file of a working directory that is in
// another framing, in place, and leaves the others as they are.
//
// Exit status: 0 written; 2 a usage error, an input that cannot be read or
// has no whole framing, or an output that cannot be written.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/cli/command.h"
#include "kit/cli/command_result.h"
#include "kit/cli/json_values.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/files/staged_file.h"
#include "kit/core/monthly/monthly_conversion.h"
#include "kit/core/records/conversion.h"

namespace sstwalk::kit {
namespace {

struct ConvertOptions {
  std::string in;
  std::string out;
  std::string from_order = "auto";
  std::string from_markers = "auto";
  std::string directory;
  bool json = false;
};

FramingChoice allowed_framings(const ConvertOptions& o) {
  FramingChoice c;
  if (o.from_order != "auto") c.byte_order = o.from_order == "big" ? ByteOrder::big : ByteOrder::little;
  if (o.from_markers == "none") {
    c.raw = true;
  } else if (o.from_markers != "auto") {
    c.marker_bytes = o.from_markers == "8" ? 8 : 4;
  }
  return c;
}

// What convert did: one file, or every monthly file of a directory. In
// directory mode every file refused is said, the first as the error.
struct ConvertResult : CommandFault {
  bool written = false;
  std::string input, output;
  std::optional<InputFraming> from;
  std::vector<FileConversion> files;  // --directory
};

nlohmann::json framing_json(const Framing& f, bool raw) {
  return {{"byte_order", byte_order_name(f.byte_order)},
          {"marker_bytes", raw ? nlohmann::json(nullptr) : nlohmann::json(f.marker_bytes)},
          {"raw", raw}};
}

nlohmann::json convert_json(const ConvertResult& r) {
  using nlohmann::json;
  json files = json::array();
  for (const FileConversion& f : r.files) {
    static constexpr const char* kOutcome[] = {"converted", "already", "refused", "missing"};
    files.push_back({{"name", f.name},
                     {"outcome", kOutcome[static_cast<size_t>(f.outcome)]},
                     {"from", f.from ? framing_json(*f.from, false) : json(nullptr)},
                     {"why", text_or_null(f.why)}});
  }
  return {{"written", r.written},
          {"input", text_or_null(r.input)},
          {"output", text_or_null(r.output)},
          {"from", r.from && r.from->framing ? framing_json(*r.from->framing, r.from->raw) : json(nullptr)},
          {"records", r.from && r.from->framing ? json(r.from->records) : json(nullptr)},
          {"files", std::move(files)},
          {"error", text_or_null(r.error)},
          {"error_code", text_or_null(r.error_code)}};
}

std::string convert_text(const ConvertResult& r) {
  std::ostringstream out;
  if (!r.files.empty()) {
    size_t converted = 0;
    for (const FileConversion& f : r.files) {
      if (f.outcome != FileConversion::Outcome::converted) continue;
      ++converted;
      out << "converted " << f.name << " from " << framing_words(*f.from) << "\n";
    }
    out << r.input << ": " << converted << (converted == 1 ? " file" : " files")
        << " converted to " << framing_words(kSstwalkFraming) << "\n";
    return out.str();
  }
  if (!r.written) return "";
  const InputFraming& in = *r.from;
  const std::string from = in.raw ? std::string(byte_order_name(in.framing->byte_order)) +
                                        "-endian values without record markers"
                                  : framing_words(*in.framing);
  out << "wrote " << r.output << ": " << in.records << (in.records == 1 ? " record" : " records")
      << ", from " << from << " to " << framing_words(kSstwalkFraming)
      << (!in.raw && *in.framing == kSstwalkFraming ? " (already sstwalk's layout: a copy)" : "")
      << "\n";
  return out.str();
}

// Every monthly file of the directory in another framing, converted in place.
int convert_directory(const ConvertOptions& o, ConvertResult& r) {
  r.input = o.directory;
  if (!o.in.empty() || !o.out.empty()) {
    return r.refuse(kExitTrouble, "give IN OUT or --directory DIR, not both", "convert.usage");
  }
  r.files = convert_monthly_directory(o.directory);
  for (const FileConversion& f : r.files) {
    if (f.outcome == FileConversion::Outcome::converted) r.written = true;
    if (f.outcome == FileConversion::Outcome::refused) {
      r.refuse_also(f.name + " is not converted: " + f.why, "convert.refused");
    }
  }
  return r.error.empty() ? kExitFine : kExitTrouble;
}

// Fills the result; returns the exit status.
int convert(const ConvertOptions& o, ConvertResult& r) {
  if (!o.directory.empty()) return convert_directory(o, r);
  r.input = o.in;
  r.output = o.out;
  if (o.in.empty() || o.out.empty()) {
    return r.refuse(kExitTrouble, "give IN and OUT (or --directory DIR)", "convert.usage");
  }
  const FileSource::Opened in = FileSource::open(o.in);
  if (!in.source) return r.refuse(kExitTrouble, o.in + ": " + in.error, "convert.unreadable");

  if (replaced_input(o.out, std::span(&o.in, 1)) != nullptr) {
    return r.refuse(kExitTrouble,
                    o.out + " is the input file itself; write the converted file elsewhere",
                    "convert.output_is_input");
  }
  const InputFraming input = choose_input_framing(*in.source, allowed_framings(o));
  if (!input.framing) {
    return r.refuse(kExitTrouble, o.in + " is not converted: " + input.why, "convert.refused");
  }
  r.from = input;
  if (std::string problem = write_converted(*in.source, input, o.out); !problem.empty()) {
    return r.refuse(kExitTrouble, problem, "convert.cannot_write");
  }
  r.written = true;
  return kExitFine;
}

int run_convert(const ConvertOptions& o) {
  ConvertResult r;
  return finish_command("convert", o.json, r, [&] { return convert(o, r); }, convert_json,
                        convert_text);
}

}  // namespace

void add_convert_command(CLI::App& app, CommandRunner& run) {
  CLI::App* sub = app.add_subcommand(
      "convert", "Rewrite a record file in sstwalk's layout (little-endian, 4-byte markers).");
  auto o = std::make_shared<ConvertOptions>();
  sub->add_option("IN", o->in, "record file to convert");
  sub->add_option("OUT", o->out, "file to write (replaced whole, never the input)");
  sub->add_option("--directory", o->directory,
                  "convert every monthly file of this working directory that is in another "
                  "framing, in place")
      ->type_name("DIR");
  sub->add_option("--from-order", o->from_order, "byte order of IN (default auto)")
      ->check(CLI::IsMember({"auto", "little", "big"}));
  sub->add_option("--from-markers", o->from_markers,
                  "marker bytes of IN (default auto; none: IN holds the values of one record "
                  "without markers)")
      ->check(CLI::IsMember({"auto", "4", "8", "none"}));
  sub->add_flag("--json", o->json, "print one JSON document instead of text");
  sub->footer(
      "Exit status: 0 written; 2 a usage error, an input that cannot be read or is\n"
      "not a whole chain of records, or an output that cannot be written.");
  sub->callback([&run, o] { run = [o] { return run_convert(*o); }; });
}

}  // namespace sstwalk::kit

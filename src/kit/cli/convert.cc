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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/cli/command.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/files/staged_file.h"
#include "kit/core/records/conversion.h"

namespace sstwalk::kit {
namespace {

struct ConvertOptions {
  std::string in;
  std::string out;
  std::string from_order = "auto";
  std::string from_markers = "auto";
  std::string directory;
};

int refuse(const std::string& text) { return command_error("convert", kExitTrouble, text); }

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

int run_convert_directory(const ConvertOptions& o) {
  const std::vector<FileConversion> files = convert_monthly_directory(o.directory);
  int status = kExitFine;
  size_t converted = 0;
  for (const FileConversion& f : files) {
    switch (f.outcome) {
      case FileConversion::Outcome::converted:
        ++converted;
        std::cout << "converted " << f.name << " from " << framing_words(*f.from) << "\n";
        break;
      case FileConversion::Outcome::refused:
        status = command_error("convert", kExitTrouble, f.name + " is not converted: " + f.why);
        break;
      case FileConversion::Outcome::already:
      case FileConversion::Outcome::missing:
        break;
    }
  }
  std::cout << o.directory << ": " << converted << (converted == 1 ? " file" : " files")
            << " converted to " << framing_words(kSstwalkFraming) << "\n";
  return status;
}

int run_convert(const ConvertOptions& o) {
  if (!o.directory.empty()) {
    if (!o.in.empty() || !o.out.empty()) return refuse("give IN OUT or --directory DIR, not both");
    return run_convert_directory(o);
  }
  if (o.in.empty() || o.out.empty()) return refuse("give IN and OUT (or --directory DIR)");
  const FileSource::Opened in = FileSource::open(o.in);
  if (!in.source) return refuse(o.in + ": " + in.error);

  struct stat in_st {};
  struct stat out_st {};
  if (o.in == o.out || (::stat(o.in.c_str(), &in_st) == 0 && ::stat(o.out.c_str(), &out_st) == 0 &&
                        in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino)) {
    return refuse(o.out + " is the input file itself; write the converted file elsewhere");
  }

  const InputFraming input = choose_input_framing(*in.source, allowed_framings(o));
  if (!input.framing) return refuse(o.in + " is not converted: " + input.why);
  if (std::string problem = write_converted(*in.source, input, o.out); !problem.empty()) {
    return refuse(problem);
  }
  const std::string from = input.raw ? std::string(byte_order_name(input.framing->byte_order)) +
                                           "-endian values without record markers"
                                     : framing_words(*input.framing);
  std::cout << "wrote " << o.out << ": " << input.records
            << (input.records == 1 ? " record" : " records") << ", from " << from << " to "
            << framing_words(kSstwalkFraming)
            << (!input.raw && *input.framing == kSstwalkFraming ? " (already sstwalk's layout: a copy)"
                                                                 : "")
            << "\n";
  return kExitFine;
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
  sub->footer(
      "Exit status: 0 written; 2 a usage error, an input that cannot be read or is\n"
      "not a whole chain of records, or an output that cannot be written.");
  sub->callback([&run, o] { run = [o] { return run_convert(*o); }; });
}

}  // namespace sstwalk::kit

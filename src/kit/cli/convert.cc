// sstkit convert IN OUT [--from-order auto|little|big] [--from-markers auto|4|8]
//
// Rewrites a record file into sstwalk's layout: little-endian, 4-byte
// markers, each payload as 32-bit values in little-endian order, and a
// record longer than 2147483639 bytes split into sub-records as sstwalk
// writes them. The input's framing is the one inspect finds (the first of
// little/4, big/4, little/8, big/8 under which the file is a whole chain of
// records), narrowed by the options; a file that is not a whole chain under
// any allowed framing is refused with the reason. OUT is written to a
// temporary file in its own directory and renamed into place, so an
// interrupted convert leaves no half file; OUT naming the same file as IN
// (also through another path or a link) is refused.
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

#include "io/record_file.h"
#include "kit/cli/command.h"
#include "kit/core/files/file_bytes.h"
#include "kit/core/records/framing.h"
#include "kit/core/files/staged_file.h"

namespace sstwalk::kit {
namespace {

struct ConvertOptions {
  std::string in;
  std::string out;
  std::string from_order = "auto";
  std::string from_markers = "auto";
};

std::string framing_words(const Framing& f) {
  return std::string(byte_order_name(f.byte_order)) + "-endian with " +
         std::to_string(f.marker_bytes) + "-byte markers";
}

// The allowed framings that give a whole chain; the first of them is used.
std::optional<ParseResult> input_parse(std::span<const std::byte> bytes, const ConvertOptions& o,
                                       std::string& why) {
  std::vector<ParseResult> tried;
  for (const Framing& f : kAllFramings) {
    if (o.from_order != "auto" && o.from_order != byte_order_name(f.byte_order)) continue;
    if (o.from_markers != "auto" && o.from_markers != std::to_string(f.marker_bytes)) continue;
    ParseResult r = parse_records(bytes, f);
    if (r.consistent && (!r.records.empty() || bytes.empty())) return r;
    tried.push_back(std::move(r));
  }
  why = "it is not a whole chain of records";
  if (tried.size() == 1) {
    why += " as " + framing_words(tried[0].framing) + ": " + tried[0].problem;
  } else {
    why += " in any ";
    why += o.from_order == "auto" && o.from_markers == "auto" ? "framing sstkit knows"
                                                              : "allowed framing";
    if (!tried.empty() && !tried[0].problem.empty()) {
      why += " (as " + framing_words(tried[0].framing) + ": " + tried[0].problem + ")";
    }
  }
  return std::nullopt;
}

// Writes the records in sstwalk's layout; false with errno set on a failed
// write.
bool write_records(FILE* out, std::span<const std::byte> bytes, const ParseResult& parse) {
  const bool swap = parse.framing.byte_order == ByteOrder::big;
  auto put_marker = [out](uint64_t length, bool flag) {
    const uint32_t word = static_cast<uint32_t>(length) | (flag ? kSubrecordFlag : 0u);
    return std::fwrite(&word, sizeof word, 1, out) == 1;
  };
  for (const Record& r : parse.records) {
    std::vector<std::byte> payload = record_payload(bytes, parse, r);
    if (swap) {
      for (size_t k = 0; k + 4 <= payload.size(); k += 4) {
        std::swap(payload[k], payload[k + 3]);
        std::swap(payload[k + 1], payload[k + 2]);
      }
    }
    // Sub-records of at most kMaxSubrecordPayload bytes; the header flag on
    // all but the last, the trailer flag on all but the first.
    uint64_t done = 0;
    do {
      const uint64_t n =
          std::min<uint64_t>(payload.size() - done, static_cast<uint64_t>(kMaxSubrecordPayload));
      const bool more = done + n < payload.size();
      const bool continues = done > 0;
      if (!put_marker(n, more)) return false;
      if (n > 0 && std::fwrite(payload.data() + done, 1, n, out) != n) return false;
      if (!put_marker(n, continues)) return false;
      done += n;
    } while (done < payload.size());
  }
  return true;
}

int refuse(const std::string& text) { return command_error("convert", kExitTrouble, text); }

int run_convert(const ConvertOptions& o) {
  FileBytes in = map_file(o.in);
  if (!in.ok()) return refuse(o.in + ": " + in.error);

  struct stat in_st {};
  struct stat out_st {};
  if (o.in == o.out || (::stat(o.in.c_str(), &in_st) == 0 && ::stat(o.out.c_str(), &out_st) == 0 &&
                        in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino)) {
    return refuse(o.out + " is the input file itself; write the converted file elsewhere");
  }

  std::string why;
  const std::optional<ParseResult> parse = input_parse(in.bytes(), o, why);
  if (!parse) return refuse(o.in + " is not converted: " + why);
  if (parse->framing.byte_order == ByteOrder::big) {
    for (const Record& r : parse->records) {
      if (r.length % 4 != 0) {
        return refuse(o.in + " is not converted: record " + std::to_string(r.index) + " holds " +
                      std::to_string(r.length) +
                      " bytes, not whole 32-bit values, so its byte order cannot be reversed");
      }
    }
  }

  // A temporary file beside OUT, renamed into place when complete.
  StagedFile staged(o.out);
  if (!staged.ok()) return refuse(staged.error);
  FILE* out = std::fopen(staged.temp_path().c_str(), "wb");
  if (out == nullptr) return refuse("cannot write " + o.out + ": " + std::strerror(errno));
  bool ok = write_records(out, in.bytes(), *parse);
  int e = errno;
  ok = ok && std::fflush(out) == 0 && ::fsync(fileno(out)) == 0;
  if (!ok) e = errno;
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) return refuse("cannot write " + o.out + ": " + std::strerror(e));
  if (std::string problem = staged.commit(); !problem.empty()) return refuse(problem);
  std::cout << "wrote " << o.out << ": " << parse->records.size()
            << (parse->records.size() == 1 ? " record" : " records") << ", from "
            << framing_words(parse->framing) << " to " << framing_words(kSstwalkFraming)
            << (parse->framing == kSstwalkFraming ? " (already sstwalk's layout: a copy)" : "")
            << "\n";
  return kExitFine;
}

}  // namespace

void add_convert_command(CLI::App& app, CommandRunner& run) {
  CLI::App* sub = app.add_subcommand(
      "convert", "Rewrite a record file in sstwalk's layout (little-endian, 4-byte markers).");
  auto o = std::make_shared<ConvertOptions>();
  sub->add_option("IN", o->in, "record file to convert")->required();
  sub->add_option("OUT", o->out, "file to write (replaced whole, never the input)")->required();
  sub->add_option("--from-order", o->from_order, "byte order of IN (default auto)")
      ->check(CLI::IsMember({"auto", "little", "big"}));
  sub->add_option("--from-markers", o->from_markers, "marker bytes of IN (default auto)")
      ->check(CLI::IsMember({"auto", "4", "8"}));
  sub->footer(
      "Exit status: 0 written; 2 a usage error, an input that cannot be read or is\n"
      "not a whole chain of records, or an output that cannot be written.");
  sub->callback([&run, o] { run = [o] { return run_convert(*o); }; });
}

}  // namespace sstwalk::kit

// sstkit inspect FILE... [--json] [--at I,J]
//
// For each file: its size; the framing under which it parses as a whole
// chain of records (little- or big-endian, 4- or 8-byte markers), or, when
// none does, the framing that gets furthest and where it breaks; what
// sstwalk's own monthly read makes of it; and for each record its offset,
// length, sub-records, trailer check, statistics of its values as 32-bit
// reals in the file's byte order, and for a field-sized payload the value at
// one grid point with its bit pattern.
//
// Exit status: 0 every file parses as a whole chain; 1 some file does not
// (or is empty of records); 2 a usage error or a file that cannot be read.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/plan/program_facts.h"
#include "io/io_names.h"
#include "kit/cli/command.h"
#include "kit/cli/command_result.h"
#include "kit/cli/json_values.h"
#include "kit/core/records/conversion.h"
#include "kit/core/records/file_description.h"
#include "kit/core/values/real_values.h"
#include "kit/core/values/value_stats.h"

namespace sstwalk::kit {
namespace {

using nlohmann::json;

// Records shown one by one in the human text; the JSON lists those the
// summary keeps.
constexpr size_t kShownRecords = 6;

// Filled by CLI11 while it parses and read afterwards by run_inspect(). The grid point stays as
// text here, so a malformed one is refused by run_inspect() itself, which can then report it
// inside the JSON document as well.
struct InspectOptions {
  std::vector<std::string> files;
  bool json = false;
  std::string at = "30,30";
};

// Indices count from 1: parse_point() accepts i from 1 to kGridNi and j from 1 to kGridNj, both
// ends included.
struct GridPoint {
  int i = 30;
  int j = 30;
};

// Splits the text at its first comma and reads a whole number on each side. "30,30" gives i = 30
// and j = 30; "30" has no comma and fails; "1,2,3" fails because the second part, "2,3", is not
// used up by one number. On failure p may already hold a new i or j, so the caller must not use
// it.
bool parse_point(const std::string& text, GridPoint& p) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) return false;
  // from_chars skips no blanks and takes no plus sign, so "30, 30" and "+5,5" are refused.
  // Comparing the end pointer rejects trailing characters, which from_chars alone would accept:
  // "30x" would read as 30.
  auto number = [](std::string_view s, int& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
  };
  const std::string_view all(text);
  return number(all.substr(0, comma), p.i) && number(all.substr(comma + 1), p.j) && p.i >= 1 &&
         p.i <= kGridNi && p.j >= 1 && p.j <= kGridNj;
}

// Every key is present whatever the counts are, so a reader of the JSON need not test for missing
// ones. With no finite value there is no minimum, maximum or mean to give, and these three become
// null.
json stats_json(const ValueStats& s) {
  json j = {{"count", s.count}};
  if (s.finite > 0) {
    j["min"] = json_real(s.min);
    j["max"] = json_real(s.max);
    // The mean goes out as a plain double, while min and max pass through json_real() so that they
    // read as the shortest text of a 32-bit real.
    j["mean"] = s.mean;
  } else {
    j["min"] = nullptr;
    j["max"] = nullptr;
    j["mean"] = nullptr;
  }
  j["finite"] = s.finite;
  j["nan"] = s.nan;
  j["pos_inf"] = s.pos_inf;
  j["neg_inf"] = s.neg_inf;
  j["subnormal"] = s.subnormal;
  j["neg_zero"] = s.neg_zero;
  return j;
}

// Code 0 means the read succeeded. The keys form two groups, and one of them is always null:
// values_used and record_values on success, message, offset and why on failure.
json sstwalk_read_json(const MonthlyRead& read) {
  const bool loads = read.code == 0;
  // A record's value count is its length in bytes divided by 4, the size of a 32-bit real. It is
  // given beside values_used because the record may hold more values than the grid takes.
  return {{"code", read.code},
          {"loads", loads},
          {"values_used", loads ? json(kGridPoints) : json(nullptr)},
          {"record_values", loads ? json(read.record_length / 4) : json(nullptr)},
          {"message", loads ? json(nullptr) : json(message_text(read.code))},
          {"offset", loads ? json(nullptr) : json(read.offset)},
          {"why", loads ? json(nullptr) : json(read.why)}};
}

// The file description is passed along with the record because the grid point's i and j are stored
// once per file, while the value found there belongs to the record.
json record_json(const RecordDescription& d, const FileDescription& file) {
  const Record& r = d.record;
  json rec = {{"index", r.index},
              {"offset", r.offset},
              {"length", r.length},
              {"trailer_ok", r.trailer_ok}};
  json subs = json::array();
  for (const SubRecord& s : r.subrecords) {
    subs.push_back({{"offset", s.offset},
                    {"length", s.length},
                    {"header_flag", s.header_flag},
                    {"trailer_flag", s.trailer_flag},
                    {"trailer_length", s.trailer_length},
                    {"trailer_ok", s.trailer_ok}});
  }
  rec["subrecords"] = std::move(subs);
  rec["subrecord_count"] = r.subrecord_count;
  // The list may hold fewer sub-records than the record has, so the count comes from
  // subrecord_count and the difference is reported: with 100 counted and 40 listed, 60 are
  // omitted.
  rec["subrecords_omitted"] = r.subrecord_count - r.subrecords.size();
  rec["stats"] = stats_json(d.stats);
  // A record without a value at the grid point gets null. The bit pattern is given beside the
  // value because json_real() turns every NaN into the same string, whereas the bits still tell
  // them apart.
  rec["at"] = d.at ? json{{"i", file.i}, {"j", file.j}, {"value", json_real(*d.at)},
                          {"bits", bits_hex(*d.at)}}
                   : json(nullptr);
  return rec;
}

json file_json(const FileDescription& d) {
  const RecordSummary& s = d.summary;
  json file = {{"path", d.path}, {"size", d.size}};
  file["framing"] = {{"byte_order", byte_order_name(s.framing.byte_order)},
                     {"marker_bytes", s.framing.marker_bytes},
                     {"consistent", d.whole_chain()}};
  file["problem"] = d.whole_chain() ? json(nullptr) : json(d.problem());
  const std::string looks_like = d.looks_like_words();
  file["looks_like"] = looks_like.empty() ? json(nullptr) : json(looks_like);
  file["sstwalk_read"] = sstwalk_read_json(d.sstwalk_read);
  json records = json::array();
  for (const RecordDescription& r : d.first) records.push_back(record_json(r, d));
  for (const RecordDescription& r : d.last) records.push_back(record_json(r, d));
  file["records"] = std::move(records);
  file["record_count"] = s.record_count;
  file["records_omitted"] = s.omitted();
  if (d.cut_short) {
    file["cut"] = {{"record", s.cut->record},
                   {"offset", s.cut->file_end},
                   {"in", cut_in_name(s.cut->in)},
                   {"part_offset", s.cut->offset},
                   {"missing", s.cut->missing}};
  } else {
    file["cut"] = nullptr;
  }
  return file;
}

// A real as the JSON document gives it: its shortest text's value to 9
// digits, or NaN, Inf, -Inf.
std::string real_words(float x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  char text[32];
  // Going through the shortest text keeps the digits of the widened value out: 290.1f widened to
  // double prints as 290.100006 with nine digits, while its shortest text, read back as a double,
  // prints as 290.1.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(std::stod(shortest_text(x))));
  return text;
}

std::string mean_words(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", x);
  return text;
}

// The value at the grid point is not printed here; print_file() adds it after this call because i
// and j belong to the file description.
void print_record(std::ostream& out, const RecordDescription& d) {
  const Record& r = d.record;
  out << "  record " << r.index << " at byte " << r.offset << ": " << r.length << " bytes"
      << (r.trailer_ok ? ", trailer ok" : ", TRAILER DOES NOT MATCH") << "\n";
  // Sub-records are listed only when there are at least two. As in the JSON, the list may be
  // shorter than the count, and the remainder is then given as a number.
  if (r.subrecord_count > 1) {
    for (const SubRecord& s : r.subrecords) {
      out << "    sub-record at byte " << s.offset << ": " << s.length << " bytes, header flag "
          << (s.header_flag ? 1 : 0) << ", trailer flag " << (s.trailer_flag ? 1 : 0)
          << (s.trailer_ok ? "" : ", trailer does not match") << "\n";
    }
    if (r.subrecord_count > r.subrecords.size()) {
      out << "    ... " << (r.subrecord_count - r.subrecords.size()) << " more sub-records\n";
    }
  }
  const ValueStats& st = d.stats;
  out << "    " << st.count << " values";
  // Without a finite value the range and mean are left out, but the counts of NaN and infinities
  // that follow are still printed.
  if (st.finite > 0) {
    out << ": min " << real_words(st.min) << ", max " << real_words(st.max) << ", mean "
        << mean_words(st.mean) << " over " << st.finite << " finite";
  }
  out << "; NaN " << st.nan << ", +Inf " << st.pos_inf << ", -Inf " << st.neg_inf
      << ", subnormal " << st.subnormal << ", -0 " << st.neg_zero << "\n";
}

void print_file(std::ostream& out, const FileDescription& d) {
  const RecordSummary& s = d.summary;
  out << d.path << ": " << d.size << " bytes";
  if (!d.other_kind())
    out << ", " << s.record_count << (s.record_count == 1 ? " record" : " records");
  out << "\n";
  const bool own = s.framing == kSstwalkFraming;
  const std::string framing = std::string(byte_order_name(s.framing.byte_order)) + "-endian, " +
                              std::to_string(s.framing.marker_bytes) + "-byte markers" +
                              (own ? " (sstwalk's own layout)" : "");
  if (d.whole_chain()) {
    out << "  framing: " << framing << ", a whole chain of records\n";
  } else if (d.size == 0) {
    out << "  framing: none: " << d.problem() << "\n";
  } else if (d.other_kind()) {
    // Another kind of file: nothing of it is told as records.
    out << "  framing: none: " << d.problem() << "\n";
  } else if (d.cut_short) {
    out << "  framing: " << framing << ", whole up to where the file is cut\n";
    out << "  looks like: " << d.looks_like_words() << "\n";
  } else {
    out << "  framing: " << framing << ": no framing gives a whole chain; " << d.problem() << "\n";
    out << "  looks like: " << d.looks_like_words() << "\n";
  }
  const MonthlyRead& r = d.sstwalk_read;
  if (r.code == 0) {
    out << "  sstwalk's monthly read: loads the field";
    if (r.record_length / 4 != kGridPoints) {
      out << " (the first " << kGridPoints << " of the record's " << r.record_length / 4
          << " values)";
    }
    out << "\n";
  } else {
    out << "  sstwalk's monthly read: fails with " << r.code << " (" << message_text(r.code)
        << "): " << r.why << "\n";
  }
  if (d.cut_short)
    out << "  cut: " << cut_words(*s.cut, static_cast<uint64_t>(s.framing.marker_bytes)) << "\n";
  // The first records one by one, then the last one.
  std::vector<const RecordDescription*> kept;
  for (const RecordDescription& r2 : d.first) kept.push_back(&r2);
  for (const RecordDescription& r2 : d.last) kept.push_back(&r2);
  const uint64_t n = s.record_count;
  for (size_t k = 0; k < kept.size(); ++k) {
    if (n > kShownRecords + 1 && k == kShownRecords - 1) {
      out << "  ... " << (n - kShownRecords) << " more records (--json lists "
          << (s.omitted() > 0 ? "the first " + std::to_string(d.first.size()) + " and the last " +
                                    std::to_string(d.last.size())
                              : std::string("every one"))
          << ")\n";
      k = kept.size() - 1;
    }
    print_record(out, *kept[k]);
    if (kept[k]->at) {
      out << "    at (" << d.i << ", " << d.j << "): " << real_words(*kept[k]->at) << " ("
          << bits_hex(*kept[k]->at) << ")\n";
    }
  }
}

// One file that could not be described, or the usage error (no path).
struct InspectError {
  std::optional<std::string> path;
  std::string error;       // the reason, without the path
  std::string error_code;  // inspect.unreadable, inspect.read_error, inspect.usage
};

// What an inspect did: each file described in the order given, and those
// that could not be read. Every error is said; the first is the result's.
struct InspectResult : CommandFault {
  std::vector<FileDescription> files;
  std::vector<InspectError> errors;
  bool problem = false;  // some file described is not a whole chain of records
};

json inspect_json(const InspectResult& r) {
  json files = json::array();
  for (const FileDescription& d : r.files) files.push_back(file_json(d));
  json errors = json::array();
  for (const InspectError& e : r.errors) {
    errors.push_back({{"path", e.path ? json(*e.path) : json(nullptr)},
                      {"error", e.error},
                      {"error_code", e.error_code}});
  }
  return {{"files", std::move(files)},
          {"errors", std::move(errors)},
          {"error", text_or_null(r.error)},
          {"error_code", text_or_null(r.error_code)}};
}

std::string inspect_text(const InspectResult& r) {
  std::ostringstream out;
  for (size_t k = 0; k < r.files.size(); ++k) {
    if (k > 0) out << "\n";
    print_file(out, r.files[k]);
  }
  return out.str();
}

void unreadable(InspectResult& r, const std::string& path, const std::string& why, const char* code) {
  r.errors.push_back({path, why, code});
  r.refuse_also(path + ": " + why, code);
}

// Fills the result; returns the exit status.
int inspect_files(const InspectOptions& options, InspectResult& r) {
  GridPoint at;
  if (!parse_point(options.at, at)) {
    const std::string text = "--at wants I,J with 1 <= I <= " + std::to_string(kGridNi) +
                             " and 1 <= J <= " + std::to_string(kGridNj) + ", not '" + options.at +
                             "'";
    r.errors.push_back({std::nullopt, text, "inspect.usage"});
    return r.refuse(kExitTrouble, text, "inspect.usage");
  }
  for (const std::string& path : options.files) {
    const FileSource::Opened opened = FileSource::open(path);
    if (!opened.source) {
      unreadable(r, path, opened.error, "inspect.unreadable");
      continue;
    }
    FileDescription d = describe_file(path, *opened.source, at.i, at.j);
    if (!d.read_error.empty()) {
      unreadable(r, path, d.read_error, "inspect.read_error");
      continue;
    }
    if (!d.whole_chain()) r.problem = true;
    r.files.push_back(std::move(d));
  }
  if (!r.errors.empty()) return kExitTrouble;
  return r.problem ? kExitProblem : kExitFine;
}

int run_inspect(const InspectOptions& options) {
  InspectResult r;
  return finish_command("inspect", options.json, r, [&] { return inspect_files(options, r); },
                        inspect_json, inspect_text);
}

}  // namespace

void add_inspect_command(CLI::App& app, CommandRunner& run) {
  CLI::App* sub = app.add_subcommand(
      "inspect", "Describe record files: framing, records, cuts, value statistics.");
  auto options = std::make_shared<InspectOptions>();
  sub->add_option("FILE", options->files, "record files to describe")->required();
  sub->add_flag("--json", options->json, "print one JSON document instead of text");
  sub->add_option("--at", options->at,
                  "grid point I,J shown for field-sized records (default 30,30)");
  sub->footer(
      "Exit status: 0 every file is a whole chain of records; 1 some file is not;\n"
      "2 a usage error or a file that cannot be read.");
  // Parsing only stores the work in run; main() calls it once parsing has succeeded. The shared
  // pointer is copied into both closures because this function has returned by then, and run is
  // held by reference, so it must outlive the parse.
  sub->callback([&run, options] { run = [options] { return run_inspect(*options); }; });
}

}  // namespace sstwalk::kit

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
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/field.h"
#include "io/message_texts.h"
#include "kit/cli/command.h"
#include "kit/cli/json_values.h"
#include "kit/core/files/file_bytes.h"
#include "kit/core/files/file_kind.h"
#include "kit/core/records/framing.h"
#include "kit/core/records/monthly_read.h"
#include "kit/core/values/real_values.h"
#include "kit/core/values/value_stats.h"

namespace sstwalk::kit {
namespace {

using nlohmann::json;

// Records shown one by one in the human text; the JSON lists all.
constexpr size_t kShownRecords = 6;

struct InspectOptions {
  std::vector<std::string> files;
  bool json = false;
  std::string at = "30,30";
};

struct GridPoint {
  int i = 30;
  int j = 30;
};

bool parse_point(const std::string& text, GridPoint& p) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) return false;
  auto number = [](std::string_view s, int& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
  };
  const std::string_view all(text);
  return number(all.substr(0, comma), p.i) && number(all.substr(comma + 1), p.j) && p.i >= 1 &&
         p.i <= kGridNi && p.j >= 1 && p.j <= kGridNj;
}

// How far a framing gets: the whole records before its first fault, then
// whether its first header announces no more than the file holds.
std::pair<size_t, bool> reach(const ParseResult& r, std::span<const std::byte> bytes) {
  size_t whole = 0;
  while (whole < r.records.size() && r.records[whole].trailer_ok) ++whole;
  const auto m = static_cast<uint64_t>(r.framing.marker_bytes);
  bool fits = false;
  if (bytes.size() >= 2 * m) {
    uint64_t length = 0;
    for (uint64_t k = 0; k < m; ++k) {
      const uint64_t at = r.framing.byte_order == ByteOrder::little ? m - 1 - k : k;
      length = (length << 8) | static_cast<uint8_t>(bytes[at]);
    }
    length &= m == 4 ? 0x7FFFFFFFull : 0x7FFFFFFFFFFFFFFFull;
    fits = length <= bytes.size() - 2 * m;
  }
  return {whole, fits};
}

// The framing to describe: the first that parses whole, else the one that
// gets furthest (sstwalk's own on a tie).
ParseResult choose_parse(std::span<const std::byte> bytes) {
  if (auto f = detect_framing(bytes)) return parse_records(bytes, *f);
  ParseResult best = parse_records(bytes, kSstwalkFraming);
  auto best_reach = reach(best, bytes);
  for (const Framing& f : kAllFramings) {
    if (f == kSstwalkFraming) continue;
    ParseResult r = parse_records(bytes, f);
    const auto r_reach = reach(r, bytes);
    if (r_reach > best_reach) {
      best = std::move(r);
      best_reach = r_reach;
    }
  }
  return best;
}

json stats_json(const ValueStats& s) {
  json j = {{"count", s.count}};
  if (s.finite > 0) {
    j["min"] = json_real(s.min);
    j["max"] = json_real(s.max);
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

json sstwalk_read_json(const MonthlyRead& read, const ParseResult& own) {
  json j = {{"code", read.code}, {"loads", read.code == 0}};
  if (read.code == 0) {
    const uint64_t length = own.records.empty() ? read.header_length : own.records[0].length;
    j["values_used"] = kGridPoints;
    j["record_values"] = length / 4;
  } else {
    j["message"] = message_text(read.code);
    j["offset"] = read.offset;
    j["why"] = read.why;
  }
  return j;
}

json inspect_file(const std::string& path, std::span<const std::byte> bytes, GridPoint at) {
  const ParseResult parse = choose_parse(bytes);
  const ParseResult own =
      parse.framing == kSstwalkFraming ? parse : parse_records(bytes, kSstwalkFraming);
  json file = {{"path", path}, {"size", bytes.size()}};
  file["framing"] = {{"byte_order", byte_order_name(parse.framing.byte_order)},
                     {"marker_bytes", parse.framing.marker_bytes},
                     {"consistent", parse.consistent}};
  file["problem"] = parse.problem.empty() ? json(nullptr) : json(parse.problem);
  if (!parse.consistent) file["looks_like"] = kind_description(sniff_file_kind(bytes));
  file["sstwalk_read"] = sstwalk_read_json(predict_monthly_read(bytes), own);

  json records = json::array();
  for (const Record& r : parse.records) {
    json rec = {{"index", r.index},
                {"offset", r.offset},
                {"length", r.length},
                {"trailer_ok", r.trailer_ok}};
    json subs = json::array();
    for (const SubRecord& s : parse.subrecords_of(r)) {
      subs.push_back({{"offset", s.offset},
                      {"length", s.length},
                      {"header_flag", s.header_flag},
                      {"trailer_flag", s.trailer_flag},
                      {"trailer_length", s.trailer_length},
                      {"trailer_ok", s.trailer_ok}});
    }
    rec["subrecords"] = std::move(subs);
    // One sub-record: its payload lies in the file as it is.
    std::vector<std::byte> joined;
    std::span<const std::byte> payload;
    if (r.subrecord_count == 1) {
      const SubRecord& s = parse.subrecords[r.first_subrecord];
      payload = bytes.subspan(s.payload_offset(parse.framing), s.length);
    } else {
      joined = record_payload(bytes, parse, r);
      payload = joined;
    }
    rec["stats"] = stats_json(value_stats(payload, parse.framing.byte_order));
    if (payload.size() >= kFieldBytes) {
      const float v = *value_at(payload, parse.framing.byte_order, at.i, at.j);
      rec["at"] = {{"i", at.i}, {"j", at.j}, {"value", json_real(v)}, {"bits", bits_hex(v)}};
    }
    records.push_back(std::move(rec));
  }
  file["records"] = std::move(records);
  if (parse.cut) {
    file["cut"] = {{"record", parse.cut->record},
                   {"offset", parse.cut->offset},
                   {"in", cut_in_name(parse.cut->in)}};
  } else {
    file["cut"] = nullptr;
  }
  return file;
}

std::string number_text(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_float()) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v.get<double>());
    return text;
  }
  return v.dump();
}

void print_record(std::ostream& out, const json& rec) {
  out << "  record " << rec["index"] << " at byte " << rec["offset"] << ": " << rec["length"]
      << " bytes" << (rec["trailer_ok"].get<bool>() ? ", trailer ok" : ", TRAILER DOES NOT MATCH")
      << "\n";
  const json& subs = rec["subrecords"];
  if (subs.size() > 1) {
    for (const json& s : subs) {
      out << "    sub-record at byte " << s["offset"] << ": " << s["length"]
          << " bytes, header flag " << (s["header_flag"].get<bool>() ? 1 : 0) << ", trailer flag "
          << (s["trailer_flag"].get<bool>() ? 1 : 0)
          << (s["trailer_ok"].get<bool>() ? "" : ", trailer does not match") << "\n";
    }
  }
  const json& st = rec["stats"];
  out << "    " << st["count"] << " values";
  if (st["finite"].get<uint64_t>() > 0) {
    out << ": min " << number_text(st["min"]) << ", max " << number_text(st["max"]) << ", mean "
        << number_text(st["mean"]) << " over " << st["finite"] << " finite";
  }
  out << "; NaN " << st["nan"] << ", +Inf " << st["pos_inf"] << ", -Inf " << st["neg_inf"]
      << ", subnormal " << st["subnormal"] << ", -0 " << st["neg_zero"] << "\n";
  if (rec.contains("at")) {
    const json& a = rec["at"];
    out << "    at (" << a["i"] << ", " << a["j"] << "): " << number_text(a["value"]) << " ("
        << a["bits"].get<std::string>() << ")\n";
  }
}

void print_file(std::ostream& out, const json& file) {
  const json& records = file["records"];
  out << file["path"].get<std::string>() << ": " << file["size"] << " bytes, " << records.size()
      << (records.size() == 1 ? " record" : " records") << "\n";
  const json& f = file["framing"];
  const bool own = f["byte_order"] == "little" && f["marker_bytes"] == 4;
  out << "  framing: " << f["byte_order"].get<std::string>() << "-endian, " << f["marker_bytes"]
      << "-byte markers" << (own ? " (sstwalk's own layout)" : "");
  if (f["consistent"].get<bool>()) {
    out << ", a whole chain of records\n";
  } else {
    out << ": no framing gives a whole chain; " << file["problem"].get<std::string>() << "\n";
    out << "  looks like: " << file["looks_like"].get<std::string>() << "\n";
  }
  const json& r = file["sstwalk_read"];
  if (r["loads"].get<bool>()) {
    out << "  sstwalk's monthly read: loads the field";
    if (r["record_values"].get<uint64_t>() != kGridPoints) {
      out << " (the first " << kGridPoints << " of the record's " << r["record_values"]
          << " values)";
    }
    out << "\n";
  } else {
    out << "  sstwalk's monthly read: fails with " << r["code"] << " ("
        << r["message"].get<std::string>() << "): " << r["why"].get<std::string>() << "\n";
  }
  if (!file["cut"].is_null()) {
    const json& c = file["cut"];
    out << "  cut: the file ends inside the " << c["in"].get<std::string>() << " of record "
        << c["record"] << " at byte " << c["offset"] << "\n";
  }
  const size_t n = records.size();
  for (size_t k = 0; k < n; ++k) {
    if (n > kShownRecords + 1 && k == kShownRecords - 1) {
      out << "  ... " << (n - kShownRecords) << " more records (--json lists every one)\n";
      k = n - 1;
    }
    print_record(out, records[k]);
  }
}

int run_inspect(const InspectOptions& options) {
  GridPoint at;
  if (!parse_point(options.at, at)) {
    return command_error("inspect", kExitTrouble,
                         "--at wants I,J with 1 <= I <= " + std::to_string(kGridNi) +
                             " and 1 <= J <= " + std::to_string(kGridNj) + ", not '" +
                             options.at + "'");
  }
  json files = json::array();
  bool unreadable = false;
  bool problem = false;
  for (const std::string& path : options.files) {
    FileBytes bytes = map_file(path);
    if (!bytes.ok()) {
      command_error("inspect", kExitTrouble, path + ": " + bytes.error);
      unreadable = true;
      continue;
    }
    json file = inspect_file(path, bytes.bytes(), at);
    if (!file["framing"]["consistent"].get<bool>()) problem = true;
    if (!options.json) {
      if (!files.empty()) std::cout << "\n";
      print_file(std::cout, file);
    }
    files.push_back(std::move(file));
  }
  if (options.json) {
    std::cout << json{{"files", std::move(files)}}.dump(2, ' ', false,
                                                        json::error_handler_t::replace)
              << "\n";
  }
  if (unreadable) return kExitTrouble;
  return problem ? kExitProblem : kExitFine;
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
  sub->callback([&run, options] { run = [options] { return run_inspect(*options); }; });
}

}  // namespace sstwalk::kit

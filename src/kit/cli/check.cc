// sstkit check [DIR] [--json]
//
// A pre-flight check of sstwalk's working directory (default "."), with the
// current FOR016 and LANG: whether sstwalk would run all 132480 steps, or
// the exact report it would end with, then what is wrong or suspicious and
// the fix (run_preflight in kit/core/check/preflight.h). Reads only: nothing is
// created, changed or left behind.
//
// With --json, a Japanese report (LANG=japan) is given in UTF-8; the text
// output carries it in sstwalk's own bytes (EUC-JP).
//
// Exit status: 0 sstwalk would complete (warnings allowed); 1 it would fail, or
// whether it completes cannot be foreseen; 2 a usage error or a DIR that is not one.
#include <iconv.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "kit/core/plan/program_facts.h"
#include "io/io_names.h"
#include "kit/cli/command.h"
#include "kit/cli/command_result.h"
#include "kit/cli/json_values.h"
#include "kit/core/check/preflight.h"

namespace sstwalk::kit {
namespace {

struct CheckOptions {
  std::string directory = ".";
  bool json = false;
};

void print_text(std::ostream& out, const Preflight& p) {
  if (!p.would_complete) {
    out << "whether sstwalk would run through cannot be foreseen: " << p.unknown_reason << ".\n";
  } else if (*p.would_complete) {
    out << "sstwalk would run all 132480 steps and end with status 0.\n";
  } else if (p.report) {
    out << "sstwalk would fail, with this report on standard error (status 127):\n\n"
        << *p.report << "\n";
  } else {
    out << "sstwalk would not run through; its exact report cannot be foreseen (see below).\n";
  }
  for (const Finding& f : p.findings) {
    out << (f.error ? "error:   " : "warning: ") << f.file << " " << f.what << "\n"
        << "         fix: " << f.fix << "\n";
  }
}

// JSON strings are Unicode: a report in sstwalk's Japanese texts (EUC-JP,
// under LANG=japan) is given converted to UTF-8; any other report is already
// ASCII and passes unchanged.
std::string json_text(const std::string& report) {
  bool ascii = true;
  for (const char c : report) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return report;
  iconv_t cd = iconv_open("UTF-8", "EUC-JP");
  if (cd == reinterpret_cast<iconv_t>(-1)) return report;
  std::string in = report;
  std::string out(4 * in.size() + 16, '\0');
  char* from = in.data();
  size_t from_left = in.size();
  char* to = out.data();
  size_t to_left = out.size();
  const size_t rc = iconv(cd, &from, &from_left, &to, &to_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return report;
  out.resize(out.size() - to_left);
  return out;
}

// What a check found: sstwalk's run foreseen in the directory, or why the
// directory could not be checked (the prediction then stays empty).
struct CheckResult : CommandFault {
  Preflight preflight;
};

nlohmann::json check_json(const CheckResult& r) {
  using nlohmann::json;
  const Preflight& p = r.preflight;
  json findings = json::array();
  for (const Finding& f : p.findings) {
    findings.push_back({{"code", f.code},
                        {"file", f.file},
                        {"severity", f.error ? "error" : "warning"},
                        {"what", f.what},
                        {"fix", f.fix},
                        {"fix_command", text_or_null(f.fix_command)}});
  }
  json facts = nullptr;
  if (p.facts) {
    facts = {{"code", p.facts->code},
             {"statement", p.facts->statement},
             {"unit", p.facts->unit},
             {"file", text_or_null(p.facts->file)},
             {"line", p.facts->line}};
  }
  return {{"would_complete", p.would_complete ? json(*p.would_complete) : json(nullptr)},
          {"unknown_reason", text_or_null(p.unknown_reason)},
          {"report", p.report ? json(json_text(*p.report)) : json(nullptr)},
          {"report_facts", facts},
          {"findings", std::move(findings)},
          {"error", text_or_null(r.error)},
          {"error_code", text_or_null(r.error_code)}};
}

std::string check_text(const CheckResult& r) {
  if (!r.error.empty()) return "";
  std::ostringstream out;
  print_text(out, r.preflight);
  return out.str();
}

// Fills the result; returns the exit status.
int check_directory(const CheckOptions& o, CheckResult& r) {
  struct stat st {};
  if (::stat(o.directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return r.refuse(kExitTrouble, o.directory + " is not a directory", "check.not_a_directory");
  }
  r.preflight = run_preflight(o.directory, std::getenv(unit_name_variable(kSampleUnit).c_str()));
  // An end that cannot be foreseen is no all-clear: 1, as for a failure.
  return r.preflight.would_complete.value_or(false) ? kExitFine : kExitProblem;
}

int run_check(const CheckOptions& o) {
  CheckResult r;
  return finish_command("check", o.json, r, [&] { return check_directory(o, r); }, check_json,
                        check_text);
}

}  // namespace

void add_check_command(CLI::App& app, CommandRunner& run) {
  CLI::App* sub =
      app.add_subcommand("check", "Predict what sstwalk would do in a working directory, and why.");
  auto o = std::make_shared<CheckOptions>();
  sub->add_option("DIR", o->directory, "sstwalk's working directory (default .)");
  sub->add_flag("--json", o->json, "print one JSON document instead of text");
  sub->footer(
      "Uses the current FOR016 and LANG, as sstwalk would. Writes nothing.\n"
      "Exit status: 0 sstwalk would complete (warnings allowed); 1 it would fail, or\n"
      "whether it completes cannot be foreseen;\n"
      "2 a usage error or a DIR that is not a directory.");
  sub->callback([&run, o] { run = [o] { return run_check(*o); }; });
}

}  // namespace sstwalk::kit

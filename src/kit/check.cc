// sstkit check [DIR] [--json]
//
// A pre-flight check of sstwalk's working directory (default "."), with the
// current FOR016 and LANG: whether sstwalk would run all 132480 steps, or
// the exact report it would end with, then what is wrong or suspicious and
// the fix (run_preflight in kit/preflight.h). Reads only: nothing is
// created, changed or left behind.
//
// Exit status: 0 sstwalk would complete (warnings allowed); 1 it would fail;
// 2 a usage error or a DIR that is not a directory.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "kit/command.h"
#include "kit/preflight.h"

namespace sstwalk::kit {
namespace {

struct CheckOptions {
  std::string directory = ".";
  bool json = false;
};

void print_text(std::ostream& out, const Preflight& p) {
  if (p.would_complete) {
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

nlohmann::json to_json(const Preflight& p) {
  nlohmann::json findings = nlohmann::json::array();
  for (const Finding& f : p.findings) {
    findings.push_back({{"file", f.file},
                        {"severity", f.error ? "error" : "warning"},
                        {"what", f.what},
                        {"fix", f.fix}});
  }
  return {{"would_complete", p.would_complete},
          {"report", p.report ? nlohmann::json(*p.report) : nlohmann::json(nullptr)},
          {"findings", std::move(findings)}};
}

int run_check(const CheckOptions& o) {
  struct stat st {};
  if (::stat(o.directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::cerr << "sstkit check: " << o.directory << " is not a directory\n";
    return kExitTrouble;
  }
  const Preflight p = run_preflight(o.directory, std::getenv("FOR016"));
  if (o.json) {
    std::cout << to_json(p).dump(2) << "\n";
  } else {
    print_text(std::cout, p);
  }
  return p.would_complete ? kExitFine : kExitProblem;
}

}  // namespace

void add_check_command(CLI::App& app, CommandRunner& run) {
  CLI::App* sub = app.add_subcommand(
      "check", "Predict what sstwalk would do in a working directory, and why.");
  auto o = std::make_shared<CheckOptions>();
  sub->add_option("DIR", o->directory, "sstwalk's working directory (default .)");
  sub->add_flag("--json", o->json, "print one JSON document instead of text");
  sub->footer(
      "Uses the current FOR016 and LANG, as sstwalk would. Writes nothing.\n"
      "Exit status: 0 sstwalk would complete (warnings allowed); 1 it would fail;\n"
      "2 a usage error or a DIR that is not a directory.");
  sub->callback([&run, o] { run = [o] { return run_check(*o); }; });
}

}  // namespace sstwalk::kit

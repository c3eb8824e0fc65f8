// sstkit info [--json]
//
// What a porter or a maintainer asks of this installation: sstkit's version,
// the blend kernel sstwalk runs on this processor (kit/core/plan/blend_kernel.h,
// the choice sstwalk's own blend makes), the sstwalk that belongs with this
// sstkit, which sstkit the fixes of sstkit check run (they name `sstkit`, found
// on PATH), and the versions of the libraries sstkit uses: the loaded
// library's own for netCDF, PLplot and OpenSSL, the headers' for CLI11,
// nlohmann-json and toml++ (compiled in), none for udunits2 (it gives none).
//
// The sstwalk is the one beside this program (an installation's bin/), else
// the one at its place in the build tree (src/runtime/sstwalk beside
// src/kit/sstkit); null when neither is there.
//
// Exit status: 0 printed; 2 a usage error.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <CLI/Version.hpp>
#include <nlohmann/json.hpp>
// The version macros only: the suite layer is the one that reads TOML.
#include <toml++/impl/version.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "kit/cli/command.h"
#include "kit/cli/command_result.h"
#include "kit/cli/json_values.h"
#include "kit/core/files/digest.h"
#include "kit/core/files/program_path.h"
#include "kit/core/plan/blend_kernel.h"
#include "kit/netcdf/netcdf_version.h"
#include "kit/plot/plplot_version.h"
#include "kit/suite/provenance.h"

#ifndef SSTKIT_BUILD_SSTWALK
#define SSTKIT_BUILD_SSTWALK ""
#endif

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;

struct InfoOptions {
  bool json = false;
};

// One library: its name in the text, its key in the JSON, its version ("" when
// the library gives none).
struct LibraryVersion {
  const char* name;
  const char* key;
  std::string version;
};

struct InfoResult : CommandFault {
  std::string program;             // this sstkit, "" when /proc/self/exe cannot be read
  std::string blend_kernel;
  std::string sstwalk;             // "" when none is found
  bool sstwalk_beside = false;     // beside this program, not in the build tree
  std::string fix_sstkit;          // the sstkit on PATH, "" when there is none
  bool fix_sstkit_is_this = false;
  std::vector<LibraryVersion> libraries;
};

std::string version_text(int major, int minor, int patch) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

bool runnable(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

int gather(InfoResult& r) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) r.program = self.string();
  r.blend_kernel = std::string(blend_kernel());

  if (!r.program.empty()) {
    const fs::path beside = self.parent_path() / "sstwalk";
    const fs::path built = (self.parent_path() / SSTKIT_BUILD_SSTWALK).lexically_normal();
    if (runnable(beside)) {
      r.sstwalk = beside.string();
      r.sstwalk_beside = true;
    } else if (!std::string(SSTKIT_BUILD_SSTWALK).empty() && runnable(built)) {
      r.sstwalk = built.string();
    }
  }

  r.fix_sstkit = program_path("sstkit");
  r.fix_sstkit_is_this = !r.fix_sstkit.empty() && !r.program.empty() &&
                         fs::equivalent(r.fix_sstkit, r.program, ec) && !ec;

  r.libraries = {
      {"CLI11", "cli11", CLI11_VERSION},
      {"nlohmann-json", "nlohmann_json",
       version_text(NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR,
                    NLOHMANN_JSON_VERSION_PATCH)},
      {"netCDF", "netcdf", netcdf_library_version()},
      {"PLplot", "plplot", plplot_library_version()},
      {"toml++", "tomlplusplus", version_text(TOML_LIB_MAJOR, TOML_LIB_MINOR, TOML_LIB_PATCH)},
      {"udunits2", "udunits2", ""},
      {"OpenSSL", "openssl", crypto_library_version()},
  };
  return kExitFine;
}

nlohmann::json info_json(const InfoResult& r) {
  nlohmann::json libraries = nlohmann::json::object();
  for (const LibraryVersion& l : r.libraries) libraries[l.key] = text_or_null(l.version);
  return {{"version", std::string(sstkit_version())},
          {"program", text_or_null(r.program)},
          {"blend_kernel", text_or_null(r.blend_kernel)},
          {"sstwalk", text_or_null(r.sstwalk)},
          {"fix_sstkit", text_or_null(r.fix_sstkit)},
          {"fix_sstkit_is_this", r.fix_sstkit_is_this},
          {"libraries", std::move(libraries)},
          {"error", text_or_null(r.error)},
          {"error_code", text_or_null(r.error_code)}};
}

std::string info_text(const InfoResult& r) {
  if (!r.error.empty()) return "";
  std::ostringstream out;
  out << "sstkit " << sstkit_version() << "\n";
  out << "program:      " << (r.program.empty() ? "(cannot be found)" : r.program) << "\n";
  out << "blend kernel: " << r.blend_kernel << " (what sstwalk's blend runs on this processor)\n";
  if (r.sstwalk.empty()) {
    out << "sstwalk:      none beside this sstkit\n";
  } else {
    out << "sstwalk:      " << r.sstwalk
        << (r.sstwalk_beside ? " (beside this sstkit)" : " (in the build tree)") << "\n";
  }
  out << "fixes:        the fixes of sstkit check name sstkit, ";
  if (r.fix_sstkit.empty()) {
    out << "which is not on PATH\n";
  } else {
    out << "on PATH " << r.fix_sstkit
        << (r.fix_sstkit_is_this ? " (this sstkit)" : " (another sstkit than this one)") << "\n";
  }
  out << "libraries:\n";
  for (const LibraryVersion& l : r.libraries) {
    std::string name = l.name;
    name.resize(15, ' ');
    out << "  " << name << (l.version.empty() ? "(gives no version)" : l.version) << "\n";
  }
  return out.str();
}

}  // namespace

void add_info_command(CLI::App& app, CommandRunner& run) {
  CLI::App* sub = app.add_subcommand(
      "info", "Say sstkit's version, sstwalk's blend kernel here, and the libraries' versions.");
  auto o = std::make_shared<InfoOptions>();
  sub->add_flag("--json", o->json, "print one JSON document instead of text");
  sub->footer(
      "Also says which sstwalk belongs with this sstkit and which sstkit the fixes of\n"
      "sstkit check run (the first on PATH). Reads no file of the user's.\n"
      "Exit status: 0 printed; 2 a usage error.");
  sub->callback([&run, o] {
    run = [o] {
      InfoResult r;
      return finish_command("info", o->json, r, [&] { return gather(r); }, info_json, info_text);
    };
  });
}

}  // namespace sstwalk::kit

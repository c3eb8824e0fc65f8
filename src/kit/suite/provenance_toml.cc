/*
 * Converts a RunProvenance to a TOML table and back. The two directions share their key strings
 * only by repetition, so a key renamed in one function alone is read back as "" without any error.
 */
#include "kit/suite/provenance_toml.h"

namespace sstwalk::kit {

toml::table provenance_table(const RunProvenance& p) {
  toml::array command;
  for (const std::string& word : p.command) command.push_back(word);
  return toml::table{{"command", command},
                     {"program", p.program},
                     {"program_sha256", p.program_sha256},
                     {"sstkit_version", p.sstkit_version},
                     {"host", p.host},
                     {"processor", p.processor},
                     {"processor_flags", p.processor_flags},
                     {"started", p.started}};
}

RunProvenance provenance_in(const toml::table& file) {
  RunProvenance p;
  const toml::table* t = file[kProvenanceTable].as_table();
  // Also taken when the name holds something other than a table; `present` is set only past this
  // point.
  if (t == nullptr) return p;
  p.present = true;
  if (const toml::array* command = (*t)["command"].as_array()) {
    // A word that is no string keeps its place, so later arguments do not shift.
    for (const toml::node& word : *command) p.command.push_back(word.value_or(std::string()));
  }
  auto text = [t](std::string_view key) { return (*t)[key].value_or(std::string()); };
  p.program = text("program");
  p.program_sha256 = text("program_sha256");
  p.sstkit_version = text("sstkit_version");
  p.host = text("host");
  p.processor = text("processor");
  p.processor_flags = text("processor_flags");
  p.started = text("started");
  return p;
}

}  // namespace sstwalk::kit

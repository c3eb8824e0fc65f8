// The [provenance] table of run.toml and baseline.toml, for the suite's own
// writers and readers of those files (toml++ stays inside the suite layer).
//
// Contract:
//   - provenance_table(p): p's facts as a table, the command an array of
//     strings, the other facts strings under RunProvenance's member names
//     (kit/suite/provenance.h).
//   - provenance_in(file): the facts of the file's [provenance] table,
//     `present` when it has one; a key that is missing or not a string gives
//     "" (a command word that is not a string, ""). Pure.
#pragma once

#include <toml++/toml.h>

#include "kit/suite/provenance.h"

namespace sstwalk::kit {

inline constexpr std::string_view kProvenanceTable = "provenance";

toml::table provenance_table(const RunProvenance& p);
RunProvenance provenance_in(const toml::table& file);

}  // namespace sstwalk::kit

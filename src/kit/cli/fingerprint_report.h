// A fingerprint in words and as JSON (kit/core/fingerprint/), for `sstkit
// fingerprint` and for `sstkit compare` with a fingerprint on either side.
//
// Contract:
//   - status_words(records): "a whole run", or the kit's sentence for a run
//     that is not whole (damaged_run_words, incomplete_run_words).
//   - records_words(records): "132480 records, a whole run": the count and
//     that sentence (an incomplete run's sentence counts its records itself).
//   - listing_words(listing): "132480 steps in sstwalk's layout", and what
//     follows the last whole step when anything does.
//   - records_json / listing_json: the same as objects, {file, bytes, count,
//     status, damaged, cut {index, offset, present} or null} and {file,
//     bytes, steps, layout, tail_bytes} (null for no listing).
//   - damaged_json(which, damaged, cut): the damaged records named, as
//     compare names them ({file, index, offset, what}), a cut last record
//     last.
//   - Pure functions of their arguments.
//
// Example: the example run's records are "132480 records, a whole run", its
//   listing "132480 steps in sstwalk's layout".
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "kit/core/fingerprint/fingerprint.h"

namespace sstwalk::kit {

std::string status_words(const RecordsPrint& records);
std::string records_words(const RecordsPrint& records);
std::string listing_words(const ListingPrint& listing);
nlohmann::json records_json(const RecordsPrint& records);
nlohmann::json listing_json(const std::optional<ListingPrint>& listing);
nlohmann::json damaged_json(const char* which, const std::vector<DamagedRecord>& damaged,
                            const std::optional<CutRecord>& cut);

}  // namespace sstwalk::kit

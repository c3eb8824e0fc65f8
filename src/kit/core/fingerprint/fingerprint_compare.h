// Two runs compared through their fingerprints (kit/core/fingerprint/fingerprint.h):
// fingerprint against fingerprint, or a run against a fingerprint either way.
//
// Contract of compare_prints(ref, test):
//   - Each side is a fingerprint file when it is one by its content
//     (looks_like_fingerprint), read back with read_fingerprint; else a run
//     (a record file or a run directory), fingerprinted as `sstkit
//     fingerprint` does (fingerprint_run, with the directory's listing.txt).
//     A side that cannot be read, or is neither, sets `fault` and `error`
//     (the side's own fault and sentence, naming its file) and nothing is
//     compared.
//   - The listings are compared when both sides have one; else
//     `listing_note` says which side has none.
//   - Block k of one side agrees with block k of the other when both have
//     it with the same digest and the same span (records or steps in it);
//     the listing's header and tail likewise. `divergence` is the first part
//     that disagrees, in the order header, block 0, block 1, ..., tail:
//       header  from_step = to_step = 0 (the two header statements, step 0
//               as compare counts them);
//       block k from_step 960k + 1, to_step 960(k + 1) or the last step
//               either side holds anything of, if that comes first;
//               `records` and `listing` say which of the two differ there;
//       tail    from_step = to_step = the listings' steps + 1 (what follows
//               the last whole step, counted on as compare counts lines past
//               the steps).
//     None when every part agrees.
//   - `blocks` is the larger number of blocks of the two sides.
//   - identical(): no fault, no divergence, and both runs whole (a damaged or
//     cut run is never identical, as in compare).
//   - For a run side, `damaged` names its damaged records (the first
//     kKeptDamaged); a fingerprint names the first only (its
//     first_damaged).
//   - compare_sides(ref, test) is the comparison of two sides already made,
//     the pure part.
//
// Example: the example run against its own fingerprint is identical; against
//   the fingerprint of a copy with one bit of step 50000 flipped, the
//   divergence is steps 49921 to 50880, records only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/fingerprint/fingerprint.h"

namespace sstwalk::kit {

struct PrintSide {
  std::string path;        // as given
  bool from_file = false;  // a fingerprint file; else a run
  Fingerprint print;
  std::vector<DamagedRecord> damaged;
};

enum class DivergencePart : uint8_t { header, block, tail };

struct Divergence {
  DivergencePart part = DivergencePart::block;
  int32_t from_step = 0, to_step = 0;
  bool records = false, listing = false;
};

struct PrintComparison {
  PrintSide ref, test;
  FingerprintFault fault = FingerprintFault::none;
  std::string error;
  bool listing_compared = false;
  std::string listing_note;  // why the listings were not compared
  size_t blocks = 0;
  std::optional<Divergence> divergence;

  bool whole() const;
  bool identical() const;
};

PrintComparison compare_prints(const std::string& ref, const std::string& test);
PrintComparison compare_sides(PrintSide ref, PrintSide test);

}  // namespace sstwalk::kit

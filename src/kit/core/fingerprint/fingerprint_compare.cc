/*
 * Judges whether two runs agree by comparing block digests, without going back to the runs' bytes
 * once both sides are loaded. compare_prints turns each path into a PrintSide through load_side
 * and hands both to compare_sides, which does no file reading. That walks header, blocks and tail
 * in order and stops at the first disagreement, so later differences go unreported. The small
 * helpers above it work out how much of a block a side holds and how far a side reaches.
 */
#include "kit/core/fingerprint/fingerprint_compare.h"

#include <algorithm>
#include <utility>

namespace sstwalk::kit {
namespace {

// The record bytes of block k, 0 past the last.
uint64_t record_span(const RecordsPrint& r, size_t k) {
  // With 11532 bytes, block 0 spans 11520 and block 1 the remaining 12. The test against r.bytes
  // comes before the subtraction, which is unsigned and would wrap.
  const uint64_t at = k * kBlockRecordBytes;
  return at >= r.bytes ? 0 : std::min(kBlockRecordBytes, r.bytes - at);
}

// The steps of block k, 0 past the last.
int32_t step_span(const ListingPrint& l, size_t k) {
  const int32_t first = block_first_step(k);
  // A listing of 1000 steps has 960 in block 0 and, from first step 961, 40 in block 1.
  return first > l.steps ? 0 : std::min(kBlockSteps, l.steps - first + 1);
}

bool records_differ(const RecordsPrint& a, const RecordsPrint& b, size_t k) {
  const bool in_a = k < a.blocks.size(), in_b = k < b.blocks.size();
  // A block only one side has is a difference; one that neither has is not. Past this line in_a
  // stands for both, so it guards the indexing below.
  if (in_a != in_b) return true;
  return in_a && (a.blocks[k] != b.blocks[k] || record_span(a, k) != record_span(b, k));
}

bool listing_differs(const ListingPrint& a, const ListingPrint& b, size_t k) {
  const bool in_a = k < a.blocks.size(), in_b = k < b.blocks.size();
  if (in_a != in_b) return true;
  return in_a && (a.blocks[k] != b.blocks[k] || step_span(a, k) != step_span(b, k));
}

// The last step a side holds anything of: a record (a cut one too), a whole
// step of its listing, or the bytes after it.
int64_t reach(const PrintSide& s, bool with_listing) {
  const RecordsPrint& r = s.print.records;
  // 1000 whole records and a cut one reach step 1001.
  int64_t last = static_cast<int64_t>(r.count + (r.cut ? 1 : 0));
  if (with_listing && s.print.listing) {
    const ListingPrint& l = *s.print.listing;
    last = std::max<int64_t>(last, l.steps + (l.tail_bytes > 0 ? 1 : 0));
  }
  return last;
}

PrintSide load_side(const std::string& path, FingerprintFault& fault, std::string& error) {
  PrintSide side;
  side.path = path;
  if (looks_like_fingerprint(path)) {
    ReadFingerprint read = read_fingerprint(path);
    side.from_file = true;
    fault = read.fault;
    error = std::move(read.error);
    side.print = std::move(read.print);
    if (side.print.records.first_damaged) side.damaged.push_back(*side.print.records.first_damaged);
    return side;
  }
  MadeFingerprint made = fingerprint_run(path);
  fault = made.fault;
  error = std::move(made.error);
  side.print = std::move(made.print);
  side.damaged = std::move(made.damaged);
  return side;
}

}  // namespace

bool PrintComparison::whole() const {
  return ref.print.records.status == RecordStatus::whole &&
         test.print.records.status == RecordStatus::whole;
}

// The fault test is needed: a failed comparison keeps default prints, whose status is whole, and
// has no divergence.
bool PrintComparison::identical() const {
  return fault == FingerprintFault::none && !divergence && whole();
}

PrintComparison compare_sides(PrintSide ref, PrintSide test) {
  PrintComparison c;
  c.ref = std::move(ref);
  c.test = std::move(test);
  const Fingerprint& a = c.ref.print;
  const Fingerprint& b = c.test.print;
  c.listing_compared = a.listing && b.listing;
  if (!c.listing_compared) {
    c.listing_note = a.listing   ? "not compared: only REF (" + c.ref.path + ") holds a listing"
                     : b.listing ? "not compared: only TEST (" + c.test.path + ") holds a listing"
                                 : "not compared: neither side holds a listing";
  }
  // The larger number makes the loop visit blocks that only the longer run has.
  size_t blocks = std::max(a.records.blocks.size(), b.records.blocks.size());
  if (c.listing_compared) {
    blocks = std::max({blocks, a.listing->blocks.size(), b.listing->blocks.size()});
  }
  c.blocks = blocks;
  if (c.listing_compared && a.listing->header != b.listing->header) {
    c.divergence = Divergence{DivergencePart::header, 0, 0, false, true};
    return c;
  }
  const int64_t last = std::max(reach(c.ref, c.listing_compared), reach(c.test, c.listing_compared));
  for (size_t k = 0; k < blocks; ++k) {
    const bool records = records_differ(a.records, b.records, k);
    const bool listing = c.listing_compared && listing_differs(*a.listing, *b.listing, k);
    if (!records && !listing) continue;
    const int32_t from = block_first_step(k);
    // If both sides end at step 1000, a difference in block 1 is given as 961 to 1000, not 1920.
    // The outer max keeps to_step from falling below from_step.
    const auto to = static_cast<int32_t>(
        std::max<int64_t>(from, std::min<int64_t>(block_last_step(k), last)));
    c.divergence = Divergence{DivergencePart::block, from, to, records, listing};
    return c;
  }
  if (c.listing_compared &&
      (a.listing->tail != b.listing->tail || a.listing->tail_bytes != b.listing->tail_bytes)) {
    // Every block agreed in number and span, so both listings hold the same steps and either count
    // serves.
    const int32_t after = a.listing->steps + 1;
    c.divergence = Divergence{DivergencePart::tail, after, after, false, true};
  }
  return c;
}

PrintComparison compare_prints(const std::string& ref, const std::string& test) {
  FingerprintFault fault = FingerprintFault::none;
  std::string error;
  PrintSide r = load_side(ref, fault, error);
  // TEST is loaded only after REF succeeds, so when both are bad REF's fault is the one reported.
  if (fault == FingerprintFault::none) {
    PrintSide t = load_side(test, fault, error);
    if (fault == FingerprintFault::none) return compare_sides(std::move(r), std::move(t));
  }
  PrintComparison c;
  c.ref.path = ref;
  c.test.path = test;
  c.fault = fault;
  c.error = std::move(error);
  return c;
}

}  // namespace sstwalk::kit

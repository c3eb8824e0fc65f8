// Fuzz target: any bytes, walked as records under each of the four framings
// (kit/core/records/record_walk.h), summarised, and their payloads read.
//
// The input is the whole file. For each framing the walk must cover the file
// exactly: its records lie one after another from byte 0, each record's
// sub-records one after another inside it, every byte of a record inside the
// file, and the records' extents plus the cut (or nothing, when the walk ends
// at the file's end) add up to the file's size. The cut names the record
// after the last one handed out and says how many bytes are missing; the walk
// is consistent exactly when there is no cut, every trailer matches and every
// flag is as sstwalk writes it, and then it names no problem. The summary of
// the same walk agrees with it (counts, the first and last records it keeps,
// the cut, the problem, the records before the first bad trailer), and holds
// no more records than its bounds. detect_framing names the first framing
// under which the file is a consistent chain of at least one record.
// PayloadReader gives each record's payload as the sub-records hold it.
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "fuzz_harness.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/records/record_walk.h"

namespace sstwalk::fuzz {
namespace {

using kit::Cut;
using kit::Framing;
using kit::MemorySource;
using kit::Record;
using kit::RecordWalk;

bool same_cut(const std::optional<Cut>& a, const std::optional<Cut>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->record == b->record && a->offset == b->offset && a->in == b->in &&
                a->file_end == b->file_end && a->missing == b->missing);
}

// Walks the file under one framing and checks the walk; returns whether it
// is a consistent chain of at least one record.
bool check_framing(const MemorySource& source, std::span<const std::byte> bytes, Framing framing) {
  const uint64_t size = source.size();
  const auto m = static_cast<uint64_t>(framing.marker_bytes);
  RecordWalk walk(source, framing);
  Record r;
  uint64_t end = 0;  // where the records handed out so far end
  uint64_t count = 0, subrecords = 0, before_fault = 0;
  bool fault_seen = false;
  std::vector<Record> walked;  // the first and last ones, as the summary keeps them
  while (walk.next(r)) {
    ++count;
    if (r.index != count) finding("record %" PRIu64 " has index %" PRIu64, count, r.index);
    if (r.offset != end)
      finding("record %" PRIu64 " begins at %" PRIu64 ", the one before ends at %" PRIu64, count,
              r.offset, end);
    if (r.subrecord_count == 0) finding("record %" PRIu64 " has no sub-record", count);
    if (r.subrecords.size() != std::min<uint64_t>(r.subrecord_count, kit::kKeptSubrecords)) {
      finding("record %" PRIu64 " keeps %zu of its %" PRIu64 " sub-records", count,
              r.subrecords.size(), r.subrecord_count);
    }
    uint64_t at = r.offset, length = 0;
    bool trailers_ok = true;
    for (size_t k = 0; k < r.subrecords.size(); ++k) {
      const kit::SubRecord& s = r.subrecords[k];
      if (s.offset != at)
        finding("record %" PRIu64 ": sub-record %zu at %" PRIu64 ", expected %" PRIu64, count, k,
                s.offset, at);
      if (s.length > size || at + 2 * m + s.length > size)
        finding("record %" PRIu64 ": sub-record %zu reaches past the file", count, k);
      if (s.trailer_ok != (s.trailer_length == s.length))
        finding("record %" PRIu64 ": sub-record %zu trailer_ok is wrong", count, k);
      if ((k + 1 < r.subrecord_count) != s.header_flag)
        finding("record %" PRIu64 ": sub-record %zu's header flag does not say whether one follows",
                count, k);
      trailers_ok = trailers_ok && s.trailer_ok;
      at += 2 * m + s.length;
      length += s.length;
    }
    if (r.subrecord_count == r.subrecords.size()) {
      if (length != r.length)
        finding("record %" PRIu64 ": its sub-records hold %" PRIu64 " bytes, it says %" PRIu64,
                count, length, r.length);
      if (trailers_ok != r.trailer_ok)
        finding("record %" PRIu64 ": trailer_ok disagrees with its sub-records", count);
      end = at;
      // Its payload, read in pieces of 7 bytes, is the sub-records' bytes.
      std::vector<std::byte> expected, got(static_cast<size_t>(r.length));
      for (const kit::SubRecord& s : r.subrecords) {
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(s.payload_offset(framing));
        expected.insert(expected.end(), from, from + static_cast<std::ptrdiff_t>(s.length));
      }
      kit::PayloadReader payload(source, framing, r);
      for (size_t done = 0; done < got.size();) {
        const size_t n = std::min<size_t>(7, got.size() - done);
        if (!payload.read(n, got.data() + done))
          finding("record %" PRIu64 ": its payload cannot be read", count);
        done += n;
      }
      if (payload.left() != 0 || got != expected)
        finding("record %" PRIu64 ": PayloadReader gives other bytes", count);
    } else {
      // More sub-records than are kept: the record's end is the next one's
      // start, or the cut's, or the file's end.
      end = std::numeric_limits<uint64_t>::max();
    }
    if (!r.trailer_ok) fault_seen = true;
    if (!fault_seen) ++before_fault;
    subrecords += r.subrecord_count;
    if (walked.size() < kit::kSummaryFirst + kit::kSummaryLast) walked.push_back(r);
    if (end == std::numeric_limits<uint64_t>::max()) break;  // not followed further here
  }
  if (end == std::numeric_limits<uint64_t>::max()) return false;
  if (walk.records() != count || walk.subrecords() != subrecords)
    finding("the walk's counts disagree with its records");
  const std::optional<Cut>& cut = walk.cut();
  if (cut) {
    if (cut->record != count + 1)
      finding("the cut names record %" PRIu64 " after %" PRIu64 " records", cut->record, count);
    if (cut->file_end != size)
      finding("the cut ends at %" PRIu64 ", the file at %" PRIu64, cut->file_end, size);
    if (cut->offset < end || cut->offset > size)
      finding("the cut's part begins at %" PRIu64 ", outside %" PRIu64 "..%" PRIu64, cut->offset,
              end, size);
    if (cut->missing == 0) finding("a cut with no byte missing");
  } else if (end != size) {
    finding("the records end at %" PRIu64 ", the file at %" PRIu64 ", and there is no cut", end,
            size);
  }
  if (!walk.read_error().empty()) finding("a buffer cannot be read: %s", walk.read_error().c_str());
  if (walk.consistent() != walk.problem().empty())
    finding("consistent() and problem() disagree: %s", walk.problem().c_str());
  if (cut && walk.consistent()) finding("a cut walk is consistent");

  const kit::RecordSummary summary = kit::summarize_records(source, framing);
  if (summary.record_count != count || summary.subrecord_count != subrecords ||
      summary.consistent != walk.consistent() || summary.problem != walk.problem() ||
      summary.problem_offset != walk.problem_offset() || !same_cut(summary.cut, cut) ||
      summary.whole_before_fault != before_fault || summary.size != size) {
    finding("the summary disagrees with the walk");
  }
  if (summary.first.size() != std::min<uint64_t>(count, kit::kSummaryFirst) ||
      summary.last.size() > kit::kSummaryLast ||
      summary.first.size() + summary.last.size() + summary.omitted() != count) {
    finding("the summary keeps %zu and %zu of %" PRIu64 " records", summary.first.size(),
            summary.last.size(), count);
  }
  for (size_t k = 0; k < summary.first.size() && k < walked.size(); ++k) {
    if (summary.first[k].offset != walked[k].offset ||
        summary.first[k].length != walked[k].length) {
      finding("the summary's record %zu is not the walk's", k + 1);
    }
  }
  if (!summary.last.empty() && count <= walked.size() &&
      summary.last.back().offset != walked[static_cast<size_t>(count - 1)].offset) {
    finding("the summary's last record is not the walk's");
  }
  return walk.consistent() && count > 0;
}

}  // namespace
}  // namespace sstwalk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sstwalk::fuzz;
  start_harness();
  name_outcomes("whole chains", "no chain under any framing");
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  const sstwalk::kit::MemorySource source(bytes);
  std::optional<sstwalk::kit::Framing> first_whole;
  for (const sstwalk::kit::Framing& f : sstwalk::kit::kAllFramings) {
    if (check_framing(source, bytes, f) && !first_whole) first_whole = f;
  }
  const std::optional<sstwalk::kit::Framing> detected = sstwalk::kit::detect_framing(source);
  if (detected.has_value() != first_whole.has_value() || (detected && *detected != *first_whole)) {
    // A framing whose walk was not followed to its end (a record of more
    // sub-records than are kept) may still be whole.
    if (!detected || first_whole) finding("detect_framing disagrees with the walks");
  }
  note_outcome(!detected.has_value());
  return 0;
}

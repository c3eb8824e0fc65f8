/*
 * Builds the description of one file in stages: choose a framing and walk the file under it, read
 * the payloads of the kept records again for their statistics and grid value, then sniff the
 * file's kind if the walk found no whole chain. describe_file drives the stages and gathers their
 * results. The walk keeps offsets and lengths but no payload bytes, which is why describe_record
 * opens readers of its own.
 */
#include "kit/core/records/file_description.h"

#include <algorithm>
#include <utility>

#include "app/field.h"

namespace sstwalk::kit {
namespace {

// Payload bytes read at a time for the statistics (a whole number of values).
constexpr size_t kPiece = size_t{1} << 20;

// How far a framing gets: the whole records before its first fault, then
// whether its first header announces no more than the file holds.
std::pair<uint64_t, bool> reach(const RecordSummary& s, const ByteSource& source) {
  const auto m = static_cast<uint64_t>(s.framing.marker_bytes);
  bool fits = false;
  std::byte raw[kMaxMarkerBytes];
  // The size test keeps size() - 2 * m from wrapping below zero. Under 4-byte markers, a file of
  // 100 bytes fits a header of up to 92.
  if (source.size() >= 2 * m && source.read(0, static_cast<size_t>(m), raw)) {
    fits = decode_marker(raw, s.framing).length <= source.size() - 2 * m;
  }
  return {s.whole_before_fault, fits};
}

RecordSummary choose_summary(const ByteSource& source) {
  if (auto f = detect_framing(source)) return summarize_records(source, *f);
  RecordSummary best = summarize_records(source, kSstwalkFraming);
  auto best_reach = reach(best, source);
  for (const Framing& f : kAllFramings) {
    if (f == kSstwalkFraming) continue;
    RecordSummary s = summarize_records(source, f);
    const auto s_reach = reach(s, source);
    // Pairs compare by record count first and by fits second; the strict > keeps the earlier
    // framing on a tie.
    if (s_reach > best_reach) {
      best = std::move(s);
      best_reach = s_reach;
    }
  }
  return best;
}

RecordDescription describe_record(const ByteSource& source, Framing framing, const Record& r,
                                  int i, int j) {
  RecordDescription d;
  d.record = r;
  PayloadReader payload(source, framing, r);
  ValueTally tally;
  std::vector<std::byte> piece(static_cast<size_t>(std::min<uint64_t>(kPiece, r.length)));
  // Rounded down to whole 4-byte values: a payload of 10 bytes tallies 8 and leaves 2 for
  // result().
  uint64_t whole = r.length / 4 * 4;
  while (whole > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), whole));
    if (!payload.read(n, piece.data())) {
      // The file changed since the walk: no statistics of part of a payload.
      d.read_error = source.error().empty() ? "the file cannot be read" : source.error();
      return d;
    }
    tally.add(std::span(piece).first(n), framing.byte_order);
    whole -= n;
  }
  d.stats = tally.result(static_cast<uint32_t>(r.length % 4));
  if (r.length >= kFieldBytes) {
    // The first reader only moves forward and has already passed the value, so a second one starts
    // again at the record's header.
    PayloadReader at(source, framing, r);
    std::byte value[4];
    if (at.skip(4 * field_offset(i, j)) && at.read(4, value)) {
      d.at = real_at(value, framing.byte_order);
    }
  }
  return d;
}

}  // namespace

std::string FileDescription::problem() const {
  if (whole_chain()) return "";
  // An empty file walks as consistent with no problem noted, so it needs a sentence of its own.
  if (size == 0) return "the file is empty: it holds no record";
  if (other_kind()) return other_kind_words(*looks_like);
  return summary.problem;
}

std::string FileDescription::looks_like_words() const {
  if (whole_chain()) return "";
  if (cut_short) return "a record file cut short";
  return looks_like ? std::string(kind_description(*looks_like)) : "";
}

FileDescription describe_file(const std::string& path, const ByteSource& source, int i, int j) {
  FileDescription out;
  out.path = path;
  out.size = source.size();
  out.i = i;
  out.j = j;
  out.summary = choose_summary(source);
  const Framing framing = out.summary.framing;
  for (const Record& r : out.summary.first) out.first.push_back(describe_record(source, framing, r, i, j));
  for (const Record& r : out.summary.last) out.last.push_back(describe_record(source, framing, r, i, j));
  if (!out.whole_chain()) {
    const FileKind kind = sniff_file_kind(source);
    // A file recognised as another format is not called cut short, even when its bytes walk like a
    // cut record.
    out.cut_short = kind == FileKind::other && is_cut_short(out.summary);
    if (!out.cut_short) out.looks_like = kind;
  }
  out.sstwalk_read = predict_monthly_read(source);
  out.sstwalk_read.field.clear();
  out.read_error = out.summary.read_error;
  for (const auto* kept : {&out.first, &out.last}) {
    for (const RecordDescription& r : *kept) {
      // The first error wins: the walk's, then those of the kept records in file order.
      if (out.read_error.empty() && !r.read_error.empty()) out.read_error = r.read_error;
    }
  }
  return out;
}

}  // namespace sstwalk::kit

/*
 * Rewrites a record file in sstwalk's layout in two phases. choose_input_framing first walks the
 * whole file to settle how it is to be read, or says why it cannot be. Its result then steers the
 * writing, which streams each payload through a bounded buffer into a RecordWriter, reversing
 * values where the input is big-endian. write_converted wraps that in a staged file, so the target
 * is replaced only after every step has succeeded.
 */
#include "kit/core/records/conversion.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "kit/core/files/file_kind.h"
#include "kit/core/files/staged_file.h"
#include "kit/core/records/record_walk.h"
#include "kit/core/records/record_writer.h"

namespace sstwalk::kit {
namespace {

// Payload bytes moved at a time (a whole number of 32-bit values).
constexpr size_t kPiece = size_t{1} << 20;

// A framing the file did not parse under, kept with its problem for the message when none fits.
struct Tried {
  Framing framing;
  std::string problem;
};

}  // namespace

std::string framing_words(const Framing& f) {
  return std::string(byte_order_name(f.byte_order)) + "-endian with " +
         std::to_string(f.marker_bytes) + "-byte markers";
}

InputFraming choose_input_framing(const ByteSource& source, const FramingChoice& allowed) {
  InputFraming out;
  if (allowed.raw) {
    const ByteOrder order = allowed.byte_order.value_or(ByteOrder::little);
    // Only a reversal needs whole values: 10 raw bytes are refused as big-endian but taken as
    // little-endian, which is copied unchanged.
    if (order == ByteOrder::big && source.size() % 4 != 0) {
      out.why = "it holds " + std::to_string(source.size()) +
                " bytes, not whole 32-bit values, so its byte order cannot be reversed";
      return out;
    }
    out.framing = Framing{order, 4};
    out.raw = true;
    out.records = 1;
    return out;
  }
  std::vector<Tried> tried;
  for (const Framing& f : kAllFramings) {
    if (allowed.byte_order && *allowed.byte_order != f.byte_order) continue;
    if (allowed.marker_bytes && *allowed.marker_bytes != f.marker_bytes) continue;
    RecordWalk walk(source, f);
    Record r;
    std::optional<Record> not_whole_values;  // the first record a reversal cannot take
    // The walk goes on past a record of odd length, because that record matters only if the whole
    // chain proves to hold under this framing.
    while (walk.consistent() && walk.next(r)) {
      if (!not_whole_values && r.length % 4 != 0) not_whole_values = r;
    }
    // An empty file has no records yet is accepted, under the first framing allowed.
    if (walk.consistent() && (walk.records() > 0 || source.size() == 0)) {
      // The chain fits here, so this ends the search with the precise reason instead of trying the
      // remaining framings.
      if (f.byte_order == ByteOrder::big && not_whole_values) {
        out.why = "record " + std::to_string(not_whole_values->index) + " holds " +
                  std::to_string(not_whole_values->length) +
                  " bytes, not whole 32-bit values, so its byte order cannot be reversed";
        return out;
      }
      out.framing = f;
      out.records = walk.records();
      return out;
    }
    tried.push_back({f, walk.problem()});
  }
  if (const std::string other = other_kind_words(sniff_file_kind(source)); !other.empty()) {
    out.why = other;
    return out;
  }
  out.why = "it is not a whole chain of records";
  if (tried.size() == 1) {
    out.why += " as " + framing_words(tried[0].framing) + ": " + tried[0].problem;
  } else {
    out.why += " in any ";
    out.why += !allowed.byte_order && !allowed.marker_bytes ? "framing sstkit knows"
                                                            : "allowed framing";
    // The list is empty when the options match no known framing; there is then no problem to
    // quote.
    if (!tried.empty() && !tried[0].problem.empty()) {
      out.why += " (as " + framing_words(tried[0].framing) + ": " + tried[0].problem + ")";
    }
  }
  return out;
}

namespace {

// One record's payload moved in pieces, reversed in every 32-bit value when
// the input is big-endian.
template <typename Read>
bool copy_payload(RecordWriter& writer, uint64_t length, bool swap, Read&& read) {
  // A 10-byte record gets a 10-byte buffer. For a length of 0 the loop is skipped, but begin and
  // end still run, so the empty record is kept.
  std::vector<std::byte> piece(static_cast<size_t>(std::min<uint64_t>(kPiece, length)));
  if (!writer.begin(length)) return false;
  for (uint64_t done = 0; done < length;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), length - done));
    if (!read(done, n, piece.data())) return false;
    if (swap) {
      // Pieces are a multiple of 4 bytes except perhaps the last, so no value is split between two
      // of them. Bytes 43 87 00 00 become 00 00 87 43, which is 270.0f in little-endian order.
      for (size_t k = 0; k + 4 <= n; k += 4) {
        std::swap(piece[k], piece[k + 3]);
        std::swap(piece[k + 1], piece[k + 2]);
      }
    }
    if (!writer.add(std::span(piece).first(n))) return false;
    done += n;
  }
  return writer.end();
}

}  // namespace

// Needs an input whose framing is set, since it is dereferenced unchecked.
bool write_in_sstwalk_layout(const ByteSource& source, const InputFraming& input, std::FILE* out) {
  const Framing from = *input.framing;
  const bool swap = from.byte_order == ByteOrder::big;
  RecordWriter writer(file_sink(out));
  if (input.raw) {
    return copy_payload(writer, source.size(), swap, [&](uint64_t at, size_t n, std::byte* to) {
      return source.read(at, n, to);
    });
  }
  RecordWalk walk(source, from);
  Record r;
  while (walk.next(r)) {
    PayloadReader payload(source, from, r);
    // The offset goes unused because the payload reader keeps its own position and joins
    // sub-records as it advances.
    if (!copy_payload(writer, r.length, swap,
                      [&](uint64_t, size_t n, std::byte* to) { return payload.read(n, to); })) {
      return false;
    }
  }
  // The loop ends both at the end of the file and on a failed read; the walk's error tells them
  // apart.
  return walk.read_error().empty();
}

std::string write_converted(const ByteSource& source, const InputFraming& from,
                            const std::string& out_path) {
  StagedFile staged(out_path);
  if (!staged.ok()) return staged.error;
  std::FILE* out = std::fopen(staged.temp_path().c_str(), "wb");
  if (out == nullptr) return "cannot write " + out_path + ": " + std::strerror(errno);
  bool ok = write_in_sstwalk_layout(source, from, out);
  // errno is saved before the closing call below can overwrite it.
  int e = errno;
  // Flushing hands stdio's buffer to the system, and only then can fsync put all of it on disk,
  // ahead of the rename in commit.
  ok = ok && std::fflush(out) == 0 && ::fsync(fileno(out)) == 0;
  if (!ok) e = errno;
  // The stream is closed even after a failure, but its own error counts only when nothing failed
  // earlier, so the first cause is reported.
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) return "cannot write " + out_path + ": " + std::strerror(e);
  return staged.commit();
}

}  // namespace sstwalk::kit

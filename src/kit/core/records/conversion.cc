#include "kit/core/records/conversion.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kit/core/records/record_walk.h"
#include "kit/core/records/record_writer.h"

namespace sstwalk::kit {
namespace {

// Payload bytes moved at a time (a whole number of 32-bit values).
constexpr size_t kPiece = size_t{1} << 20;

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
  std::vector<Tried> tried;
  for (const Framing& f : kAllFramings) {
    if (allowed.byte_order && *allowed.byte_order != f.byte_order) continue;
    if (allowed.marker_bytes && *allowed.marker_bytes != f.marker_bytes) continue;
    RecordWalk walk(source, f);
    Record r;
    std::optional<Record> not_whole_values;  // the first record a reversal cannot take
    while (walk.consistent() && walk.next(r)) {
      if (!not_whole_values && r.length % 4 != 0) not_whole_values = r;
    }
    if (walk.consistent() && (walk.records() > 0 || source.size() == 0)) {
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
  out.why = "it is not a whole chain of records";
  if (tried.size() == 1) {
    out.why += " as " + framing_words(tried[0].framing) + ": " + tried[0].problem;
  } else {
    out.why += " in any ";
    out.why += !allowed.byte_order && !allowed.marker_bytes ? "framing sstkit knows"
                                                            : "allowed framing";
    if (!tried.empty() && !tried[0].problem.empty()) {
      out.why += " (as " + framing_words(tried[0].framing) + ": " + tried[0].problem + ")";
    }
  }
  return out;
}

bool write_in_sstwalk_layout(const ByteSource& source, const Framing& from, std::FILE* out) {
  const bool swap = from.byte_order == ByteOrder::big;
  RecordWriter writer(file_sink(out));
  RecordWalk walk(source, from);
  Record r;
  std::vector<std::byte> piece;
  while (walk.next(r)) {
    if (!writer.begin(r.length)) return false;
    PayloadReader payload(source, from, r);
    piece.resize(static_cast<size_t>(std::min<uint64_t>(kPiece, r.length)));
    while (payload.left() > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), payload.left()));
      if (!payload.read(n, piece.data())) return false;
      if (swap) {
        for (size_t k = 0; k + 4 <= n; k += 4) {
          std::swap(piece[k], piece[k + 3]);
          std::swap(piece[k + 1], piece[k + 2]);
        }
      }
      if (!writer.add(std::span(piece).first(n))) return false;
    }
    if (!writer.end()) return false;
  }
  return walk.read_error().empty();
}

}  // namespace sstwalk::kit

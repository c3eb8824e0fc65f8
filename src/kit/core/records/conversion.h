// A record file rewritten in sstwalk's layout.
//
// Contract of choose_input_framing(source, allowed):
//   - Tries the framings of kAllFramings that `allowed` admits, in order, and
//     takes the first under which the file is a whole chain of records (at
//     least one record, or an empty file). `framing` is then set and
//     `records` counted.
//   - Otherwise `framing` is empty and `why` says why in the user's terms:
//     "it is not a whole chain of records as little-endian with 4-byte
//     markers: <the walk's problem>" when one framing was allowed, else "...
//     in any framing sstkit knows (as ...: <problem of the first>)", or "in
//     any allowed framing" when the options narrowed them.
//   - A big-endian input must hold whole 32-bit values in every record (its
//     values are reversed one by one): otherwise `why` names the first record
//     that does not and `framing` is empty.
//   - With `raw`, the file holds values without record markers (a stream or
//     direct-access file): it becomes one record of all its bytes, in the
//     byte order allowed (little when none is given); big-endian needs whole
//     32-bit values.
//
// Contract of write_in_sstwalk_layout(source, from, out):
//   - Writes every record of the file read under `from` to `out` in
//     sstwalk's layout (kit/core/records/record_writer.h), each payload in
//     order, sub-records joined and split again at sstwalk's limit, a
//     big-endian payload reversed in every 32-bit value. Memory follows a
//     piece of the payload, not the file.
//   - Returns false on a failing write (errno set) or read.
//
// Example: a big-endian monthly file (00 04 DC F4 ...) under {big, 4}
//   becomes F4 DC 04 00 ... with each value reversed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/files/byte_source.h"
#include "kit/core/records/framing.h"

namespace sstwalk::kit {

struct FramingChoice {
  std::optional<ByteOrder> byte_order;  // none: any
  std::optional<int> marker_bytes;      // none: any
  bool raw = false;                     // no markers: the whole file is one payload
};

struct InputFraming {
  std::optional<Framing> framing;  // with `raw`, its byte order (markers unused)
  bool raw = false;
  uint64_t records = 0;
  std::string why;
};

InputFraming choose_input_framing(const ByteSource& source, const FramingChoice& allowed);

bool write_in_sstwalk_layout(const ByteSource& source, const InputFraming& from, std::FILE* out);

// The converted file written through a temporary beside `out` and renamed
// into place (kit/core/files/staged_file.h): "" or one sentence of what went
// wrong, the old `out` kept then.
std::string write_converted(const ByteSource& source, const InputFraming& from,
                            const std::string& out);

// "little-endian with 4-byte markers".
std::string framing_words(const Framing& f);

}  // namespace sstwalk::kit

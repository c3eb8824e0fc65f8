/*
 * Writes length-framed records to a sink, splitting a payload longer than the limit into flagged
 * sub-records. The calls go begin(), add() for the pieces, then end(), and the total added must
 * equal the length given to begin(). A failure stays in ok_ and stops further output.
 */
#include "kit/core/records/record_writer.h"

#include <algorithm>
#include <bit>


namespace sstwalk::kit {

ByteSink file_sink(std::FILE* file) {
  // The sink holds only the pointer, so the file must stay open while the sink is in use.
  return [file](std::span<const std::byte> bytes) {
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  };
}

bool RecordWriter::marker(uint64_t length, bool flag) {
  // The word is written straight from memory, which gives little-endian markers only on a
  // little-endian host.
  static_assert(std::endian::native == std::endian::little);
  const uint32_t word = static_cast<uint32_t>(length) | (flag ? kSubrecordFlag : 0u);
  ok_ = ok_ && sink_(std::as_bytes(std::span(&word, 1)));
  return ok_;
}

// The header of the next sub-record: as long as what is left, up to the limit.
bool RecordWriter::open_subrecord() {
  const uint64_t left = length_ - written_;
  sub_length_ = std::min<uint64_t>(left, limit_);
  sub_left_ = sub_length_;
  sub_open_ = true;
  // The flag is set when bytes remain beyond this sub-record.
  return marker(sub_length_, written_ + sub_length_ < length_);
}

bool RecordWriter::begin(uint64_t length) {
  length_ = length;
  written_ = 0;
  first_sub_ = true;
  sub_open_ = false;
  return open_subrecord();
}

bool RecordWriter::add(std::span<const std::byte> piece) {
  while (ok_ && !piece.empty()) {
    // An oversized piece is refused before any of it is written.
    if (written_ + piece.size() > length_) return ok_ = false;
    if (!sub_open_ && !open_subrecord()) return false;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(sub_left_, piece.size()));
    ok_ = sink_(piece.first(take));
    piece = piece.subspan(take);
    written_ += take;
    sub_left_ -= take;
    // The last sub-record's trailer is left to end().
    if (ok_ && sub_left_ == 0 && written_ < length_) {
      // The sub-record is full: its trailer, then the next one.
      marker(sub_length_, !first_sub_);
      first_sub_ = false;
      sub_open_ = false;
    }
  }
  return ok_;
}

bool RecordWriter::end() {
  if (!ok_ || written_ != length_) return ok_ = false;
  return marker(sub_length_, !first_sub_);
}

std::string record_bytes(std::span<const std::byte> payload) {
  std::string out;
  // The 8 covers one header and one trailer of 4 bytes.
  out.reserve(payload.size() + 8);
  RecordWriter writer([&out](std::span<const std::byte> bytes) {
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  });
  writer.begin(payload.size());
  writer.add(payload);
  writer.end();
  return out;
}

}  // namespace sstwalk::kit

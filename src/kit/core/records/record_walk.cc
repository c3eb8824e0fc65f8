/*
 * Walks the chain of markers and reads payloads back from the records it finds. RecordWalk::next()
 * assembles a record from sub-records: read_subrecord checks that each part lies inside the file,
 * check_subrecord compares the markers, and only then does the position move on. The cut, the
 * first problem and the read error stay in the walk, where summarize_records and detect_framing
 * pick them up. PayloadReader works separately: it decodes the headers again from the record's
 * offset, so it needs the source and framing the walk had.
 */
#include "kit/core/records/record_walk.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace sstwalk::kit {

bool RecordWalk::marker_at(uint64_t offset, Marker& marker) {
  std::array<std::byte, kMaxMarkerBytes> raw{};
  if (!source_.read(offset, static_cast<size_t>(framing_.marker_bytes), raw.data())) {
    read_error_ = source_.error().empty() ? "the file cannot be read" : source_.error();
    done_ = true;
    return false;
  }
  marker = decode_marker(raw.data(), framing_);
  return true;
}

void RecordWalk::note(std::string text, uint64_t offset) {
  // Only the first problem is kept; later faults still clear their own flags in the walk.
  if (!problem_.empty()) return;
  problem_ = std::move(text) + " at byte " + std::to_string(offset);
  problem_offset_ = offset;
}

std::string cut_words(const Cut& c, uint64_t marker_bytes) {
  const std::string end = std::to_string(c.file_end);
  std::string out = "record " + std::to_string(c.record) + ": the file ends at byte " + end;
  switch (c.in) {
    case CutIn::header:
      return out + ", inside a header (" + std::to_string(c.file_end - c.offset) + " of its " +
             std::to_string(marker_bytes) + " bytes are there)";
    case CutIn::payload: {
      // A payload cut counts the trailer among its missing bytes. For a header of 318708 in a file
      // of 200000 bytes, missing is 118716, and taking off the 4-byte trailer leaves 118712.
      const uint64_t payload_missing = c.missing - marker_bytes;
      return out + ", inside its payload (from byte " + std::to_string(c.offset) + "): " +
             std::to_string(payload_missing) + " payload bytes and the " +
             std::to_string(marker_bytes) + "-byte trailer are missing";
    }
    case CutIn::trailer:
      break;
  }
  return out + ", inside its trailer (at byte " + std::to_string(c.offset) + "): " +
         std::to_string(c.missing) + " of its " + std::to_string(marker_bytes) +
         " bytes are missing";
}

bool RecordWalk::read_subrecord(const Record& record, SubRecord& sub) {
  const uint64_t size = source_.size();
  const auto m = static_cast<uint64_t>(framing_.marker_bytes);
  // The position never passes the size, so this subtraction cannot wrap. This method leaves pos_
  // alone; next() moves it once the whole sub-record is there.
  if (size - pos_ < m) {
    cut_ = Cut{record.index, pos_, CutIn::header, size, pos_ + m - size};
    return false;
  }
  sub.offset = pos_;
  Marker header;
  if (!marker_at(pos_, header)) return false;
  sub.header_flag = header.flag;
  sub.length = header.length;
  // Compares the length with what remains rather than adding it to the position. In a file of 12
  // bytes a first header of 9 finds only 8 left: a cut with 4 + 9 + 4 - 12 = 5 bytes missing.
  if (size - pos_ - m < sub.length) {
    cut_ = Cut{record.index, pos_ + m, CutIn::payload, size, pos_ + m + sub.length + m - size};
    return false;
  }
  const uint64_t trailer_at = pos_ + m + sub.length;
  if (size - trailer_at < m) {
    cut_ = Cut{record.index, trailer_at, CutIn::trailer, size, trailer_at + m - size};
    return false;
  }
  Marker trailer;
  if (!marker_at(trailer_at, trailer)) return false;
  sub.trailer_flag = trailer.flag;
  sub.trailer_length = trailer.length;
  sub.trailer_ok = sub.trailer_length == sub.length;
  return true;
}

void RecordWalk::check_subrecord(Record& record, const SubRecord& sub, bool first) {
  const uint64_t trailer_at = sub.payload_offset(framing_) + sub.length;
  if (!sub.trailer_ok) {
    record.trailer_ok = false;
    trailers_ok_ = false;
    note("record " + std::to_string(record.index) + ": the trailer says " +
             std::to_string(sub.trailer_length) + " bytes but the header says " +
             std::to_string(sub.length),
         trailer_at);
  }
  // The trailer flag must be clear on the first part and set on later ones, that is, equal to
  // !first. A wrong flag makes the walk inconsistent but leaves record.trailer_ok as it is, so
  // whole_before_fault goes on counting past it.
  if (sub.trailer_flag != !first) {
    flags_ok_ = false;
    note("record " + std::to_string(record.index) +
             (first ? ": the trailer of its first part is marked as continuing another"
                    : ": the trailer of a continuing part is not marked as such"),
         trailer_at);
  }
}

bool RecordWalk::next(Record& record) {
  if (done_) return false;
  const uint64_t size = source_.size();
  if (pos_ >= size) {
    done_ = true;
    return false;
  }
  const auto m = static_cast<uint64_t>(framing_.marker_bytes);
  record.subrecords.clear();  // kept, with its capacity, for the next record
  record.length = 0;
  record.subrecord_count = 0;
  record.trailer_ok = true;
  // Provisional: records_ grows only when the record turns out whole, so a cut record is named by
  // this index but not counted.
  record.index = records_ + 1;
  record.offset = pos_;
  bool continues = false;  // the next sub-record continues this record
  bool first = true;
  do {
    SubRecord sub;
    if (!read_subrecord(record, sub)) {
      // Without a cut, the failure came from marker_at, which has already set done_ and the read
      // error.
      if (!cut_) return false;  // the source cannot be read
      break;
    }
    check_subrecord(record, sub, first);
    record.length += sub.length;
    continues = sub.header_flag;
    ++record.subrecord_count;
    if (record.subrecords.size() < kKeptSubrecords) record.subrecords.push_back(sub);
    // Moves by the header's length even when the trailer disagrees, which lets the walk go on
    // after a mismatch.
    pos_ = sub.payload_offset(framing_) + sub.length + m;
    first = false;
    if (continues && pos_ >= size) {
      // The header promised another part that is not there.
      cut_ = Cut{record.index, pos_, CutIn::header, size, m};
    }
  } while (continues && !cut_);
  if (cut_) {
    // An earlier problem is not overwritten by the cut; is_cut_short relies on this to tell a
    // clean break from a chain that had already failed.
    if (problem_.empty()) {
      problem_ = cut_words(*cut_, m);
      problem_offset_ = cut_->file_end;
    }
    done_ = true;
    return false;
  }
  ++records_;
  subrecords_ += record.subrecord_count;
  return true;
}

uint64_t RecordWalk::skip_empty_records() {
  if (done_) return 0;
  // An empty record is a zero header and a zero trailer: 8 bytes under 4-byte markers, 16 under
  // 8-byte ones. Such a record has matching lengths and clear flags, so skipping it cannot hide a
  // fault.
  const uint64_t group = 2 * static_cast<uint64_t>(framing_.marker_bytes);
  const uint64_t size = source_.size();
  constexpr uint64_t kChunk = uint64_t{1} << 20;  // a whole number of groups of 8 or 16
  std::vector<std::byte> buf;
  uint64_t skipped = 0;
  while (size - pos_ >= group) {
    // A hole of a sparse file: zeros the file system vouches for, unread.
    if (const uint64_t hole = source_.hole_at(pos_) / group; hole > 0) {
      // Only whole groups are passed over: a hole of 20 bytes with groups of 8 moves 16. A hole
      // shorter than a group is read like other bytes.
      pos_ += hole * group;
      skipped += hole;
      continue;
    }
    // Rounded down to whole groups, so each piece begins on a record boundary.
    const uint64_t n = std::min(kChunk, (size - pos_) / group * group);
    buf.resize(static_cast<size_t>(n));
    // A failed read only ends the skipping. The following next() reads at the same position and
    // sets the read error if it fails too.
    if (!source_.read(pos_, buf.size(), buf.data())) break;
    // The first byte that is not zero, a word at a time.
    size_t zero = 0;
    for (uint64_t word = 0; zero + sizeof word <= buf.size(); zero += sizeof word) {
      std::memcpy(&word, buf.data() + zero, sizeof word);
      if (word != 0) break;
    }
    while (zero < buf.size() && buf[zero] == std::byte{0}) ++zero;
    // With 21 leading zero bytes and groups of 8, two records are passed over. The other 5 zeros
    // belong to a group with a nonzero byte, which is left to next().
    const uint64_t whole = zero / group;
    pos_ += whole * group;
    skipped += whole;
    if (whole * group < n) break;
  }
  records_ += skipped;
  subrecords_ += skipped;
  return skipped;
}

RecordSummary summarize_records(const ByteSource& source, Framing framing) {
  RecordSummary out;
  out.framing = framing;
  out.size = source.size();
  RecordWalk walk(source, framing);
  Record record;
  bool fault_seen = false;
  const uint64_t group = 2 * static_cast<uint64_t>(framing.marker_bytes);
  for (;;) {
    if (out.first.size() == kSummaryFirst) {
      // Past the records kept from the start, a run of empty records is
      // counted whole; the last of them are kept as the walk would hand them out.
      const uint64_t skipped = walk.skip_empty_records();
      if (!fault_seen) out.whole_before_fault += skipped;
      for (uint64_t k = std::min<uint64_t>(skipped, kSummaryLast); k > 0; --k) {
        Record empty;
        // Rebuilds the tail of the run from the walk's state after it. If records() is 1500 and k
        // runs from 10 to 1, the indexes are 1491 to 1500, and each offset lies k groups before
        // the position.
        empty.index = walk.records() - k + 1;
        empty.offset = walk.position() - k * group;
        empty.subrecord_count = 1;
        empty.subrecords.push_back(
            {empty.offset, 0, false, false, 0, true});
        out.last.push_back(std::move(empty));
        if (out.last.size() > kSummaryLast) out.last.pop_front();
      }
    }
    if (!walk.next(record)) break;
    // Tested before the count, so the record with the bad trailer is itself left out of
    // whole_before_fault.
    if (!record.trailer_ok) fault_seen = true;
    if (!fault_seen) ++out.whole_before_fault;
    if (out.first.size() < kSummaryFirst) {
      // The moved-from record can be used again because next() clears its list and resets its
      // fields.
      out.first.push_back(std::move(record));
    } else {
      out.last.push_back(std::move(record));
      if (out.last.size() > kSummaryLast) out.last.pop_front();
    }
  }
  out.record_count = walk.records();
  out.subrecord_count = walk.subrecords();
  out.cut = walk.cut();
  out.consistent = walk.consistent();
  out.problem = walk.problem();
  out.problem_offset = walk.problem_offset();
  out.read_error = walk.read_error();
  return out;
}

std::optional<Framing> detect_framing(const ByteSource& source) {
  for (const Framing& f : kAllFramings) {
    RecordWalk walk(source, f);
    Record record;
    // consistent() is tested before each step, so a framing is dropped at its first fault. A cut
    // ends the loop through next() and is rejected by the test below. Sixteen zero bytes already
    // pass as two empty records under the first framing.
    while (walk.consistent() && (walk.skip_empty_records(), walk.next(record))) {
    }
    if (walk.consistent() && walk.records() > 0) return f;
  }
  return std::nullopt;
}

PayloadReader::PayloadReader(const ByteSource& source, Framing framing, const Record& record)
    : source_(source), framing_(framing), header_at_(record.offset), left_(record.length) {
  sub_at_ = record.offset;  // the first header is read by the first step
  sub_left_ = 0;
  // Stands for the first header: step() would fail at once if more_ were false while sub_left_ is
  // 0.
  more_ = true;
}

bool PayloadReader::step(uint64_t n, std::byte* out) {
  const auto m = static_cast<uint64_t>(framing_.marker_bytes);
  while (n > 0) {
    if (sub_left_ == 0) {
      if (!more_) return false;
      // The next sub-record: its header lies after the previous trailer.
      std::array<std::byte, kMaxMarkerBytes> raw{};
      if (!source_.read(sub_at_, static_cast<size_t>(m), raw.data())) return false;
      const Marker header = decode_marker(raw.data(), framing_);
      header_at_ = sub_at_;
      sub_at_ = header_at_ + m;
      sub_left_ = header.length;
      more_ = header.flag;
      // An empty sub-record has its trailer right after its header. It is stepped over here
      // because the step at the end of the loop comes only after bytes are taken.
      if (sub_left_ == 0) {
        sub_at_ += m;
        continue;
      }
    }
    const uint64_t take = std::min(n, sub_left_);
    // A null out means skip: the position moves over the payload and only headers are read.
    if (out != nullptr) {
      if (!source_.read(sub_at_, static_cast<size_t>(take), out)) return false;
      out += take;
    }
    sub_at_ += take;
    sub_left_ -= take;
    n -= take;
    left_ -= take;
    if (sub_left_ == 0) sub_at_ += m;  // over the trailer
  }
  return true;
}

bool PayloadReader::read(size_t n, std::byte* out) {
  // Refused before anything moves, so asking for too much leaves the reader where it was.
  if (n > left_) return false;
  return step(n, out);
}

bool PayloadReader::skip(uint64_t n) {
  if (n > left_) return false;
  return step(n, nullptr);
}

bool is_cut_short(const RecordSummary& s) {
  if (!s.cut) return false;
  const auto m = static_cast<uint64_t>(s.framing.marker_bytes);
  // Equality works as a test because note() appends " at byte N" to its problems, while a cut's
  // text is stored as cut_words gives it.
  if (s.problem != cut_words(*s.cut, m)) return false;  // something broke before the cut
  if (s.record_count > 0) return true;
  switch (s.cut->in) {
    case CutIn::header:
      return false;
    case CutIn::payload:
      // Payload bytes present plus payload bytes missing give the announced length: 199996 +
      // 118712 = 318708 for a monthly file cut at byte 200000.
      return (s.cut->file_end - s.cut->offset) + (s.cut->missing - m) <= kMaxCutFirstPayload;
    case CutIn::trailer:
      break;
  }
  return true;  // the whole payload is there
}

std::string_view cut_in_name(CutIn in) {
  switch (in) {
    case CutIn::header:
      return "header";
    case CutIn::payload:
      return "payload";
    case CutIn::trailer:
      break;
  }
  return "trailer";
}

}  // namespace sstwalk::kit

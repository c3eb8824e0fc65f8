// The records of a length-framed file, walked one at a time without
// stopping, whatever the bytes are.
//
// sstkit's commands describe broken files, so the walk never ends the process
// and never reports through the I/O layer: it reads the source (a file read
// through a window, or a buffer; kit/core/files/byte_source.h) and hands out
// what it found, down to where the chain breaks. It holds one record at a
// time; a summary of a whole walk holds a bounded number of them, so memory
// never follows the size of the file or its count of records.
//
// Contract of RecordWalk(source, framing) and next(record):
//   - next() hands out the records from offset 0 on, one per call, until the
//     bytes end (false) or a record is cut (false, cut() says where). Each
//     record has its index (1-based), the offset of its first header, its
//     payload length over all its sub-records, their count, whether every
//     trailer matches its header, and the first kKeptSubrecords sub-records
//     (offset, length, both flags, the trailer's magnitude).
//   - The walk goes on past a trailer that does not match (the next header is
//     taken where the header's length says it is), so a misframed file shows
//     every place where it disagrees.
//   - Where the bytes end inside a record, cut() says which record, whether
//     the bytes end inside a header, a payload or a trailer and where that
//     part begins, where the file ends and how many bytes are missing; that
//     record is not handed out. The problem names it in those terms: "record
//     1: the file ends at byte 200000, inside its payload (bytes 4 to 318711):
//     118712 payload bytes and the 4-byte trailer are missing".
//   - consistent(): no cut, every trailer matching its header, every flag as
//     sstwalk writes it (header flag exactly on all but the last sub-record of
//     a record, trailer flag on all but the first). An empty file is
//     consistent with no records. Valid at any time for what was walked.
//   - problem(): empty while consistent, else one sentence saying what broke
//     first ("record 2: the trailer says 9 bytes but the header says 8 at
//     byte 20"), and problem_offset() where.
//   - A source that cannot be read (an I/O error) ends the walk with
//     read_error() set.
//   - Lengths are checked against the size before they are added: a huge
//     length near the end is a cut, never an overflow.
//
// summarize_records(source, framing) walks the whole file and keeps the
// counts, the first kSummaryFirst and the last kSummaryLast records, the cut
// and the first problem; runs of empty records (a zero-filled or sparse file)
// are passed over at memory speed. detect_framing(source) is the first framing of
// kAllFramings under which the file is a consistent chain with at least one
// record (each walk stops at its first fault). PayloadReader reads a
// record's payload in order, its sub-records joined.
//
// Example: the 12 bytes 04 00 00 00 00 80 8E 43 04 00 00 00 walked with
//   kSstwalkFraming give one record {index 1, offset 0, length 4} of one
//   sub-record {offset 0, length 4, flags clear, trailer_ok}, consistent.
//   The first 10 of those bytes give no record and cut {record 1, offset 8,
//   in trailer, file_end 10, missing 2}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/field.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/records/framing.h"

namespace sstwalk::kit {

// Sub-records kept per record; the count says how many there are.
inline constexpr size_t kKeptSubrecords = 1000;
// Records a summary keeps: the first ones and the last ones.
inline constexpr size_t kSummaryFirst = 1000;
inline constexpr size_t kSummaryLast = 10;

struct SubRecord {
  uint64_t offset = 0;          // of its header marker
  uint64_t length = 0;          // payload bytes (the header's magnitude)
  bool header_flag = false;     // another sub-record follows
  bool trailer_flag = false;    // continues an earlier one
  uint64_t trailer_length = 0;  // the trailer's magnitude
  bool trailer_ok = false;      // trailer_length == length

  // Offset of the first payload byte.
  uint64_t payload_offset(const Framing& f) const {
    return offset + static_cast<uint64_t>(f.marker_bytes);
  }
};

struct Record {
  uint64_t index = 0;            // 1-based
  uint64_t offset = 0;           // of its first header
  uint64_t length = 0;           // payload bytes over all its sub-records
  uint64_t subrecord_count = 0;
  bool trailer_ok = true;        // every trailer matches its header
  std::vector<SubRecord> subrecords;  // the first kKeptSubrecords of them
};

enum class CutIn : uint8_t { header, payload, trailer };

struct Cut {
  uint64_t record = 0;    // 1-based index of the record that is cut
  uint64_t offset = 0;    // where the part the file ends in begins
  CutIn in = CutIn::header;
  uint64_t file_end = 0;  // where the file ends
  uint64_t missing = 0;   // bytes missing to the end of the record (for a
                          // header: to the end of the header, at least)
};

class RecordWalk {
 public:
  RecordWalk(const ByteSource& source, Framing framing) : source_(source), framing_(framing) {}

  bool next(Record& record);

  // Passes over a run of empty records (header and trailer zero, the bytes a
  // sparse or zero-filled file holds) at memory speed instead of one by one;
  // they count as records. Returns how many. The walk goes on after them.
  uint64_t skip_empty_records();
  uint64_t position() const { return pos_; }

  const Framing& framing() const { return framing_; }
  uint64_t records() const { return records_; }
  uint64_t subrecords() const { return subrecords_; }
  const std::optional<Cut>& cut() const { return cut_; }
  bool consistent() const { return !cut_ && flags_ok_ && trailers_ok_ && read_error_.empty(); }
  const std::string& problem() const { return problem_; }
  uint64_t problem_offset() const { return problem_offset_; }
  const std::string& read_error() const { return read_error_; }

 private:
  bool marker_at(uint64_t offset, Marker& marker);
  // The sub-record of `record` at the walk's position into `sub`; false
  // when the bytes end inside it (cut_ set) or cannot be read.
  bool read_subrecord(const Record& record, SubRecord& sub);
  // Notes a trailer that disagrees with its header, and flags not as
  // sstwalk writes them (`first`: the record's first sub-record).
  void check_subrecord(Record& record, const SubRecord& sub, bool first);
  void note(std::string text, uint64_t offset);

  const ByteSource& source_;
  Framing framing_;
  uint64_t pos_ = 0;
  uint64_t records_ = 0;
  uint64_t subrecords_ = 0;
  bool done_ = false;
  bool flags_ok_ = true;
  bool trailers_ok_ = true;
  std::optional<Cut> cut_;
  std::string problem_;
  uint64_t problem_offset_ = 0;
  std::string read_error_;
};

struct RecordSummary {
  Framing framing;
  uint64_t size = 0;                 // bytes of the source
  uint64_t record_count = 0;         // whole records
  uint64_t subrecord_count = 0;      // their sub-records
  std::vector<Record> first;         // the first kSummaryFirst records
  std::deque<Record> last;           // the last kSummaryLast records after them
  uint64_t whole_before_fault = 0;   // records before the first whose trailer does not match
  std::optional<Cut> cut;
  bool consistent = false;
  std::string problem;
  uint64_t problem_offset = 0;
  std::string read_error;

  // Records between `first` and `last` that the summary does not keep.
  uint64_t omitted() const { return record_count - first.size() - last.size(); }
};

RecordSummary summarize_records(const ByteSource& source, Framing framing);

std::optional<Framing> detect_framing(const ByteSource& source);

// Reads a record's payload from its start, in order, sub-records joined.
// The record must come from a walk over the same source and framing.
class PayloadReader {
 public:
  PayloadReader(const ByteSource& source, Framing framing, const Record& record);
  uint64_t left() const { return left_; }
  // The next n bytes (n <= left()); false when the source cannot be read.
  bool read(size_t n, std::byte* out);
  // Passes over the next n bytes (n <= left()).
  bool skip(uint64_t n);

 private:
  bool step(uint64_t n, std::byte* out);

  const ByteSource& source_;
  Framing framing_;
  uint64_t header_at_ = 0;   // of the current sub-record
  uint64_t sub_left_ = 0;    // payload bytes of it not yet read
  uint64_t sub_at_ = 0;      // offset of the next of them
  bool more_ = false;        // another sub-record follows the current one
  uint64_t left_ = 0;
};

// "header"/"payload"/"trailer": the words the reports and the JSON use.
std::string_view cut_in_name(CutIn in);

// A cut in the user's terms (the walk's problem, without its " at byte N").
std::string cut_words(const Cut& cut, uint64_t marker_bytes);

// The largest payload a first record cut short may announce (16 fields):
// past it, the first bytes of other data read as a length, not a record.
inline constexpr uint64_t kMaxCutFirstPayload = 16 * uint64_t{kFieldBytes};

// Whether a walk broke only where the file ends inside a record, after a
// chain whole up to there: a record file cut short (a copy or a run
// stopped). The cut must be the walk's first problem and follow at least
// one whole record, or be inside the payload or trailer of a first record
// whose header announces at most kMaxCutFirstPayload bytes.
// Example: the first 200000 bytes of a monthly file (its header announces
// 318708) are cut short; 200000 bytes whose first word reads as 38159427
// are not.
bool is_cut_short(const RecordSummary& summary);

}  // namespace sstwalk::kit

// Sequential binary record files: length-framed records, one per statement.
//
// On disk a record is a 4-byte header holding the payload length L (32-bit
// signed, machine order), the L payload bytes (the elements back to back, as
// they lie in memory), and a 4-byte trailer holding L again. No file header,
// no padding. A sample of 285.0 is the 12 bytes
//   04 00 00 00  00 80 8E 43  04 00 00 00
// and a record without payload is 8 zero bytes.
//
// A record of more than kMaxSubrecordPayload payload bytes is stored as a
// chain of sub-records, each framed as above with at most that many payload
// bytes. The low 31 bits of every header and trailer are its own sub-record's
// length; a header has the sign bit (kSubrecordFlag) set when another
// sub-record of the same record follows, a trailer when its sub-record
// continues an earlier one. Writing 25 bytes with a limit of 10 gives
//   [8000000A][10 bytes][0000000A] [8000000A][10 bytes][8000000A]
//   [00000005][5 bytes][80000005]
//
// Connections with swap_bytes set and native_order clear store the same
// layout byte-reversed: headers, trailers and each element reversed within
// the element size handed to the item call (1-byte elements are left alone).
// The caller's memory is never changed on a write; on a read the elements are
// reversed in the destination after they arrive.
//
// Connections with no_record_markers carry bare payload: no header or trailer
// is read or written, a read takes exactly the bytes asked for, a write
// statement without items writes nothing.
//
// Calling order of one statement: begin_record, any number of
// read_record_items / write_record_items, end_record(false) (all declared in
// io/statement.h). One process-wide statement state serves one statement at a
// time. Writes assemble up to kRecordBufferSize payload bytes in a buffer
// that lies directly behind the word holding the running length, so that a
// small record costs two stream writes: header with payload (one write of
// buffered bytes + 4), then the trailer. Any item that does not fit in the
// buffer goes to the stream in one write straight from the caller's memory
// (byte-reversed connections go through a bounded scratch copy instead); each
// read item comes from the stream in one read straight into the destination.
// Nothing is flushed per record. A stream write that fits in the free part of
// the stream's buffer is stored there directly while the stream calls are the
// C library's own (io/stream_buffer.h): the same bytes reach the stream and
// it hands its buffer to the system at the same points.
//
// A read statement that has taken the whole payload of a sub-record reads
// its trailer; one that stops short seeks to the trailer and reads it (then
// through every sub-record still chained, each trailer read as well). Every
// trailer read must hold its sub-record's header length in its low 31 bits.
// A file framed otherwise (8-byte markers, say) is not read as good data.
// A read statement without items seeks past the record unread.
//
// Failures end the run through fail (io/failure.h): end of file while reading a
// header, payload or trailer is 217; a read asking for more than the record
// holds (no continuation) is 219, after the file has been positioned at the
// next record; a trailer that disagrees with its header is 219 as well; any
// other failing read, write or seek reports errno. A statement with a status
// request (io/statement.h) is ended by such a failure instead, and its later
// calls do nothing. Every seek made here leaves the connection's
// last_direction at none.
#pragma once

#include <cstdint>
#include <cstdio>

namespace sstwalk {

// Statement texts of the record statements in failure reports.
inline constexpr const char* kRecordReadStatement = "unformatted read";
inline constexpr const char* kRecordWriteStatement = "unformatted write";

// Most payload bytes one sub-record holds (0x7FFFFFF7).
inline constexpr int64_t kMaxSubrecordPayload = 2147483639;

// Sign bit of a header or trailer word: "another sub-record follows"
// (header) or "continues an earlier sub-record" (trailer).
inline constexpr uint32_t kSubrecordFlag = 0x80000000u;

// Bytes of payload a write statement holds back before writing to the stream.
inline constexpr int32_t kRecordBufferSize = 4096;

// Tests only: makes writes split records into sub-records of at most `limit`
// payload bytes (limit >= 1) instead of kMaxSubrecordPayload, so that the one
// splitting path can be exercised with small records. The product never calls
// it; pass kMaxSubrecordPayload to restore the real limit.
void set_subrecord_limit_for_testing(int64_t limit);

// Where a read statement was when it stopped.
enum class RecordReadStep : uint8_t {
  header,          // the record's first header
  payload,         // the payload bytes of a sub-record
  trailer,         // the trailer of a sub-record (reached by reading or seeking to it)
  chained_header,  // the header of a further sub-record of the same record
};

// What a read statement met, for a caller that asks for the outcome instead
// of a report: the code it would have reported and where it was.
struct RecordReadOutcome {
  int32_t code = 0;                  // 0, 217, 219, or the system's error number
  int32_t first_length = 0;          // the record's first header: its length, sign bit aside,
  bool first_continued = false;      //   and its continuation flag (when it was read)
  RecordReadStep step = RecordReadStep::header;  // the step that failed, or the last one
  int64_t subrecord_offset = 0;      // where the header of the sub-record being read begins
  int32_t subrecord_length = 0;      // its length, sign bit aside
  bool continued = false;            // its header's continuation flag
  int32_t trailer_length = 0;        // the last trailer read, sign bit aside
  bool short_record = false;         // 219 because the record holds fewer bytes than asked
  int64_t record_length = 0;         // payload bytes of every header read, all sub-records
  int64_t position = 0;              // the stream's position afterwards
  int64_t next_record = 0;           // the connection's next_record afterwards (its report's record = N + 1)
};

// Runs one read statement of `count` elements of `element_size` bytes with
// begin_record / read_record_items / end_record's own code over `file`, as a
// unit just connected to it (unformatted, sequential, 4-byte markers in
// machine order) would: the same steps, the same checks, the same codes.
// Touches neither the unit table nor the failure context, reports nothing and
// never ends the process. `destination` holds what was read (all of it when
// the code is 0). Holds the I/O lock while it runs, so threads may call it at
// once.
// Examples: the 318716 bytes of a monthly file (318708 / payload / 318708)
// read as 79677 4-byte elements -> code 0, record_length 318708, position
// 318716; the first 10 bytes of a sample record -> code 217 at step trailer;
// a record of 8 bytes read as 79677 elements -> code 219, short_record.
RecordReadOutcome read_record_outcome(FILE* file, int32_t element_size, int64_t count,
                                      void* destination);

}  // namespace sstwalk

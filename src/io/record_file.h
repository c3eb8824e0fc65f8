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

namespace sstwalk {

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

}  // namespace sstwalk

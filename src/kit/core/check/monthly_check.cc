// The monthly files: sstwalk's OPEN and read of each slot, and what its
// loaded fields say of the run.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "app/field.h"
#include "app/program_io.h"
#include "app/step_plan.h"
#include "io/message_texts.h"
#include "io/record_file.h"
#include "io/unit_table.h"
#include "kit/core/check/prediction.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/files/file_kind.h"
#include "kit/core/files/grid_guess.h"
#include "kit/core/monthly/monthly_files.h"
#include "kit/core/files/path_in.h"
#include "kit/core/records/monthly_read.h"
#include "kit/core/records/record_walk.h"
#include "kit/core/values/real_values.h"
#include "kit/core/values/value_stats.h"

namespace sstwalk::kit {
namespace {

// The name goes through shell_word once and ".new" is appended to the result. The converted file
// is written beside the original and moved over it only after convert succeeds (&&), so a failed
// conversion leaves the original as it was.
std::string convert_fix(const std::string& name) {
  const std::string n = shell_word(name);
  return "sstkit convert " + n + " " + n + ".new && mv " + n + ".new " + n;
}

// One shell line (any POSIX shell) that copies slots 1 to 12 to 13 to 24.
constexpr const char* kCopyBlendedSlots =
    "for k in 1 2 3 4 5 6 7 8 9 10 11 12; do cp monthly_sst$(printf %02d $k).bin "
    "monthly_sst$((k + 12)).bin; done";

// The numbers hang together: 227 x 351 = 79677 values, and 79677 x 4 bytes = 318708, the length
// that stands before and after the field. A change to the grid has to change all of them.
constexpr const char* kWriteAsRecord =
    "write the field as one record of 79677 little-endian 32-bit reals (227 x 351, first index "
    "fastest) between two 4-byte lengths 318708";

// Values that mark missing data in the field's usual writers.
bool fill_like(float v) {
  // NaN and infinities are not fill values here. check_blended_field reports one at the sample
  // point by a test of its own, and its loop over the field leaves the others out of both the
  // fills and the range.
  if (!std::isfinite(v)) return false;
  // Catches the huge fill values such as 1e20 without listing them; fabs makes the test hold for
  // negative ones too.
  if (std::fabs(v) >= 1e15f) return true;
  static constexpr float kFills[] = {-999.0f, -9999.0f, -99999.0f, -32767.0f, -32768.0f,
                                     9999.0f, 99999.0f};
  // An exact comparison is enough: the listed values are whole numbers a float holds exactly, so
  // -999 matches and -999.5 does not.
  return std::find(std::begin(kFills), std::end(kFills), v) != std::end(kFills);
}

// A monthly file whose read fails although it is a whole record file: a
// field of the wrong size in sstwalk's framing, or another framing. Returns
// whether it was explained (false: sstwalk's framing with a long enough
// record, left to the other explanations).
bool explain_framed_content(Prediction& p, const std::string& name, const ByteSource& bytes,
                            const Framing& framing, const MonthlyRead& read,
                            std::vector<size_t>& to_convert) {
  // In sstwalk's own framing only the record's length can be at fault, and only the first record
  // is measured because sstwalk reads no other.
  if (framing == kSstwalkFraming) {
    Record first;
    RecordWalk(bytes, framing).next(first);
    const uint64_t length = first.length;
    // A first record long enough for the field is not a size problem, so nothing is reported and
    // explain_monthly_content goes on to its later tests.
    if (length >= kFieldBytes) return false;
    std::string what = "holds a field of the wrong size: its record has " + std::to_string(length) + " bytes";
    // Only a whole number of 4-byte values can be put in words as a grid: 259200 bytes are 64800
    // values, while 10 bytes leave 2 over.
    if (length % 4 != 0) {
      what += ", not a whole number of 32-bit values";
    } else {
      what += " (" + grid_words(length / 4) + ")";
    }
    what += "; sstwalk needs 79677 values (227 x 351) and fails with a read past the end of the record";
    p.error("monthly.wrong_size", name, what, "regrid the field to 227 x 351 and write it again");
    return true;
  }
  Finding* f = nullptr;
  // With big-endian markers the length 318708 is stored as the bytes 00 04 DC F4, which read
  // little-endian give -186907648 as a signed 32-bit number. The message quotes the length sstwalk
  // sees so that the user can match it with the failure.
  if (framing.byte_order == ByteOrder::big && framing.marker_bytes == 4) {
    f = &p.error("monthly.big_endian", name,
                 "is big-endian (a whole record file with big-endian 4-byte markers); "
                 "sstwalk reads little-endian only and its first length reads as " +
                     std::to_string(read.header_length) + " bytes",
                 convert_fix(name));
  } else {
    // Takes each framing the tests above leave, in either byte order, so the message names the
    // order. The fix is the same as for big-endian files because the command states no framing.
    f = &p.error("monthly.eight_byte_markers", name,
                 "is framed with 8-byte record markers (" + std::string(byte_order_name(framing.byte_order)) +
                     "-endian); sstwalk reads 4-byte markers, so its trailer check fails",
                 convert_fix(name));
  }
  // The fix text is nothing but the command here, so it serves as both. check_monthly replaces the
  // two together when several files need converting.
  f->fix_command = f->fix;
  // Records the place of the finding just added, which is the last one. This line must therefore
  // come before another finding is added; the index stays right when more are appended behind it.
  to_convert.push_back(p.out.findings.size() - 1);
  return true;
}

// What the bytes of a monthly file are, when sstwalk's read fails on them.
// Files that convert can put in sstwalk's layout are added to `to_convert`.
void explain_monthly_content(Prediction& p, const std::string& name, const ByteSource& bytes,
                             const MonthlyRead& read, std::vector<size_t>& to_convert) {
  // The tests run from the most certain sign to the vaguest, and each one that explains the file
  // returns, so a file gets one explanation. Moving a later test forward can hide a more exact
  // message.
  if (bytes.size() == 0) {
    p.error("monthly.empty", name,
            "is empty (0 bytes); sstwalk leaves an input it did not find as an empty file, so "
            "this is probably left by an earlier failed run",
            "put the monthly field there (replace the empty file)");
    return;
  }
  // A recognised framing does not end the search: when explain_framed_content returns false, the
  // tests below still have to find the reason.
  if (const auto framing = detect_framing(bytes)) {
    if (explain_framed_content(p, name, bytes, *framing, read, to_convert)) return;
  }
  // The size alone tells a bare field from a framed one, because the two 4-byte lengths make a
  // framed field 318716 bytes long.
  if (bytes.size() == kFieldBytes) {
    const std::string n = shell_word(name);
    Finding& f = p.error("monthly.no_markers", name,
                         "holds exactly one field's 318708 bytes but no record markers (a stream "
                         "or direct-access file): sstwalk takes its first value for a record "
                         "length",
                         "frame the values as one record: sstkit convert --from-markers none " + n +
                             " " + n + ".new && mv " + n + ".new " + n +
                             " (add --from-order big if they were written big-endian)");
    // The command leaves out the remark on --from-order, which is advice for a reader and would
    // not run in a shell.
    f.fix_command = "sstkit convert --from-markers none " + n + " " + n + ".new && mv " + n +
                    ".new " + n;
    return;
  }
  const RecordSummary own = summarize_records(bytes, kSstwalkFraming);
  // The kind is taken from the bytes, since the name is that of a monthly file whatever the file
  // holds.
  const FileKind kind = sniff_file_kind(bytes);
  if (kind == FileKind::netcdf_classic || kind == FileKind::hdf5) {
    const std::string nc = shell_word(name + ".nc");
    // The rename comes first because import writes the monthly files into the same directory, and
    // the source file itself bears one of their names.
    Finding& f = p.error(
        kind == FileKind::hdf5 ? "monthly.hdf5" : "monthly.netcdf", name,
        "is " + std::string(kind_description(kind)) + ", not a record file",
        "if it holds the 12 or 24 monthly fields, rename it and write the monthly files from it: "
        "mv " + shell_word(name) + " " + nc + " && sstkit import " + nc + " -o .");
    f.fix_command = "mv " + shell_word(name) + " " + nc + " && sstkit import " + nc + " -o .";
    return;
  }
  if (kind == FileKind::text) {
    p.error("monthly.text", name, "is " + std::string(kind_description(kind)) + ", not a record file",
            kWriteAsRecord);
    return;
  }
  // Calls the file cut only when no whole record precedes the cut, the header itself is complete
  // and its length is plausible. Without the bounds on the length, arbitrary leading bytes would
  // pass for a header. A header of 318708 in a file of 200000 bytes qualifies, as the record would
  // need 318716.
  if (own.cut && own.record_count == 0 && own.cut->in != CutIn::header && read.header_length > 0 &&
      read.header_length <= kMaxCutFirstPayload) {
    p.error("monthly.cut", name,
            "is cut short: its header announces " + std::to_string(read.header_length) +
                " bytes, but the file ends at byte " + std::to_string(bytes.size()) +
                " inside the " + std::string(cut_in_name(own.cut->in)) + " of the record",
            "the file is incomplete (an interrupted copy or write): copy or write it again");
    return;
  }
  // Nothing above matched, so the message rests on the reason the predicted read gave.
  p.error("monthly.not_a_record_file", name,
          "is not a record file sstwalk can read: " + read.why, kWriteAsRecord);
}

// What a loaded field blended by the run says: fill values, another unit.
void check_blended_field(Prediction& p, const std::string& name, int slot,
                         std::span<const std::byte> field) {
  // The result of value_at is dereferenced unchecked, so `field` must reach as far as the sample
  // point. check_slot keeps to this by calling only after a read that succeeded.
  const float at = *value_at(field, ByteOrder::little, kSampleI, kSampleJ);
  // One number serves as slot and month because only the blended slots come here, and those are
  // the calendar months.
  const std::string month = "slot " + std::to_string(slot) + " (calendar month " +
                            std::to_string(slot) + ")";
  // Has to come before the fill test, since fill_like answers false for a non-finite value. A bad
  // sample ends the check: the warnings on the rest of the field would add little to it.
  if (!std::isfinite(at)) {
    p.warning("monthly.nonfinite_sample", name,
              "holds " + shortest_text(at) + " (" + bits_hex(at) +
                  ") at (30, 30), the point sstwalk samples: every step that blends this "
                  "month writes a non-finite sample",
              "give the field a valid value at (30, 30)");
    return;
  }
  if (fill_like(at)) {
    p.warning("monthly.fill_at_sample", name,
              "holds " + shortest_text(at) + " (" + bits_hex(at) + ") at (30, 30), the point "
                  "sstwalk samples, in " + month + ": a value that marks missing data, which "
                  "sstwalk blends like any other, so every step that blends this month writes "
                  "it into the series",
              "fill the field's missing points with real SSTs (at least at (30, 30)) before "
              "writing the monthly file");
    return;
  }
  // The field's values: fill values, and the range of the others.
  std::vector<float> values;
  values.reserve(kGridPoints);
  uint64_t fills = 0;
  float fill = 0.0f;
  // Sorts each value into one of three groups: fills are counted, other finite values are kept for
  // the range, and non-finite ones are dropped without being counted.
  for (size_t k = 0; k < kGridPoints; ++k) {
    // Values lie 4 bytes apart: the last, k = 79676, starts at byte 318704 and ends the field at
    // 318708.
    const float v = real_at(field.data() + 4 * k, ByteOrder::little);
    if (fill_like(v)) {
      // Only the first fill value found is kept for the message. A field may mix several, which is
      // why the text says "or another value".
      if (fills++ == 0) fill = v;
    } else if (std::isfinite(v)) {
      values.push_back(v);
    }
  }
  if (fills > 0) {
    char share[32];
    // One decimal can round a small share to nothing: 30 fills of 79677 print as "0.0", so the
    // message gives the count as well.
    std::snprintf(share, sizeof share, "%.1f", 100.0 * static_cast<double>(fills) / kGridPoints);
    p.warning("monthly.fill_values", name,
              std::to_string(fills) + " of its 79677 values (" + share + " %) are " +
                  shortest_text(fill) + " or another value that marks missing data, in " + month +
                  "; sstwalk blends them like any other (the sample point (30, 30) is not among "
                  "them)",
              "fill the missing points before writing the monthly file if a blend of them is "
              "ever looked at");
  }
  // The extremes and the median below need at least one value; on an empty vector their iterators
  // could not be dereferenced.
  if (values.empty()) return;
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  // The extremes are copied before nth_element runs, because it reorders `values` and `lo` and
  // `hi` would then point at other numbers.
  const float min = *lo, max = *hi;
  // Puts just the middle element in its place, which is cheaper than a full sort. With an even
  // count it is the upper of the two middle values: of 1, 2, 3, 4 it gives 3.
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                   values.end());
  const float median = values[values.size() / 2];
  const std::string range = "from " + shortest_text(min) + " to " + shortest_text(max) +
                            " (median " + shortest_text(median) + ")";
  // Celsius must be tested first, because a field from -2 to 30 would pass the tenths test too.
  // Fill values are already out of the range, so a -999 over land does not hide the unit.
  if (min >= -5.0f && max <= 45.0f) {
    p.warning("monthly.celsius", name,
              "holds values " + range + " in " + month + ": degrees Celsius, not kelvin; sstwalk "
                  "blends them as they are, so the series is in degrees Celsius too",
              "write the field in kelvin (add 273.15 to every value)");
  } else if (min >= -50.0f && max <= 450.0f && median < 250.0f) {
    // The median separates tenths from kelvin, whose ranges overlap. A field from -18 to 302 with
    // median 190 is taken for tenths; one from 271 to 305 with median 290 is left alone as kelvin.
    p.warning("monthly.tenths_celsius", name,
              "holds values " + range + " in " + month + ": tenths of a degree Celsius, not "
                  "kelvin; sstwalk blends them as they are",
              "write the field in kelvin (divide by 10, then add 273.15)");
  }
}

// The slots after the blended ones all missing: sstwalk stops at the first
// of them, and one finding says so for all.
bool later_slots_missing(const std::string& directory) {
  for (int slot = kBlendedSlots + 1; slot <= kMonthlySlots; ++slot) {
    struct stat st {};
    // lstat does not follow links, so a broken link counts as present. One slot present is enough
    // for false, and each missing later slot then gets a finding of its own.
    if (::lstat(path_in(directory, monthly_file_name(slot)).c_str(), &st) == 0) return false;
  }
  return true;
}

// sstwalk's read statement failing with `read` on the file, as its report says.
void fail_monthly_read(Prediction& p, const std::string& name, const MonthlyRead& read) {
  // A failed read is reported with the unit connected to the file and the number of the next
  // record, whereas a failed OPEN has no connected unit and passes the file name instead.
  const ReportedUnit unit{name, Form::unformatted, Access::sequential, read.next_record};
  const PredictedReport r =
      predicted_report(kMonthlyUnit, kRecordReadStatement, kMonthlyReadLine, read.code, &unit, nullptr);
  p.fail(r.text, r.facts);
}

// sstwalk's OPEN fails on the file.
void check_open_failure(Prediction& p, const std::string& name, const OpenPrediction& open) {
  // The name is brought to the fixed length kMonthlyFileNameLength with trailing blanks, as a
  // Fortran character variable holds it, so that the predicted report shows the same text.
  std::string file_text = name;
  file_text.resize(static_cast<size_t>(kMonthlyFileNameLength), ' ');
  const PredictedReport r =
      predicted_report(kMonthlyUnit, kOpenStatement, kMonthlyOpenLine, open.error, nullptr, &file_text);
  p.fail(r.text, r.facts);
  // The predicted failure is the same in form for all three cases; what stands at the path decides
  // the advice. Only the permission case has a command to offer, since the other two need a file
  // from the user.
  if (open.exists) {
    Finding& f = p.error("monthly.unreadable", name, "cannot be read: " + error_words(open.error),
                         "give the user who runs sstwalk read permission (chmod a+r " + name + ")");
    f.fix_command = "chmod a+r " + shell_word(name);
  } else if (open.link) {
    p.error("monthly.broken_link", name,
            "is a symbolic link sstwalk cannot follow to a file (" + error_words(open.error) +
                "): its OPEN fails",
            "point the link at the monthly file, or put the file there in its place");
  } else {
    p.error("monthly.missing_uncreatable", name,
            "is missing, and sstwalk cannot create it in its place: " + error_words(open.error),
            "put the monthly field there");
  }
}

// The file is missing: sstwalk's OPEN creates it empty and its read then runs
// over no bytes.
void check_missing(Prediction& p, const std::string& name, int slot, bool later_missing) {
  // An empty source in memory stands in for the file OPEN would create. The failure is recorded
  // before the choice of a finding, so it counts even for the slots that add none.
  fail_monthly_read(p, name, predict_monthly_read(MemorySource({})));
  // A missing blended slot always gets its own finding, as its values are needed. A later slot
  // gets one only when some other later slot is present.
  if (slot <= kBlendedSlots || !later_missing) {
    p.error("monthly.missing", name,
            "is missing; sstwalk's OPEN would create it empty and its read would then fail "
            "at the end of the file, leaving the empty file behind",
            "put the monthly field there");
    return;
  }
  // With slots 13 to 24 all missing, slot 13 speaks for the group and 14 to 24 return here without
  // a finding.
  if (slot != kBlendedSlots + 1) return;
  Finding& f = p.error("monthly.later_slots_missing",
                       monthly_file_name(kBlendedSlots + 1) + " ... " + monthly_file_name(kMonthlySlots),
                       "are missing; sstwalk blends only slots 1 to 12 (the calendar months), but it "
                       "still loads slots 13 to 24, so it stops at " +
                           monthly_file_name(kBlendedSlots + 1) +
                           " (and leaves it behind empty); their values are never used",
                       "put any 12 fields there, for example copies of slots 1 to 12: " +
                           std::string(kCopyBlendedSlots));
  f.fix_command = kCopyBlendedSlots;
}

// sstwalk's OPEN takes a directory for reading only; its read fails there.
void check_directory(Prediction& p, const std::string& name, const std::string& path) {
  // On Linux, fopen for reading succeeds on a directory and the first read fails, so the
  // prediction gets its error from the system itself. If even the open fails, the outcome is
  // recorded as unknown.
  std::FILE* directory_stream = std::fopen(path.c_str(), "r");
  if (directory_stream == nullptr) {
    p.fail_unknown();
  } else {
    const MonthlyRead read = predict_monthly_read(directory_stream, 0);
    std::fclose(directory_stream);
    fail_monthly_read(p, name, read);
  }
  p.error("monthly.directory", name, "is a directory", "put the monthly field there in place of the directory");
}

// Works from the mode alone and never opens the path: opening a named pipe for reading could block
// sstkit until a writer appears.
void check_not_regular(Prediction& p, const std::string& name, mode_t mode) {
  p.fail_unknown();
  p.error("monthly.not_regular", name,
          S_ISFIFO(mode) ? "is a named pipe: sstwalk opens it for reading and writing, so it holds both "
                           "ends and waits for data that never ends; what it reads cannot be foreseen"
                         : "is not a regular file (a device or socket); what sstwalk reads from it cannot "
                           "be foreseen",
          "put the monthly field there as a regular file");
}

// A file that loads: what does not stop sstwalk but changes its results.
void check_loaded_record(Prediction& p, const std::string& name, const ByteSource& bytes,
                         const MonthlyRead& read) {
  // The read has succeeded by now, so everything reported here is a warning and no failure is
  // predicted.
  const uint64_t length = read.record_length;
  if (length > kFieldBytes) {
    std::string what = "holds " + std::to_string(length) +
                       " bytes in its record, more than one "
                       "field: sstwalk uses the first 79677 values and ignores the rest";
    // The grid is named only when the length is a whole number of values: 1036800 bytes are 259200
    // values, a possible 720 x 360 grid.
    if (length % 4 == 0) what += "; " + grid_words(length / 4);
    p.warning("monthly.longer_record", name, what,
              "if the field is on another grid, regrid it to 227 x 351: the values sstwalk uses "
              "are then at the wrong points");
  }
  // A file that ends with its first record has nothing left to report; for a single exact field
  // both numbers are 318716.
  if (read.record_end >= bytes.size()) return;
  // sstwalk reads the first record only; how many follow is counted up to a
  // bound, not by walking a file of any size.
  RecordWalk walk(bytes, kSstwalkFraming);
  // The walk starts again at the head of the file, so the first record is counted too and only a
  // count above 1 means that others follow. It stops at kSummaryFirst + 1, just enough to say
  // "more than".
  Record r;
  uint64_t records = 0;
  while (records <= kSummaryFirst && walk.next(r)) ++records;
  if (records > 1) {
    p.warning("monthly.several_records", name,
              "holds " +
                  (records > kSummaryFirst ? "more than " + std::to_string(kSummaryFirst)
                                           : std::to_string(records)) +
                  " records; sstwalk reads only the first",
              "keep one field per monthly file");
  } else {
    // Reached when no second whole record follows. A file of 318720 bytes with one exact field has
    // 4 such bytes.
    p.warning("monthly.trailing_bytes", name,
              "holds " + std::to_string(bytes.size() - read.record_end) +
                  " bytes after its record that are no whole record; sstwalk does not read "
                  "them",
              "keep one field per monthly file, and nothing after it");
  }
}

// One slot's OPEN and read as sstwalk makes them; returns the field it
// loads when the slot is blended (empty otherwise, or when it fails).
std::vector<std::byte> check_slot(Prediction& p, const std::string& directory, int slot, bool later_missing,
                                  std::vector<size_t>& to_convert) {
  const std::string name = monthly_file_name(slot);
  const std::string path = path_in(directory, name);
  // The error is tested before `exists`, because OPEN can fail both on a file that is there and on
  // one it cannot create. Without an error, a missing file means that OPEN would create it.
  const OpenPrediction open = predict_open(path);
  if (open.error != 0) {
    check_open_failure(p, name, open);
    return {};
  }
  if (!open.exists) {
    check_missing(p, name, slot, later_missing);
    return {};
  }
  // The type is settled from the status predict_open already holds, so that sstkit opens only
  // regular files as a byte source.
  if (S_ISDIR(open.st.st_mode)) {
    check_directory(p, name, path);
    return {};
  }
  if (!S_ISREG(open.st.st_mode)) {
    check_not_regular(p, name, open.st.st_mode);
    return {};
  }
  // A failure here is sstkit's own and proves nothing about sstwalk's read, so the outcome is set
  // to unknown instead of predicting a failure.
  const FileSource::Opened file = FileSource::open(path);
  if (!file.source) {
    p.fail_unknown();
    p.error("monthly.unreadable_by_sstkit", name, "cannot be read by sstkit: " + file.error, "check the file");
    return {};
  }
  // `bytes` refers into `file`, which must therefore live until the checks below are done.
  const ByteSource& bytes = *file.source;
  // Not const, so that the field can be moved out at the end.
  MonthlyRead read = predict_monthly_read(bytes);
  if (read.code != 0) {
    fail_monthly_read(p, name, read);
    explain_monthly_content(p, name, bytes, read, to_convert);
    return {};
  }
  check_loaded_record(p, name, bytes, read);
  // Slots 13 to 24 are loaded but never blended: the shape of their record is checked, their
  // values are not.
  if (slot > kBlendedSlots) return {};
  check_blended_field(p, name, slot, read.field);
  // The field is a member of a local, which a plain return would copy; the move saves copying a
  // whole field for each blended slot. The checks that look at it have finished by now.
  return std::move(read.field);
}

// The twelve blended fields, all loaded and all the same.
void check_all_equal(Prediction& p, const std::vector<std::vector<std::byte>>& blended) {
  for (const auto& field : blended) {
    // An empty field marks a slot that failed, so the warning needs all twelve loaded. The
    // comparison is of bytes: equal NaN patterns count as the same, 0.0 and -0.0 do not.
    if (field.empty() || field != blended[0]) return;
  }
  p.warning("monthly.all_equal", monthly_file_name(1) + " ... " + monthly_file_name(kBlendedSlots),
            "hold the same field, bit for bit: every blend gives that field, so the sample "
            "series is constant and shows nothing of the seasons",
            "put the twelve calendar months' fields in slots 1 to 12");
}

}  // namespace

void check_monthly(Prediction& p, const std::string& directory) {
  std::vector<std::vector<std::byte>> blended(kBlendedSlots);
  std::vector<size_t> to_convert;  // findings whose fix is a convert of the file
  // Found out once, before the loop, because check_missing needs to know about all the later slots
  // when it reaches the first of them.
  const bool later_missing = later_slots_missing(directory);
  // Goes on after a slot that fails, although sstwalk would stop there, so that one check lists
  // the problems of all the monthly files.
  for (int slot = 1; slot <= kMonthlySlots; ++slot) {
    std::vector<std::byte> field = check_slot(p, directory, slot, later_missing, to_convert);
    if (slot <= kBlendedSlots) blended[static_cast<size_t>(slot - 1)] = std::move(field);
  }
  // Several files that convert puts right: one command for them all.
  if (to_convert.size() > 1) {
    // Each of these findings gets the same command in place of its own, since one run over the
    // directory covers them all. A single entry keeps the command for its file.
    for (const size_t k : to_convert) {
      Finding& f = p.out.findings[k];
      f.fix = "convert every monthly file that is not in sstwalk's layout, in place: sstkit "
              "convert --directory .";
      f.fix_command = "sstkit convert --directory .";
    }
  }
  // Has to follow the loop, as it compares the fields of all twelve blended slots.
  check_all_equal(p, blended);
}

}  // namespace sstwalk::kit

// The monthly files: sstwalk's OPEN and read of each slot, and what its
// loaded fields say of the run.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "app/field.h"
#include "app/step_plan.h"
#include "app/program_io.h"
#include "io/message_texts.h"
#include "io/record_file.h"
#include "io/unit_table.h"
#include "kit/core/check/prediction.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/files/file_kind.h"
#include "kit/core/files/grid_guess.h"
#include "kit/core/files/monthly_files.h"
#include "kit/core/files/path_in.h"
#include "kit/core/records/monthly_read.h"
#include "kit/core/records/record_walk.h"
#include "kit/core/values/real_values.h"
#include "kit/core/values/value_stats.h"

namespace sstwalk::kit {
namespace {

std::string convert_fix(const std::string& name) {
  return "sstkit convert " + name + " " + name + ".new && mv " + name + ".new " + name;
}

constexpr const char* kWriteAsRecord =
    "write the field as one record of 79677 little-endian 32-bit reals (227 x 351, first index "
    "fastest) between two 4-byte lengths 318708";

// What the bytes of a monthly file are, when sstwalk's read fails on them.
void explain_monthly_content(Prediction& p, const std::string& name, const ByteSource& bytes,
                             const MonthlyRead& read) {
  if (bytes.size() == 0) {
    p.error(name,
            "is empty (0 bytes); sstwalk leaves an input it did not find as an empty file, so "
            "this is probably left by an earlier failed run",
            "put the monthly field there (replace the empty file)");
    return;
  }
  if (const auto framing = detect_framing(bytes)) {
    if (*framing == kSstwalkFraming) {
      Record first;
      RecordWalk(bytes, *framing).next(first);
      const uint64_t length = first.length;
      if (length < kFieldBytes) {
        std::string what =
            "holds a field of the wrong size: its record has " + std::to_string(length) + " bytes";
        if (length % 4 != 0) {
          what += ", not a whole number of 32-bit values";
        } else {
          what += " (" + std::to_string(length / 4) + " values, which would be a " +
                  grids_text(grids_near(length / 4)) + " grid)";
        }
        what +=
            "; sstwalk needs 79677 values (227 x 351) and fails with a read past the end of "
            "the record";
        p.error(name, what, "regrid the field to 227 x 351 and write it again");
        return;
      }
    } else if (framing->byte_order == ByteOrder::big && framing->marker_bytes == 4) {
      p.error(name,
              "is big-endian (a whole record file with big-endian 4-byte markers); sstwalk reads "
              "little-endian only and its first length reads as " +
                  std::to_string(read.header_length) + " bytes",
              convert_fix(name));
      return;
    } else {
      p.error(name,
              "is framed with 8-byte record markers (" +
                  std::string(byte_order_name(framing->byte_order)) +
                  "-endian); sstwalk reads 4-byte markers, so its trailer check fails",
              convert_fix(name));
      return;
    }
  }
  if (bytes.size() == kFieldBytes) {
    p.error(name,
            "holds exactly one field's 318708 bytes but no record markers (a stream or "
            "direct-access file): sstwalk takes its first value for a record length",
            "add the 4-byte length 318708 before and after the values");
    return;
  }
  const RecordSummary own = summarize_records(bytes, kSstwalkFraming);
  const FileKind kind = sniff_file_kind(bytes);
  if (kind == FileKind::netcdf_classic || kind == FileKind::hdf5 || kind == FileKind::text) {
    p.error(name, "is " + std::string(kind_description(kind)) + ", not a record file",
            kWriteAsRecord);
    return;
  }
  if (own.cut && own.record_count == 0 && own.cut->in != CutIn::header && read.header_length > 0 &&
      read.header_length <= 16 * kFieldBytes) {
    p.error(name,
            "is cut short: its header announces " + std::to_string(read.header_length) +
                " bytes, but the file ends at byte " + std::to_string(bytes.size()) +
                " inside the " + std::string(cut_in_name(own.cut->in)) + " of the record",
            "the file is incomplete (an interrupted copy or write): copy or write it again");
    return;
  }
  p.error(name, "is not a record file sstwalk can read: " + read.why, kWriteAsRecord);
}

}  // namespace

void check_monthly(Prediction& p, const std::string& directory) {
  std::vector<std::vector<std::byte>> blended(kBlendedSlots);
  // The slots after the blended ones all missing: one finding.
  bool later_missing = true;
  for (int slot = kBlendedSlots + 1; slot <= kMonthlySlots; ++slot) {
    if (::access(path_in(directory, monthly_file_name(slot)).c_str(), F_OK) == 0) later_missing = false;
  }

  for (int slot = 1; slot <= kMonthlySlots; ++slot) {
    const std::string name = monthly_file_name(slot);
    const std::string path = path_in(directory, name);
    std::string file_text = name;
    file_text.resize(static_cast<size_t>(kMonthlyFileNameLength), ' ');
    const OpenPrediction open = predict_open(path);
    if (open.error != 0) {
      p.fail(report_of(kMonthlyUnit, kOpenStatement, kMonthlyOpenLine, open.error, nullptr, &file_text));
      if (open.exists) {
        p.error(name, "cannot be read: " + error_words(open.error),
                "give the user who runs sstwalk read permission (chmod a+r " + name + ")");
      } else {
        p.error(name,
                "is missing, and sstwalk cannot create it in its place: " + error_words(open.error),
                "put the monthly field there");
      }
      continue;
    }
    if (!open.exists) {
      // sstwalk's OPEN creates it empty; its read then runs over no bytes.
      const MonthlyRead read = predict_monthly_read(MemorySource({}));
      const ReportedUnit unit{name, Form::unformatted, Access::sequential, read.next_record};
      p.fail(report_of(kMonthlyUnit, kRecordReadStatement, kMonthlyReadLine, read.code, &unit,
                       nullptr));
      if (slot > kBlendedSlots && later_missing) {
        if (slot == kBlendedSlots + 1) {
          p.error(monthly_file_name(kBlendedSlots + 1) + " ... " + monthly_file_name(kMonthlySlots),
                  "are missing; sstwalk blends only slots 1 to 12 but still loads all 24, so it "
                  "stops at monthly_sst13.bin (and leaves it behind empty)",
                  "put 12 more fields there, for example copies of monthly_sst01.bin ... "
                  "monthly_sst12.bin: their values are never used");
        }
      } else {
        p.error(name,
                "is missing; sstwalk's OPEN would create it empty and its read would then fail "
                "at the end of the file, leaving the empty file behind",
                "put the monthly field there");
      }
      continue;
    }
    if (S_ISDIR(open.st.st_mode)) {
      // sstwalk's OPEN takes a directory for reading only; its read fails there.
      std::FILE* directory_stream = std::fopen(path.c_str(), "r");
      if (directory_stream == nullptr) {
        p.fail_unknown();
      } else {
        const MonthlyRead read = predict_monthly_read(directory_stream, 0);
        std::fclose(directory_stream);
        const ReportedUnit unit{name, Form::unformatted, Access::sequential, read.next_record};
        p.fail(report_of(kMonthlyUnit, kRecordReadStatement, kMonthlyReadLine, read.code, &unit,
                         nullptr));
      }
      p.error(name, "is a directory", "put the monthly field there in place of the directory");
      continue;
    }
    if (!S_ISREG(open.st.st_mode)) {
      p.fail_unknown();
      p.error(name,
              S_ISFIFO(open.st.st_mode)
                  ? "is a named pipe: sstwalk opens it for reading and writing, so it holds both "
                    "ends and waits for data that never ends; what it reads cannot be foreseen"
                  : "is not a regular file (a device or socket); what sstwalk reads from it cannot "
                    "be foreseen",
              "put the monthly field there as a regular file");
      continue;
    }
    const FileSource::Opened file = FileSource::open(path);
    if (!file.source) {
      p.fail_unknown();
      p.error(name, "cannot be read by sstkit: " + file.error, "check the file");
      continue;
    }
    const ByteSource& bytes = *file.source;
    MonthlyRead read = predict_monthly_read(bytes);
    if (read.code != 0) {
      const ReportedUnit unit{name, Form::unformatted, Access::sequential, read.next_record};
      p.fail(report_of(kMonthlyUnit, kRecordReadStatement, kMonthlyReadLine, read.code, &unit,
                       nullptr));
      explain_monthly_content(p, name, bytes, read);
      continue;
    }
    // It loads. What does not stop sstwalk but changes its results.
    const uint64_t length = read.record_length;
    if (length > kFieldBytes) {
      std::string what = "holds " + std::to_string(length) +
                         " bytes in its record, more than one "
                         "field: sstwalk uses the first 79677 values and ignores the rest";
      if (length % 4 == 0) {
        what += "; " + std::to_string(length / 4) + " values would be a " +
                grids_text(grids_near(length / 4)) + " grid";
      }
      p.warning(name, what,
                "if the field is on another grid, regrid it to 227 x 351: the values sstwalk uses "
                "are then at the wrong points");
    }
    const RecordSummary own = summarize_records(bytes, kSstwalkFraming);
    if (own.record_count > 1) {
      p.warning(
          name,
          "holds " + std::to_string(own.record_count) + " records; sstwalk reads only the first",
          "keep one field per monthly file");
    }
    if (slot <= kBlendedSlots) {
      const float v = *value_at(read.field, ByteOrder::little, kSampleI, kSampleJ);
      if (!std::isfinite(v)) {
        p.warning(name,
                  "holds " + shortest_text(v) + " (" + bits_hex(v) +
                      ") at (30, 30), the point sstwalk samples: every step that blends this "
                      "month writes a non-finite sample",
                  "give the field a valid value at (30, 30)");
      }
      blended[static_cast<size_t>(slot - 1)] = std::move(read.field);
    }
  }

  bool all_loaded = true;
  for (const auto& field : blended) all_loaded = all_loaded && !field.empty();
  if (all_loaded) {
    bool equal = true;
    for (int slot = 2; slot <= kBlendedSlots; ++slot) {
      equal = equal && blended[static_cast<size_t>(slot - 1)] == blended[0];
    }
    if (equal) {
      p.warning(monthly_file_name(1) + " ... " + monthly_file_name(kBlendedSlots),
                "hold the same field, bit for bit: every blend gives that field, so the sample "
                "series is constant and shows nothing of the seasons",
                "put the twelve calendar months' fields in slots 1 to 12");
    }
  }
}

}  // namespace sstwalk::kit

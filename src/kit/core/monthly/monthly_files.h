// sstwalk's 24 monthly input files, read as sstwalk loads them and written in
// its layout.
//
// Contract:
//   - monthly_file_name(k) for slot k (1..24): "monthly_sst" + two digits +
//     ".bin" ("monthly_sst07.bin").
//   - load_monthly_files(directory) reads the 24 files of a working
//     directory. Each gives what sstwalk loads into its slot, by sstwalk's
//     read as predict_monthly_read (kit/core/records/monthly_read.h) follows it: the first
//     kGridPoints (79677) little-endian binary32 values of the file's first
//     record (sub-records joined), bit for bit. `values` holds slot 1 to 24
//     one after another, each in storage order (first index fastest).
//   - A file that cannot be read fails with `structural` false. A file
//     sstwalk's read fails on fails with `structural` true, saying why: "the
//     file is empty", a netCDF, HDF5 or text file named as such
//     (other_kind_words, kit/core/files/file_kind.h), "the record holds 8
//     bytes, fewer than a field's 318708",
//     "no whole record: " and where the file ends, or "the record is
//     misframed: " and the trailer that does not match its header. `error` is
//     one sentence naming the file; `values` is then empty.
//   - What sstwalk loads but does not use is reported in `notes`, one
//     sentence each: a first record longer than a field, bytes after the first
//     record.
//   - monthly_record(field) is the file content sstwalk reads a field from:
//     header 318708, the 79677 values, trailer 318708, all little-endian
//     (318716 bytes). `field` holds exactly kGridPoints values.
//
// Example: monthly_record of a field of 270.0f is 318716 bytes starting
//   F4 DC 04 00 00 00 87 43.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace sstwalk::kit {

std::string monthly_file_name(int slot);

struct MonthlyFiles {
  std::vector<float> values;  // 24 x 79677, slot 1 first
  std::vector<std::string> notes;
  std::string error;
  bool structural = false;

  bool ok() const { return error.empty(); }
};

MonthlyFiles load_monthly_files(const std::string& directory);

std::string monthly_record(std::span<const float> field);

}  // namespace sstwalk::kit

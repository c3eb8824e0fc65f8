// The built sstwalk binary run into I/O failures, one table row per fault:
// broken monthly files, bad start-time files, unit 16 on a full device or an
// unreachable path or a file another unit holds, a file-size limit, pipes
// without reader, standard output that cannot be written, and closed
// standard descriptors. Each row checks the exact report on standard error
// (with a digits placeholder only where a record number or position depends
// on stream buffering), the exit status, what standard output received before
// the stop, and what was left on disk.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/fault_support.h"
#include "support/monthly_inputs.h"

namespace sstwalk {
namespace {

using testing::ChildResult;
using testing::ChildLaunch;
using testing::DirectorySnapshot;
using testing::StreamSetup;
using testing::split_lines;
using testing::TempDir;

constexpr size_t kGridPoints = 79677;
constexpr size_t kRecordFileBytes = 1589760;
constexpr size_t kListingLines = 927362;
constexpr size_t kOpenFileText = 256;  // the blank-padded name passed to the monthly OPEN

const std::string kGridLine = "          227          351\n";

// Standard output through the fourth statement of step 1: everything written
// before the first record of unit 16.
const std::string kThroughFirstStep =
    kGridLine +
    "     20071115\n"
    " MA2           10 MB           11\n"
    " MA           10 MB           11 YR         2007 MON           11 DAY \n"
    "    15.00000    \n"
    " NTSD=            1\n"
    " IMESS           10 IMESSS           11 INITSST           11 CALC \n"
    "   -1.000000    \n";

// What standard output must hold after the run.
enum class Listing {
  grid_line,         // exactly the grid-size line
  first_step,        // exactly kThroughFirstStep
  to_failed_record,  // steps 1 .. R-1 whole and step R through its fourth statement,
                     // R being the first number of the report
  uncaptured,        // standard output is not a file the test can read
  full,              // the whole listing
  cut_at_limit,      // the listing's start, cut at exactly the row's file-size limit
};

// What the file of unit 16 (fort.16) must be after the run.
enum class Unit16 {
  absent,
  complete,    // 132480 records
  steps_done,  // the records of the steps finished before a failing listing
               // write, derived from its record number and position
  at_limit,    // whole records up to exactly the row's file-size limit
};

using Prepare = std::function<void(const TempDir&)>;

struct FaultRow {
  const char* name;
  Prepare prepare;                    // applied to the standard inputs
  std::vector<std::string> env;       // on top of FOR016 and LANG unset
  StreamSetup in = StreamSetup::on("/dev/null");
  StreamSetup out = StreamSetup::captured();
  StreamSetup err = StreamSetup::captured();
  bool unprivileged = false;          // run as uid/gid 65534
  long long file_size_limit = 0;      // RLIMIT_FSIZE of the run, 0 for none
  int status = 127;
  std::string report;                 // stderr template ("{n}": digits)
  Listing listing = Listing::grid_line;
  Unit16 unit16 = Unit16::absent;
  const char* created_empty = nullptr;  // an input that the run leaves as a new empty file
};

// A file-size limit that is a whole number of 12-byte records and of stream
// buffers (4096 and 65536 bytes), so that unit 16 stops at a record boundary.
constexpr long long kFileSizeLimit = 12LL * 65536 * 2;

std::string payload_of(size_t values) {
  std::vector<float> field(values, 280.0f);
  return std::string(reinterpret_cast<const char*>(field.data()), field.size() * sizeof(float));
}

const std::string& full_record() {
  static const std::string record = testing::framed_record(payload_of(kGridPoints));
  return record;
}

Prepare with_bytes(const std::string& name, const std::string& bytes) {
  return [=](const TempDir& dir) { testing::write_file(dir.file(name), bytes); };
}

Prepare without(const std::string& name) {
  return [=](const TempDir& dir) { std::filesystem::remove(dir.file(name)); };
}

Prepare directory_in_place(const std::string& name, bool with_entry) {
  return [=](const TempDir& dir) {
    std::filesystem::remove(dir.file(name));
    std::filesystem::create_directory(dir.file(name));
    // A directory with an entry has a nonzero size on every file system, so
    // its end is never its start.
    if (with_entry) testing::write_file(dir.file(name) + "/entry", "x");
  };
}

Prepare with_mode(const std::string& name, unsigned mode) {
  return [=](const TempDir& dir) { ::chmod(dir.file(name).c_str(), mode); };
}

Prepare nothing() {
  return [](const TempDir&) {};
}

// The report of a failed monthly read at position 19.
std::string monthly_read_report(const std::string& lines_before, const std::string& file) {
  return lines_before + " File name = " + file +
         "    unformatted, sequential access   record = 1\n"
         " In source file sstwalk, at line number 19\n";
}

std::string start_time_report(const std::string& headline, int record) {
  return headline + " File name = tempo_init_sst.txt    formatted, sequential access   record = " +
         std::to_string(record) +
         "\n"
         " In source file sstwalk, at line number 28\n";
}

const std::string kEndOfFile43 =
    "RTERR-F-217/unformatted read/unit=43/attempt to read past end of file.\n";

// A monthly record framed by 8-byte length words, as some writers make them.
std::string eight_byte_framed(const std::string& payload) {
  std::string length(8, '\0');
  for (size_t i = 0; i < 8; ++i) length[i] = static_cast<char>(uint64_t{payload.size()} >> (8 * i));
  return length + payload + length;
}

// A record longer than the 79677 values read, whose trailer disagrees with
// its header.
std::string longer_record_bad_trailer() {
  std::string record = testing::framed_record(payload_of(kGridPoints + 1));
  record[record.size() - 4] = static_cast<char>(record[record.size() - 4] + 1);
  return record;
}

const std::string kNoDirectory16 =
    "RTERR/stdio: No such file or directory\n"
    "RTERR-F-/unformatted write/unit=16/error code returned by host stdio - 2.\n"
    " In source file sstwalk, at line number 149\n";

const std::string kConnectedElsewhere16 =
    "RTERR-F-207/unformatted write/unit=16/file is already connected to another unit.\n"
    " In source file sstwalk, at line number 149\n";

std::string listing_failure_report(const std::string& stdio_line, int code) {
  return stdio_line + "RTERR-F-/list-directed write/unit=6/error code returned by host stdio - " +
         std::to_string(code) +
         ".\n"
         " File name = stdout     formatted, sequential access   record = {n}\n"
         " In source file sstwalk, at line number {n}\n";
}

const std::vector<FaultRow>& fault_rows() {
  static const std::vector<FaultRow> rows = {
      // Loading the monthly fields: stdout holds only the grid-size line.
      {.name = "MonthlyMissing",
       .prepare = without("monthly_sst24.bin"),
       .report = monthly_read_report(kEndOfFile43, "monthly_sst24.bin"),
       .created_empty = "monthly_sst24.bin"},
      {.name = "MonthlyEmpty",
       .prepare = with_bytes("monthly_sst01.bin", ""),
       .report = monthly_read_report(kEndOfFile43, "monthly_sst01.bin")},
      {.name = "MonthlyHeaderCut",
       .prepare = with_bytes("monthly_sst02.bin", full_record().substr(0, 2)),
       .report = monthly_read_report(kEndOfFile43, "monthly_sst02.bin")},
      {.name = "MonthlyPayloadCut",
       .prepare = with_bytes("monthly_sst12.bin", full_record().substr(0, 4 + 1000)),
       .report = monthly_read_report(kEndOfFile43, "monthly_sst12.bin")},
      // The whole payload is read, then the trailer read meets the end of the
      // file: reported as end of file, never as an error numbered 0.
      {.name = "MonthlyTrailerCut",
       .prepare = with_bytes("monthly_sst13.bin", full_record().substr(0, full_record().size() - 2)),
       .report = monthly_read_report(kEndOfFile43, "monthly_sst13.bin")},
      {.name = "MonthlyShortRecord",
       .prepare = with_bytes("monthly_sst05.bin", testing::framed_record(payload_of(kGridPoints - 1))),
       .report = monthly_read_report(
           "RTERR-F-219/unformatted read/unit=43/attempt to read/write past end of record.\n",
           "monthly_sst05.bin")},
      // Misframed records: the trailer read (whole payload) or sought (longer
      // record) must repeat the header's length, else 219 as for a short
      // record. With 8-byte markers the 4 zero bytes of the high half would
      // otherwise become the first value.
      {.name = "MonthlyEightByteMarkers",
       .prepare = with_bytes("monthly_sst07.bin", eight_byte_framed(payload_of(kGridPoints))),
       .report = monthly_read_report(
           "RTERR-F-219/unformatted read/unit=43/attempt to read/write past end of record.\n",
           "monthly_sst07.bin")},
      {.name = "MonthlyLongerRecordBadTrailer",
       .prepare = with_bytes("monthly_sst11.bin", longer_record_bad_trailer()),
       .report = monthly_read_report(
           "RTERR-F-219/unformatted read/unit=43/attempt to read/write past end of record.\n",
           "monthly_sst11.bin")},
      {.name = "MonthlyIsDirectory",
       .prepare = directory_in_place("monthly_sst09.bin", false),
       .report = monthly_read_report(
           "RTERR/stdio: Is a directory\n"
           "RTERR-F-/unformatted read/unit=43/error code returned by host stdio - 21.\n",
           "monthly_sst09.bin")},
      // The OPEN fails: the file line quotes the file text as passed, all 256
      // characters with their trailing blanks.
      {.name = "MonthlyUnreadable",
       .prepare = with_mode("monthly_sst04.bin", 0),
       .unprivileged = true,
       .report = "RTERR/stdio: Permission denied\n"
                 "RTERR-F-/OPEN/unit=43/error code returned by host stdio - 13.\n"
                 " File name = monthly_sst04.bin" +
                 std::string(kOpenFileText - 17, ' ') +
                 "\n"
                 " In source file sstwalk, at line number 18\n"},
      // A read-only monthly file is opened for reading only and loads; unit 16
      // is sent into a missing directory so that the run stops at its first
      // record, after every load and the start-time read.
      {.name = "MonthlyReadOnly",
       .prepare = with_mode("monthly_sst06.bin", 0444),
       .env = {"FOR016=missing/samples.bin"},
       .report = kNoDirectory16,
       .listing = Listing::first_step},
      {.name = "MonthlyReadOnlyUnprivileged",
       .prepare = with_mode("monthly_sst06.bin", 0444),
       .env = {"FOR016=missing/samples.bin"},
       .unprivileged = true,
       .report = kNoDirectory16,
       .listing = Listing::first_step},

      // The start-time file: stdout holds only the grid-size line.
      {.name = "StartTimeMalformed",
       .prepare = with_bytes("tempo_init_sst.txt", "42abc\n"),
       .report = start_time_report(
           "RTERR-F-231/list-directed read/unit=8/error on data conversion.\n", 1)},
      {.name = "StartTimeMissing",
       .prepare = without("tempo_init_sst.txt"),
       .report = start_time_report(
           "RTERR-F-217/list-directed read/unit=8/attempt to read past end of file.\n", 1),
       .created_empty = "tempo_init_sst.txt"},
      // Three lines of separators only: the failing fourth line read counts.
      {.name = "StartTimeBlankLines",
       .prepare = with_bytes("tempo_init_sst.txt", "\n   \n\t ; \n"),
       .report = start_time_report(
           "RTERR-F-217/list-directed read/unit=8/attempt to read past end of file.\n", 4)},
      {.name = "StartTimeLetterFirst",
       .prepare = with_bytes("tempo_init_sst.txt", "abc\n"),
       .report = start_time_report(
           "RTERR-F-225/list-directed read/unit=8/lexical error-- unknown token type.\n", 1)},

      // Unit 16. On /dev/full the first flush of its stream fails, at a record
      // set by the stream's buffer size; the listing holds every statement
      // before that record's write.
      {.name = "Unit16OnFullDevice",
       .prepare = nothing(),
       .env = {"FOR016=/dev/full"},
       .report = "RTERR/stdio: No space left on device\n"
                 "RTERR-F-/unformatted write/unit=16/error code returned by host stdio - 28.\n"
                 " File name = /dev/full    unformatted, sequential access   record = {n}\n"
                 " In source file sstwalk, at line number 149\n",
       .listing = Listing::to_failed_record},
      {.name = "Unit16InMissingDirectory",
       .prepare = nothing(),
       .env = {"FOR016=missing/samples.bin"},
       .report = kNoDirectory16,
       .listing = Listing::first_step},
      // A directory opens for reading only; the cut at the first write then
      // fails (a directory cannot be sought to its end or truncated), on a
      // connection that exists but has written no record yet.
      {.name = "Unit16NamesDirectory",
       .prepare = directory_in_place("d16", true),
       .env = {"FOR016=d16"},
       .report = "RTERR/stdio: Invalid argument\n"
                 "RTERR-F-/unformatted write/unit=16/error code returned by host stdio - 22.\n"
                 " File name = d16    unformatted, sequential access   record = 0\n"
                 " In source file sstwalk, at line number 149\n",
       .listing = Listing::first_step},

      // FOR016 naming a file that another unit holds: the start-time file
      // (unit 8) or the last monthly file (unit 43, kept to the end). The first
      // record write is refused with 207 before anything is opened; no file
      // line, as for any failing default connection; the file is untouched.
      {.name = "For016NamesStartTimeFile",
       .prepare = nothing(),
       .env = {"FOR016=tempo_init_sst.txt"},
       .report = kConnectedElsewhere16,
       .listing = Listing::first_step},
      {.name = "For016NamesLastMonthlyFile",
       .prepare = nothing(),
       .env = {"FOR016=monthly_sst24.bin"},
       .report = kConnectedElsewhere16,
       .listing = Listing::first_step},
      // FOR016 naming a FIFO that no program reads: the first record write
      // fails at once (6) instead of filling a pipe nobody empties.
      {.name = "For016NamesFifoWithoutReader",
       .prepare = [](const TempDir& dir) { ASSERT_EQ(mkfifo(dir.file("f16").c_str(), 0600), 0); },
       .env = {"FOR016=f16"},
       .report = "RTERR/stdio: No such device or address\n"
                 "RTERR-F-/unformatted write/unit=16/error code returned by host stdio - 6.\n"
                 " In source file sstwalk, at line number 149\n",
       .listing = Listing::first_step},
      // A file-size limit: the write past it fails with error 27 instead of
      // killing the run by SIGXFSZ. With standard output on /dev/null unit 16
      // meets the limit first, at its record write, and keeps every whole
      // record up to it; with standard output in a file the listing meets it
      // first, and unit 16 keeps the records of the steps done.
      {.name = "Unit16PastFileSizeLimit",
       .prepare = nothing(),
       .out = StreamSetup::on("/dev/null"),
       .file_size_limit = kFileSizeLimit,
       .report = "RTERR/stdio: File too large\n"
                 "RTERR-F-/unformatted write/unit=16/error code returned by host stdio - 27.\n"
                 " File name = fort.16    unformatted, sequential access   record = {n}\n"
                 " In source file sstwalk, at line number 149\n",
       .listing = Listing::uncaptured,
       .unit16 = Unit16::at_limit},
      {.name = "StdoutPastFileSizeLimit",
       .prepare = nothing(),
       .file_size_limit = kFileSizeLimit,
       .report = listing_failure_report("RTERR/stdio: File too large\n", 27),
       .listing = Listing::cut_at_limit,
       .unit16 = Unit16::steps_done},
      // A pipe whose reader has gone: error 32 instead of death by SIGPIPE;
      // the records still buffered for unit 16 reach its file first.
      {.name = "StdoutPipeWithoutReader",
       .prepare = nothing(),
       .out = StreamSetup::pipe_without_reader(),
       .report = listing_failure_report("RTERR/stdio: Broken pipe\n", 32),
       .listing = Listing::uncaptured,
       .unit16 = Unit16::steps_done},

      // Standard output that cannot be written: the report names the listing
      // statement during which the buffer went out; unit 16 is flushed first.
      {.name = "StdoutOnFullDevice",
       .prepare = nothing(),
       .out = StreamSetup::on("/dev/full"),
       .report = listing_failure_report("RTERR/stdio: No space left on device\n", 28),
       .listing = Listing::uncaptured,
       .unit16 = Unit16::steps_done},
      // Descriptor 1 closed: it is reopened read-only on /dev/null, so no input
      // file ever becomes the listing's stream.
      {.name = "StdoutClosed",
       .prepare = nothing(),
       .out = StreamSetup::shut(),
       .report = listing_failure_report("RTERR/stdio: Bad file descriptor\n", 9),
       .listing = Listing::uncaptured,
       .unit16 = Unit16::steps_done},
      {.name = "StdinClosed",
       .prepare = nothing(),
       .in = StreamSetup::shut(),
       .status = 0,
       .report = "",
       .listing = Listing::full,
       .unit16 = Unit16::complete},
      {.name = "StderrClosedAtFailure",
       .prepare = with_bytes("monthly_sst03.bin", full_record().substr(0, 4 + 4096)),
       .err = StreamSetup::shut(),
       .listing = Listing::grid_line},
      // A report that cannot be written changes nothing else: status 127.
      {.name = "StderrPipeWithoutReaderAtFailure",
       .prepare = with_bytes("monthly_sst03.bin", full_record().substr(0, 4 + 4096)),
       .err = StreamSetup::pipe_without_reader(),
       .listing = Listing::grid_line},
  };
  return rows;
}

std::string ntsd_line(long step) {
  std::string digits = std::to_string(step);
  return " NTSD=" + std::string(13 - digits.size(), ' ') + digits;
}

// Steps 1 .. record-1 whole, then the first four statements (six lines) of
// step `record`.
void expect_listing_to_failed_record(const std::string& out, long record) {
  ASSERT_GE(record, 1);
  ASSERT_EQ(out.compare(0, kThroughFirstStep.size(), kThroughFirstStep), 0)
      << "listing does not begin with the grid size, the echo and step 1";
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n') << "the last listing line is cut";
  std::vector<std::string> lines = split_lines(out);
  ASSERT_EQ(lines.size(), static_cast<size_t>(2 + 7 * (record - 1) + 6)) << "record " << record;
  for (long step = 1; step <= record; ++step) {
    ASSERT_EQ(lines[static_cast<size_t>(2 + 7 * (step - 1) + 3)], ntsd_line(step));
  }
}

// Unit 16 records written before a listing statement at `position` failed,
// `record` being unit 6's record number: the grid-size and echo statements,
// then five per step in the order 95, 106, 110, 123, 151; the record of a
// step is written between 123 and 151.
long records_before_listing_failure(long record, long position) {
  const long positions[] = {95, 106, 110, 123, 151};
  for (long index = 1; index <= 5; ++index) {
    if (positions[index - 1] != position) continue;
    long before = record - 2 - index;
    if (before < 0 || before % 5 != 0) {
      ADD_FAILURE() << "record " << record << " cannot be statement " << index << " of a step";
      return -1;
    }
    long step = before / 5 + 1;
    return index == 5 ? step : step - 1;
  }
  ADD_FAILURE() << "position " << position << " is not a listing statement of the time loop";
  return -1;
}

std::string describe(const DirectorySnapshot& before, const DirectorySnapshot& after) {
  std::ostringstream s;
  for (const auto& [name, state] : before) {
    auto it = after.find(name);
    if (it == after.end()) {
      s << "  " << name << ": removed\n";
    } else if (!(it->second == state)) {
      s << "  " << name << ": changed (mode " << std::oct << state.mode << " -> " << it->second.mode
        << std::dec << ", " << state.bytes.size() << " -> " << it->second.bytes.size()
        << " bytes)\n";
    }
  }
  for (const auto& [name, state] : after) {
    if (before.count(name) == 0) s << "  " << name << ": new, " << state.bytes.size() << " bytes\n";
  }
  return s.str();
}

// Gives the directory and its entries to the unprivileged user, so that only
// the modes the row sets stand in its way.
void hand_over(const TempDir& dir) {
  ::chmod(dir.path().c_str(), 0755);
  if (geteuid() != 0) return;
  ASSERT_EQ(::lchown(dir.path().c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0)
        << entry.path();
  }
}

// Failure messages name the row rather than dump its bytes.
void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

class Fault : public ::testing::TestWithParam<FaultRow> {};

TEST_P(Fault, ReportStatusListingAndFiles) {
  const FaultRow& row = GetParam();
  SCOPED_TRACE(std::string("row ") + row.name);
  if (row.unprivileged) {
    std::string why = testing::unprivileged_unavailable();
    if (!why.empty()) GTEST_SKIP() << "row " << row.name << " needs an unprivileged run: " << why;
  }

  TempDir dir;
  testing::write_monthly_files(dir.path(), [](int slot, int k) {
    return 271.0f + static_cast<float>(slot) * 0.25f + static_cast<float>(k % 7) * 0.125f;
  });
  testing::write_file(dir.file("tempo_init_sst.txt"), "  20071115\n");
  row.prepare(dir);
  if (row.unprivileged) hand_over(dir);
  if (HasFatalFailure()) return;
  const DirectorySnapshot before = testing::snapshot_directory(dir.path());

  ChildLaunch launch;
  testing::ReachablePrograms programs;
  if (row.unprivileged) {
    launch.argv = testing::unprivileged_prefix();
    for (std::string& word : programs.add(SSTWALK_PROGRAM_FILE, SSTWALK_EMULATOR)) {
      launch.argv.push_back(std::move(word));
    }
  } else {
    launch.argv.push_back(SSTWALK_BINARY);
  }
  launch.directory = dir.path();
  launch.environment = {"FOR016", "LANG"};
  launch.environment.insert(launch.environment.end(), row.env.begin(), row.env.end());
  launch.in = row.in;
  launch.out = row.out;
  launch.err = row.err;
  launch.file_size_limit = row.file_size_limit;
  const ChildResult r = testing::run_child(launch);

  EXPECT_EQ(r.status, row.status) << "stderr:\n" << r.err;

  std::vector<long> numbers;
  if (row.err.kind == StreamSetup::capture) {
    EXPECT_TRUE(testing::match_template(r.err, row.report, &numbers))
        << "stderr:\n" << r.err << "expected:\n" << row.report;
  }

  switch (row.listing) {
    case Listing::grid_line: EXPECT_EQ(r.out, kGridLine); break;
    case Listing::first_step: EXPECT_EQ(r.out, kThroughFirstStep); break;
    case Listing::to_failed_record:
      if (numbers.empty()) {
        ADD_FAILURE() << "no record number in the report";
      } else {
        expect_listing_to_failed_record(r.out, numbers[0]);
      }
      break;
    case Listing::uncaptured: break;
    case Listing::cut_at_limit:
      EXPECT_EQ(r.out.size(), static_cast<size_t>(row.file_size_limit));
      EXPECT_EQ(r.out.compare(0, kThroughFirstStep.size(), kThroughFirstStep), 0);
      break;
    case Listing::full: {
      EXPECT_EQ(r.out.compare(0, kThroughFirstStep.size(), kThroughFirstStep), 0);
      EXPECT_EQ(split_lines(r.out).size(), kListingLines);
      EXPECT_TRUE(!r.out.empty() && r.out.back() == '\n') << "the last listing line is cut";
      break;
    }
  }

  DirectorySnapshot after = testing::snapshot_directory(dir.path());
  auto fort16 = after.find("fort.16");
  switch (row.unit16) {
    case Unit16::absent: EXPECT_TRUE(fort16 == after.end()) << "fort.16 was created"; break;
    case Unit16::complete:
      ASSERT_TRUE(fort16 != after.end()) << "no fort.16";
      EXPECT_EQ(fort16->second.bytes.size(), kRecordFileBytes);
      break;
    case Unit16::at_limit:
      ASSERT_TRUE(fort16 != after.end()) << "no fort.16";
      EXPECT_EQ(fort16->second.bytes.size(), static_cast<size_t>(row.file_size_limit));
      break;
    case Unit16::steps_done: {
      ASSERT_EQ(numbers.size(), 2u) << "report without record number and position";
      long records = records_before_listing_failure(numbers[0], numbers[1]);
      if (records == 0) {
        EXPECT_TRUE(fort16 == after.end()) << "fort.16 created before its first record";
      } else {
        ASSERT_TRUE(fort16 != after.end()) << "the records written before the failure are lost";
        EXPECT_EQ(fort16->second.bytes.size(), static_cast<size_t>(12 * records))
            << "unit 6 record " << numbers[0] << " at line " << numbers[1];
      }
      break;
    }
  }
  if (fort16 != after.end()) after.erase(fort16);

  if (row.created_empty != nullptr) {
    auto created = after.find(row.created_empty);
    ASSERT_TRUE(created != after.end()) << row.created_empty << " was not created";
    EXPECT_FALSE(created->second.directory);
    EXPECT_EQ(created->second.bytes, "") << row.created_empty << " is not empty";
    after.erase(created);
  }
  EXPECT_TRUE(before == after) << "the working directory changed:\n" << describe(before, after);
}

INSTANTIATE_TEST_SUITE_P(Rows, Fault, ::testing::ValuesIn(fault_rows()),
                         [](const ::testing::TestParamInfo<FaultRow>& row_info) {
                           return std::string(row_info.param.name);
                         });

}  // namespace
}  // namespace sstwalk

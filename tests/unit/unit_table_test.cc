// The unit table: keyword matching, OPEN's checks and their reports, default
// names, truncation at the first write, re-connection, REWIND, CLOSE, scratch
// files and program end. Every case that touches the table runs in a child.
#include "io/unit_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "io/failure.h"
#include "io/system_calls.h"
#include "support/child_process.h"
#include "support/open_args.h"
#include "support/statement_bracket.h"

namespace sstwalk {
namespace {

using testing::ChildResult;
using testing::OpenArgs;
using testing::read_file;
using testing::run_in_child;
using testing::TempDir;
using testing::write_file;

// Reports end with this line after their headline and optional file line. The number is the one
// handed to testing::statement, so a case run as statement(18, ...) expects position_line(18);
// keeping it apart leaves the literal reports in the tables free of it.
std::string position_line(int line) {
  std::string text = " In source file sstwalk, at line number ";
  text.append(std::to_string(line));
  text.push_back('\n');
  return text;
}

TEST(KeywordEquals, MatchesCaseBlindWithTrailingBlanksOnly) {
  struct Case {
    const char* text;
    // The length is passed apart from the text because the text need not end where the keyword
    // does: "FORMATTED" with length 4 is compared as "FORM". Count padding when adding a row;
    // "UnFormatted   " is 11 letters plus 3 blanks, so 14.
    int32_t length;
    const char* keyword;
    bool matches;
  } cases[] = {
      {"unformatted", 11, "UNFORMATTED", true},
      {"UnFormatted   ", 14, "UNFORMATTED", true},
      {"sequential", 10, "SEQUENTIAL", true},
      {" UNFORMATTED", 12, "UNFORMATTED", false},   // leading blank not skipped
      {"UNFORMATTEDX", 12, "UNFORMATTED", false},   // extra character
      {"UNFORMATTED x", 13, "UNFORMATTED", false},  // non-blank after blanks
      {"UNFORMATTE", 10, "UNFORMATTED", false},     // too short
      {"READ", 4, "READWRITE", false},
      {"READWRITE", 9, "READ", false},
      {"read", 0, "READ", false},   // length 0 matches nothing
      {"read", -1, "READ", false},  // negative length too
      {nullptr, 4, "READ", false},  // absent
      {"FORMATTED", 4, "FORM", true},  // only the given length counts
      {"{ead", 4, "READ", false},      // only a-z fold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyword_equals(c.text, c.length, c.keyword), c.matches)
        << (c.text ? c.text : "(absent)") << " vs " << c.keyword;
  }
}

// Each failing OPEN: its code and exact report. Unit 10 is never connected
// before, so a given file text is quoted untrimmed.
TEST(OpenUnit, EveryCheckReportsItsCode) {
  // A row names just the specifiers it needs, and the rest keep the OpenArgs defaults, among them
  // unit 10, which the reports show. The report field holds the text up to the position line. A
  // file name is quoted after "= " with its blanks kept, so the blank-name row expects five spaces
  // after the equals sign: one separator and the four given. The last two rows also expect form,
  // access and record number.
  struct Case {
    const char* what;
    OpenArgs args;
    bool connect_first;  // unit 10 is first opened on "same.txt" (formatted)
    const char* report;
  } cases[] = {
      {"bad access value", {.access = text_of("SEQUENTIALLY")}, false,
       "RTERR-F-201/OPEN/unit=10/illegal value for specifier.\n"},
      {"bad action value", {.action = text_of("READONLY")}, false,
       "RTERR-F-201/OPEN/unit=10/illegal value for specifier.\n"},
      {"bad status value", {.status = text_of(" OLD")}, false,
       "RTERR-F-201/OPEN/unit=10/illegal value for specifier.\n"},
      {"delim on unformatted", {.delim = text_of("NONE"), .form = text_of("UNFORMATTED")}, false,
       "RTERR-F-202/OPEN/unit=10/conflicting specifiers.\n"},
      {"blank on direct", {.access = text_of("DIRECT"), .blank = text_of("ZERO"), .record_length = 4},
       false, "RTERR-F-202/OPEN/unit=10/conflicting specifiers.\n"},
      {"position on stream", {.access = text_of("STREAM"), .position = text_of("REWIND")}, false,
       "RTERR-F-202/OPEN/unit=10/conflicting specifiers.\n"},
      {"direct without record length", {.access = text_of("DIRECT")}, false,
       "RTERR-F-203/OPEN/unit=10/record length must be specified.\n"},
      {"read-only scratch", {.action = text_of("READ"), .status = text_of("SCRATCH")}, false,
       "RTERR-F-204/OPEN/unit=10/illegal use of a read-only file.\n"},
      {"read-only with delete", {.action = text_of("READ"), .file = text_of("a.txt"),
                                 .dispose = text_of("DELETE")}, false,
       "RTERR-F-204/OPEN/unit=10/illegal use of a read-only file.\n File name = a.txt\n"},
      {"scratch kept", {.status = text_of("SCRATCH"), .dispose = text_of("SAVE")}, false,
       "RTERR-F-205/OPEN/unit=10/'SCRATCH' and 'SAVE'/'KEEP' both specified.\n"},
      {"named scratch", {.file = text_of("s.tmp"), .status = text_of("SCRATCH")}, false,
       "RTERR-F-206/OPEN/unit=10/attempt to open a named file as 'SCRATCH'.\n File name = s.tmp\n"},
      {"new on existing file", {.file = text_of("exists.txt"), .status = text_of("NEW")}, false,
       "RTERR-F-208/OPEN/unit=10/'NEW' specified for file which already exists.\n"
       " File name = exists.txt\n"},
      {"old on missing file", {.file = text_of("missing.txt"), .status = text_of("OLD")}, false,
       "RTERR-F-209/OPEN/unit=10/'OLD' specified for file which does not exist.\n"
       " File name = missing.txt\n"},
      {"blank file name", {.file = text_of("    ")}, false,
       "RTERR-F-211/OPEN/unit=10/invalid file name.\n File name =     \n"},
      {"negative unit", {.unit = -3, .file = text_of("a.txt")}, false,
       "RTERR-F-212/OPEN/unit=-3/invalid unit number.\n File name = a.txt\n"},
      {"same file, other form", {.file = text_of("same.txt"), .form = text_of("UNFORMATTED")}, true,
       "RTERR-F-202/OPEN/unit=10/conflicting specifiers.\n"
       " File name = same.txt    formatted, sequential access   record = 0\n"},
      {"binary with direct", {.access = text_of("DIRECT"), .file = text_of("d.bin"),
                              .form = text_of("BINARY"), .record_length = 4}, false,
       "RTERR-F-201/OPEN/unit=10/illegal value for specifier.\n"
       " File name = d.bin    unformatted, direct access   record = 0\n"},
  };
  for (const Case& c : cases) {
    // A new directory per row keeps the existence checks independent: exists.txt is present for
    // the NEW row, while missing.txt and files made by other rows are absent.
    TempDir dir;
    write_file(dir.file("exists.txt"), "x");
    ChildResult r = run_in_child(
        [&] {
          // The preparing OPEN runs as statement 1 and the failing one as statement 18. Since the
          // report must end with position 18, a failure in the preparation cannot pass for the
          // expected one.
          if (c.connect_first) {
            testing::statement(1, [] {
              testing::open_with({.file = text_of("same.txt"), .form = text_of("FORMATTED")});
            });
          }
          testing::statement(18, [&] { testing::open_with(c.args); });
        },
        dir.path());
    EXPECT_EQ(r.status, 127) << c.what;
    // The whole of stderr is compared, so a second report or stray output from the child fails the
    // row as well as a wrong code.
    EXPECT_EQ(r.err, std::string(c.report) + position_line(18)) << c.what;
  }
}

// The second OPEN gives the name with two blanks on each side. It must still be recognised as the
// file unit 11 holds, while the report quotes it as given: "= " followed by two blanks, f.txt and
// two more.
TEST(OpenUnit, FileConnectedToAnotherUnitIs207) {
  TempDir dir;
  ChildResult r = run_in_child(
      [] {
        testing::statement(1, [] { testing::open_with({.unit = 11, .file = text_of("f.txt")}); });
        testing::statement(2, [] { testing::open_with({.unit = 12, .file = text_of("  f.txt  ")}); });
      },
      dir.path());
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.err,
            "RTERR-F-207/OPEN/unit=12/file is already connected to another unit.\n"
            " File name =   f.txt  \n" + position_line(2));
}

// A new file is expected to get 0666 with the umask bits cleared: 022 gives 0644, 0 gives 0666 and
// 077 gives 0600. The file must not exist beforehand, because a umask has no effect on the mode of
// an existing file; hence the new directory per row.
TEST(OpenUnit, CreatesMissingFileWithModeLessUmask) {
  struct Case {
    mode_t umask_value;
    mode_t expected;
  } cases[] = {{022, 0644}, {0, 0666}, {077, 0600}};
  for (const Case& c : cases) {
    TempDir dir;
    ChildResult r = run_in_child(
        [&] {
          // The mask is process-wide, so it is set in the child, where it cannot change the modes
          // of files that later tests create.
          umask(c.umask_value);
          testing::statement(27, [] { testing::open_with({.unit = 8, .file = text_of("new.txt")}); });
        },
        dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(dir.file("new.txt").c_str(), &st), 0);
    // st_mode also holds the file type bits; the mask leaves the nine permission bits that the
    // table lists.
    EXPECT_EQ(st.st_mode & 0777, c.expected);
    EXPECT_EQ(st.st_size, 0);
  }
}

TEST(OpenUnit, NeverChangesModeOfExistingFile) {
  TempDir dir;
  write_file(dir.file("keep.txt"), "abc");
  // chmod ignores the umask, so the file has exactly 0640. Under the common umask 022 a file
  // created anew would get 0644, so deleting and recreating it would show up here as well as in
  // the lost content.
  chmod(dir.file("keep.txt").c_str(), 0640);
  ChildResult r = run_in_child(
      [] { testing::statement(1, [] { testing::open_with({.file = text_of("keep.txt")}); }); },
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(dir.file("keep.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(read_file(dir.file("keep.txt")), "abc");
}

// The fallback to read-only: a file that cannot be opened for writing is
// still connected and read. Root can write anything, so the refusal is
// injected through the system-call seam.
FILE* refuse_update_mode(const char* path, const char* mode) {
  // Only the update mode is refused, so whatever mode the fallback then asks for reaches the real
  // fopen. errno is set as a failing fopen would set it, to the code for denied permission.
  if (std::strcmp(mode, "r+") == 0) {
    errno = EACCES;
    return nullptr;
  }
  // This has to be the global fopen: the seam points at this very function while the test runs, so
  // a call through system_calls() would recurse without end.
  return ::fopen(path, mode);
}

TEST(OpenUnit, FallsBackToReadOnly) {
  TempDir dir;
  write_file(dir.file("ro.bin"), "data");
  // Both statuses are tried on a file that exists, since each has to end in a readable connection
  // when "r+" is refused.
  for (const char* status : {"UNKNOWN", "OLD"}) {
    ChildResult r = run_in_child(
        [&] {
          system_calls().fopen = refuse_update_mode;
          testing::statement(18, [&] {
            testing::open_with({.unit = 43, .file = text_of("ro.bin"), .status = text_of(status)});
          });
          char buffer[4] = {};
          UnitRecord* rec = find_unit(43);
          // The exit codes tell the failures apart in the parent: 3 means no connection or a short
          // read, 4 means four bytes were read but they were the wrong ones. A runtime error would
          // give 127.
          if (rec == nullptr || std::fread(buffer, 1, 4, rec->stream) != 4) std::exit(3);
          if (std::memcmp(buffer, "data", 4) != 0) std::exit(4);
        },
        dir.path());
    EXPECT_EQ(r.status, 0) << status << ": " << r.err;
  }
}

TEST(OpenUnit, LongPaddedNameIsOpenedTrimmed) {
  TempDir dir;
  std::string padded = "monthly_sst01.bin";
  // The name has 17 characters, so this adds 239 blanks, as a fixed-length character variable of
  // 256 would hold. The buffer belongs to the test body and outlives the OPEN, which receives a
  // pointer and the full length.
  padded.resize(256, ' ');
  ChildResult r = run_in_child(
      [&] {
        testing::statement(18, [&] {
          testing::open_with({.unit = 43, .access = text_of("sequential"),
                              .file = OptionalText{padded.data(), 256},
                              .form = text_of("unformatted")});
        });
        UnitRecord* rec = find_unit(43);
        // strcmp compares up to the terminating NUL, so one blank left on the stored name would
        // fail. The check for the file after the child ends shows that the name used on disk was
        // trimmed too.
        if (rec == nullptr || std::strcmp(rec->file_name, "monthly_sst01.bin") != 0) std::exit(3);
      },
      dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(testing::file_exists(dir.file("monthly_sst01.bin")));
}

// Unit 16 written without an OPEN takes its name from FOR016, else fort.16.
TEST(DefaultName, FromEnvironmentOrFortPattern) {
  TempDir dir;
  // The variable holds a relative path, while this is the same file seen from the parent. They
  // agree because the child runs with dir as its working directory. The sub directory is made
  // beforehand, as opening a file for writing does not create missing parents.
  std::string elsewhere = dir.file("sub/elsewhere.dat");
  std::filesystem::create_directory(dir.file("sub"));
  struct Case {
    const char* variable;  // nullptr: unset
    std::string expected;
  } cases[] = {{nullptr, dir.file("fort.16")}, {"sub/elsewhere.dat", elsewhere}};
  for (const Case& c : cases) {
    ChildResult r = run_in_child(
        [&] {
          // The variable is set or removed in either case, so a FOR016 inherited from the
          // environment of the test run cannot decide the result.
          if (c.variable) setenv("FOR016", c.variable, 1); else unsetenv("FOR016");
          testing::statement(149, [] {
            // A transfer takes two steps in this order: the context records the unit and the
            // statement's name, which reports quote, and prepare_transfer then finds or makes the
            // connection. The null last argument means that no record number is given.
            start_statement_context(16, 0, nullptr, "unformatted write");
            UnitRecord* rec = prepare_transfer(16, Form::unformatted, Direction::write, nullptr);
            std::fputs("payload", rec->stream);
          });
        },
        dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(c.expected), "payload");
    std::remove(c.expected.c_str());
  }
}

// A default name is checked as an OPEN's file name is: a file another unit
// holds is refused with 207 before anything is opened, and left untouched.
TEST(DefaultName, FileConnectedToAnotherUnitIs207) {
  struct Case {
    const char* what;
    const char* variable;  // FOR016, nullptr: unset
    const char* held;      // the file unit 8 holds
  } cases[] = {{"the fort.16 pattern", nullptr, "fort.16"},
               {"the environment's name", "held.txt", "held.txt"}};
  for (const Case& c : cases) {
    TempDir dir;
    // The file has content before unit 8 opens it. A first write cuts an existing file, so finding
    // "kept\n" afterwards shows that the refusal came before unit 16 could truncate anything.
    write_file(dir.file(c.held), "kept\n");
    ChildResult r = run_in_child(
        [&] {
          if (c.variable) setenv("FOR016", c.variable, 1); else unsetenv("FOR016");
          testing::statement(27, [&] {
            testing::open_with({.unit = 8, .file = text_of(c.held), .form = text_of("FORMATTED")});
          });
          testing::statement(149, [] {
            start_statement_context(16, 0, nullptr, "unformatted write");
            prepare_transfer(16, Form::unformatted, Direction::write, nullptr);
          });
        },
        dir.path());
    EXPECT_EQ(r.status, 127) << c.what;
    // Unlike the 207 from an OPEN, this report has no file name line, because the write statement
    // itself gave no name.
    EXPECT_EQ(r.err,
              "RTERR-F-207/unformatted write/unit=16/file is already connected to another unit.\n" +
                  position_line(149))
        << c.what;
    EXPECT_EQ(read_file(dir.file(c.held)), "kept\n") << c.what;
  }
}

// Numbers below 1000 are padded to three digits in the variable's name, so unit 7 looks up FOR007,
// while unit 1000 uses its four digits as they are. No data is written; preparing the transfer is
// enough to create both files.
TEST(DefaultName, UnitsFromOneThousandUseFourDigits) {
  TempDir dir;
  ChildResult r = run_in_child(
      [] {
        setenv("FOR1000", "thousand.dat", 1);
        setenv("FOR007", "seven.dat", 1);
        for (int unit : {1000, 7}) {
          start_statement_context(unit, 0, nullptr, "unformatted write");
          prepare_transfer(unit, Form::unformatted, Direction::write, nullptr);
        }
      },
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(testing::file_exists(dir.file("thousand.dat")));
  EXPECT_TRUE(testing::file_exists(dir.file("seven.dat")));
}

TEST(DefaultName, ReadOfUnconnectedUnitNeedsTheFile) {
  TempDir dir;
  ChildResult r = run_in_child(
      [] {
        testing::statement(28, [] {
          start_statement_context(8, 0, nullptr, "list-directed read");
          prepare_transfer(8, Form::formatted, Direction::read, nullptr);
        });
      },
      dir.path());
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.err,
            "RTERR-F-209/list-directed read/unit=8/'OLD' specified for file which does not exist.\n" +
                position_line(28));
  // A write creates the default file, but a read must not: it fails with the code of a missing OLD
  // file and leaves no empty fort.8 behind.
  EXPECT_FALSE(testing::file_exists(dir.file("fort.8")));
}

// A write statement on unit 16, writing `bytes` into the stream.
void write_on_16(const char* bytes) {
  start_statement_context(16, 0, nullptr, "unformatted write");
  UnitRecord* rec = prepare_transfer(16, Form::unformatted, Direction::write, nullptr);
  // The bytes stay in the stream's buffer at first. Tests that look at the file from within the
  // child therefore see only what has been flushed, and the content is checked after the child has
  // ended.
  std::fputs(bytes, rec->stream);
}

TEST(Truncation, LongerFileIsCutAtTheFirstWriteOnly) {
  TempDir dir;
  write_file(dir.file("fort.16"), std::string(100, 'x'));
  ChildResult r = run_in_child(
      [&] {
        unsetenv("FOR016");
        write_on_16("ab");
        // Still 100 bytes? No: the first write cut the file at offset 0.
        struct stat st;
        stat("fort.16", &st);
        // Size 0 proves the cut: the old 100 bytes are gone and "ab" is still buffered. The second
        // write continues behind it, so the file ends up as "abcd" with no x left over.
        if (st.st_size != 0) std::exit(3);
        write_on_16("cd");
      },
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("fort.16")), "abcd");
}

TEST(Truncation, WriteAfterRewindCutsAtTheWritePosition) {
  TempDir dir;
  write_file(dir.file("fort.16"), "");
  ChildResult r = run_in_child(
      [] {
        unsetenv("FOR016");
        write_on_16("0123456789");
        // After REWIND the next write starts at offset 0 and must cut there. Without a new cut the
        // two bytes would only overwrite the start, and the file would read "ab23456789".
        testing::statement(13, [] { rewind_unit(16); });
        write_on_16("ab");
      },
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("fort.16")), "ab");
}

TEST(Truncation, NeverOnACharacterDevice) {
  TempDir dir;
  ChildResult r = run_in_child(
      [] {
        setenv("FOR016", "/dev/null", 1);
        write_on_16("ab");
        UnitRecord* rec = find_unit(16);
        // The flag is checked first, so that the second write below really exercises the device
        // case and not an ordinary file.
        if (rec == nullptr || !rec->device) std::exit(3);
        testing::statement(13, [] { rewind_unit(16); });
        write_on_16("cd");  // REWIND sets the pending cut; a device is never cut
      },
      dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Reconnection, NewNameFlushesAndClosesTheOldFile) {
  TempDir dir;
  ChildResult r = run_in_child(
      [] {
        testing::statement(18, [] {
          testing::open_with({.unit = 43, .file = text_of("a.txt")});
        });
        UnitRecord* first = find_unit(43);
        start_statement_context(43, 0, nullptr, "list-directed write");
        prepare_transfer(43, Form::formatted, Direction::write, nullptr);
        std::fputs("kept", first->stream);  // still in the stream's buffer
        testing::statement(18, [] {
          testing::open_with({.unit = 43, .file = text_of("b.txt")});
        });
        int records = 0;
        // The comparison adds 1 for each record of unit 43. The total must be 1: re-connection may
        // not leave the old record in the list beside the new one, where a search could still find
        // it.
        for (UnitRecord* u = first_unit(); u != nullptr; u = u->next) records += u->unit == 43;
        testing::child_check(records == 1 && std::strcmp(find_unit(43)->file_name, "b.txt") == 0, "one record for unit 43, now on b.txt");
        _exit(0);  // no program end: what reached a.txt came from the re-connection
      },
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("a.txt")), "kept");
}

TEST(Reconnection, SameNameOrNoNameKeepsThePosition) {
  TempDir dir;
  write_file(dir.file("v.txt"), "abcdef");
  // Giving the name already connected and giving no name must behave alike: both change modes of
  // the existing connection and leave the file open.
  for (bool give_name : {true, false}) {
    ChildResult r = run_in_child(
        [&] {
          testing::statement(27, [] { testing::open_with({.unit = 8, .file = text_of("v.txt")}); });
          UnitRecord* rec = find_unit(8);
          char two[3] = {};
          testing::child_check(std::fread(two, 1, 2, rec->stream) == 2, "the first two bytes are read");
          testing::statement(27, [&] {
            testing::open_with({.unit = 8, .blank = text_of("ZERO"),
                                .file = give_name ? text_of("v.txt") : OptionalText{}});
          });
          // The same pointer shows that the record was kept, not closed and rebuilt. Position is
          // tested next: "ab" was read before the second OPEN, so the following two bytes of
          // "abcdef" must be "cd"; a reopened file would yield "ab" again.
          testing::child_check(find_unit(8) == rec && rec->blank == Blank::zero, "the same record, with the new blank mode");
          char next[3] = {};
          testing::child_check(std::fread(next, 1, 2, rec->stream) == 2 && std::strcmp(next, "cd") == 0, "reading goes on at the third byte");
        },
        dir.path());
    EXPECT_EQ(r.status, 0) << "name given: " << give_name << " " << r.err;
  }
}

TEST(Rewind, UnconnectedUnitCreatesNothing) {
  TempDir dir;
  ChildResult r = run_in_child(
      [] {
        testing::statement(13, [] { rewind_unit(43); });
        testing::child_check(find_unit(43) == nullptr, "REWIND connected no unit 43");
        // The table now holds the preconnected records, newest first.
        int expected[] = {0, 6, 5, -6, -5};
        UnitRecord* u = first_unit();
        for (int unit : expected) {
          testing::child_check(u != nullptr && u->unit == unit && u->standard, "the preconnected records, newest first: 0, 6, 5, -6, -5");
          u = u->next;
        }
        testing::child_check(u == nullptr, "no record after the preconnected ones");
      },
      dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // REWIND must not apply the default name either, so no fort.43 appears in the working directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Rewind, NegativeUnitIs212) {
  ChildResult r = run_in_child([] { testing::statement(13, [] { rewind_unit(-1); }); });
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.err, "RTERR-F-212/REWIND/unit=-1/invalid unit number.\n" + position_line(13));
}

TEST(PrepareTransfer, ChecksOnAConnectedUnit) {
  // The headlines all say "list-directed write", even for the row that reads, because the name
  // comes from the statement context, which is the same for each row; the direction passed to
  // prepare_transfer decides only which checks apply.
  struct Case {
    const char* what;
    OpenArgs open;
    Form form;
    Direction direction;
    bool record_number;
    const char* headline;
  } cases[] = {
      {"write on read-only", {.action = text_of("READ"), .file = text_of("f")}, Form::formatted,
       Direction::write, false, "RTERR-F-204/list-directed write/unit=10/illegal use of a read-only file.\n"},
      {"read on write-only", {.action = text_of("WRITE"), .file = text_of("f")}, Form::formatted,
       Direction::read, false, "RTERR-F-214/list-directed write/unit=10/READ not allowed for write-only file.\n"},
      {"form conflict", {.file = text_of("f"), .form = text_of("UNFORMATTED")}, Form::formatted,
       Direction::write, false, "RTERR-F-215/list-directed write/unit=10/formatted/unformatted file conflict.\n"},
      {"record number on sequential", {.file = text_of("f")}, Form::formatted, Direction::write,
       true, "RTERR-F-202/list-directed write/unit=10/conflicting specifiers.\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("f"), "");
    ChildResult r = run_in_child(
        [&] {
          testing::statement(1, [&] { testing::open_with(c.open); });
          testing::statement(2, [&] {
            start_statement_context(10, 0, nullptr, "list-directed write");
            int64_t record = 1;
            prepare_transfer(10, c.form, c.direction, c.record_number ? &record : nullptr);
          });
        },
        dir.path());
    EXPECT_EQ(r.status, 127) << c.what;
    // Only the first line is compared, which leaves out the file details and position. With no
    // newline in stderr, npos + 1 wraps to 0 and the result is empty, so a missing report fails
    // the comparison.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.headline) << c.what;
  }
}

TEST(Close, DispositionsAndTheirChecks) {
  // With no status at CLOSE, the disposition from the OPEN decides, and without one the file is
  // kept. The two rows that end in 127 also expect the file to remain: a refused CLOSE deletes
  // nothing.
  struct Case {
    const char* what;
    OpenArgs open;
    const char* status;  // nullptr: absent
    int exit_status;
    bool file_remains;
    const char* headline;
  } cases[] = {
      {"keep by default", {.file = text_of("c.txt")}, nullptr, 0, true, ""},
      {"delete", {.file = text_of("c.txt")}, "delete", 0, false, ""},
      {"open with dispose delete", {.file = text_of("c.txt"), .dispose = text_of("DELETE")}, nullptr, 0,
       false, ""},
      {"delete read-only", {.action = text_of("READ"), .file = text_of("c.txt")}, "DELETE", 127, true,
       "RTERR-F-204/CLOSE/unit=10/illegal use of a read-only file.\n"},
      {"bad status", {.file = text_of("c.txt")}, "GONE", 127, true,
       "RTERR-F-201/CLOSE/unit=10/illegal value for specifier.\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("c.txt"), "x");
    ChildResult r = run_in_child(
        [&] {
          testing::statement(1, [&] { testing::open_with(c.open); });
          testing::statement(2, [&] {
            close_unit(10, c.status ? text_of(c.status) : OptionalText{});
          });
          // Only rows whose CLOSE succeeds get here; a refused one has already ended the child
          // with 127.
          testing::child_check(find_unit(10) == nullptr, "CLOSE removed unit 10");
        },
        dir.path());
    EXPECT_EQ(r.status, c.exit_status) << c.what << " " << r.err;
    EXPECT_EQ(testing::file_exists(dir.file("c.txt")), c.file_remains) << c.what;
    std::string headline = r.err.empty() ? "" : r.err.substr(0, r.err.find('\n') + 1);
    EXPECT_EQ(headline, c.headline) << c.what;
  }
}

TEST(Scratch, FreshNameInTheTemporaryDirectoryRemovedAtOnce) {
  // Two directories separate the possible places: the scratch file belongs in tmp, and work is the
  // child's current directory. Both must be empty at the end, so a scratch file created in the
  // wrong place is noticed.
  TempDir work;
  TempDir tmp;
  ChildResult r = run_in_child(
      [&] {
        setenv("TMPDIR", tmp.path().c_str(), 1);
        unsetenv("FOR010");
        testing::statement(1, [] { testing::open_with({.status = text_of("SCRATCH")}); });
        testing::child_check(std::filesystem::is_empty(tmp.path()), "the scratch file's entry is removed at once");
        UnitRecord* rec = find_unit(10);
        testing::child_check(rec != nullptr && !rec->named && rec->status == RecordStatus::scratch, "an unnamed scratch connection");
        testing::child_check(std::strncmp(rec->file_name, tmp.path().c_str(), tmp.path().size()) == 0, "the scratch name lies in TMPDIR");
        std::fputs("scratch data", rec->stream);
        // The entry is already gone, but POSIX keeps an unlinked file's data while it is open, so
        // this must reposition the same stream; reopening by name would find nothing. It also
        // provides the repositioning that C requires between writing and reading a stream.
        testing::statement(2, [] { rewind_unit(10); });
        char back[13] = {};
        testing::child_check(std::fread(back, 1, 12, rec->stream) == 12 && std::strcmp(back, "scratch data") == 0, "the data is read back after REWIND");
        // Asking to keep a scratch file is refused here with 202, whereas the same conflict at
        // OPEN has its own code, 205.
        testing::statement(3, [] { close_unit(10, text_of("KEEP")); });  // 202
      },
      work.path());
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "RTERR-F-202/CLOSE/unit=10/conflicting specifiers.\n");
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  EXPECT_TRUE(std::filesystem::is_empty(work.path()));
}

TEST(ProgramEnd, FlushesAndClosesEveryUnitNewestFirst) {
  TempDir dir;
  ChildResult r = run_in_child(
      [] {
        // This comes before the statements so that the program-end handling is in place when the
        // child returns. Unit 16 is connected by its default name and the others by OPEN, and
        // "sixteen" and "listing" are still to be flushed at that point.
        runtime_start();
        unsetenv("FOR016");
        testing::statement(18, [] { testing::open_with({.unit = 43, .file = text_of("m.txt")}); });
        testing::statement(27, [] { testing::open_with({.unit = 8, .file = text_of("t.txt")}); });
        write_on_16("sixteen");
        std::fputs("listing", stdout);
        // Return normally: the program-end handler closes everything.
      },
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "listing");
  EXPECT_EQ(read_file(dir.file("fort.16")), "sixteen");
  EXPECT_TRUE(r.err.empty());
}

// A close that fails at program end is reported with the last statement's
// context and ends the run with 127 instead of 0.
int failing_fclose(FILE* stream) {
  ::fclose(stream);
  // errno is set after the real close, which could otherwise overwrite it. The stream is truly
  // closed, so the data is written and only the reported result is a failure.
  errno = EIO;
  return EOF;
}

TEST(ProgramEnd, FailingCloseIsReportedWithTheLastStatement) {
  TempDir dir;
  ChildResult r = run_in_child(
      [] {
        runtime_start();
        unsetenv("FOR016");
        testing::statement(149, [] { write_on_16("x"); });
        // The seam is replaced after the write statement has finished, so the failure can only
        // arise when the units are closed at program end.
        system_calls().fclose = failing_fclose;
      },
      dir.path());
  EXPECT_EQ(r.status, 127);
  // The first line is the system's text for EIO, and the 5 in the second is its number on Linux.
  // No runtime code stands after "F-". Unit, statement name and position 149 come from the write,
  // although that statement had already completed.
  EXPECT_EQ(r.err,
            "RTERR/stdio: Input/output error\n"
            "RTERR-F-/unformatted write/unit=16/error code returned by host stdio - 5.\n"
            " File name = fort.16    unformatted, sequential access   record = 1\n" +
                position_line(149));
}

}  // namespace
}  // namespace sstwalk

// Status requests: a statement that asks for its failures (StatusRequest with
// the status bit) is ended by one instead of the run. One row per statement
// kind and failure: the status variable, what each call of the statement
// returns, the unit's state afterwards, and what the next statement on the
// unit meets (a value, a record, a line, or the report that ends the run).
//
// Each row runs in a child process in a fresh directory; the child prints its
// observations on standard output, and a next statement that fails ends it
// with its report on standard error.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "io/listing_writer.h"
#include "io/statement.h"
#include "io/system_calls.h"
#include "io/unit_table.h"
#include "support/child_process.h"
#include "support/hand_over_log.h"
#include "support/open_args.h"
#include "support/statement_bracket.h"

namespace sstwalk {
namespace {

namespace tst = sstwalk::testing;

// One statement with a status request (run at position 2): the status
// variable afterwards and what each of its calls returned.
struct Requested {
  int32_t status = -99;
  std::vector<int> results;
};

// What the child saw, one line of text.
class Seen {
 public:
  Seen& of(const Requested& q) { return results(q.results).status(q.status); }
  Seen& results(const std::vector<int>& values) {
    text_ += "results";
    for (int v : values) text_ += " " + std::to_string(v);
    text_ += "; ";
    return *this;
  }
  Seen& status(int32_t value) { return add("status " + std::to_string(value)); }
  Seen& unit(int32_t number) {
    const UnitRecord* r = find_unit(number);
    if (r == nullptr) return add("unit " + std::to_string(number) + " not connected");
    return add("unit " + std::to_string(number) + (r->at_end ? " at end" : " not at end"));
  }
  Seen& depth() { return add("listing depth " + std::to_string(listing_statement_depth())); }
  Seen& add(const std::string& part) {
    text_ += part + "; ";
    return *this;
  }
  // Printed (and flushed) before the next statement, which may end the run.
  void print() const {
    std::fputs((text_ + "\n").c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  std::string text_;
};

StatusRequest status_into(int32_t& variable) { return {kIostatRequest, &variable}; }

// Stream writes that the "device" refuses: no space left.
size_t refused_fwrite(const void*, size_t, size_t, FILE*) {
  errno = ENOSPC;
  return 0;
}
int refused_fputc(int, FILE*) {
  errno = ENOSPC;
  return EOF;
}
// Every piece through the table (not stored into the stream's buffer), so
// that a refused write is met at the piece it refuses.
void writes_through_the_table() {
  system_calls().fwrite = tst::forward_fwrite;
  system_calls().fputc = tst::forward_fputc;
}
void writes_refused() {
  system_calls().fwrite = refused_fwrite;
  system_calls().fputc = refused_fputc;
}

void open_formatted(int32_t unit, const char* file) {
  tst::statement(1, [&] { tst::open_with({.unit = unit, .file = text_of(file)}); });
}
void open_unformatted(int32_t unit, const char* file) {
  tst::statement(1, [&] {
    tst::open_with({.unit = unit, .file = text_of(file), .form = text_of("UNFORMATTED")});
  });
}

// The next statements, without a request.
void write_line(int32_t unit, int32_t value) {
  tst::statement(3, [&] {
    begin_statement(unit);
    put_integer(value);
    end_statement();
  });
}
int32_t read_value(int32_t unit) {
  int32_t value = -7;
  tst::statement(3, [&] {
    begin_input(unit);
    read_items(ItemKind::int32, 1, 0, &value);
    end_input();
  });
  return value;
}
std::vector<int32_t> read_ints(int32_t unit, int count) {
  std::vector<int32_t> values(static_cast<size_t>(count), -7);
  tst::statement(3, [&] {
    begin_record(unit, Direction::read);
    read_record_items(4, count, values.data());
    end_record(false);
  });
  return values;
}

Requested requested_read(int32_t unit, int32_t* value) {
  Requested q;
  tst::statement(2, [&] {
    q.results.push_back(begin_input(unit, status_into(q.status)));
    q.results.push_back(read_items(ItemKind::int32, 1, 0, value));
    q.results.push_back(end_input());
  });
  return q;
}
Requested requested_record_read(int32_t unit, std::vector<int32_t>& values) {
  Requested q;
  tst::statement(2, [&] {
    q.results.push_back(begin_record(unit, Direction::read, status_into(q.status)));
    q.results.push_back(read_record_items(4, static_cast<int64_t>(values.size()), values.data()));
    q.results.push_back(end_record(false));
  });
  return q;
}
Requested requested_record_write(int32_t unit, int32_t value) {
  Requested q;
  tst::statement(2, [&] {
    q.results.push_back(begin_record(unit, Direction::write, status_into(q.status)));
    q.results.push_back(write_record_items(4, 1, &value));
    q.results.push_back(end_record(false));
  });
  return q;
}
void write_record(int32_t unit, int32_t value) {
  tst::statement(3, [&] {
    begin_record(unit, Direction::write);
    write_record_items(4, 1, &value);
    end_record(false);
  });
}

std::string record_of(const std::vector<int32_t>& values) {
  const auto length = static_cast<int32_t>(values.size() * 4);
  std::string bytes(reinterpret_cast<const char*>(&length), 4);
  bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * 4);
  bytes.append(reinterpret_cast<const char*>(&length), 4);
  return bytes;
}

std::string ints(const std::vector<int32_t>& values) {
  std::string text;
  for (int32_t v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
  return text;
}

std::string report_252(const char* statement, int32_t unit, const char* file, const char* form,
                       int record) {
  return std::string("RTERR-F-252/") + statement + "/unit=" + std::to_string(unit) +
         "/operation attempted after end of file.\n File name = " + file + "    " + form +
         ", sequential access   record = " + std::to_string(record) +
         "\n In source file sstwalk, at line number 3\n";
}

struct Row {
  const char* name;
  std::map<std::string, std::string> files;  // written before the child starts
  std::function<void()> body;                // the statements, in the child
  std::string seen;                          // the child's observation line(s)
  int status = 0;
  std::string err;
  std::map<std::string, std::string> after;  // files as they must be afterwards
};

std::vector<Row> rows() {
  return {
      // Listing statement, write error: the piece that fails and the items
      // after it are dropped; the unit takes the next statement, which goes
      // on from the text already handed over (the failed line never ended).
      {.name = "ListingWriteError",
       .body =
           [] {
             open_formatted(9, "listing.txt");
             int32_t status = -99;
             std::vector<int> r;
             tst::statement(2, [&] {
               writes_through_the_table();
               r.push_back(begin_statement(9, status_into(status)));
               r.push_back(put_integer(1));
               writes_refused();
               r.push_back(put_integer(2));
               r.push_back(put_text("AB", 2));
               r.push_back(end_statement());
             });
             reset_system_calls();
             Seen().results(r).status(status).depth().unit(9).print();
             write_line(9, 4);
           },
       .seen = "results 0 0 1 1 1; status 28; listing depth 0; unit 9 not at end; \n",
       .after = {{"listing.txt", "            1            4\n"}}},

      // Listing statement whose unit cannot be prepared (a read-only
      // connection, 204): ended at its begin call.
      {.name = "ListingOnReadOnlyUnit",
       .files = {{"in.txt", "5\n"}},
       .body =
           [] {
             tst::statement(1, [] {
               tst::open_with({.unit = 9, .action = text_of("READ"), .file = text_of("in.txt")});
             });
             int32_t status = -99;
             std::vector<int> r;
             tst::statement(2, [&] {
               r.push_back(begin_statement(9, status_into(status)));
               r.push_back(put_integer(1));
               r.push_back(end_statement());
             });
             Seen().results(r).status(status).depth().unit(9).add("reads " + std::to_string(read_value(9))).print();
           },
       .seen = "results 1 1 1; status 204; listing depth 0; unit 9 not at end; reads 5; \n",
       .after = {{"in.txt", "5\n"}}},

      // Record write, write error: the record that did not go out leaves
      // nothing; the next record is the file's first.
      {.name = "RecordWriteError",
       .body =
           [] {
             open_unformatted(16, "samples.bin");
             writes_refused();
             const Requested q = requested_record_write(16, 285);
             reset_system_calls();
             Seen().of(q).unit(16).print();
             write_record(16, 7);
           },
       .seen = "results 0 0 1; status 28; unit 16 not at end; \n",
       .after = {{"samples.bin", record_of({7})}}},

      // Record write on a unit connected on first use to a file that cannot be
      // created (FOR016 in a missing directory): the system's error number at
      // the begin call, nothing connected; the next write connects.
      {.name = "RecordWriteUnitCannotBeCreated",
       .body =
           [] {
             setenv("FOR016", "missing/samples.bin", 1);
             const Requested q = requested_record_write(16, 285);
             Seen().of(q).unit(16).print();
             setenv("FOR016", "samples.bin", 1);
             write_record(16, 285);
           },
       .seen = "results 1 1 1; status 2; unit 16 not connected; \n",
       .after = {{"samples.bin", record_of({285})}}},

      // Record read, end of file: the unit is at its end, and its next read
      // meets 252 (here without a request: the run ends with that report).
      {.name = "RecordReadEndOfFile",
       .files = {{"in.bin", ""}},
       .body =
           [] {
             open_unformatted(10, "in.bin");
             std::vector<int32_t> values = {-7};
             const Requested q = requested_record_read(10, values);
             Seen().of(q).unit(10).add("value " + ints(values)).print();
             read_ints(10, 1);
           },
       .seen = "results 2 2 2; status -1; unit 10 at end; value -7; \n",
       .status = 127,
       .err = report_252("unformatted read", 10, "in.bin", "unformatted", 1)},

      // Record read, short record (219): the file is left at the next record,
      // which the next statement reads.
      {.name = "RecordReadShortRecord",
       .files = {{"in.bin", record_of({11}) + record_of({21, 22})}},
       .body =
           [] {
             open_unformatted(10, "in.bin");
             std::vector<int32_t> values = {-7, -7};
             const Requested q = requested_record_read(10, values);
             Seen().of(q).unit(10).add("next record " + ints(read_ints(10, 2))).print();
           },
       .seen = "results 0 1 1; status 219; unit 10 not at end; next record 21 22; \n"},

      // Free-form read, end of file: 2 with status -1, the unit at its end,
      // and the next read meets 252.
      {.name = "FreeFormReadEndOfFile",
       .files = {{"t.txt", ""}},
       .body =
           [] {
             open_formatted(8, "t.txt");
             int32_t value = -7;
             const Requested q = requested_read(8, &value);
             Seen().of(q).unit(8).add("value " + std::to_string(value)).print();
             read_value(8);
           },
       .seen = "results 0 2 2; status -1; unit 8 at end; value -7; \n",
       .status = 127,
       .err = report_252("list-directed read", 8, "t.txt", "formatted", 1)},

      // Free-form read of a unit already at its end, with a request: 252 is
      // an end of file too, met at the begin call.
      {.name = "FreeFormReadAfterEndOfFile",
       .files = {{"t.txt", ""}},
       .body =
           [] {
             open_formatted(8, "t.txt");
             int32_t value = -7;
             requested_read(8, &value);  // meets the end of the file
             const Requested q = requested_read(8, &value);
             Seen().of(q).unit(8).print();
           },
       .seen = "results 2 2 2; status -1; unit 8 at end; \n"},

      // Free-form read, bad value (231): the value's line is used up; the next
      // read takes the line after it.
      {.name = "FreeFormReadBadValue",
       .files = {{"t.txt", "42abc\n7\n"}},
       .body =
           [] {
             open_formatted(8, "t.txt");
             int32_t value = -7;
             const Requested q = requested_read(8, &value);
             Seen().of(q).unit(8).add("value " + std::to_string(value)).add("next reads " + std::to_string(read_value(8))).print();
           },
       .seen = "results 0 1 1; status 231; unit 8 not at end; value -7; next reads 7; \n"},

      // A request the statement cannot honour is refused where it is set:
      // the status bit without a status variable is 201, before anything else.
      {.name = "StatusBitWithoutVariableIsRefused",
       .body =
           [] {
             tst::statement(2, [] { begin_statement(6, {kIostatRequest, nullptr}); });
           },
       .status = 127,
       .err = "RTERR-F-201/list-directed write/unit=6/illegal value for specifier.\n"
              " File name = stdout     formatted, sequential access   record = 0\n"
              " In source file sstwalk, at line number 2\n"},
      {.name = "UnknownRequestBitIsRefused",
       .files = {{"t.txt", "1\n"}},
       .body =
           [] {
             open_formatted(8, "t.txt");
             int32_t status = -99;
             tst::statement(2, [&] { begin_input(8, {kIostatRequest | 32u, &status}); });
           },
       .status = 127,
       .err = "RTERR-F-201/list-directed read/unit=8/illegal value for specifier.\n"
              " File name = t.txt    formatted, sequential access   record = 0\n"
              " In source file sstwalk, at line number 2\n"},
  };
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class StatusRequestRow : public ::testing::TestWithParam<Row> {};

TEST_P(StatusRequestRow, StatusResultsUnitAndNextStatement) {
  const Row& row = GetParam();
  tst::TempDir dir;
  for (const auto& [name, bytes] : row.files) tst::write_file(dir.file(name), bytes);
  const tst::ChildResult r = tst::run_in_child(
      [&] {
        unsetenv("FOR016");
        unsetenv("LANG");
        row.body();
      },
      dir.path());
  EXPECT_EQ(r.status, row.status) << r.err;
  EXPECT_EQ(r.out, row.seen);
  EXPECT_EQ(r.err, row.err);
  for (const auto& [name, bytes] : row.after) {
    EXPECT_EQ(tst::read_file(dir.file(name)), bytes) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, StatusRequestRow, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& row_info) {
                           return std::string(row_info.param.name);
                         });

}  // namespace
}  // namespace sstwalk

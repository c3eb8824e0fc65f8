// sstkit convert: the example inputs written big-endian and with 8-byte
// markers, converted back, give a sstwalk run byte-identical to the run on
// the originals; sub-record chains are joined; inputs without a whole
// framing and an OUT that is IN (under any name) are refused, leaving no
// file behind.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/support/json_schema.h"
#include "kit/support/monthly_name.h"
#include "kit/support/record_bytes.h"
#include "support/child_process.h"

namespace sstwalk {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::marker;
using testing::names_in;
using testing::TempDir;

// A sstwalk-layout file of one record written with other markers and order.
std::string reframed(const std::string& file, int marker_bytes, bool big) {
  // Strips the 4-byte marker from each end, so the input must be a single record of at least 8
  // bytes; a shorter one would wrap the unsigned length.
  std::string payload = file.substr(4, file.size() - 8);
  if (big) {
    // Reverses each 32-bit value in place, bytes 0 1 2 3 becoming 3 2 1 0. The bound leaves a
    // trailing partial value untouched.
    for (size_t k = 0; k + 4 <= payload.size(); k += 4) {
      std::swap(payload[k], payload[k + 3]);
      std::swap(payload[k + 1], payload[k + 2]);
    }
  }
  // Swapping keeps the payload's size, so both markers carry the same length, in the byte order of
  // the values.
  return marker(payload.size(), marker_bytes, big) + payload + marker(payload.size(), marker_bytes, big);
}

// Puts the subcommand ahead of the given arguments and hands back the child's status and both
// streams, so that a test can check refusals as well as successes.
ChildResult convert(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"convert"};
  all.insert(all.end(), args.begin(), args.end());
  return testing::run_program(SSTKIT_BINARY, all, "");
}

TEST(Convert, RoundTripGivesTheSameRun) {
  TempDir original;
  ChildResult made = testing::run_program(SSTWALK_MAKE_INPUTS, {original.path()}, "");
  ASSERT_EQ(made.status, 0) << made.err;

  // Each slot in one of the three foreign framings, then back.
  TempDir foreign;
  TempDir back;
  for (int slot = 1; slot <= 24; ++slot) {
    const std::string name = testing::monthly_name(slot);
    const std::string bytes = testing::read_file(original.file(name));
    // Kind 0 is big-endian with 4-byte markers, 1 little-endian with 8-byte, 2 big-endian with
    // 8-byte: slot 1 gives kind 1, slot 24 kind 0. The 24 slots give eight files of each.
    const int kind = slot % 3;
    testing::write_file(foreign.file(name), reframed(bytes, kind == 0 ? 4 : 8, kind != 1));
    // No framing option is passed, so the tool has to recognise the framing from the bytes; the
    // check on its output below shows that it named the right one.
    const ChildResult r = convert({foreign.file(name), back.file(name)});
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_NE(r.out.find(kind == 0 ? "big-endian with 4-byte" : kind == 1 ? "little-endian with 8-byte"
                                                                         : "big-endian with 8-byte"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(testing::read_file(back.file(name)), bytes) << name;
  }
  // Not a record file, so it skips the conversion, but the comparison of names needs it in both
  // directories.
  fs::copy_file(original.file("tempo_init_sst.txt"), back.file("tempo_init_sst.txt"));
  // Compared before the runs below, so that the directories hold only inputs and whatever the
  // conversions left.
  EXPECT_EQ(names_in(back.path()), names_in(original.path())) << "a temporary file was left behind";

  const ChildResult a = testing::run_program(SSTWALK_BINARY, {}, original.path(), {"FOR016", "LANG"});
  const ChildResult b = testing::run_program(SSTWALK_BINARY, {}, back.path(), {"FOR016", "LANG"});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(b.status, 0) << b.err;
  // A plain truth check keeps a failure to one short message instead of printing both listings.
  EXPECT_TRUE(a.out == b.out) << "the listings differ";
  EXPECT_EQ(testing::read_file(back.file("fort.16")), testing::read_file(original.file("fort.16")));
}

TEST(Convert, SubRecordChainBecomesOneRecord) {
  TempDir dir;
  // Neither part is a whole number of 32-bit values, 6 and 2 bytes, but the joined payload of 8
  // is; a size check made on each part would wrongly refuse this chain.
  const std::string head(6, 'a');
  const std::string tail(2, 'b');
  // Header flag on the first part, trailer flag on the second.
  const std::string chain = marker(6 | 0x80000000u, 4, false) + head + marker(6, 4, false) +
                            marker(2, 4, false) + tail + marker(2 | 0x80000000u, 4, false);
  testing::write_file(dir.file("chain.bin"), chain);
  ASSERT_EQ(convert({dir.file("chain.bin"), dir.file("one.bin")}).status, 0);
  EXPECT_EQ(testing::read_file(dir.file("one.bin")),
            marker(8, 4, false) + head + tail + marker(8, 4, false));
}

TEST(Convert, NewFileGetsTheUsualPermissions) {
  TempDir dir;
  testing::write_file(dir.file("in.bin"), marker(4, 4, true) + "abcd" + marker(4, 4, true));
  ASSERT_EQ(convert({dir.file("in.bin"), dir.file("out.bin")}).status, 0);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("out.bin").c_str(), &st), 0);
  // The mask can be read only by setting it, so the next call puts the old one back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a mask of 022 this expects 0644; an output left at a private temporary file's 0600 would
  // fail.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // The four bytes are one 32-bit value, so big-endian "abcd" comes out as "dcba" between
  // little-endian markers.
  EXPECT_EQ(testing::read_file(dir.file("out.bin")), marker(4, 4, false) + "dcba" + marker(4, 4, false));
}

TEST(Convert, RefusesWithoutWritingAnything) {
  TempDir dir;
  const std::string good = marker(4, 4, true) + "abcd" + marker(4, 4, true);
  testing::write_file(dir.file("good.bin"), good);
  testing::write_file(dir.file("cut.bin"), good.substr(0, 9));
  testing::write_file(dir.file("netcdf.bin"), std::string("CDF\x01", 4) + std::string(60, '\0'));
  // The markers agree with the 3-byte payload, so the framing is whole and only the check on the
  // size of the values can refuse it.
  testing::write_file(dir.file("odd.bin"), marker(3, 4, true) + "abc" + marker(3, 4, true));
  // Both links reach the bytes of good.bin under another name, so comparing path strings would not
  // reveal that OUT is IN.
  ASSERT_EQ(::link(dir.file("good.bin").c_str(), dir.file("hard.bin").c_str()), 0);
  ASSERT_EQ(::symlink("good.bin", dir.file("soft.bin").c_str()), 0);
  // Taken once every input exists, so that any later difference comes from a conversion.
  const std::vector<std::string> before = names_in(dir.path());

  struct Case {
    std::vector<std::string> args;
    std::string words;
  };
  // Where an option forces the wrong framing, good.bin's length stops making sense: its big-endian
  // 4, read as little-endian, is 67108864, far past the end of a 12-byte file.
  const std::vector<Case> cases = {
      {{dir.file("good.bin"), dir.file("good.bin")}, "is the input file itself"},
      {{dir.file("good.bin"), dir.path() + "/./good.bin"}, "is the input file itself"},
      {{dir.file("good.bin"), dir.file("hard.bin")}, "is the input file itself"},
      {{dir.file("good.bin"), dir.file("soft.bin")}, "is the input file itself"},
      {{dir.file("cut.bin"), dir.file("out.bin")}, "record 1: the file ends at byte 9, inside its payload"},
      {{dir.file("netcdf.bin"), dir.file("out.bin")},
       "is not converted: this is a netCDF file (classic format), not a record file: sstkit import"},
      {{dir.file("good.bin"), dir.file("out.bin"), "--from-order", "little"}, "not a whole chain"},
      {{dir.file("good.bin"), dir.file("out.bin"), "--from-markers", "8"}, "not a whole chain"},
      {{dir.file("odd.bin"), dir.file("out.bin")}, "not whole 32-bit values"},
      {{dir.file("none.bin"), dir.file("out.bin")}, "no such file"},
      {{dir.file("good.bin"), dir.file("missing/out.bin")}, "cannot create a file beside it"},
      {{dir.file("good.bin"), dir.file("out.bin"), "--from-order", "middle"}, "middle"},
  };
  for (const Case& c : cases) {
    const ChildResult r = convert(c.args);
    EXPECT_EQ(r.status, 2) << c.words;
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    if (c.words == "middle") continue;  // a usage error of the command line itself
    // The same refusal is run again with JSON output, where the report is read from standard
    // output and must carry an error code of this command.
    std::vector<std::string> with_json = c.args;
    with_json.push_back("--json");
    const ChildResult j = convert(with_json);
    EXPECT_EQ(j.status, 2) << c.words;
    testing::expect_schema("convert", j.out);
    EXPECT_NE(j.out.find("\"error_code\": \"convert."), std::string::npos) << j.out;
  }
  EXPECT_EQ(names_in(dir.path()), before);
  // Matching names alone would miss an overwrite; a write through either link would show here too.
  EXPECT_EQ(testing::read_file(dir.file("good.bin")), good);
}

// Values without record markers, framed as one record in either byte order;
// a directory of files in other framings, converted in place in one command.
TEST(Convert, BarePayloadsAndAWholeDirectory) {
  TempDir dir;
  // The explicit lengths are needed because each piece holds zero bytes, at which a plain C string
  // would end.
  const std::string values = std::string("\x00\x00\x87\x43", 4) + std::string("\x00\x80\x8E\x43", 4);
  testing::write_file(dir.file("bare_le.bin"), values);
  std::string be = values;
  // Each step reverses one whole value, which relies on the size being a multiple of 4; otherwise
  // the last range would run past the end.
  for (size_t k = 0; k < be.size(); k += 4) std::reverse(be.begin() + static_cast<long>(k), be.begin() + static_cast<long>(k) + 4);
  testing::write_file(dir.file("bare_be.bin"), be);
  const std::string framed = marker(8, 4, false) + values + marker(8, 4, false);
  for (const auto& [in, order] : {std::pair{"bare_le.bin", "little"}, std::pair{"bare_be.bin", "big"}}) {
    // Bare values have no length markers to test a byte order against, so the order is given along
    // with the absence of markers.
    const ChildResult r = convert({dir.file(in), dir.file(std::string(in) + ".out"), "--from-markers",
                                   "none", "--from-order", order, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    testing::expect_schema("convert", r.out);
    EXPECT_EQ(testing::read_file(dir.file(std::string(in) + ".out")), framed) << in;
  }

  // Slot 3 big-endian, slot 4 with 8-byte markers, the rest sstwalk's.
  TempDir work;
  for (int slot = 1; slot <= 24; ++slot) {
    const std::string name = testing::monthly_name(slot);
    // All three forms hold the same two values, so a single expected content, the usual framing,
    // serves for every slot afterwards.
    const std::string bytes = slot == 3   ? marker(8, 4, true) + be + marker(8, 4, true)
                              : slot == 4 ? marker(8, 8, false) + values + marker(8, 8, false)
                                          : framed;
    testing::write_file(work.file(name), bytes);
  }
  const ChildResult r = convert({"--directory", work.path(), "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  testing::expect_schema("convert", r.out);
  // Covers the 22 files that already had the right framing as well: they must keep their exact
  // bytes.
  for (int slot = 1; slot <= 24; ++slot) {
    EXPECT_EQ(testing::read_file(work.file(testing::monthly_name(slot))), framed) << slot;
  }
  EXPECT_NE(r.out.find("\"outcome\": \"converted\""), std::string::npos) << r.out;
  // A second pass over the directory just converted must find nothing left to do, so this has to
  // follow the first.
  const ChildResult text = convert({"--directory", work.path()});
  EXPECT_NE(text.out.find("0 files converted"), std::string::npos) << text.out;
}

}  // namespace
}  // namespace sstwalk

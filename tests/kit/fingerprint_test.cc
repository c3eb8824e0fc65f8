// Fingerprints of runs: small record files fingerprinted and compared in
// process (where a divergence starts and ends, the file read back to the same
// comparison, damaged files refused key by key), and sstkit fingerprint and
// compare on one real sstwalk run and copies of it with one thing changed (a
// bit of the first or the last block of the records or the listing, the
// listing's header and what follows its steps, a cut or damaged record
// file), each compared fingerprint against fingerprint and run against
// fingerprint both ways; the whole run's fingerprint file is under 64 KB.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/step_plan.h"
#include "kit/core/fingerprint/fingerprint.h"
#include "kit/core/fingerprint/fingerprint_compare.h"
#include "kit/support/json_schema.h"
#include "kit/support/planted_runs.h"
#include "kit/support/record_bytes.h"
#include "kit/support/shared_run.h"
#include "support/child_process.h"

namespace sstwalk::kit {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::run_program;
using testing::sample_records;
using testing::TempDir;
using testing::write_file;

// Consecutive samples differ by 1/1024, which a float near 280 holds exactly, so no two steps
// share a value: ramp(2000) runs from 280 to about 281.95. Repeated values could let a test pass
// although the wrong step or block had been read.
std::vector<float> ramp(size_t n) {
  std::vector<float> s(n);
  for (size_t k = 0; k < n; ++k) s[k] = 280.0f + static_cast<float>(k) / 1024.0f;
  return s;
}

// The string is taken by value, so one reference can be flipped many times without the changes
// adding up. The offset must lie inside the string, as operator[] does not check it, and bit runs
// from 0 to 7; the cast brings the int result of the XOR back to one byte.
std::string flip_bit(std::string bytes, size_t offset, int bit) {
  bytes[offset] = static_cast<char>(bytes[offset] ^ (1 << bit));
  return bytes;
}

// ---------------------------------------------------------------------------
// In process, on small record files.

struct Expected {
  // Both ends are inclusive steps. A header divergence is written 0 to 0, and a tail divergence as
  // the step after the last one, twice: 132481 for a whole run. The two flags say which of the
  // run's files differ there.
  DivergencePart part;
  int32_t from, to;
  bool records, listing;
};

// Each row changes one place in a run of 2000 records and names the block that must be reported.
// The rows sit on both sides of a block's edge (steps 960 and 961) and at both ends of the run,
// where an off-by-one would show.
TEST(Fingerprint, WhereSmallRunsPart) {
  TempDir dir;
  // A record takes 12 bytes: a 4-byte header, the 4-byte sample, a 4-byte trailer. Step s begins
  // at 12 * (s - 1) with its sample 4 bytes on, so step 960's sample is at 12 * 959 + 4 = 11512
  // and step 961's, already in the next block, at 11524.
  const std::string ref = sample_records(ramp(2000));
  const struct {
    const char* name;
    std::string test;
    std::optional<Expected> divergence;
    RecordStatus status;
  } rows[] = {
      {"the same records", ref, std::nullopt, RecordStatus::whole},
      {"step 1 changed", flip_bit(ref, 4, 0), Expected{DivergencePart::block, 1, 960, true, false},
       RecordStatus::whole},
      {"step 960 changed: the first block's end", flip_bit(ref, 12 * 959 + 4, 0),
       Expected{DivergencePart::block, 1, 960, true, false}, RecordStatus::whole},
      {"step 961 changed: the second block's start", flip_bit(ref, 12 * 960 + 4, 0),
       Expected{DivergencePart::block, 961, 1920, true, false}, RecordStatus::whole},
      {"step 2000 changed: the last block ends with the run", flip_bit(ref, 12 * 1999 + 4, 7),
       Expected{DivergencePart::block, 1921, 2000, true, false}, RecordStatus::whole},
      {"one record fewer", ref.substr(0, 12 * 1999),
       Expected{DivergencePart::block, 1921, 2000, true, false}, RecordStatus::whole},
      {"cut 5 bytes into record 1001", ref.substr(0, 12 * 1000 + 5),
       Expected{DivergencePart::block, 961, 1920, true, false}, RecordStatus::incomplete},
      {"a marker of step 3 damaged", flip_bit(ref, 12 * 2 + 8, 2),
       Expected{DivergencePart::block, 1, 960, true, false}, RecordStatus::damaged},
  };
  const std::string ref_path = dir.file("ref.16");
  write_file(ref_path, ref);
  const MadeFingerprint a = fingerprint_run(ref_path);
  ASSERT_TRUE(a.ok()) << a.error;
  // Blocks hold 960 steps and the last one may be short: 2000 records give 960 + 960 + 80.
  EXPECT_EQ(a.print.records.blocks.size(), 3u);
  // The path names the record file itself, so the fingerprint has no listing part.
  EXPECT_FALSE(a.print.listing);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string test_path = dir.file("test.16");
    write_file(test_path, row.test);
    const MadeFingerprint b = fingerprint_run(test_path);
    // A cut or damaged record file still yields a fingerprint. Its state is told by the status and
    // by the list of problems, not by a failure.
    ASSERT_TRUE(b.ok()) << b.error;
    EXPECT_EQ(b.print.records.status, row.status);
    EXPECT_EQ(b.problems.empty(), row.status == RecordStatus::whole);
    // Made in process, and read back from its file: the same comparison.
    const ReadFingerprint back =
        parse_fingerprint(fingerprint_file_text(b.print), "test.fp.json");
    ASSERT_TRUE(back.ok()) << back.error;
    for (const Fingerprint* test : {&b.print, &back.print}) {
      // Both sides lack a listing here, which is why the note says neither holds one and the
      // listing flag is false in every row.
      const PrintComparison c = compare_sides({"ref", false, a.print, {}}, {"test", true, *test, {}});
      EXPECT_EQ(c.listing_note, "not compared: neither side holds a listing");
      // This has to be an ASSERT, since the lines below dereference the divergence of both c and
      // the row.
      ASSERT_EQ(c.divergence.has_value(), row.divergence.has_value());
      // Finding no divergence is not enough to be identical: the test side's records must also be
      // whole.
      EXPECT_EQ(c.identical(), !row.divergence && row.status == RecordStatus::whole);
      if (!row.divergence) continue;
      EXPECT_EQ(c.divergence->part, row.divergence->part);
      EXPECT_EQ(c.divergence->from_step, row.divergence->from);
      // The range ends with the block or with the longer run, whichever comes first. With 1999
      // records against 2000 it is 1921 to 2000; with 1000 whole records and a cut one it is 961
      // to 1920, the full block although the test side stops inside it.
      EXPECT_EQ(c.divergence->to_step, row.divergence->to);
      EXPECT_EQ(c.divergence->records, row.divergence->records);
      EXPECT_EQ(c.divergence->listing, row.divergence->listing);
    }
  }
}

// One record file carries two faults at once, a damaged marker and a cut end, so that the optional
// entries for both are written and read back.
TEST(Fingerprint, FileReadBackAsWritten) {
  TempDir dir;
  std::string bytes = sample_records(ramp(1500));
  // Bit 5 of the header's low byte turns the length 4 into 36, while the trailer still says 4.
  bytes = flip_bit(bytes, 12 * 99, 5);  // record 100's header
  // The explicit length is needed: built from the literal alone, the string would end at the first
  // zero byte and add one byte instead of three.
  bytes += std::string("\x04\x00\x00", 3);  // record 1501 cut
  write_file(dir.file("fort.16"), bytes);
  write_file(dir.file("listing.txt"), testing::port_listing(1000));
  // Given a directory, the call picks up both fort.16 and listing.txt from it.
  const MadeFingerprint m = fingerprint_run(dir.path());
  ASSERT_TRUE(m.ok()) << m.error;
  const ReadFingerprint r = parse_fingerprint(fingerprint_file_text(m.print), "x");
  ASSERT_TRUE(r.ok()) << r.error;
  const RecordsPrint& w = m.print.records;
  const RecordsPrint& g = r.print.records;
  EXPECT_EQ(g.file, dir.file("fort.16"));
  EXPECT_EQ(g.bytes, 12u * 1500 + 3);
  // The count takes in the damaged record 100 but not the cut record 1501, whose 3 bytes show only
  // in the size and in the cut entry.
  EXPECT_EQ(g.count, 1500u);
  // Damage outranks a cut when the records have both.
  EXPECT_EQ(g.status, RecordStatus::damaged);
  EXPECT_EQ(g.damaged, 1u);
  ASSERT_TRUE(g.first_damaged && g.cut);
  EXPECT_EQ(g.first_damaged->index, 100u);
  // The offset is where the record begins in the file, 12 * 99 = 1188, not the place of a sample
  // or a trailer.
  EXPECT_EQ(g.first_damaged->offset, 12u * 99);
  EXPECT_EQ(g.first_damaged->what, w.first_damaged->what);
  EXPECT_EQ(g.cut->index, 1501u);
  EXPECT_EQ(g.cut->present, 3u);
  EXPECT_EQ(g.blocks, w.blocks);
  ASSERT_TRUE(r.print.listing);
  const ListingPrint& l = *r.print.listing;
  EXPECT_EQ(l.steps, 1000);
  EXPECT_FALSE(l.own_layout);
  // 1000 steps make one full block of 960 and a second one of 40.
  EXPECT_EQ(l.blocks.size(), 2u);
  EXPECT_EQ(l.blocks, m.print.listing->blocks);
  EXPECT_EQ(l.header, m.print.listing->header);
  EXPECT_EQ(l.tail, m.print.listing->tail);
  EXPECT_EQ(l.tail_bytes, m.print.listing->tail_bytes);
  // Damaged and cut records, and a listing that stops before the records.
  EXPECT_EQ(m.problems.size(), 3u);
  // The cut record is listed among the problems but not among the damaged records.
  EXPECT_EQ(m.damaged.size(), 1u);
}

// Every row starts from one good file and changes a single key, so a refusal can come from that
// key alone. The good file has 1000 records, hence 12000 bytes and 2 blocks, the numbers the
// expected messages quote. Changing steps to 2000 asks for 3 listing blocks where the file has 2.
TEST(Fingerprint, DamagedFilesRefusedKeyByKey) {
  TempDir dir;
  write_file(dir.file("fort.16"), sample_records(ramp(1000)));
  write_file(dir.file("listing.txt"), testing::port_listing(1000));
  const MadeFingerprint m = fingerprint_run(dir.path());
  ASSERT_TRUE(m.ok()) << m.error;
  const json good = json::parse(fingerprint_file_text(m.print));
  // If the unedited document did not parse, the refusals below would prove nothing about the
  // edits.
  ASSERT_TRUE(parse_fingerprint(good.dump(), "f").ok());
  const struct {
    const char* name;
    std::function<void(json&)> edit;
    FingerprintFault fault;
    const char* says;
  } rows[] = {
      {"another format", [](json& j) { j["format"] = "other-tool"; },
       FingerprintFault::not_a_fingerprint, "its format is \"other-tool\""},
      {"no format", [](json& j) { j.erase("format"); }, FingerprintFault::not_a_fingerprint,
       "it has no \"format\""},
      {"a newer version", [](json& j) { j["version"] = 2; }, FingerprintFault::newer_version,
       "version 2, newer than version 1"},
      {"version 0", [](json& j) { j["version"] = 0; }, FingerprintFault::not_a_fingerprint,
       "its version is not a number from 1 on"},
      {"version as text", [](json& j) { j["version"] = "1"; }, FingerprintFault::not_a_fingerprint,
       "its version is not a number"},
      {"other blocks", [](json& j) { j["block_steps"] = 480; }, FingerprintFault::not_a_fingerprint,
       "block_steps is not 960"},
      {"a key the format has not", [](json& j) { j["records"]["extra"] = 1; },
       FingerprintFault::not_a_fingerprint, "holds the key \"extra\""},
      {"a key missing", [](json& j) { j["listing"].erase("tail"); },
       FingerprintFault::not_a_fingerprint, "listing has no \"tail\""},
      {"a count the bytes do not hold", [](json& j) { j["records"]["count"] = 999; },
       FingerprintFault::not_a_fingerprint, "records.count is 999, but 12000 bytes hold 1000"},
      {"a negative count", [](json& j) { j["records"]["count"] = -1; },
       FingerprintFault::not_a_fingerprint, "records.count is not a count"},
      {"more records than a run", [](json& j) { j["records"]["count"] = 132481; },
       FingerprintFault::not_a_fingerprint, "records.count is 132481, more than 132480"},
      {"a digest too few", [](json& j) { j["records"]["blocks"].erase(0); },
       FingerprintFault::not_a_fingerprint, "records.blocks holds 1 digests, not the 2 of 12000 bytes"},
      {"a digest that is no digest",
       [](json& j) { j["listing"]["header"] = std::string(64, 'g'); },
       FingerprintFault::not_a_fingerprint, "listing.header is not a SHA-256 digest"},
      {"a status the records do not say", [](json& j) { j["records"]["status"] = "incomplete"; },
       FingerprintFault::not_a_fingerprint, "records.status is \"incomplete\" where the records say \"whole\""},
      {"a cut the bytes do not end in",
       [](json& j) { j["records"]["cut"] = {{"index", 1001}, {"offset", 12000}, {"present", 3}}; },
       FingerprintFault::not_a_fingerprint, "records.cut names a cut record"},
      {"listing blocks for other steps", [](json& j) { j["listing"]["steps"] = 2000; },
       FingerprintFault::not_a_fingerprint, "listing.blocks holds 2 digests, not the 3 of 2000 steps"},
      {"a layout not known", [](json& j) { j["listing"]["layout"] = "free-form"; },
       FingerprintFault::not_a_fingerprint, "listing.layout is \"free-form\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh copy for each row keeps one edit from reaching the next.
    json j = good;
    row.edit(j);
    const ReadFingerprint r = parse_fingerprint(j.dump(2), "f.fp.json");
    EXPECT_EQ(r.fault, row.fault);
    EXPECT_NE(r.error.find(row.says), std::string::npos) << r.error;
    // The message opens with the name handed to parse_fingerprint, so a user can tell which of two
    // files is meant.
    EXPECT_TRUE(r.error.starts_with("f.fp.json: ")) << r.error;
  }
  // Not a whole JSON document: the file cut short.
  const std::string text = fingerprint_file_text(m.print);
  const ReadFingerprint cut = parse_fingerprint(text.substr(0, text.size() / 2), "f");
  EXPECT_EQ(cut.fault, FingerprintFault::not_a_fingerprint);
  EXPECT_NE(cut.error.find("not a whole JSON document"), std::string::npos) << cut.error;
  // A file longer than any fingerprint is refused unread.
  write_file(dir.file("long.json"), "{" + std::string(kFingerprintFileBytes, ' ') + "}");
  const ReadFingerprint long_file = read_fingerprint(dir.file("long.json"));
  EXPECT_EQ(long_file.fault, FingerprintFault::not_a_fingerprint);
  EXPECT_NE(long_file.error.find("more than any fingerprint file"), std::string::npos);
}

// Recognition looks at what the file holds, not at its name, and is looser than parsing: leading
// blanks are passed over, and a "format" key counts even when its value is a number. Files that
// are empty, absent or of another kind answer false instead of failing.
TEST(Fingerprint, KnownByItsContent) {
  TempDir dir;
  write_file(dir.file("fort.16"), sample_records(ramp(10)));
  write_file(dir.file("baseline"), fingerprint_file_text(fingerprint_run(dir.file("fort.16")).print));
  write_file(dir.file("padded"), "\n  \t{\"format\": 1}");
  write_file(dir.file("array.json"), "[1, 2]");
  write_file(dir.file("empty"), "");
  const struct {
    const char* name;
    bool fingerprint;
  } rows[] = {
      {"baseline", true}, {"padded", true},   {"fort.16", false},
      {"array.json", false}, {"empty", false}, {"nowhere", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(looks_like_fingerprint(dir.file(row.name)), row.fingerprint) << row.name;
  }
  // Runs are handed to compare as directories in the same places as fingerprints, so a directory
  // has to be told apart from one.
  EXPECT_FALSE(looks_like_fingerprint(dir.path())) << "a directory";
}

// ---------------------------------------------------------------------------
// sstkit fingerprint and compare on a real run and changed copies of it.

testing::ChildResult sstkit(const std::vector<std::string>& args) {
  // A non-zero exit is not a test failure here; callers check the status themselves, as many of
  // them expect 1 or 2.
  return run_program(SSTKIT_BINARY, args, "");
}

json json_of(const testing::ChildResult& r, const char* schema) {
  testing::expect_schema(schema, r.out);
  // With exceptions turned off, text that is no JSON gives a discarded value, and the check below
  // then reports the command's output and errors instead of the test ending in a throw.
  json j = json::parse(r.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
  return j;
}

// A command refused with status 2: its error code in JSON, and in text
// nothing on standard output and the error once on standard error.
void expect_refused(const std::vector<std::string>& args, const char* code, const char* schema) {
  // The arguments are copied because the same command runs a second time without --json. args[0]
  // must be the subcommand, as the error line is expected to begin with it.
  std::vector<std::string> with_json = args;
  with_json.push_back("--json");
  const auto r = sstkit(with_json);
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_EQ(json_of(r, schema)["error_code"], code) << r.out;
  const auto text = sstkit(args);
  EXPECT_EQ(text.status, 2);
  EXPECT_EQ(text.out, "");
  // The sentence on standard error does not depend on --json; the option only adds a document on
  // standard output.
  EXPECT_EQ(text.err, r.err);
  EXPECT_TRUE(text.err.starts_with("sstkit " + args[0] + ": ")) << text.err;
}

// The byte where line `line` (1-based) of a text begins.
size_t line_start(const std::string& text, int64_t line) {
  size_t at = 0;
  for (size_t k = 0; k < text.size() && line > 1; ++k) {
    if (text[k] != '\n') continue;
    at = k + 1;
    --line;
  }
  return at;
}

// A copy of the run in `dir`: its record file and listing, each changed by
// `records` and `listing` when given, else a link to the run's own.
void copy_run(const std::string& run, const std::string& dir,
              const std::function<std::string(std::string)>& records,
              const std::function<std::string(std::string)>& listing) {
  // The links made below resolve from inside `dir`, so `run` must be an absolute path. Neither
  // name may exist in `dir` yet, since create_symlink throws when its target name is taken.
  std::filesystem::create_directories(dir);
  for (const auto& [name, change] : {std::pair{"fort.16", records}, std::pair{"listing.txt", listing}}) {
    // An empty std::function converts to false, and that is how a caller asks for a file to be
    // left as it is.
    if (change) {
      write_file(dir + "/" + name, change(read_file(run + "/" + name)));
    } else {
      // Linking spares a copy of the file, but the link leads to the shared run: nothing may be
      // written through it.
      std::filesystem::create_symlink(run + "/" + name, dir + "/" + name);
    }
  }
}

// The run directory is shared and must stay unchanged, so tests work on copies under dir_.
// GoogleTest builds a new fixture object for each test, which gives each its own temporary
// directory and its own reference fingerprint.
class FingerprintRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = testing::shared_run_directory("fingerprint_test");
    ASSERT_FALSE(run_.empty());
    ref_print_ = dir_.file("ref.fp.json");
    const auto r = sstkit({"fingerprint", run_, "-o", ref_print_, "--json"});
    // A fatal failure in SetUp keeps the test body from running, so the tests can count on the
    // reference fingerprint having been made.
    ASSERT_EQ(r.status, 0) << r.err;
    ref_json_ = json_of(r, "fingerprint");
    testing::expect_schema("fingerprint-file", read_file(ref_print_));
  }

  TempDir dir_;
  std::string run_, ref_print_;
  json ref_json_;
};

TEST_F(FingerprintRuns, WholeRunInAFewKilobytes) {
  EXPECT_EQ(ref_json_["written"], true);
  // 132480 steps divide evenly into 138 blocks of 960, so the last block is a full one.
  EXPECT_EQ(ref_json_["blocks"], 138);
  EXPECT_EQ(ref_json_["records"]["count"], kStepCount);
  EXPECT_EQ(ref_json_["records"]["status"], "whole");
  EXPECT_EQ(ref_json_["listing"]["steps"], kStepCount);
  EXPECT_EQ(ref_json_["listing"]["layout"], "sstwalk");
  EXPECT_EQ(ref_json_["listing"]["tail_bytes"], 0);
  EXPECT_EQ(ref_json_["problems"], json::array());
  const uint64_t size = std::filesystem::file_size(ref_print_);
  EXPECT_EQ(ref_json_["bytes"], size);
  // Most of the file is digests: 138 for the records and 138 for the listing, at 64 characters
  // each, come to 17664 characters, which leaves ample room under 65536.
  EXPECT_LT(size, 64u * 1024);
  const json file = json::parse(read_file(ref_print_));
  EXPECT_EQ(file["format"], "sstkit-fingerprint");
  EXPECT_EQ(file["version"], 1);
  EXPECT_EQ(file["records"]["blocks"].size(), 138u);
  EXPECT_EQ(file["listing"]["blocks"].size(), 138u);
  // The same run gives the same file, byte for byte.
  const std::string again = dir_.file("again.fp.json");
  ASSERT_EQ(sstkit({"fingerprint", run_, "-o", again}).status, 0);
  // Byte equality holds only if nothing that varies between calls, such as the time or the
  // output's path, gets into the file. The run is named the same way both times because the record
  // file's path is part of the fingerprint.
  EXPECT_EQ(read_file(again), read_file(ref_print_));
}

// Each row goes through the real command twice over: the changed copy is fingerprinted, then
// compared in three pairings that must all give the same answer, since a fingerprint has to stand
// in for its run on either side.
TEST_F(FingerprintRuns, ChangedCopiesComparedEveryWay) {
  using Change = std::function<std::string(std::string)>;
  const Change none;
  // The sample of a step with one bit flipped.
  auto sample_bit = [](int32_t step) {
    // The step is captured by value because the function outlives this call. For step 132480 the
    // offset is 12 * 132479 + 4 = 1589752, 8 bytes before the end of the file.
    return Change([step](std::string b) { return flip_bit(b, 12 * static_cast<size_t>(step - 1) + 4, 0); });
  };
  const struct {
    const char* name;
    Change records, listing;
    // Status 1 means that the fingerprint was made but the run has problems; 2 is kept for
    // refusals.
    int fingerprint_status;
    const char* status;        // of the records
    uint64_t count;            // records
    int64_t listing_steps;
    std::optional<Expected> divergence;
  } rows[] = {
      {"the same run", none, none, 0, "whole", 132480, 132480, std::nullopt},
      {"one bit of step 1's sample", sample_bit(1), none, 0, "whole", 132480, 132480,
       Expected{DivergencePart::block, 1, 960, true, false}},
      {"one bit of step 132480's sample", sample_bit(132480), none, 0, "whole", 132480, 132480,
       Expected{DivergencePart::block, 131521, 132480, true, false}},
      {"one bit of step 1's listing (its first line's MB 11 read as 10)", none,
       [](std::string l) { return flip_bit(l, line_start(l, 4) - 2, 0); }, 0, "whole", 132480,
       132480, Expected{DivergencePart::block, 1, 960, false, true}},
      {"one bit of the last step's listing (its FB's last digit)", none,
       [](std::string l) { return flip_bit(l, l.find_last_of("0123456789"), 0); }, 0,
       "whole", 132480, 132480, Expected{DivergencePart::block, 131521, 132480, false, true}},
      {"the echoed start-time value", none,
       [](std::string l) { return flip_bit(l, line_start(l, 3) - 2, 1); }, 0, "whole", 132480,
       132480, Expected{DivergencePart::header, 0, 0, false, true}},
      {"a failure report after the last step", none,
       [](std::string l) {
         return l + "RTERR-F-27/list-directed write/unit=6/File too large\n";
       },
       1, "whole", 132480, 132480, Expected{DivergencePart::tail, 132481, 132481, false, true}},
      {"records cut 7 bytes into record 70001", [](std::string b) { return b.substr(0, 12 * 70000 + 7); },
       none, 1, "incomplete", 70000, 132480,
       Expected{DivergencePart::block, 69121, 70080, true, false}},
      {"a marker of record 5000 damaged",
       [](std::string b) { return flip_bit(b, 12 * 4999, 4); }, none, 1, "damaged", 132480,
       132480, Expected{DivergencePart::block, 4801, 5760, true, false}},
      {"the listing in another layout, same values", none,
       [](std::string) { return testing::port_listing(kStepCount); }, 0, "whole", 132480, 132480,
       Expected{DivergencePart::header, 0, 0, false, true}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string test = dir_.file("test");
    // The previous row's copy must go first, as copy_run cannot link over existing names.
    // remove_all deletes the links themselves and leaves the shared run's files alone.
    std::filesystem::remove_all(test);
    copy_run(run_, test, row.records, row.listing);
    const std::string test_print = dir_.file("test.fp.json");
    const auto made = sstkit({"fingerprint", test, "-o", test_print, "--json"});
    EXPECT_EQ(made.status, row.fingerprint_status) << made.err;
    const json m = json_of(made, "fingerprint");
    // The file is read for rows with status 1 too: problems in a run do not stop its fingerprint
    // from being written.
    testing::expect_schema("fingerprint-file", read_file(test_print));
    EXPECT_EQ(m["records"]["status"], row.status);
    EXPECT_EQ(m["records"]["count"], row.count);
    EXPECT_EQ(m["listing"]["steps"], row.listing_steps);
    EXPECT_EQ(m["problems"].empty(), row.fingerprint_status == 0) << m["problems"];

    const bool whole = std::string(row.status) == "whole";
    // compare exits with 0 only for sides that match and records that are whole, else with 1, the
    // same rule as identical() in process.
    const int status = !row.divergence && whole ? 0 : 1;
    const std::vector<std::string> pairs[] = {
        {ref_print_, test_print}, {ref_print_, test}, {run_, test_print}};
    for (const auto& pair : pairs) {
      SCOPED_TRACE(pair[0] + " against " + pair[1]);
      const auto r = sstkit({"compare", pair[0], pair[1], "--json"});
      EXPECT_EQ(r.status, status) << r.err;
      const json c = json_of(r, "compare");
      EXPECT_EQ(c["identical"], status == 0);
      EXPECT_EQ(c["listing_compared"], true);
      // The path decides the kind: the directory is reported as a run, the .fp.json file as a
      // fingerprint.
      EXPECT_EQ(c["test"]["kind"], pair[1] == test ? "run" : "fingerprint");
      EXPECT_EQ(c["test"]["records"]["status"], row.status);
      if (!row.divergence) {
        EXPECT_TRUE(c["divergence"].is_null()) << c["divergence"];
        continue;
      }
      const json& d = c["divergence"];
      EXPECT_EQ(d["part"], row.divergence->part == DivergencePart::header ? "header"
                           : row.divergence->part == DivergencePart::tail ? "tail"
                                                                           : "block");
      EXPECT_EQ(d["from_step"], row.divergence->from);
      EXPECT_EQ(d["to_step"], row.divergence->to);
      EXPECT_EQ(d["records"], row.divergence->records);
      EXPECT_EQ(d["listing"], row.divergence->listing);
    }
    // The text says where it starts.
    const auto text = sstkit({"compare", ref_print_, test});
    // Header and tail divergences have no range of steps to print, so this line is looked for with
    // blocks only.
    if (row.divergence && row.divergence->part == DivergencePart::block) {
      const std::string line = "divergence: steps " + std::to_string(row.divergence->from) +
                               " to " + std::to_string(row.divergence->to);
      EXPECT_NE(text.out.find(line), std::string::npos) << text.out;
    }
    if (!whole) {
      // The count tells the two apart: a cut file has fewer whole records, while a damaged marker
      // leaves all 132480 counted.
      const char* words = row.count < 132480 ? "an incomplete run" : "a damaged run";
      EXPECT_NE(text.out.find(words), std::string::npos) << text.out;
    }
  }
}

TEST_F(FingerprintRuns, CommandRefusals) {
  // A record file alone has no listing.
  const auto alone = sstkit({"fingerprint", run_ + "/fort.16", "-o", dir_.file("records.fp.json"), "--json"});
  // Having no listing is not a problem: the command still exits with 0 and gives the listing as
  // null.
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_TRUE(json_of(alone, "fingerprint")["listing"].is_null());

  // This text is no valid listing either, yet its row expects output_is_input, so the clash of
  // paths has to be noticed before the listing's content is judged.
  write_file(dir_.file("l.txt"), "x\n");
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* code;
  } rows[] = {
      {"a fingerprint for a run", {ref_print_, "-o", dir_.file("x.fp.json")}, "fingerprint.not_a_run"},
      {"a missing run", {dir_.file("nowhere"), "-o", dir_.file("x.fp.json")}, "fingerprint.unreadable"},
      {"a listing that is no listing", {run_, "--listing", run_ + "/fort.16", "-o", dir_.file("x.fp.json")},
       "fingerprint.not_a_listing"},
      {"a listing that cannot be read", {run_, "--listing", dir_.file("nowhere"), "-o", dir_.file("x.fp.json")},
       "fingerprint.listing_unreadable"},
      {"the output is the run's listing", {run_ + "/fort.16", "--listing", dir_.file("l.txt"), "-o", dir_.file("l.txt")},
       "fingerprint.output_is_input"},
      {"an output that cannot be written", {run_, "-o", dir_.file("nowhere/x.fp.json")},
       "fingerprint.cannot_write"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"fingerprint"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    expect_refused(args, row.code, "fingerprint");
  }
  // The refused rows name this same output, so one check after the loop shows that none of them
  // left a file behind.
  EXPECT_FALSE(testing::file_exists(dir_.file("x.fp.json")));
  // The listing that was also named as output keeps its content, so the refusal came before the
  // file was opened for writing.
  EXPECT_EQ(read_file(dir_.file("l.txt")), "x\n");
}

TEST_F(FingerprintRuns, CompareRefusalsAndAListingAlone) {
  const std::string records_only = dir_.file("records.fp.json");
  ASSERT_EQ(sstkit({"fingerprint", run_ + "/fort.16", "-o", records_only}).status, 0);
  const auto note = sstkit({"compare", ref_print_, records_only, "--json"});
  // A listing on one side only is left out of the comparison and explained in a note; matching
  // records still give status 0.
  EXPECT_EQ(note.status, 0) << note.err;
  const json n = json_of(note, "compare");
  EXPECT_EQ(n["listing_compared"], false);
  EXPECT_EQ(n["listing_note"], "not compared: only REF (" + ref_print_ + ") holds a listing");

  // The first 4000 bytes end long before the digests do, so the file still opens like a
  // fingerprint but is not a whole JSON document.
  write_file(dir_.file("damaged.fp.json"), read_file(ref_print_).substr(0, 4000));
  write_file(dir_.file("foreign.json"), "{\"format\": \"netcdf-metadata\", \"version\": 1}\n");
  json newer = json::parse(read_file(ref_print_));
  // Everything else in the document stays valid, so the version alone must lead to newer_version.
  // The file is saved without an extension to show that its content is what marks it as a
  // fingerprint.
  newer["version"] = 2;
  write_file(dir_.file("newer"), newer.dump(2));
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* code;
  } rows[] = {
      {"a damaged fingerprint", {run_, dir_.file("damaged.fp.json")}, "compare.not_a_fingerprint"},
      {"a foreign JSON document", {dir_.file("foreign.json"), run_}, "compare.not_a_fingerprint"},
      {"a newer version, its name no fingerprint's", {dir_.file("newer"), ref_print_},
       "compare.newer_version"},
      {"a missing run against a fingerprint", {ref_print_, dir_.file("nowhere")}, "compare.unreadable"},
      {"a tolerance", {"--ulp", "1", run_, ref_print_}, "compare.fingerprint_option"},
      {"inputs", {ref_print_, run_, "--inputs", run_}, "compare.fingerprint_option"},
      {"listings", {ref_print_, run_, "--listing", run_ + "/listing.txt", run_ + "/listing.txt"},
       "compare.fingerprint_option"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"compare"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    // The option rows are refused because a digest tells only equal from different: it cannot say
    // how many ULPs apart two values are.
    expect_refused(args, row.code, "compare");
  }
}

}  // namespace
}  // namespace sstwalk::kit

// sstkit suite with fingerprint baselines, by the built sstkit: what
// `suite baseline --fingerprint` keeps of a real sstwalk run and of a failed
// one (small files only, the fingerprint `sstkit fingerprint` writes), the
// verdicts of real and stand-in builds against them (the first differing
// block named as compare names it, the policy that could not be applied,
// failures and their reports), the JSON against docs/json/suite.schema.json,
// the JUnit message and the page; then stand-in builds for a report kept by
// its digest alone, a run that cannot be kept as a fingerprint, and a
// blessing that replaces a fingerprint baseline.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kit/core/files/digest.h"
#include "kit/suite/baseline.h"
#include "kit/suite/run_files.h"
#include "kit/suite/suite_file.h"
#include "kit/suite/verdict.h"
#include "kit/support/json_schema.h"
#include "kit/support/run_suite.h"
#include "kit/support/monthly_name.h"
#include "kit/support/record_bytes.h"
#include "support/child_process.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChildResult;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

ChildResult sstkit(const std::vector<std::string>& args, const std::string& dir) {
  return testing::run_program(SSTKIT_BINARY, args, dir);
}

// A TOML string.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string build_entry(const std::string& name, const std::vector<std::string>& command,
                        const std::string& extra = "") {
  std::string entry = "[[build]]\nname = '";
  entry.append(name).append("'\ncommand = [");
  for (size_t k = 0; k < command.size(); ++k) entry.append(k == 0 ? "" : ", ").append(quoted(command[k]));
  return entry.append("]\n").append(extra);
}

std::string sh_build(const std::string& name, const std::string& script, const std::string& extra = "") {
  return build_entry(name, {"/bin/sh", "-c", script}, extra);
}

// sstwalk, then, when it completed, the low byte of the sample of each of
// `steps` set to 1 (a different record, still well framed).
std::string changing_build(const std::string& name, const std::vector<int>& steps,
                           const std::string& extra = "") {
  std::string script = "\"" + std::string(SSTWALK_BINARY) + "\" || exit $?";
  for (int step : steps) {
    script += "; printf \"\\\\001\" | dd of=fort.16 bs=1 seek=" + std::to_string(12 * (step - 1) + 4) +
              " conv=notrunc status=none";
  }
  return sh_build(name, script, extra);
}

// The example inputs and a case whose slot 7 is cut (its baseline is a
// failure), beside a suite file of `builds` (kit/support/run_suite.h).
struct FingerprintSuite : testing::RunSuite {
  explicit FingerprintSuite(const std::string& builds) : RunSuite(builds, "fingerprints") {}
};

uint64_t bytes_in(const std::string& directory) {
  uint64_t total = 0;
  for (const auto& e : fs::directory_iterator(directory)) total += e.file_size();
  return total;
}

TEST(SuiteFingerprint, KeptSmallJudgedBlockByBlockAndReported) {
  const std::string headline = "RTERR-F-217/unformatted read/unit=43/attempt to read past end of file.";
  FingerprintSuite s(build_entry("reference", {SSTWALK_BINARY}) + changing_build("first", {5}) +
             changing_build("last", {132000}, "policy = { nan = 'any' }\n") +
             changing_build("both", {5, 132000}) + build_entry("listing", {SUITE_BUILD, "listing"}) +
             build_entry("exact", {SSTWALK_BINARY}, "policy = { records = { ulp = 1 }, nan = 'any' }\n") +
             build_entry("broken", {SUITE_BUILD, "cut"}) +
             sh_build("chatty", "\"" + std::string(SSTWALK_BINARY) + "\" || { s=$?; echo more; exit $s; }") +
             build_entry("silent", {"/bin/true"}));

  // A full baseline first, then replaced by fingerprints: only small files stay.
  ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", "reference"}, s.root).status, 0);
  ASSERT_TRUE(fs::exists(s.file("baselines/example/listing.txt")));
  const ChildResult kept =
      sstkit({"suite", "baseline", "suite.toml", "--build", "reference", "--fingerprint", "--force"}, s.root);
  ASSERT_EQ(kept.status, 0) << kept.out << kept.err;
  const std::vector<std::string> stored = testing::split_lines(kept.out);
  ASSERT_EQ(stored.size(), 2u) << kept.out;
  EXPECT_TRUE(stored[0].starts_with("stored reference / example in " + s.file("baselines/example") +
                                    " as a fingerprint (status 0, "))
      << stored[0];
  EXPECT_TRUE(stored[1].starts_with("stored reference / cut-slot7 in " + s.file("baselines/cut-slot7") +
                                    " as a fingerprint (status 127, "))
      << stored[1];
  const std::string base = s.file("baselines/example"), run = s.file("results/reference/example");
  EXPECT_EQ(testing::names_in(base),
            (std::vector<std::string>{"baseline.toml", "fingerprint.json", "report.txt", "run.toml"}));
  EXPECT_EQ(testing::names_in(s.file("baselines/cut-slot7")),
            (std::vector<std::string>{"baseline.toml", "report.txt", "run.toml"}));
  // The fingerprint is sstkit fingerprint's of the run, byte for byte.
  ASSERT_EQ(sstkit({"fingerprint", run, "-o", s.file("run.fp.json")}, s.root).status, 0);
  EXPECT_EQ(read_file(base + "/fingerprint.json"), read_file(s.file("run.fp.json")));
  EXPECT_LT(fs::file_size(base + "/fingerprint.json"), 24u * 1024);
  // baseline.toml and run.toml each carry the run's provenance, the
  // processor's flags among it (a kilobyte or two on x86-64).
  EXPECT_LT(fs::file_size(base + "/baseline.toml"), 4096u);
  EXPECT_LT(fs::file_size(base + "/run.toml"), 4096u);
  EXPECT_EQ(fs::file_size(base + "/report.txt"), 0u);
  EXPECT_LT(bytes_in(base), 32u * 1024)
      << "where the run's record file and listing hold "
      << fs::file_size(run + "/fort.16") + fs::file_size(run + "/listing.txt");
  EXPECT_LT(bytes_in(s.file("baselines/cut-slot7")), 8192u);
  EXPECT_EQ(read_file(s.file("baselines/cut-slot7/report.txt")),
            read_file(s.file("results/reference/cut-slot7/report.txt")));
  // What baseline.toml says of the outputs it no longer holds.
  const BaselineInfo info = read_baseline(base);
  ASSERT_TRUE(info.present);
  EXPECT_EQ(info.kind, BaselineKind::fingerprint);
  ASSERT_TRUE(info.records && info.listing && info.report);
  for (const auto& [kept_file, name] : {std::pair{info.records, "fort.16"}, {info.listing, "listing.txt"}}) {
    const FileDigest d = sha256_file(run + "/" + name);
    EXPECT_EQ(kept_file->bytes, d.bytes) << name;
    EXPECT_EQ(kept_file->digest, d.digest) << name;
  }
  const BaselineInfo failure = read_baseline(s.file("baselines/cut-slot7"));
  EXPECT_EQ(failure.kind, BaselineKind::fingerprint);
  EXPECT_EQ(failure.outcome.status, 127);
  EXPECT_FALSE(failure.records) << "the failed run wrote no record file";
  ASSERT_TRUE(failure.listing);
  EXPECT_EQ(failure.listing->bytes, fs::file_size(s.file("results/reference/cut-slot7/listing.txt")));

  const ChildResult r =
      sstkit({"suite", "run", "suite.toml", "--json", "--junit", "junit.xml", "--html", "page.html"}, s.root);
  EXPECT_EQ(r.status, 1) << r.err;
  testing::expect_schema("suite", r.out);
  const json doc = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << r.out;
  std::map<std::string, json> runs;
  for (const json& e : doc.at("runs"))
    runs[e.at("build").get<std::string>() + "/" + e.at("case").get<std::string>()] = e;

  // An OK run is kept small, without its listing: judged again against the
  // fingerprint baseline (as collect judges the runs it did not wait for),
  // its recorded digests still make it OK, and a record changed since makes
  // it DIFFERS.
  EXPECT_EQ(runs.at("reference/example").at("kept"), "small");
  {
    const SuiteLoad load = load_suite(s.file("suite.toml"));
    ASSERT_FALSE(load.error);
    const RunOrder order = run_order(load.suite, RunPick{0, 0});
    ASSERT_EQ(order.directory, s.file("results/reference/example"));
    const BaselineInfo baseline = read_baseline(s.file("baselines/example"));
    EXPECT_EQ(judge_run(order, read_outcome(order.directory), baseline).verdict, Verdict::ok);
    std::string records = read_file(order.directory + "/fort.16");
    records[100] = static_cast<char>(records[100] ^ 1);
    write_file(order.directory + "/fort.16", records);
    const RunVerdict changed = judge_run(order, read_outcome(order.directory), baseline);
    EXPECT_EQ(changed.verdict, Verdict::differs);
    EXPECT_EQ(changed.reason, Reason::structure);
    records[100] = static_cast<char>(records[100] ^ 1);
    write_file(order.directory + "/fort.16", records);
  }

  auto block = [](int from, int to, bool records, bool listing) {
    return json{
        {"part", "block"}, {"from_step", from}, {"to_step", to}, {"records", records}, {"listing", listing}};
  };
  const std::string first_days = " (2007-11-15 00:01:30 to 2007-11-16 00:00:00)";
  const std::string last_days = " (2008-03-31 00:01:30 to 2008-04-01 00:00:00)";
  const struct {
    const char* run;
    const char* verdict;
    const char* reason;
    std::string why;
    json divergence;
  } rows[] = {
      {"reference/example", "OK", "none", "", nullptr},
      {"reference/cut-slot7", "OK", "none", "", nullptr},
      {"first/example", "DIFFERS", "records",
       "the records differ from the baseline's fingerprint in steps 1 to 960" + first_days,
       block(1, 960, true, false)},
      {"first/cut-slot7", "OK", "none", "", nullptr},
      {"last/example", "DIFFERS", "records",
       "the records differ from the baseline's fingerprint in steps 131521 to 132480" + last_days +
           "; judged bit for bit: a fingerprint baseline cannot apply nan = \"any\"",
       block(131521, 132480, true, false)},
      {"last/cut-slot7", "OK", "none", "", nullptr},
      // The first of the two differing blocks is named.
      {"both/example", "DIFFERS", "records",
       "the records differ from the baseline's fingerprint in steps 1 to 960" + first_days,
       block(1, 960, true, false)},
      {"both/cut-slot7", "OK", "none", "", nullptr},
      {"listing/example", "DIFFERS", "listing",
       "the listing differs from the baseline's fingerprint in steps 1 to 960" + first_days,
       block(1, 960, false, true)},
      {"listing/cut-slot7", "OK", "none", "", nullptr},
      {"exact/example", "OK", "none",
       "judged bit for bit: a fingerprint baseline cannot apply records = { ulp = 1 } and nan = \"any\"",
       nullptr},
      // A failed run's policy is not asked for: its outputs go byte for byte.
      {"exact/cut-slot7", "OK", "none", "", nullptr},
      {"broken/example", "FAILED", "run_failed", "status 127, " + headline, nullptr},
      {"broken/cut-slot7", "DIFFERS", "report",
       "the failure report differs at line 2: ' File name = monthly_sst05.bin    unformatted, sequential "
       "access   record = 1' where the baseline has ' File name = monthly_sst07.bin    unformatted, "
       "sequential access   record = 1'",
       nullptr},
      {"chatty/example", "OK", "none", "", nullptr},
      {"chatty/cut-slot7", "DIFFERS", "partial_output",
       "the listing.txt written before the failure differs from the baseline's", nullptr},
      // A complete run that wrote no record file cannot be fingerprinted.
      {"silent/example", "DIFFERS", "structure", s.file("results/silent/example/fort.16") + ": no such file",
       nullptr},
      {"silent/cut-slot7", "DIFFERS", "status",
       "status 0 where the baseline ended with status 127 (" + headline + ")", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.run);
    ASSERT_EQ(runs.count(row.run), 1u);
    const json& e = runs.at(row.run);
    EXPECT_EQ(e.at("verdict"), row.verdict);
    EXPECT_EQ(e.at("reason"), row.reason);
    EXPECT_EQ(e.at("why"), row.why);
    EXPECT_EQ(e.at("divergence"), row.divergence);
    EXPECT_EQ(e.at("cause"), nullptr);
    EXPECT_EQ(e.at("comparison"), nullptr);
    if (row.divergence.is_null()) continue;
    // compare names the same block between the baseline's fingerprint and the run.
    const std::string directory = e.at("paths").at("directory");
    const ChildResult c = sstkit({"compare", base + "/fingerprint.json", directory, "--json"}, s.root);
    EXPECT_EQ(c.status, 1) << c.err;
    const json compared = json::parse(c.out, nullptr, false);
    ASSERT_TRUE(compared.is_object()) << c.out << c.err;
    for (const char* key : {"part", "from_step", "to_step", "records", "listing"}) {
      EXPECT_EQ(compared.at("divergence").at(key), row.divergence.at(key)) << key;
    }
  }
  EXPECT_EQ(runs.size(), std::size(rows));
  // A baseline that lost its fingerprint is no fingerprint to compare with.
  fs::remove(base + "/fingerprint.json");
  const ChildResult lost =
      sstkit({"suite", "run", "suite.toml", "--build", "reference", "--case", "example"}, s.root);
  EXPECT_EQ(lost.status, 1) << lost.err;
  EXPECT_EQ(testing::split_lines(lost.out).at(0),
            "reference / example ... DIFFERS: the baseline's fingerprint: " + base +
                "/fingerprint.json: no such file");

  const std::string junit = read_file(s.file("junit.xml"));
  EXPECT_NE(junit.find("message=\"last / example ... DIFFERS: the records differ from the baseline&#39;s "
                       "fingerprint in steps 131521 to 132480"),
            std::string::npos)
      << junit;
  const std::string page = read_file(s.file("page.html"));
  EXPECT_NE(page.find("<tr><th>first differing block</th><td>steps 131521 to 132480</td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("no picture: the baseline is a fingerprint"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Stand-in builds on a case of one file.

struct SmallSuite {
  TempDir dir;
  std::string root;
  explicit SmallSuite(const std::string& builds) {
    fs::create_directories(dir.file("cases/a"));
    write_file(dir.file("cases/a/monthly_sst01.bin"), "input bytes");
    write_file(dir.file("suite.toml"), builds + "[[case]]\nname = 'a'\ninputs = 'cases/a'\n");
    root = fs::canonical(dir.path()).string();
  }
  std::string file(const std::string& name) const { return root + "/" + name; }
  ChildResult kit(const std::vector<std::string>& args) const { return sstkit(args, root); }
};

TEST(SuiteFingerprint, LongReportsByTheirDigestAndRunsThatCannotBeKept) {
  // 5000 bytes of standard error, past what a fingerprint baseline keeps as it is.
  const std::string flood = "head -c 5000 /dev/zero | tr \"\\\\0\" x >&2";
  SmallSuite s(sh_build("long", flood + "; exit 3") + sh_build("longer", flood + "; echo y >&2; exit 3") +
               sh_build("short", "echo boom >&2; exit 3") + sh_build("status0", "echo one"));
  const ChildResult kept = s.kit({"suite", "baseline", "suite.toml", "--build", "long", "--fingerprint"});
  ASSERT_EQ(kept.status, 0) << kept.out << kept.err;
  EXPECT_EQ(testing::names_in(s.file("baselines/a")),
            (std::vector<std::string>{"baseline.toml", "run.toml"}));
  const BaselineInfo info = read_baseline(s.file("baselines/a"));
  ASSERT_TRUE(info.report);
  EXPECT_EQ(info.report->bytes, 5000u);

  const struct {
    const char* build;
    const char* verdict;
    std::string why;
  } rows[] = {
      {"long", "OK", ""},
      {"longer", "DIFFERS", "the failure report differs from the baseline's, which keeps its SHA-256 alone"},
      {"short", "DIFFERS", "the failure report differs from the baseline's, which keeps its SHA-256 alone"},
      {"status0", "DIFFERS", "status 0 where the baseline ended with status 3"},
  };
  const ChildResult r = s.kit({"suite", "run", "suite.toml", "--json"});
  EXPECT_EQ(r.status, 1) << r.err;
  testing::expect_schema("suite", r.out);
  const json doc = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << r.out;
  ASSERT_EQ(doc.at("runs").size(), std::size(rows));
  for (size_t k = 0; k < std::size(rows); ++k) {
    const json& e = doc.at("runs").at(k);
    SCOPED_TRACE(rows[k].build);
    EXPECT_EQ(e.at("build"), rows[k].build);
    EXPECT_EQ(e.at("verdict"), rows[k].verdict);
    EXPECT_EQ(e.at("why"), rows[k].why);
    EXPECT_EQ(e.at("divergence"), nullptr);
  }

  // A complete run whose outputs are no run's cannot be kept as a
  // fingerprint; the baseline it would have replaced stays.
  const std::string before = read_file(s.file("baselines/a/baseline.toml"));
  const ChildResult refused =
      s.kit({"suite", "baseline", "suite.toml", "--build", "status0", "--fingerprint", "--force"});
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(
      refused.out.find("not stored status0 / a: cannot keep the run of status0 on a as a fingerprint: "),
      std::string::npos)
      << refused.out;
  EXPECT_EQ(read_file(s.file("baselines/a/baseline.toml")), before);
  EXPECT_EQ(testing::names_in(s.file("baselines")), (std::vector<std::string>{"a"}));
}

TEST(SuiteFingerprint, BlessingReplacesAFingerprintBaseline) {
  SmallSuite s(sh_build("ref", "echo one; echo why >&2; exit 3") + sh_build("new", "echo two; exit 3"));
  ASSERT_EQ(s.kit({"suite", "baseline", "suite.toml", "--build", "ref", "--fingerprint"}).status, 0);
  ASSERT_EQ(s.kit({"suite", "run", "suite.toml", "--build", "new"}).status, 1);  // its report differs
  // The digest of the fingerprint baseline as sha256sum gives it.
  const ChildResult sum = testing::run_program(
      "/bin/sh",
      {"-c", "cd \"$1\" && LC_ALL=C sha256sum $(LC_ALL=C ls -A) | sha256sum", "sh", s.file("baselines/a")},
      "");
  ASSERT_EQ(sum.status, 0) << sum.err;
  const ChildResult blessed = s.kit(
      {"suite", "bless", "suite.toml", "--build", "new", "--case", "a", "--reason", "new output", "--json"});
  ASSERT_EQ(blessed.status, 0) << blessed.out << blessed.err;
  const json blessing = json::parse(blessed.out).at("blessing");
  EXPECT_EQ(blessing.at("replaced"),
            (json{{"directory", s.file("baselines/a")}, {"sha256", sum.out.substr(0, 64)}}));
  // new is judged against its blessed run; ref against the fingerprint still.
  const ChildResult r = s.kit({"suite", "run", "suite.toml"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(testing::split_lines(r.out).at(1), "new / a ... OK");
  EXPECT_TRUE(fs::exists(s.file("baselines/a/baseline.toml")));
  EXPECT_EQ(read_baseline(s.file("baselines/a")).kind, BaselineKind::fingerprint);
}

}  // namespace
}  // namespace sstwalk::kit

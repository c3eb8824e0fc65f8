// sstkit suite bless and sstkit suite history, by the built sstkit on suites
// of stand-in builds: a blessed run is its build's baseline and no other
// build's, the trail records each blessing with the digest of the baseline it
// replaced (checked against sha256sum), reads back filtered and bounded, and
// every refusal leaves the baselines as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "kit/core/files/digest.h"
#include "kit/suite/run_files.h"
#include "kit/support/json_schema.h"
#include "support/child_process.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChildResult;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// ---------------------------------------------------------------------------
// Suites of stand-in builds.

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The script lands in a single-quoted TOML string, which has no escapes, so it must not hold a
// single quote. `extra` is raw TOML that joins the same [[build]] table, so it must hold complete
// lines, each with its line feed.
std::string sh_build(const std::string& name, const std::string& script, const std::string& extra = "") {
  return "[[build]]\nname = '" + name + "'\ncommand = ['/bin/sh', '-c', " + quoted(script) + "]\n" + extra;
}

// Builds ref (the shared baselines), new and other (both print what ref does
// not), own (its own baselines directory), slow (stopped at its time limit),
// absent (a program that is not there); cases a and b.
struct BlessSuite {
  TempDir dir;
  // The directory with its symbolic links resolved. Expected paths in messages and JSON are built
  // from it, while dir.file serves for preparing files.
  std::string root;

  BlessSuite() {
    for (const char* c : {"a", "b"}) {
      fs::create_directories(dir.file(std::string("cases/") + c));
      // Each input holds its case's name without a line feed, so new on case a prints "two" and
      // then "a", and the two cases give different listings.
      write_file(dir.file(std::string("cases/") + c + "/monthly_sst01.bin"), c);
    }
    // Nothing is run or stored yet: each test makes the runs and baselines it needs. The slow
    // build sleeps 30 seconds against a limit of 1, so it cannot end in time.
    write_file(dir.file("suite.toml"),
               sh_build("ref", "echo one") + sh_build("new", "echo two; cat monthly_sst01.bin") +
                   sh_build("other", "echo two; cat monthly_sst01.bin") +
                   sh_build("own", "echo own", "baselines = 'baselines-own'\n") +
                   sh_build("slow", "sleep 30", "timeout = 1\n") +
                   "[[build]]\nname = 'absent'\ncommand = ['no-such-program-here']\n"
                   "[[case]]\nname = 'a'\ninputs = 'cases/a'\n[[case]]\nname = 'b'\ninputs = 'cases/b'\n");
    root = fs::canonical(dir.path()).string();
  }

  ChildResult kit(std::vector<std::string> args) const {
    // Runs in the suite's directory, so the relative name suite.toml is found, and error messages
    // repeat it in that short form.
    return testing::run_program(SSTKIT_BINARY, args, dir.path());
  }
  ChildResult bless(const std::string& build, const std::string& kase, const std::string& reason,
                    bool as_json = false) const {
    std::vector<std::string> args = {"suite",  "bless", "suite.toml", "--build", build,
                                     "--case", kase,    "--reason",   reason};
    // The flag goes last and changes the form of the output, so callers can check the same
    // blessing as text or as JSON.
    if (as_json) args.push_back("--json");
    return kit(args);
  }
  // The verdict and the baseline looked in of each run of `suite run --json`, by "BUILD/CASE".
  std::map<std::string, std::pair<std::string, std::string>> verdicts(
      const std::vector<std::string>& picks) const {
    std::vector<std::string> args = {"suite", "run", "suite.toml", "--json"};
    args.insert(args.end(), picks.begin(), picks.end());
    // The exit status is left unchecked, since the callers also expect runs that differ. A failure
    // that prints no JSON shows up as a parse exception.
    const json doc = json::parse(kit(args).out);
    std::map<std::string, std::pair<std::string, std::string>> got;
    for (const json& run : doc.at("runs")) {
      // Keyed by name, so the comparison does not depend on the order in which the runs are
      // reported.
      got[run.at("build").get<std::string>() + "/" + run.at("case").get<std::string>()] = {
          run.at("verdict"), run.at("paths").at("baseline")};
    }
    return got;
  }
  // The digest of a baseline directory as sha256sum gives it: its files'
  // lines in the byte order of their names, digested once more.
  std::string sha256sum_of(const std::string& directory) const {
    // Works out the digest with outside tools, so the code under test is not checked against
    // itself. ls -A includes hidden files, and the C locale gives byte order. The list is split by
    // the shell unquoted, so file names here must hold no spaces.
    const ChildResult r = testing::run_program(
        "/bin/sh", {"-c", "cd \"$1\" && LC_ALL=C sha256sum $(LC_ALL=C ls -A) | sha256sum", "sh", directory},
        dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // sha256sum prints 64 hex digits, then a file name column that is cut off here.
    return r.out.substr(0, 64);
  }
};

TEST(SuiteBless, TheBlessedRunIsItsBuildsBaselineAndNoOtherBuilds) {
  BlessSuite s;
  // Stores ref's output as the shared baselines of both cases. The other builds without a
  // directory of their own are judged against these.
  ASSERT_EQ(s.kit({"suite", "baseline", "suite.toml", "--build", "ref"}).status, 0);
  const std::string shared = s.root + "/baselines/a";
  const std::string blessed = s.root + "/baselines/_blessed/new/a";
  const std::vector<std::string> picks = {"--build", "ref", "--build", "new", "--build", "other"};
  using Seen = std::map<std::string, std::pair<std::string, std::string>>;
  // This call does more than look: it makes the run in results/new/a that the blessing below
  // takes. new and other both differ from ref, so a later change for one of them can be told from
  // a change for both.
  EXPECT_EQ(s.verdicts(picks), (Seen{{"ref/a", {"OK", shared}},
                                     {"ref/b", {"OK", s.root + "/baselines/b"}},
                                     {"new/a", {"DIFFERS", shared}},
                                     {"new/b", {"DIFFERS", s.root + "/baselines/b"}},
                                     {"other/a", {"DIFFERS", shared}},
                                     {"other/b", {"DIFFERS", s.root + "/baselines/b"}}}));

  const ChildResult blessing = s.bless("new", "a", "two is what the new blend prints", true);
  ASSERT_EQ(blessing.status, 0) << blessing.err;
  // Under --json a success must leave the error stream empty.
  EXPECT_EQ(blessing.err, "");
  testing::expect_schema("suite-bless", blessing.out);
  const json doc = json::parse(blessing.out);
  EXPECT_EQ(doc.at("blessed"), true);
  EXPECT_EQ(doc.at("blessing").at("baseline"), blessed);
  EXPECT_EQ(doc.at("blessing").at("results"), s.root + "/results/new/a");
  // The blessed listing is the run's own output: "two" with its line feed, then the input's single
  // letter.
  EXPECT_EQ(read_file(blessed + "/listing.txt"), "two\na");

  // new is judged against its blessed run on a, and only on a; ref and other as before.
  EXPECT_EQ(s.verdicts(picks), (Seen{{"ref/a", {"OK", shared}},
                                     {"ref/b", {"OK", s.root + "/baselines/b"}},
                                     {"new/a", {"OK", blessed}},
                                     {"new/b", {"DIFFERS", s.root + "/baselines/b"}},
                                     {"other/a", {"DIFFERS", shared}},
                                     {"other/b", {"DIFFERS", s.root + "/baselines/b"}}}));
  // The blessing is stored beside the shared baseline, not over it, so ref keeps its OK verdict.
  EXPECT_EQ(read_file(shared + "/listing.txt"), "one\n");
  // The stored baseline names the build it came from.
  EXPECT_NE(read_file(blessed + "/baseline.toml").find("build = 'new'"), std::string::npos);
}

TEST(SuiteBless, TheTrailRecordsTheReplacedDigestAndEachBlessingIsAppended) {
  BlessSuite s;
  ASSERT_EQ(s.kit({"suite", "baseline", "suite.toml", "--build", "ref"}).status, 0);
  // Status 1 is wanted here: new differs from the shared baseline, and own has no baseline to
  // agree with. The runs are left behind for the blessings below.
  ASSERT_EQ(s.kit({"suite", "run", "suite.toml", "--build", "new", "--build", "own", "--case", "a"}).status,
            1);
  const std::string shared = s.root + "/baselines/a";
  const std::string blessed = s.root + "/baselines/_blessed/new/a";
  const std::string trail = s.root + "/baselines/_history.toml";
  // Taken before the blessing, as the trail must hold the digest of what was there at that time.
  const std::string shared_digest = s.sha256sum_of(shared);

  const ChildResult first = s.bless("new", "a", "first", true);
  ASSERT_EQ(first.status, 0) << first.err;
  const json one = json::parse(first.out).at("blessing");
  // new had no blessing yet, so what it replaces is the shared baseline it was judged against,
  // though that directory stays in place.
  EXPECT_EQ(one.at("replaced"), (json{{"directory", shared}, {"sha256", shared_digest}}));
  // Must be read before the second blessing, which puts other files in the same directory.
  const std::string first_digest = s.sha256sum_of(blessed);
  EXPECT_EQ(one.at("sha256"), first_digest);
  EXPECT_EQ(json::parse(first.out).at("trail"), trail);
  const std::string trail_once = read_file(trail);

  // The run made again and blessed again: it replaces the first blessing, and the trail grows.
  // An OK run kept small has no listing to be a baseline with, so it is made again whole.
  ASSERT_EQ(s.kit({"suite", "run", "suite.toml", "--build", "new", "--case", "a"}).status, 0);
  // The run just made agrees with the first blessing, so it is OK and its listing was not kept.
  // Blessing it is refused.
  const ChildResult small = s.bless("new", "a", "second");
  EXPECT_EQ(small.status, 2);
  EXPECT_NE(small.err.find("was judged OK and kept small"), std::string::npos) << small.err;
  // A refused blessing leaves no entry, not even a partial one.
  EXPECT_EQ(read_file(trail), trail_once);
  // With --keep all even an OK run keeps its listing, which makes it fit to be a baseline.
  ASSERT_EQ(s.kit({"suite", "run", "suite.toml", "--build", "new", "--case", "a", "--keep", "all"}).status, 0);
  const ChildResult second = s.bless("new", "a", "second");
  ASSERT_EQ(second.status, 0) << second.err;
  const std::string second_digest = s.sha256sum_of(blessed);
  // Baseline and replaced name the same directory, and only the two digests tell them apart. The
  // whole text is compared, so any change to its wording or line order fails here.
  EXPECT_EQ(second.out, "blessed new / a: its run in " + s.root + "/results/new/a is its baseline now\n" +
                            "  baseline: " + blessed + " (sha256 " + second_digest + ")\n" + "  replaced: " +
                            blessed + " (sha256 " + first_digest + ")\n" + "  recorded in " + trail + "\n");
  const std::string trail_twice = read_file(trail);
  // rfind with position 0 tests for a prefix: the old trail must stand unchanged, byte for byte,
  // at the start of the new one.
  EXPECT_EQ(trail_twice.rfind(trail_once, 0), 0u) << "the first entry was rewritten";
  EXPECT_GT(trail_twice.size(), trail_once.size());

  // own has baselines of its own and none yet: nothing is replaced; its trail is its directory's.
  const ChildResult fresh = s.bless("own", "a", "the first of its kind", true);
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  // Null, not the shared baseline: own looks in baselines-own, where nothing was stored before.
  EXPECT_EQ(json::parse(fresh.out).at("blessing").at("replaced"), nullptr);
  EXPECT_EQ(json::parse(fresh.out).at("trail"), s.root + "/baselines-own/_history.toml");
  // own's blessing goes to its own trail and leaves the shared one untouched.
  EXPECT_EQ(read_file(trail), trail_twice);

  const ChildResult history = s.kit({"suite", "history", "suite.toml", "--build", "new", "--json"});
  ASSERT_EQ(history.status, 0) << history.err;
  testing::expect_schema("suite-history", history.out);
  const json blessings = json::parse(history.out).at("blessings");
  // Two entries: the refused blessing left none, and own's is filtered out.
  ASSERT_EQ(blessings.size(), 2u);
  EXPECT_EQ(blessings[0].at("reason"), "first");
  EXPECT_EQ(blessings[0].at("replaced").at("sha256"), shared_digest);
  EXPECT_EQ(blessings[1].at("reason"), "second");
  // The entries form a chain: what the second one replaced is the digest the first one recorded.
  EXPECT_EQ(blessings[1].at("replaced"), (json{{"directory", blessed}, {"sha256", first_digest}}));
  EXPECT_EQ(blessings[1].at("sha256"), second_digest);
  // The run's outcome file, key by key, as text.
  EXPECT_EQ(blessings[1].at("run").at("status"), "0");
  EXPECT_EQ(blessings[1].at("run").at("ran"), "true");
  // The command is kept as a list of arguments, so the script with its spaces stays one element.
  EXPECT_EQ(blessings[1].at("command"), (json{"/bin/sh", "-c", "echo two; cat monthly_sst01.bin"}));
}

TEST(SuiteHistory, FiltersByBuildAndCaseOldestFirstOverEveryTrail) {
  BlessSuite s;
  // No baseline is made in this test, so the runs have nothing to agree with and the status is 1.
  // Blessing them works all the same, and each replaces nothing.
  ASSERT_EQ(
      s.kit({"suite", "run", "suite.toml", "--build", "new", "--build", "other", "--build", "own"}).status,
      1);
  // own's trail is another file; its blessing is the last, so that it sorts last even in the same second.
  for (const auto& [build, kase] : std::vector<std::pair<std::string, std::string>>{
           {"new", "a"}, {"other", "a"}, {"new", "b"}, {"own", "b"}}) {
    // Each reason names its build and case, so the lists of reasons below show exactly which
    // entries came back and in what order.
    ASSERT_EQ(s.bless(build, kase, build + " on " + kase).status, 0) << build << kase;
  }
  const struct {
    std::vector<std::string> filters;
    std::vector<std::string> reasons;
  } rows[] = {
      {{}, {"new on a", "other on a", "new on b", "own on b"}},
      {{"--build", "new"}, {"new on a", "new on b"}},
      {{"--case", "a"}, {"new on a", "other on a"}},
      {{"--build", "own", "--case", "b"}, {"own on b"}},
      {{"--build", "other", "--case", "b"}, {}},
      {{"--build", "ref"}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.filters));
    std::vector<std::string> args = {"suite", "history", "suite.toml"};
    args.insert(args.end(), row.filters.begin(), row.filters.end());
    // The text form runs before --json is added, so both forms see the same filters.
    const ChildResult text = s.kit(args);
    args.push_back("--json");
    const ChildResult r = s.kit(args);
    ASSERT_EQ(r.status, 0) << r.err;
    testing::expect_schema("suite-history", r.out);
    const json doc = json::parse(r.out);
    std::vector<std::string> reasons;
    for (const json& b : doc.at("blessings")) reasons.push_back(b.at("reason"));
    EXPECT_EQ(reasons, row.reasons);
    EXPECT_EQ(text.status, 0);
    const size_t n = row.reasons.size();
    // The closing line has three forms: "no blessings", "1 blessing" and, for instance, "4
    // blessings".
    const std::string last =
        n == 0 ? "no blessings\n" : std::to_string(n) + (n == 1 ? " blessing\n" : " blessings\n");
    // Each blessing takes seven lines and the count one more: 29 lines for four blessings, 1 for
    // none. A filter that matches nothing is a success, unlike an unknown name.
    EXPECT_EQ(testing::split_lines(text.out).size(), 7 * n + 1) << text.out;
    EXPECT_TRUE(text.out.ends_with(last)) << text.out;
  }
  // Both trails are read, the suite's and own's, each once.
  const json all = json::parse(s.kit({"suite", "history", "suite.toml", "--json"}).out);
  // The shared directory serves several builds but is listed once, and own's directory comes after
  // it.
  EXPECT_EQ(all.at("trails"),
            (json{s.root + "/baselines/_history.toml", s.root + "/baselines-own/_history.toml"}));

  const ChildResult one = s.kit({"suite", "history", "suite.toml", "--build", "other"});
  const std::vector<std::string> lines = testing::split_lines(one.out);
  // Seven lines for the one blessing and the count, checked one by one below. The indexing needs
  // this to stop the test when lines are missing.
  ASSERT_EQ(lines.size(), 8u) << one.out;
  EXPECT_TRUE(lines[0].ends_with("Z other / a")) << lines[0];
  EXPECT_EQ(lines[1], "  reason: other on a");
  // Compared as a prefix, because the end time that follows changes from run to run.
  EXPECT_EQ(lines[2].rfind("  run: " + s.root + "/results/other/a (ended ", 0), 0u) << lines[2];
  EXPECT_NE(lines[3].find(" status=0"), std::string::npos) << lines[3];
  EXPECT_EQ(lines[4], "  command: /bin/sh -c echo two; cat monthly_sst01.bin");
  EXPECT_EQ(lines[5].rfind("  baseline: " + s.root + "/baselines/_blessed/other/a (sha256 ", 0), 0u);
  // Without a baseline in the suite there was nothing to replace, which the text shows as "none"
  // and the JSON as null.
  EXPECT_EQ(lines[6], "  replaced: none");
  EXPECT_EQ(lines[7], "1 blessing");
}

TEST(SuiteHistory, UnknownNamesAndUnreadableTrailsAreRefused) {
  BlessSuite s;
  const std::string trail = s.root + "/baselines/_history.toml";
  // No run is made here, so the directory for the hand-written trail must be created first.
  fs::create_directories(s.dir.file("baselines"));
  // An entry with its required text keys but no digest. The rows add a bad digest or a good one
  // with a bad `replaced`, so each refusal has a single cause.
  const std::string entry =
      "[[blessing]]\nwhen = '2024-01-01T00:00:00Z'\nbuild = 'new'\ncase = 'a'\nreason = 'r'\n"
      "results = '/r'\nbaseline = '/b'\n";
  // 64 times the letter a: a valid form, though the digest of nothing here. Reading the trail back
  // does not compare it with the baseline directory.
  const std::string digest = "sha256 = '" + std::string(64, 'a') + "'\n";
  const struct {
    const char* name;
    std::vector<std::string> filters;
    std::string trail;  // its text, or a size for a sparse file of zeros
    // A size above 0 takes the place of the text. The row that uses it asks for 16777217 bytes,
    // one more than the 16777216 the message names.
    size_t size;
    const char* code;
    std::string message;
  } rows[] = {
      {"unknown build",
       {"--build", "nope"},
       "",
       0,
       "suite.unknown_build",
       "the suite suite.toml has no build 'nope'"},
      {"unknown case",
       {"--case", "zz"},
       "",
       0,
       "suite.unknown_case",
       "the suite suite.toml has no case 'zz'"},
      {"not TOML", {}, "[[blessing]\n", 0, "suite.unreadable_trail", trail + ":1:"},
      {"no reason",
       {},
       "[[blessing]]\nwhen = 'x'\nbuild = 'new'\ncase = 'a'\n",
       0,
       "suite.unreadable_trail",
       trail + ":1:1: a [[blessing]] without 'reason' as a string"},
      {"digest not hex",
       {},
       entry + "sha256 = 'xyz'\n",
       0,
       "suite.unreadable_trail",
       trail + ":1:1: sha256 in a [[blessing]] must be 64 lowercase hex digits"},
      {"replaced without its digest",
       {},
       entry + digest + "replaced = { directory = '/d' }\n",
       0,
       "suite.unreadable_trail",
       trail + ":1:1: replaced in a [[blessing]] must be a table of directory and sha256"},
      {"too large",
       {},
       "",
       (size_t{16} << 20) + 1,
       "suite.unreadable_trail",
       trail + " holds more than 16777216 bytes; move it aside, and a new trail begins"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears the previous row's trail, so the rows for unknown names run without one and fail on
    // the name alone. Removing a file that is not there is no error.
    fs::remove(trail);
    if (row.size > 0) {
      write_file(trail, "");
      // Growing a file this way fills it with zeros, so the large trail need not be written out.
      fs::resize_file(trail, row.size);
    } else if (!row.trail.empty()) {
      write_file(trail, row.trail);
    }
    std::vector<std::string> args = {"suite", "history", "suite.toml"};
    args.insert(args.end(), row.filters.begin(), row.filters.end());
    const ChildResult text = s.kit(args);
    EXPECT_EQ(text.status, 2);
    // Refusals go to the error stream, so a reader of standard output is not handed half a
    // history.
    EXPECT_EQ(text.out, "");
    EXPECT_NE(text.err.find("sstkit suite history: " + row.message), std::string::npos) << text.err;
    args.push_back("--json");
    const ChildResult r = s.kit(args);
    EXPECT_EQ(r.status, 2);
    // A refusal under --json still prints a document that fits the schema, with an error code and
    // an empty list in place of the blessings.
    testing::expect_schema("suite-history", r.out);
    EXPECT_EQ(json::parse(r.out).at("error_code"), row.code);
    EXPECT_EQ(json::parse(r.out).at("blessings"), json::array());
  }
  // Well-formed trails read back, the blessings of both merged by their time, a key
  // the trail does not know passed over.
  write_file(trail, entry + digest + "later = 'a key of a later trail'\n");
  fs::create_directories(s.dir.file("baselines-own"));
  // One second earlier than the entry in the shared trail. It stands in the trail that is listed
  // second, so it comes first only if the entries are merged by time.
  write_file(s.dir.file("baselines-own/_history.toml"),
             "[[blessing]]\nwhen = '2023-12-31T23:59:59Z'\nbuild = 'own'\ncase = 'b'\nreason = 'earlier'\n"
             "results = '/r'\nbaseline = '/b'\n" +
                 digest);
  const ChildResult good = s.kit({"suite", "history", "suite.toml", "--json"});
  ASSERT_EQ(good.status, 0) << good.err;
  testing::expect_schema("suite-history", good.out);
  const json blessings = json::parse(good.out).at("blessings");
  ASSERT_EQ(blessings.size(), 2u);
  EXPECT_EQ(blessings[0].at("reason"), "earlier");
  EXPECT_EQ(blessings[1].at("reason"), "r");
  // Keys that an entry may leave out read back as null and do not make the trail unreadable.
  EXPECT_EQ(blessings[1].at("replaced"), nullptr);
  EXPECT_EQ(blessings[1].at("ended"), nullptr);
}

TEST(SuiteBless, RefusalsSayWhatIsWrongAndChangeNothing) {
  BlessSuite s;
  ASSERT_EQ(s.kit({"suite", "baseline", "suite.toml", "--build", "ref"}).status, 0);
  // Only case a is run, so results/new/b does not exist, which the row for a missing run needs.
  // The three builds leave one run that ended, one stopped at its limit and one that did not
  // start.
  ASSERT_EQ(s.kit({"suite", "run", "suite.toml", "--build", "new", "--build", "slow", "--build", "absent",
                   "--case", "a"})
                .status,
            1);
  // other on a left its files but no outcome; ref's run on b is a link to another run.
  fs::create_directories(s.dir.file("results/other"));
  // A copy of a good run without its run.toml: the outcome file is the one thing missing, so it
  // alone explains the refusal.
  fs::copy(s.dir.file("results/new/a"), s.dir.file("results/other/a"), fs::copy_options::recursive);
  fs::remove(s.dir.file("results/other/a/run.toml"));
  fs::remove_all(s.dir.file("results/ref/b"));
  // The link leads to a run that could be blessed, so the row shows that the link itself is
  // refused and not what it points to.
  fs::create_directory_symlink(s.root + "/results/new/a", s.dir.file("results/ref/b"));
  const std::string results = s.root + "/results";
  // Read once before the rows and compared after each, so the row that changes the shared baseline
  // is the one that fails.
  const std::string baseline_before = read_file(s.dir.file("baselines/a/listing.txt"));

  const struct {
    const char* name;
    std::vector<std::string> args;  // after "suite bless suite.toml"
    // Set for the last row alone, which has valid arguments and a good run, so that the lock is
    // the only obstacle.
    bool hold_results = false;      // another suite holds the results directory
    const char* code;
    std::string message;
  } rows[] = {
      {"no reason",
       {"--build", "new", "--case", "a"},
       false,
       "suite.no_reason",
       "a blessing needs a reason: say with --reason TEXT why this run is the build's baseline"},
      {"empty reason",
       {"--build", "new", "--case", "a", "--reason", ""},
       false,
       "suite.no_reason",
       "a blessing needs a reason"},
      {"blank reason",
       {"--build", "new", "--case", "a", "--reason", " \t\n"},
       false,
       "suite.no_reason",
       "a blessing needs a reason"},
      {"reason not UTF-8",
       {"--build", "new", "--case", "a", "--reason", "ok\xff"},
       false,
       "suite.reason_not_text",
       "the reason is not UTF-8 text"},
      {"unknown build",
       {"--build", "nope", "--case", "a", "--reason", "r"},
       false,
       "suite.unknown_build",
       "the suite suite.toml has no build 'nope'"},
      {"unknown case",
       {"--build", "new", "--case", "zz", "--reason", "r"},
       false,
       "suite.unknown_case",
       "the suite suite.toml has no case 'zz'"},
      {"missing run",
       {"--build", "new", "--case", "b", "--reason", "r"},
       false,
       "suite.no_run",
       "there is no run of build new on case b in " + results + "/new/b; make one with sstkit suite run"},
      {"run through a link",
       {"--build", "ref", "--case", "b", "--reason", "r"},
       false,
       "suite.no_run",
       results + "/ref/b is a symbolic link"},
      {"no outcome",
       {"--build", "other", "--case", "a", "--reason", "r"},
       false,
       "suite.run_not_ended",
       "the run of build other on case a did not end: the run left no outcome (" + results +
           "/other/a/run.toml: no such file)"},
      {"not started",
       {"--build", "absent", "--case", "a", "--reason", "r"},
       false,
       "suite.run_not_ended",
       "the run of build absent on case a did not end: cannot run no-such-program-here"},
      {"timed out",
       {"--build", "slow", "--case", "a", "--reason", "r"},
       false,
       "suite.run_timed_out",
       "the run of build slow on case a was stopped at its time limit; it is no baseline"},
      {"results in use",
       {"--build", "new", "--case", "a", "--reason", "r"},
       true,
       "suite.results_locked",
       results + " is in use by sstkit suite, pid " + std::to_string(getpid())},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Declared inside the loop, so a lock taken for a row lasts through both of its sstkit calls
    // and no longer. This process holds it, which is why the expected message names its own pid.
    ResultsLock held;
    if (row.hold_results) {
      // An empty string means that the lock was taken. Otherwise the row would prove nothing, so
      // the test stops.
      ASSERT_EQ(held.take(results), "");
    }
    std::vector<std::string> args = {"suite", "bless", "suite.toml"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const ChildResult text = s.kit(args);
    EXPECT_EQ(text.status, 2);
    EXPECT_EQ(text.out, "");
    // The message must come first on the error stream. It is compared as a prefix, so a row can
    // give just its beginning, as the empty and blank reasons do.
    EXPECT_EQ(text.err.rfind("sstkit suite bless: " + row.message, 0), 0u) << text.err;
    args.push_back("--json");
    const ChildResult r = s.kit(args);
    EXPECT_EQ(r.status, 2);
    testing::expect_schema("suite-bless", r.out);
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc.at("error_code"), row.code);
    EXPECT_EQ(doc.at("blessed"), false);
    // No details of the blessing are reported when it was refused, even if the run itself was
    // found.
    EXPECT_EQ(doc.at("blessing"), nullptr);
    // Nothing blessed, nothing recorded, the shared baseline as it was.
    EXPECT_FALSE(fs::exists(s.dir.file("baselines/_blessed")));
    EXPECT_FALSE(fs::exists(s.dir.file("baselines/_history.toml")));
    EXPECT_EQ(read_file(s.dir.file("baselines/a/listing.txt")), baseline_before);
  }
}

TEST(SuiteBless, ATrailThatWouldNotReadBackIsRefusedBeforeAnythingIsStored) {
  BlessSuite s;
  // One run serves every row, since a refused blessing leaves it in place. Status 1 is wanted, as
  // there is no baseline yet.
  ASSERT_EQ(s.kit({"suite", "run", "suite.toml", "--build", "new", "--case", "a"}).status, 1);
  const std::string trail = s.dir.file("baselines/_history.toml");
  fs::create_directories(s.dir.file("baselines"));
  const struct {
    const char* name;
    // Called inside the loop, not while the table is built, because each row puts its own file at
    // the same path. The lambdas hold references to locals of this test.
    std::function<void()> make;
    std::string message;
  } rows[] = {
      {"full",
       [&] {
         write_file(trail, "");
         // 16777206 bytes, still within the limit, but fewer than an entry needs on top. The
         // refusal must therefore come from the size the trail would reach, not from the size it
         // has.
         fs::resize_file(trail, (size_t{16} << 20) - 10);
       },
       s.root + "/baselines/_history.toml: it would pass 16777216 bytes with this blessing; move the trail "
                "aside, and a new one begins"},
      {"not TOML", [&] { write_file(trail, "[[blessing]\n"); }, s.root + "/baselines/_history.toml:1:"},
      {"a link",
       [&] {
         // The target is an empty regular file, which leaves the link as the reason for the
         // refusal.
         write_file(s.dir.file("elsewhere"), "");
         fs::create_symlink(s.dir.file("elsewhere"), trail);
       },
       s.root + "/baselines/_history.toml is a symbolic link"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Removes a link itself and not its target, so no row writes through what an earlier one left.
    fs::remove(trail);
    row.make();
    // For the link this reads the target, so the comparison at the end also shows that nothing was
    // written through it.
    const std::string before = read_file(trail);
    const ChildResult r = s.bless("new", "a", "r", true);
    EXPECT_EQ(r.status, 2);
    // The three causes share one error code, and the message tells them apart.
    EXPECT_EQ(json::parse(r.out).at("error_code"), "suite.trail");
    EXPECT_EQ(json::parse(r.out).at("error").get<std::string>().rfind(row.message, 0), 0u) << r.out;
    // The trail is checked before the baseline is stored. In the other order, a refusal would
    // leave a blessed baseline with no record of it.
    EXPECT_FALSE(fs::exists(s.dir.file("baselines/_blessed")));
    EXPECT_EQ(read_file(trail), before);
  }
}

TEST(SuiteBless, TheReasonIsKeptAsGivenAndShownEscaped) {
  BlessSuite s;
  ASSERT_EQ(s.kit({"suite", "run", "suite.toml", "--build", "new", "--case", "a"}).status, 1);
  // Line feeds, an escape sequence, quotes, a backslash, TOML of a second blessing, UTF-8.
  const std::string reason = "checked\nby hand\x1b[2J 'q' \"qq\" \\ '''\n[[blessing]]\nbuild = 'x' \xc3\xa9";
  // The reason holds text that would end a TOML string and open another [[blessing]] table if it
  // were written without escaping.
  ASSERT_EQ(s.bless("new", "a", reason).status, 0);
  const ChildResult r = s.kit({"suite", "history", "suite.toml", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json blessings = json::parse(r.out).at("blessings");
  // One entry, so the table header inside the reason was read back as text and not as a second
  // blessing.
  ASSERT_EQ(blessings.size(), 1u);
  // Control characters, the backslash and each byte beyond ASCII are shown as \x and two hex
  // digits, while quotes stay as they are. The two-byte letter at the end becomes \xC3\xA9.
  // Escaping the backslash too keeps a typed \x0A distinct from a real line feed.
  EXPECT_EQ(blessings[0].at("reason"),
            "checked\\x0Aby hand\\x1B[2J 'q' \"qq\" \\x5C '''\\x0A[[blessing]]\\x0Abuild = 'x' \\xC3\\xA9");
  const ChildResult text = s.kit({"suite", "history", "suite.toml"});
  EXPECT_NE(text.out.find("  reason: checked\\x0Aby hand\\x1B[2J 'q'"), std::string::npos) << text.out;
  // A raw escape byte in the text output would let a stored reason control the reader's terminal.
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace sstwalk::kit

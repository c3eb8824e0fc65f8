// The suite file's bounds, its new refusals and its policy keys, in-process:
// the text bounded before the TOML parser sees it (size, key parts and
// length, nesting, not fooled by strings and comments), time limits and
// paths, the policy of a run resolved from the suite, its build and its
// case; and the run files the suite reads back (run.toml with its
// provenance and figures, baseline.toml, verdict.txt, digests.toml) bounded
// and in range.
#include "kit/suite/suite_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/suite/baseline.h"
#include "kit/suite/run_files.h"
#include "kit/suite/small_results.h"
#include "kit/suite/toml_text.h"
#include "kit/suite/verdict.h"
#include "support/child_process.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

const std::string kBuild = "[[build]]\nname = 'b'\ncommand = ['/bin/true']\n";
const std::string kCase = "[[case]]\nname = 'a'\ninputs = 'cases/a'\n";

// Joins n copies of s, and gives an empty string for n = 0. Callers that subtract from a count
// must keep it at 1 or more, since size_t wraps: dotted(1) asks for 0 copies and gives "k",
// dotted(3) asks for 2 and gives "k.k.k".
std::string repeated(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t k = 0; k < n; ++k) out += s;
  return out;
}

// A dotted key of `parts` parts.
std::string dotted(size_t parts) { return "k" + repeated(".k", parts - 1); }

// Holds the directory and the result of loading from it together, so a test can lay out links and
// folders before load_text and compare paths in the error afterwards.
struct Loaded {
  TempDir dir;
  SuiteLoad load;
};

// `text` as suite.toml beside an inputs directory cases/a.
void load_text(Loaded& l, const std::string& text) {
  // Making directories that are already there is no error, so a test may have prepared part of the
  // tree, cases/a included, before this call.
  fs::create_directories(l.dir.file("cases/a"));
  write_file(l.dir.file("suite.toml"), text);
  l.load = load_suite(l.dir.file("suite.toml"));
}

// Each row is a whole suite file with one thing wrong, and the test checks both where the error
// points and what it says. Where a row breaks two bounds, the sentence tells which is reported: a
// key of 60000 parts is 119999 bytes long, past the length bound too, yet the count of parts is
// named.
TEST(SuiteFileBounds, RefusalsWithLineColumnAndSentence) {
  // To work out a column, count characters from 1. In "arrays 33 deep", "x = " takes 4, so the
  // 33rd bracket is at 37. In "inline tables 33 deep" each opening takes 6, so the 33rd brace is
  // at 4 + 32 * 6 + 1 = 197. In the multi-byte row the two bytes of the accented letter count as
  // one column, and the outer bracket is the first level, so the 32nd of the inner ones, at 10 +
  // 32 = 42, is one too deep.
  const struct {
    const char* name;
    std::string text;
    // An unknown key is placed at the key and a bad value at the value: in "timeout = 0.5" the
    // value begins at column 11. Both are 0 for a file refused by its size, which has no single
    // place to point at.
    int line, column;
    // Matched anywhere in the message, so a row may leave out the start or the end of the sentence
    // when another row already covers it.
    const char* message;  // a part of the sentence
  } rows[] = {
      {"too large", "# " + std::string(kMaxSuiteFileBytes, 'x') + "\n" + kBuild + kCase, 0, 0,
       "cannot read the suite file (larger than 4194304 bytes"},
      {"33 key parts", kBuild + kCase + dotted(33) + " = 1\n", 7, 1, "a key of more than 32 dotted parts"},
      {"33 header parts", kBuild + kCase + "[" + dotted(33) + "]\n", 7, 2,
       "a key of more than 32 dotted parts"},
      {"60000 key parts", dotted(60000) + " = 1\n" + kBuild + kCase, 1, 1,
       "a key of more than 32 dotted parts"},
      {"33 parts in an inline table", "slurm = { " + dotted(33) + " = 1 }\n" + kBuild + kCase, 1, 11,
       "a key of more than 32 dotted parts"},
      {"quoted parts count too", kBuild + kCase + "x = { y = 1, " + repeated("'q'.", 32) + "'q' = 2 }\n", 7,
       14, "a key of more than 32 dotted parts"},
      {"1025-byte key", kBuild + kCase + std::string(1025, 'k') + " = 1\n", 7, 1,
       "a key longer than 1024 bytes"},
      {"1025-byte quoted key", kBuild + kCase + "'" + std::string(1023, 'k') + "' = 1\n", 7, 1,
       "a key longer than 1024 bytes"},
      {"arrays 33 deep", "x = " + repeated("[", 33) + repeated("]", 33) + "\n" + kBuild + kCase, 1, 37,
       "arrays and inline tables nested more than 32 deep"},
      {"inline tables 33 deep",
       "x = " + repeated("{ a = ", 33) + "1" + repeated("}", 33) + "\n" + kBuild + kCase, 1, 197,
       "nested more than 32 deep"},
      {"depth after a multi-byte character", "x = ['\xC3\xA9', " + repeated("[", 32) + "\n", 1, 42,
       "nested more than 32 deep"},
      // A timeout from a second to a year, in the suite and in a build.
      {"timeout 0.5", "timeout = 0.5\n" + kBuild + kCase, 1, 11,
       "timeout in the suite must be from 1 to 31536000"},
      {"timeout 31536001", "timeout = 31536001\n" + kBuild + kCase, 1, 11,
       "must be from 1 to 31536000 seconds"},
      {"timeout 1e300", "timeout = 1e300\n" + kBuild + kCase, 1, 11, "must be from 1 to 31536000 seconds"},
      {"timeout nan", kBuild + "timeout = nan\n" + kCase, 4, 11, "timeout in [[build]] must be from 1"},
      {"timeout inf", kBuild + "timeout = inf\n" + kCase, 4, 11, "timeout in [[build]] must be from 1"},
      {"timeout -inf", "timeout = -inf\n" + kBuild + kCase, 1, 11, "must be from 1 to 31536000"},
      // Empty paths would be the working directory of whoever runs the suite.
      {"empty results", "results = ''\n" + kBuild + kCase, 1, 11, "results in the suite must not be empty"},
      {"empty baselines", "baselines = ''\n" + kBuild + kCase, 1, 13,
       "baselines in the suite must not be empty"},
      {"empty build baselines", kBuild + "baselines = ''\n" + kCase, 4, 13,
       "baselines in [[build]] must not be empty"},
      {"empty inputs", kBuild + "[[case]]\nname = 'a'\ninputs = ''\n", 6, 10,
       "inputs in [[case]] must not be empty"},
      {"long results", "results = '" + std::string(4097, 'r') + "'\n" + kBuild + kCase, 1, 11,
       "results in the suite is longer than 4096 bytes"},
      {"zero byte in inputs", kBuild + "[[case]]\nname = 'a'\ninputs = \"cases/a\\u0000x\"\n", 6, 10,
       "inputs in [[case]] holds a zero byte"},
      {"zero byte in a word", "[[build]]\nname = 'b'\ncommand = ['/bin/echo', \"a\\u0000b\"]\n" + kCase, 3,
       25, "a word of the command of build 'b' holds a zero byte"},
      {"long command",
       "[[build]]\nname = 'b'\ncommand = ['/bin/echo', '" + std::string(65536, 'w') + "']\n" + kCase, 3, 25,
       "the command of build 'b' is longer than 65536 bytes"},
      // The policy keys.
      {"unknown policy key", "[policy]\nrecord = 'bits'\n" + kBuild + kCase, 2, 1,
       "unknown key 'record' in [policy] (known: records, nan, listing)"},
      {"policy not a table", "policy = 'strict'\n" + kBuild + kCase, 1, 10, "[policy] must be a table"},
      {"records word", "[policy]\nrecords = 'ulp'\n" + kBuild + kCase, 2, 11,
       "records in [policy] must be \"bits\" or { ulp = N }"},
      {"records number", kBuild + "policy = { records = 2 }\n" + kCase, 4, 22,
       "records in the policy of build 'b' must be \"bits\" or { ulp = N }"},
      {"records table without ulp", kBuild + kCase + "policy = { records = {} }\n", 7, 22,
       "records in the policy of case 'a' must be"},
      {"records table unknown key", kBuild + kCase + "policy = { records = { ulps = 1 } }\n", 7, 24,
       "unknown key 'ulps' in records in the policy of case 'a' (known: ulp)"},
      {"ulp negative", "[policy]\nrecords = { ulp = -1 }\n" + kBuild + kCase, 2, 19,
       "ulp in [policy] must be a whole number from 0 to 2147483648"},
      {"ulp past 2^31", "[policy]\nrecords = { ulp = 2147483649 }\n" + kBuild + kCase, 2, 19,
       "from 0 to 2147483648"},
      {"ulp a real", "[policy]\nrecords = { ulp = 1.5 }\n" + kBuild + kCase, 2, 19, "must be a whole number"},
      {"nan word", kBuild + kCase + "policy = { nan = 'some' }\n", 7, 18,
       "nan in the policy of case 'a' must be one of: \"bits\", \"any\""},
      {"listing word", kBuild + "policy = { listing = 'lines' }\n" + kCase, 4, 22,
       "listing in the policy of build 'b' must be one of: \"values\", \"bytes\""},
      {"listing not a string", "[policy]\nlisting = true\n" + kBuild + kCase, 2, 11, "must be one of:"},
      {"unknown key shown escaped", "\"\\u001b[2J\" = 1\n" + kBuild + kCase, 1, 1,
       "unknown key '\\x1B[2J' in the suite"},
  };
  // Every row gets its own directory and load, so nothing written for one row can affect the next.
  for (const auto& row : rows) {
    // Adds the row's name to any failure below; without it the same few lines would fail with no
    // hint of which text caused it.
    SCOPED_TRACE(row.name);
    Loaded l;
    load_text(l, row.text);
    // An assertion and not an expectation, because the lines below read through the optional. When
    // it fails it leaves the whole test, so later rows are not tried.
    ASSERT_TRUE(l.load.error.has_value());
    EXPECT_EQ(l.load.error->line, row.line);
    EXPECT_EQ(l.load.error->column, row.column);
    // The full message is printed on failure, since a failed search by itself would show only a
    // position.
    EXPECT_NE(l.load.error->message.find(row.message), std::string::npos) << l.load.error->message;
  }
}

// Right at each bound, and brackets, dots and '#' inside strings and
// comments, the file loads.
TEST(SuiteFileBounds, AtTheBoundsAndInsideStringsTheFileLoads) {
  // The string rows aim at places where a simple scan would lose the end of a string. An escaped
  // quote followed by two more does not close a multi-line basic string, and four quotes at its
  // end are one quote of content and then the closing three. In the basic key, each pair of
  // backslashes is one escape, so the last quote does close the key.
  const struct {
    const char* name;
    // Checked twice: alone by toml_bounds, then under a [more] table at the end of a valid suite.
    std::string text;
  } rows[] = {
      {"32 key parts", dotted(32) + " = 1\n"},
      {"1024-byte key", std::string(1024, 'k') + " = 1\n"},
      {"32 deep", "x = " + repeated("[", 32) + repeated("]", 32) + "\n"},
      {"dots in a quoted key", "'" + repeated("a.", 100) + "' = 1\n"},
      {"dots in a basic key with escapes", "\"\\\"" + repeated(".\\\\", 100) + "\" = 1\n"},
      {"brackets in a basic string", "x = \"" + repeated("[{", 40) + "\\\"[[\"\n"},
      {"brackets in a literal string", "x = '" + repeated("[\\", 40) + "'\n"},
      {"brackets in a multi-line basic string",
       "x = \"\"\"\n" + repeated("[", 40) + "\\\"\"\"\n" + repeated("{", 40) + "\"\"\"\"\n"},
      {"brackets in a multi-line literal string",
       "x = '''" + repeated("[", 40) + "\n'' " + repeated("{", 40) + "'''''\n"},
      {"brackets in comments", "# " + repeated("[", 40) + "\nx = [ # " + repeated("[", 40) + "\n 1 ]\n"},
      {"a dotted key in a comment", "# " + dotted(100) + " = 1\n"},
      {"reals and dates", "x = [1.5, 1e3, 1979-05-27T07:32:00.999Z, " + repeated("1.0,", 40) + "]\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The text after << is evaluated only when the check fails, so the message is read only when
    // there is an error to read it from.
    EXPECT_FALSE(toml_bounds(row.text)) << toml_bounds(row.text)->message;
    Loaded l;
    // The keys are none the suite knows: its refusal of the first shows
    // that the parser read the file.
    load_text(l, kBuild + kCase + "[more]\n" + row.text);
    // An error is expected even though the text is within the bounds, because the suite has no key
    // 'more'. What matters is which error it is: a bounds refusal or a parse error would have come
    // in its place.
    ASSERT_TRUE(l.load.error.has_value());
    // rfind from position 0 can match only at the very start, so this asks whether the message
    // begins with the sentence.
    EXPECT_EQ(l.load.error->message.rfind("unknown key 'more' in the suite", 0), 0u) << l.load.error->message;
  }
  // The key, the array and an element after each comma: one item past the bound, then right at it.
  EXPECT_EQ(toml_bounds("x = [" + repeated("0,", kMaxTomlItems - 1) + "]\n")->message,
            "more than 300000 keys and values in one file");
  // Counted out for the bound of 300000: 299998 commas, plus the key and the array, make exactly
  // 300000 items, which is allowed. The check above has one comma more, 300001 items, and is
  // refused.
  EXPECT_FALSE(toml_bounds("x = [" + repeated("0,", kMaxTomlItems - 2) + "]\n"));
}

// Both ends of the range are allowed, and a whole number and a real are read alike. The values
// just outside, 0.5 and 31536001, are in the refusals above.
TEST(SuiteFileBounds, TimeoutsFromASecondToAYear) {
  const struct {
    const char* value;
    // Each of these numbers has an exact binary form, 7.25 included, so the plain equality below
    // holds without a tolerance.
    double seconds;
  } rows[] = {{"1", 1.0}, {"1.0", 1.0}, {"31536000", 31536000.0}, {"31536000.0", 31536000.0}, {"7.25", 7.25}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    Loaded l;
    // The value is given twice, once for the suite and once in build 'c'. kBuild has no timeout of
    // its own, so one load covers both the inherited and the direct reading.
    load_text(l, std::string("timeout = ") + row.value + "\n" + kBuild +
                     "[[build]]\nname = 'c'\ncommand = ['x']\n" + "timeout = " + row.value + "\n" + kCase);
    ASSERT_FALSE(l.load.error) << l.load.error->text();
    // Build 'b' names no timeout and takes the suite's; build 'c', checked next, states its own.
    EXPECT_EQ(l.load.suite.builds[0].timeout, row.seconds);
    EXPECT_EQ(l.load.suite.builds[1].timeout, row.seconds);
  }
}

// The slurm table's values: the type of each, no zero byte or line break
// (each goes into a batch script line), the bounds, the place of the
// refusal.
TEST(SuiteFileSlurm, BadValuesRefusedWhereTheyStand) {
  // Sixteen strings of 4096 bytes are 65536 bytes of text, just at the bound of a whole list. Each
  // takes 4100 columns with its two quotes, comma and space, so the 'x' the row adds starts at
  // column 10 + 16 * 4100. That one byte passes the list's bound, and the refusal points at it and
  // not at the start of the list.
  const std::string longest_lines = repeated("'" + std::string(kMaxSlurmTextBytes, 's') + "', ", 16);
  // A wrong type is placed at the value, but a bad element of a list at the element itself: in
  // "sbatch_args = ['--exclusive', 3]" the list opens at column 15 and the number stands at 31.
  // The sentence also names the table's owner, the suite or a build, since both take the same
  // keys.
  const struct {
    const char* name;
    std::string text;
    int line, column;
    const char* message;  // a part of the sentence
  } rows[] = {
      {"qos a number", "[slurm]\nqos = 3\n" + kBuild + kCase, 2, 7,
       "qos in the slurm table of the suite must be a string"},
      {"mem with a line feed", "[slurm]\nmem = \"1G\\n\"\n" + kBuild + kCase, 2, 7,
       "mem in the slurm table of the suite holds a line break"},
      {"constraint with a carriage return", kBuild + "slurm = { constraint = \"a\\rb\" }\n" + kCase, 4, 24,
       "constraint in the slurm table of build 'b' holds a line break"},
      {"account with a zero byte", "[slurm]\naccount = \"a\\u0000b\"\n" + kBuild + kCase, 2, 11,
       "account in the slurm table of the suite holds a zero byte"},
      {"partition past the bound", "[slurm]\npartition = '" + std::string(4097, 'p') + "'\n" + kBuild + kCase,
       2, 13, "partition in the slurm table of the suite is longer than 4096 bytes"},
      {"time a table", kBuild + "slurm = { time = { hours = 1 } }\n" + kCase, 4, 18,
       "time in the slurm table of build 'b' must be a string"},
      {"cpus_per_task 0", "[slurm]\ncpus_per_task = 0\n" + kBuild + kCase, 2, 17,
       "cpus_per_task in the slurm table of the suite must be a whole number from 1 to 65536"},
      {"cpus_per_task past the bound", kBuild + "slurm = { cpus_per_task = 65537 }\n" + kCase, 4, 27,
       "must be a whole number from 1 to 65536"},
      {"cpus_per_task a real", "[slurm]\ncpus_per_task = 2.0\n" + kBuild + kCase, 2, 17,
       "must be a whole number"},
      {"cpus_per_task a string", "[slurm]\ncpus_per_task = '4'\n" + kBuild + kCase, 2, 17,
       "must be a whole number"},
      {"sbatch_args a string", "[slurm]\nsbatch_args = '--exclusive'\n" + kBuild + kCase, 2, 15,
       "sbatch_args in the slurm table of the suite must be a list of strings"},
      {"sbatch_args with a number", "[slurm]\nsbatch_args = ['--exclusive', 3]\n" + kBuild + kCase, 2, 31,
       "sbatch_args in the slurm table of the suite must hold strings only"},
      {"an empty sbatch argument", kBuild + "slurm = { sbatch_args = ['-N', ''] }\n" + kCase, 4, 32,
       "an argument of sbatch_args in the slurm table of build 'b' is empty"},
      {"an sbatch argument with a line feed",
       "[slurm]\nsbatch_args = [\"--comment=a\\nb\"]\n" + kBuild + kCase, 2, 16,
       "an argument of sbatch_args in the slurm table of the suite holds a line break"},
      {"a setup line with a line feed", kBuild + "slurm = { setup = ['ok', \"a\\nb\"] }\n" + kCase, 4, 26,
       "a line of setup in the slurm table of build 'b' holds a line break"},
      {"a setup line past the bound",
       "[slurm]\nsetup = ['" + std::string(4097, 'x') + "']\n" + kBuild + kCase, 2, 10,
       "a line of setup in the slurm table of the suite is longer than 4096 bytes"},
      {"setup a byte past the list bound", "[slurm]\nsetup = [" + longest_lines + "'x']\n" + kBuild + kCase,
       2, 10 + 16 * 4100, "setup in the slurm table of the suite is longer than 65536 bytes"},
      {"setup a table", "[slurm]\nsetup = { a = 'b' }\n" + kBuild + kCase, 2, 9,
       "setup in the slurm table of the suite must be a list of strings"},
      {"unknown slurm key", "[slurm]\nnodes = 2\n" + kBuild + kCase, 2, 1,
       "unknown key 'nodes' in the slurm table of the suite (known: partition, account, time, qos, mem, "
       "constraint, cpus_per_task, sbatch_args, setup)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Loaded l;
    load_text(l, row.text);
    ASSERT_TRUE(l.load.error.has_value());
    // The error carries the path that was given to load_suite, so a message can lead the user to
    // the file as well as to the line.
    EXPECT_EQ(l.load.error->file, l.dir.file("suite.toml"));
    EXPECT_EQ(l.load.error->line, row.line);
    EXPECT_EQ(l.load.error->column, row.column);
    EXPECT_NE(l.load.error->message.find(row.message), std::string::npos) << l.load.error->message;
  }
}

// A build's slurm table over the suite's, key by key (a list it gives
// replaces the suite's); values right at the bounds load.
TEST(SuiteFileSlurm, BuildsKeysOverTheSuitesKeyByKey) {
  Loaded l;
  // The longest single text allowed. The refusals above use 4097 bytes, so the two tests together
  // hold the bound from both sides.
  const std::string longest(kMaxSlurmTextBytes, 't');
  // Three builds share one suite table: 'b' has no slurm table and takes everything, 'own'
  // overrides some keys, and 'full' fills setup to the list bound. The order of the builds in this
  // text gives the indexes used below.
  load_text(l, "[slurm]\npartition = 'p'\nmem = '4G'\ncpus_per_task = 2\ntime = '" + longest +
                   "'\nsbatch_args = ['--exclusive', '--comment=a \"b\" #c']\n"
                   "setup = ['module load gcc/12', '']\n" +
                   kBuild +
                   "[[build]]\nname = 'own'\ncommand = ['x']\n"
                   "slurm = { mem = '8G', cpus_per_task = 65536, setup = [], qos = 'long', account = 'a1' }\n"
                   "[[build]]\nname = 'full'\ncommand = ['x']\nslurm = { setup = [" +
                   repeated("'" + longest + "', ", 16) + "] }\n" + kCase);
  ASSERT_FALSE(l.load.error) << l.load.error->text();
  // References into l.load, so l must not be loaded again while they are in use.
  const SlurmOptions& inherited = l.load.suite.builds[0].slurm;
  const SlurmOptions& own = l.load.suite.builds[1].slurm;
  // The quotes, the space and the '#' must come through unchanged: inside a TOML literal string
  // none of them ends the string or starts a comment.
  const std::vector<std::string> args = {"--exclusive", "--comment=a \"b\" #c"};
  EXPECT_EQ(inherited.partition, "p");
  EXPECT_EQ(inherited.mem, "4G");
  EXPECT_EQ(inherited.time, longest);
  EXPECT_EQ(inherited.cpus_per_task, 2);
  EXPECT_EQ(inherited.sbatch_args, args);
  EXPECT_EQ(inherited.setup, (std::vector<std::string>{"module load gcc/12", ""}));
  // Only build 'own' sets qos, so a value here would mean that one build's key had leaked into
  // another build or into the suite's table.
  EXPECT_EQ(inherited.qos, "");
  EXPECT_EQ(own.partition, "p");
  EXPECT_EQ(own.mem, "8G");
  // 'own' gives a slurm table without time or sbatch_args. Both must still come from the suite,
  // which shows that the tables are merged key by key and not replaced whole.
  EXPECT_EQ(own.time, longest);
  EXPECT_EQ(own.cpus_per_task, 65536);
  EXPECT_EQ(own.sbatch_args, args);
  // setup = [] is a key that was given, so it replaces the suite's two lines. A merge that took an
  // empty list to mean "not given" would wrongly keep them.
  EXPECT_TRUE(own.setup.empty());
  EXPECT_EQ(own.qos, "long");
  EXPECT_EQ(own.account, "a1");
  EXPECT_FALSE(inherited == own);
  EXPECT_EQ(l.load.suite.builds[2].slurm.setup, std::vector<std::string>(16, longest));  // 65536 bytes
}

// A case's key over its build's, over the suite's, key by key; records and
// its ulp go together.
TEST(SuiteFilePolicy, EachRunsPolicyResolvedKeyByKey) {
  // Build 'plain' leaves its policy to the suite, while 'loose' sets records and listing but not
  // nan, so its nan has to come from a case or the suite.
  const std::string two_builds =
      "[[build]]\nname = 'plain'\ncommand = ['x']\n"
      "[[build]]\nname = 'loose'\ncommand = ['x']\npolicy = { records = { ulp = 4 }, listing = 'bytes' }\n";
  // Case 'a' sets nothing and shows the result of build and suite; case 'z' sets records and nan
  // and must win over both.
  const std::string two_cases =
      "[[case]]\nname = 'a'\ninputs = 'cases/a'\n"
      "[[case]]\nname = 'z'\ninputs = 'cases/a'\npolicy = { records = 'bits', nan = 'bits' }\n";
  // Take the row "a suite policy". plain/a gets the suite's ulp 1 and nan 'any'. loose/a gets ulp
  // 4 and 'bytes' from its build, but 'any' still from the suite. loose/z takes bits for records
  // and nan from its case and keeps only 'bytes' from the build.
  const struct {
    const char* name;
    std::string suite_policy;
    // plain/a, plain/z, loose/a, loose/z as records ulp nan listing
    const char* expected[4];
  } rows[] = {
      {"no [policy]",
       "",
       {"bits 0 bits values", "bits 0 bits values", "ulp 4 bits bytes", "bits 0 bits bytes"}},
      {"a suite policy",
       "[policy]\nrecords = { ulp = 1 }\nnan = 'any'\n",
       {"ulp 1 any values", "bits 0 bits values", "ulp 4 any bytes", "bits 0 bits bytes"}},
      {"the strictest given",
       "[policy]\nrecords = 'bits'\nnan = 'bits'\nlisting = 'values'\n",
       {"bits 0 bits values", "bits 0 bits values", "ulp 4 bits bytes", "bits 0 bits bytes"}},
      {"the largest ulp",
       "[policy]\nrecords = { ulp = 2147483648 }\n",
       {"ulp 2147483648 bits values", "bits 0 bits values", "ulp 4 bits bytes", "bits 0 bits bytes"}},
  };
  // Prints ulp even when records is bits. The expected 0 then shows that a case's 'bits' also
  // clears the 4 or 1 set further out, which a text without the number would hide.
  auto text = [](const EquivalencePolicy& p) {
    return std::string(p.records == RecordsRule::bits ? "bits " : "ulp ") + std::to_string(p.ulp) +
           (p.nan == NanRule::bits ? " bits" : " any") +
           (p.listing == ListingRule::values ? " values" : " bytes");
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Loaded l;
    // The suite's [policy] comes last in the file, after the tables it applies to, so it must be
    // resolved once everything is read and not as the tables go by.
    load_text(l, two_builds + two_cases + row.suite_policy);
    ASSERT_FALSE(l.load.error) << l.load.error->text();
    // With both lists empty nothing is filtered out, and two builds by two cases give four runs.
    // They come build by build, with the cases inside each build, and the expected texts follow
    // that order.
    const RunSelection runs = select_runs(l.load.suite, {}, {});
    // Must hold before the loop, which indexes four runs.
    ASSERT_EQ(runs.runs.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
      const RunOrder order = run_order(l.load.suite, runs.runs[k]);
      EXPECT_EQ(text(order.policy), row.expected[k]) << order.build << "/" << order.kase;
    }
  }
}

// The overlap of a run directory and a kept path is found where a link
// leads, and the first run in the suite's order is the one named.
TEST(SuiteFileOverlaps, LinksFollowedAndTheFirstRunNamed) {
  {
    // A baseline that is a link into the results: the run would remove it.
    Loaded l;
    // The run's directory is made first so that the link made below leads to something that
    // exists. Its place is the results directory, then the build's name, then the case's name.
    fs::create_directories(l.dir.file("results/b/a"));
    fs::create_directories(l.dir.file("baselines"));
    // By name, baselines/a lies outside results; only when the link is followed does it turn out
    // to be the directory of the run of 'b' on 'a'.
    fs::create_symlink(l.dir.file("results/b/a"), l.dir.file("baselines/a"));
    load_text(l, "results = 'results'\n" + kBuild + kCase);
    ASSERT_TRUE(l.load.error.has_value());
    EXPECT_EQ(l.load.error->line, 1);
    EXPECT_NE(l.load.error->message.find("the run of build 'b' on case 'a' would be made in "),
              std::string::npos);
    EXPECT_NE(l.load.error->message.find("over the baseline of case 'a'"), std::string::npos)
        << l.load.error->message;
  }
  {
    // Results inside a link to the inputs of the second case: the first
    // build's run of that case is named, with that case's inputs.
    Loaded l;
    fs::create_directories(l.dir.file("cases/z"));
    fs::create_symlink(l.dir.file("cases/z"), l.dir.file("into-z"));
    // The first run would be made in into-z/one/a, which is really cases/z/one/a. So the message
    // joins two cases: the run is on 'a', the first in order, and what it would be made over is
    // the inputs of 'z'.
    load_text(l,
              "results = 'into-z'\n[[build]]\nname = 'one'\ncommand = ['x']\n"
              "[[build]]\nname = 'two'\ncommand = ['x']\n" +
                  kCase + "[[case]]\nname = 'z'\ninputs = 'cases/z'\n");
    ASSERT_TRUE(l.load.error.has_value());
    EXPECT_NE(l.load.error->message.find("the run of build 'one' on case 'a' would be made in "),
              std::string::npos)
        << l.load.error->message;
    EXPECT_NE(l.load.error->message.find("over the inputs of case 'z'"), std::string::npos)
        << l.load.error->message;
  }
  {
    // Inputs at the root hold every run directory.
    Loaded l;
    // An absolute inputs path is taken as it stands, and no run directory can lie outside the
    // root, so this must be refused wherever the suite is.
    load_text(l, kBuild + "[[case]]\nname = 'a'\ninputs = '/'\n");
    ASSERT_TRUE(l.load.error.has_value());
    EXPECT_NE(l.load.error->message.find("over the inputs of case 'a'"), std::string::npos)
        << l.load.error->message;
  }
  {
    // A sibling whose name only begins like a run's is no overlap.
    Loaded l;
    // The run's directory is results/b/a, a prefix of this path as text but not as a path. A
    // comparison by characters instead of whole path parts would refuse this suite.
    fs::create_directories(l.dir.file("results/b/a-inputs"));
    load_text(l, kBuild + "[[case]]\nname = 'a'\ninputs = 'results/b/a-inputs'\n");
    EXPECT_FALSE(l.load.error) << l.load.error->text();
  }
  {
    // Inputs in the speed check's folder, which is removed whole.
    Loaded l;
    // This folder is outside results/b/a, so the check on run directories does not find it. It is
    // refused on account of .speed alone.
    fs::create_directories(l.dir.file("results/.speed/kept"));
    load_text(l, kBuild + "[[case]]\nname = 'a'\ninputs = 'results/.speed/kept'\n");
    ASSERT_TRUE(l.load.error.has_value());
    EXPECT_NE(l.load.error->message.find(".speed, which the speed check removes, would hold the inputs of case 'a'"),
              std::string::npos)
        << l.load.error->message;
  }
}

// A run.toml is taken whole or not at all: one value out of range turns the file into an error
// that names the file and the reason.
TEST(SuiteRunFiles, OutcomesOutOfRangeOrTooLargeAreNone) {
  // 4294967296 is 2^32, which would become 0, a success, if it were cut to 32 bits before the
  // range check. The message must show the number as written. Status 255, signal 64 and a peak
  // memory of 0 are inside their ranges, and the status may be left out.
  const struct {
    const char* name;
    std::string text;
    const char* error;  // "" for an outcome read
  } rows[] = {
      {"written", "ran = true\nstatus = 255\nsignal = 64\nseconds = 1.5\nhost = 'n1'\n", ""},
      {"no status", "ran = true\nsignal = 9\n", ""},
      {"status 256", "ran = true\nstatus = 256\n", "status 256 is no exit status"},
      {"status -2", "status = -2\n", "status -2 is no exit status"},
      {"status past int", "status = 4294967296\n", "status 4294967296 is no exit status"},
      {"signal 65", "signal = 65\n", "signal 65 is no signal"},
      {"signal -1", "signal = -1\n", "signal -1 is no signal"},
      {"seconds negative", "seconds = -1.0\n", "seconds is no time a run took"},
      {"seconds nan", "seconds = nan\n", "seconds is no time a run took"},
      {"seconds inf", "seconds = inf\n", "seconds is no time a run took"},
      {"peak memory", "ran = true\npeak_memory_bytes = 0\n", ""},
      {"peak memory negative", "ran = true\npeak_memory_bytes = -1\n", "peak_memory_bytes is no size"},
      {"60000 key parts", dotted(60000) + " = 1\n", "a key of more than 32 dotted parts"},
      {"too large", "ran = true\n# " + std::string(kMaxRunFileBytes, 'x') + "\n",
       "larger than 1048576 bytes"},
      {"not TOML", "ran = = true\n", "the run left no outcome ("},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    write_file(dir.file("run.toml"), row.text);
    // Takes the run's directory, not the file, and looks for run.toml in it.
    const RunOutcome o = read_outcome(dir.path());
    // An empty error text marks the rows that must be read; comparing the pointer itself with ""
    // would not compare the text.
    if (*row.error == '\0') {
      EXPECT_EQ(o.error, "");
      EXPECT_TRUE(o.ran);
    } else {
      EXPECT_NE(o.error.find(row.error), std::string::npos) << o.error;
      EXPECT_NE(o.error.find("the run left no outcome (" + dir.file("run.toml")), std::string::npos)
          << o.error;
      // Several of the refused files say ran = true. It must not survive the refusal, or a caller
      // that looks only at ran would take the run as done.
      EXPECT_FALSE(o.ran);
    }
  }
}

// What a run records of itself reads back as it was written, whatever its
// command's words hold; a file without the newer keys reads as one without
// provenance or peak memory.
TEST(SuiteRunFiles, OutcomeProvenanceAndFiguresReadBackAsWritten) {
  RunOutcome o;
  o.ran = true;
  o.status = 3;
  // As a double this sum is not 0.3 but 0.30000000000000004, so it reads back equal only if it is
  // written with enough digits, 17 significant ones here.
  o.seconds = 0.1 + 0.2;
  // 2^40 + 4096 = 1099511631872, too large for 32 bits, with low digits that a rounded or
  // shortened number would lose.
  o.peak_memory_bytes = (int64_t{1} << 40) + 4096;
  o.host = "n1";
  o.provenance.present = true;
  // Words that are hard to write as TOML strings: a space, both kinds of quote, a line feed, a
  // backslash, a control byte, a two-byte letter and an empty word, which must still count as a
  // word.
  o.provenance.command = {"/opt/a b/run", "--x='1'", "line\nfeed \"q\" \\ \x01", "caf\xC3\xA9", ""};
  o.provenance.program = "/opt/a b/run";
  o.provenance.program_sha256 = std::string(64, 'f');
  o.provenance.sstkit_version = "0.1.0";
  o.provenance.host = "n1";
  o.provenance.processor = "CPU implementer 0x41, CPU part 0xd0c";
  o.provenance.processor_flags = "fp asimd evtstrm";
  o.provenance.started = "2026-12-20T10:11:12Z";
  TempDir dir;
  // write_outcome returns its error as text, empty when it worked. Without a written file the
  // checks below would mean nothing, so the test stops here.
  ASSERT_EQ(write_outcome(dir.path(), o), "");
  const RunOutcome back = read_outcome(dir.path());
  EXPECT_EQ(back.error, "");
  EXPECT_EQ(back.status, 3);
  EXPECT_EQ(back.seconds, o.seconds);
  EXPECT_EQ(back.peak_memory_bytes, o.peak_memory_bytes);
  const RunProvenance& p = back.provenance;
  EXPECT_TRUE(p.present);
  EXPECT_EQ(p.command, o.provenance.command);
  // The first pair fixes the element type and the plain braces after it take the same one. A
  // failure shows the two values but not the field's name.
  for (const auto& [got, want] : {std::pair{p.program, o.provenance.program},
                                  {p.program_sha256, o.provenance.program_sha256},
                                  {p.sstkit_version, o.provenance.sstkit_version},
                                  {p.host, o.provenance.host},
                                  {p.processor, o.provenance.processor},
                                  {p.processor_flags, o.provenance.processor_flags},
                                  {p.started, o.provenance.started}}) {
    EXPECT_EQ(got, want);
  }
  // Reads the same run.toml by a second way in, which must agree with read_outcome to the last
  // digit.
  const RunFigures figures = run_figures(dir.path());
  EXPECT_EQ(figures.error, "");
  EXPECT_EQ(figures.seconds, o.seconds);
  EXPECT_EQ(figures.peak_memory_bytes, o.peak_memory_bytes);

  // Replaces the file with one that has no provenance keys and no peak memory.
  write_file(dir.file("run.toml"), "ran = true\nstatus = 0\nseconds = 2.5\nhost = 'n1'\n");
  const RunOutcome older = read_outcome(dir.path());
  EXPECT_EQ(older.error, "");
  EXPECT_FALSE(older.provenance.present);
  // A figure that was not recorded must stay absent. A 0 would read as a measured size, since 0 is
  // in range.
  EXPECT_EQ(older.peak_memory_bytes, std::nullopt);
  EXPECT_EQ(run_figures(dir.path()).seconds, 2.5);

  // The range rules hold for run_figures too, though its message begins with the file's path and
  // not with "the run left no outcome".
  write_file(dir.file("run.toml"), "seconds = -1.0\n");
  EXPECT_NE(run_figures(dir.path()).error.find(dir.file("run.toml") + ": seconds is no time a run took"),
            std::string::npos);
  fs::remove(dir.file("run.toml"));
  EXPECT_NE(run_figures(dir.path()).error.find("no such file"), std::string::npos);
}

// A run is small only when its digests file can be read, bounded, holds a
// listing digest, and its listing is gone.
TEST(SuiteRunFiles, SmallOnlyWithReadableDigestsAndNoListing) {
  // The right length and alphabet for a SHA-256 digest in hex, 64 digits; the row with 'abc' has
  // neither the length nor a place as a digest.
  const std::string digest(64, 'a');
  const struct {
    const char* name;
    std::string digests;  // "" for none
    bool listing;         // the run's listing is there
    bool small;
  } rows[] = {
      {"digests, no listing", "listing = '" + digest + "'\n[inputs]\n'a.bin' = '" + digest + "'\n", false,
       true},
      {"digests and a listing", "listing = '" + digest + "'\n", true, false},
      {"no digests", "", false, false},
      {"no listing digest", "[inputs]\n'a.bin' = '" + digest + "'\n", false, false},
      {"a listing digest that is none", "listing = 'abc'\n", false, false},
      {"too large", "listing = '" + digest + "'\n# " + std::string(kMaxRunFileBytes, 'x') + "\n", false,
       false},
      {"not TOML", "listing = = 1\n", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    // The row without digests gets no file at all, which is a different case from a file with
    // nothing in it.
    if (!row.digests.empty()) write_file(dir.file("digests.toml"), row.digests);
    if (row.listing) write_file(dir.file("listing.txt"), "a listing\n");
    // One return value answers two questions: the digest for a small run, and an empty text for
    // each reason that it is not one.
    EXPECT_EQ(small_listing_digest(dir.path()), row.small ? digest : "");
  }
}

TEST(SuiteRunFiles, BaselinesAndVerdictsBounded) {
  TempDir dir;
  write_file(dir.file("baseline.toml"), "build = 'ref'\n");
  // Stays valid to the end of the baseline checks, so only the changes to baseline.toml can alter
  // the answers.
  write_file(dir.file("run.toml"), "ran = true\nstatus = 0\n");
  EXPECT_TRUE(read_baseline(dir.path()).present);
  write_file(dir.file("baseline.toml"), dotted(60000) + " = 1\n");
  EXPECT_FALSE(read_baseline(dir.path()).present);
  // Valid TOML with a good build key, made too large by a comment, so its size alone must make the
  // baseline count as not present.
  write_file(dir.file("baseline.toml"), "build = 'ref'\n# " + std::string(kMaxRunFileBytes, 'x') + "\n");
  EXPECT_FALSE(read_baseline(dir.path()).present);

  write_file(dir.file("verdict.txt"), "DIFFERS\n");
  EXPECT_EQ(read_verdict(dir.path()), Verdict::differs);
  // The first line is still a good verdict, but the file is now 8 + 1048576 bytes. It must give no
  // verdict, not one taken from its beginning.
  write_file(dir.file("verdict.txt"), "DIFFERS\n" + std::string(1 << 20, ' '));
  EXPECT_EQ(read_verdict(dir.path()), std::nullopt);
}

TEST(SuiteRunFiles, SmallFileReasons) {
  TempDir dir;
  fs::create_directories(dir.file("d"));
  // An ordinary open of a FIFO for reading waits until something opens it for writing, which
  // nothing here does. The refusal must therefore come without such a wait, or this test would
  // hang.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  write_file(dir.file("ten"), "0123456789");
  // The name is both the label of the row and the file's name in the directory. The limit itself
  // is allowed: ten bytes pass a limit of 10, while a limit of 9 refuses them and returns no text
  // rather than the first nine bytes.
  const struct {
    const char* name;
    size_t limit;
    const char* error;
    const char* text;
  } rows[] = {
      {"missing", 100, "no such file", ""},
      {"d", 100, "is a directory", ""},
      {"fifo", 100, "not a regular file", ""},
      {"ten", 10, "", "0123456789"},
      {"ten", 9, "larger than 9 bytes, more than such a file ever holds", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const SmallFile f = read_small_file(dir.file(row.name), row.limit);
    // Compared whole and not searched, so the wording is fixed here; other tests look for parts of
    // these sentences inside longer messages.
    EXPECT_EQ(f.error, row.error);
    EXPECT_EQ(f.text, row.text);
  }
}

}  // namespace
}  // namespace sstwalk::kit

// The man pages and the bash completion the build makes (build/<preset>/docs),
// checked against the built sstkit's --help rather than the command table
// they are made from: a page for sstwalk, sstkit and every command --help
// lists, each with its sections; every option and positional --help lists
// on its command's page; pages that groff formats without a warning and
// that refer only to pages that exist; a completion that bash loads and that
// completes every command, every option, an option's choices, directories
// and file names.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/support/help_text.h"
#include "support/child_process.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::read_file;
using testing::run_program;
using testing::TempDir;

// Compares the generated man pages and completion script with what the built program reports about
// itself. The page tests go from a command to a file with page_of, cut out one section with
// section_text and look names up with has_word. The completion tests run the script in a new bash
// through completions and search the sorted result. Commands and options come from the help text,
// so a new one is covered without an edit here, while the CompletionRow table is kept by hand.
// Several tests also demand a minimum count, since a loop over an empty list would pass.
const std::string kManDir = std::string(SSTWALK_DOCS_DIR) + "/man1";
const std::string kCompletion = std::string(SSTWALK_DOCS_DIR) + "/completion/sstkit";

std::string page_of(const std::string& command) {
  std::string name = command.empty() ? "sstkit" : "sstkit-" + command;
  // Subcommands hold a space, which file names replace by a hyphen: "suite run" becomes
  // sstkit-suite-run.1, and "" gives sstkit.1.
  std::replace(name.begin(), name.end(), ' ', '-');
  return kManDir + "/" + name + ".1";
}

// Every command, and sstkit itself as "".
std::vector<std::string> every_command() {
  // The empty name works in each caller: page_of turns it into sstkit, and splitting it into words
  // adds nothing after "sstkit".
  std::vector<std::string> commands = {""};
  for (const std::string& c : testing::sstkit_commands()) commands.push_back(c);
  return commands;
}

// Roff text with its font changes (\fB, \fI, \fR, \fP) taken out and its
// minus signs as hyphens.
std::string plain(const std::string& roff) {
  std::string out;
  for (size_t k = 0; k < roff.size(); ++k) {
    // The bounds test comes before the reads at k + 1 and k + 2, so an escape cut off at the end
    // of the text is copied as it stands. Other escapes pass through unchanged.
    if (roff[k] == '\\' && k + 2 < roff.size() && roff[k + 1] == 'f' &&
        std::string("BIRP").find(roff[k + 2]) != std::string::npos) {
      // Two characters here and one from the loop skip the whole escape: \fBsst\-x\fR becomes
      // sst-x.
      k += 2;
    } else if (roff[k] == '\\' && k + 1 < roff.size() && roff[k + 1] == '-') {
      out += '-';
      ++k;
    } else {
      out += roff[k];
    }
  }
  return out;
}

// The plain text of a page's section, from its .SH line to the next.
std::string section_text(const std::string& page, const std::string& section) {
  // The line feed is part of the heading, so a longer heading that begins with the same words does
  // not match.
  const std::string head = ".SH " + section + "\n";
  const size_t start = page.find(head);
  if (start == std::string::npos) return "";
  const size_t end = page.find("\n.SH ", start + head.size());
  // The last section has no heading after it and runs to the end of the page. A length, not an end
  // position, goes to substr, hence the subtraction.
  return plain(page.substr(start + head.size(),
                           end == std::string::npos ? std::string::npos : end - start - head.size()));
}

bool name_character(char c) {
  // isalnum is undefined for negative values, which a plain char can hold for non-ASCII bytes, so
  // the cast must stay. The hyphen counts as part of a name, which keeps --json from matching
  // inside --json-lines.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

// Whether `word` stands in `text` as a whole word (not inside a longer name).
bool has_word(const std::string& text, const std::string& word) {
  // A hit inside a longer name does not end the search. For "-o" in "--only, -o", the first hit
  // has a hyphen before it and is passed over, and the second one counts.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const size_t after = at + word.size();
    if ((at == 0 || !name_character(text[at - 1])) && (after == text.size() || !name_character(text[after]))) {
      return true;
    }
  }
  return false;
}

const std::vector<std::string> kSections = {"NAME",        "SYNOPSIS", "DESCRIPTION", "OPTIONS",
                                            "EXIT STATUS", "EXAMPLES", "SEE ALSO"};

TEST(ManPages, EveryProgramAndCommandHasItsPageWithItsSections) {
  std::vector<std::string> pages = {kManDir + "/sstwalk.1"};
  for (const std::string& command : every_command()) pages.push_back(page_of(command));
  // At least 16 pages: the two programs and 14 commands. A help text that was parsed to nothing
  // would stop here.
  ASSERT_GT(pages.size(), 15u);
  for (const std::string& path : pages) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(fs::exists(path));
    const std::string page = read_file(path);
    // Starting at 0 with a strict comparison means that even NAME needs a line before its heading.
    size_t previous = 0;
    for (const std::string& section : kSections) {
      const size_t at = page.find("\n.SH " + section + "\n");
      EXPECT_NE(at, std::string::npos) << "no " << section;
      // A missing section leaves `previous` alone, so the sections after it are still checked for
      // order.
      if (at == std::string::npos) continue;
      EXPECT_GT(at, previous) << section << " out of order";
      previous = at;
      EXPECT_FALSE(section_text(page, section).find_first_not_of(" \n") == std::string::npos)
          << section << " is empty";
    }
  }
}

TEST(ManPages, EveryOptionHelpListsIsOnItsCommandsPage) {
  size_t checked = 0;
  for (const std::string& command : every_command()) {
    SCOPED_TRACE("sstkit " + command);
    const std::string options = section_text(read_file(page_of(command)), "OPTIONS");
    for (const testing::ListedOption& o : testing::listed_options(testing::sstkit_help(command))) {
      for (const std::string& name : o.names) {
        // Short and long names are looked up separately, and positionals are included, unlike in
        // the completion test.
        EXPECT_TRUE(has_word(options, name)) << name << " is missing from the page's OPTIONS";
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 60u) << "--help listed too few options to check";
}

TEST(ManPages, GroffFormatsThemWithoutAWarning) {
  if (std::string(SSTKIT_GROFF).empty()) GTEST_SKIP() << "groff is not installed (Debian groff-base)";
  for (const auto& entry : fs::directory_iterator(kManDir)) {
    // -z drops the formatted output and -ww turns on every warning. Warnings need not change
    // groff's exit status, so the error output is checked as well.
    const ChildResult r =
        run_program(SSTKIT_GROFF, {"-man", "-ww", "-z", "-Tutf8", entry.path().string()}, "");
    EXPECT_EQ(r.status, 0) << entry.path();
    EXPECT_EQ(r.err, "") << entry.path();
  }
}

TEST(ManPages, RefersOnlyToPagesThatExist) {
  size_t references = 0;
  for (const auto& entry : fs::directory_iterator(kManDir)) {
    // A reference is a bold name followed by "(1)": \fBsstkit\-check\fR(1).
    const std::string page = read_file(entry.path().string());
    for (size_t end = page.find("\\fR(1)"); end != std::string::npos; end = page.find("\\fR(1)", end + 1)) {
      // The nearest bold start before the "(1)" opens the name. Skipping the three characters of
      // \fB leaves sstkit\-check, which plain turns into sstkit-check, the page's file name.
      const size_t start = page.rfind("\\fB", end);
      if (start == std::string::npos) continue;
      const std::string name = plain(page.substr(start + 3, end - start - 3));
      EXPECT_TRUE(fs::exists(kManDir + "/" + name + ".1")) << entry.path().filename() << " refers to " << name << "(1)";
      ++references;
    }
  }
  EXPECT_GT(references, 20u);
}

// ---------------------------------------------------------------------------
// The completion.

// What _sstkit offers for the command line `words` (the last one being
// completed), run in `dir`, sorted.
std::vector<std::string> completions(const std::vector<std::string>& words, const std::string& dir = "") {
  // With bash -c, the argument after the script becomes $0 and the next one $1, the completion
  // file. After the shift, "$@" is just the command line. Bash fills COMP_WORDS and COMP_CWORD
  // itself only during a real completion, so they are set by hand: three words give index 2.
  // Status 3 means that the file did not load.
  std::vector<std::string> arguments = {
      "-c",
      "source \"$1\" || exit 3; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
      "_sstkit; printf '%s\\n' \"${COMPREPLY[@]}\"",
      "bash", kCompletion};
  arguments.insert(arguments.end(), words.begin(), words.end());
  const ChildResult r = run_program("/bin/bash", arguments, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> offered;
  for (const std::string& line : testing::split_lines(r.out)) {
    // With no offers, printf still prints one empty line. Dropping it makes the result an empty
    // list, which the NoNumber row relies on.
    if (!line.empty()) offered.push_back(line);
  }
  std::sort(offered.begin(), offered.end());
  return offered;
}

bool offers(const std::vector<std::string>& offered, const std::string& word) {
  return std::find(offered.begin(), offered.end(), word) != offered.end();
}

TEST(Completion, BashLoadsItForSstkit) {
  // complete -p prints the registration in a form that can be read back, so the exact text pins
  // both the function and the absence of other options.
  const ChildResult r = run_program("/bin/bash", {"-c", "source \"$1\" && complete -p sstkit", "bash", kCompletion}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "complete -F _sstkit sstkit\n");
  EXPECT_EQ(r.err, "");
}

TEST(Completion, CompletesEveryCommandFromItsStart) {
  for (const std::string& command : testing::sstkit_commands()) {
    SCOPED_TRACE(command);
    std::vector<std::string> words = {"sstkit"};
    std::istringstream split(command);
    for (std::string w; split >> w;) words.push_back(w);
    const std::string last = words.back();
    // Only the last word is cut, so the words before it still select the command level: "suite
    // run" is completed from "suite ru" and must offer "run".
    words.back() = last.substr(0, 2);
    EXPECT_TRUE(offers(completions(words), last)) << "no " << last << " for " << words.back();
  }
}

TEST(Completion, CompletesEveryOptionOfEveryCommand) {
  for (const std::string& command : every_command()) {
    SCOPED_TRACE("sstkit " + command);
    std::vector<std::string> words = {"sstkit"};
    std::istringstream split(command);
    for (std::string w; split >> w;) words.push_back(w);
    words.push_back("-");
    const std::vector<std::string> offered = completions(words);
    for (const testing::ListedOption& o : testing::listed_options(testing::sstkit_help(command))) {
      // Positionals are placeholders in the help, not text to type, so a lone "-" cannot complete
      // to them.
      if (o.positional) continue;
      for (const std::string& name : o.names) EXPECT_TRUE(offers(offered, name)) << name;
    }
  }
}

struct CompletionRow {
  const char* name;
  std::vector<std::string> words;
  std::vector<std::string> expected;  // exactly, sorted
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CompletionRow. Failures then show the row's name.
void PrintTo(const CompletionRow& row, std::ostream* os) { *os << row.name; }

class CompletionCase : public ::testing::TestWithParam<CompletionRow> {};

// In a directory holding monthly_sst01.bin, monthly_sst02.bin, notes.txt and
// the directories run-a and run-b.
TEST_P(CompletionCase, Offers) {
  const CompletionRow& row = GetParam();
  TempDir dir;
  for (const char* f : {"monthly_sst01.bin", "monthly_sst02.bin", "notes.txt"}) testing::write_file(dir.file(f), "");
  fs::create_directory(dir.file("run-a"));
  fs::create_directory(dir.file("run-b"));
  // Whole lists are compared, so an offer too many fails as much as one missing.
  EXPECT_EQ(completions(row.words, dir.path()), row.expected);
}

// Row names become test names and may hold only letters and digits. Some rows pin what is easily
// lost: --json is still offered once given, --ulp offers nothing, not even files, and after a file
// name "r" gives the directories but not the command "run".
INSTANTIATE_TEST_SUITE_P(Rows, CompletionCase, ::testing::Values(
    CompletionRow{"SuiteSubcommands", {"sstkit", "suite", ""}, {"baseline", "bless", "collect", "history", "run"}},
    CompletionRow{"CommandPrefix", {"sstkit", "f"}, {"fields", "fingerprint"}},
    CompletionRow{"OptionPrefix", {"sstkit", "compare", "--te"}, {"--test-inputs"}},
    CompletionRow{"SubcommandOptionPrefix", {"sstkit", "suite", "run", "--re"}, {"--rerun-failed"}},
    CompletionRow{"OptionAfterAFlag", {"sstkit", "check", "--json", "--"}, {"--help", "--json"}},
    CompletionRow{"Choices", {"sstkit", "convert", "--from-order", ""}, {"auto", "big", "little"}},
    CompletionRow{"ChoicesPrefix", {"sstkit", "convert", "IN", "--from-markers", "n"}, {"none"}},
    CompletionRow{"FileNames", {"sstkit", "inspect", "mon"}, {"monthly_sst01.bin", "monthly_sst02.bin"}},
    CompletionRow{"FileNamesAfterAnOption", {"sstkit", "inspect", "--json", "n"}, {"notes.txt"}},
    CompletionRow{"OutputFile", {"sstkit", "export", "run-a", "-o", "no"}, {"notes.txt"}},
    CompletionRow{"Directories", {"sstkit", "compare", "--inputs", "r"}, {"run-a", "run-b"}},
    CompletionRow{"NoNumber", {"sstkit", "compare", "--ulp", ""}, {}},
    CompletionRow{"NoCommandAfterAFile", {"sstkit", "suite", "notes.txt", "r"}, {"run-a", "run-b"}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace sstwalk::kit

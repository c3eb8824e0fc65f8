// sstkit suite's HTML page read back as a reader's tools read it: the page
// parsed by Python's html.parser (and, for the grid, the DOM headless
// Chromium builds from it) into its tables, links and ids. The grid of a
// planted result in-process (a cell per picked run, linked to its row and
// its files, an empty cell for a pair not picked), the legend against the
// JSON schema's verdicts and reasons, the links from where the page lies,
// and the words of --rerun-failed in the text, the JSON and the page of a
// real suite.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kit/cli/suite_report.h"
#include "kit/suite/suite_run.h"
#include "kit/support/headless_chromium.h"
#include "kit/support/python_client.h"
#include "support/child_process.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChildResult;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The page's tables (by class: their head and body rows, each cell's tag,
// class, text and links), every id, and the text of its paragraphs by class.
constexpr const char* kReadPage = R"(
import json, sys
from html.parser import HTMLParser

class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.ids, self.tables, self.paragraphs, self.tags = [], {}, {}, set()
        self.table = self.row = self.cell = self.link = self.p = None
        self.part = "body"

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags.add(tag)
        if "id" in a:
            self.ids.append(a["id"])
        if tag == "table":
            self.table = {"head": [], "body": []}
            self.tables.setdefault(a.get("class", ""), []).append(self.table)
            self.part = "body"
        elif tag in ("thead", "tbody"):
            self.part = tag[1:]
        elif tag == "tr" and self.table is not None:
            self.row = {"id": a.get("id"), "class": a.get("class"), "cells": []}
            self.table[self.part].append(self.row)
        elif tag in ("td", "th") and self.row is not None:
            self.cell = {"tag": tag, "class": a.get("class"), "text": "", "links": []}
            self.row["cells"].append(self.cell)
        elif tag == "a" and self.cell is not None:
            self.link = {"href": a.get("href"), "class": a.get("class"), "text": ""}
            self.cell["links"].append(self.link)
        elif tag == "p":
            self.p = {"class": a.get("class"), "text": ""}

    def handle_endtag(self, tag):
        if tag == "table":
            self.table = self.row = None
        elif tag == "tr":
            self.row = None
        elif tag in ("td", "th"):
            self.cell = None
        elif tag == "a":
            self.link = None
        elif tag == "p" and self.p is not None:
            self.paragraphs.setdefault(self.p["class"] or "", []).append(self.p["text"])
            self.p = None

    def handle_data(self, data):
        for part in (self.cell, self.link, self.p):
            if part is not None:
                part["text"] += data

page = Page()
page.feed(open(sys.argv[1], encoding="utf-8").read())
page.close()
print(json.dumps({"ids": page.ids, "tables": page.tables, "paragraphs": page.paragraphs,
                  "tags": sorted(page.tags)}))
)";

json read_page(const std::string& path) { return testing::python_json(kReadPage, {path}); }

// The one table of `klass` on the page.
const json& table_of(const json& page, const std::string& klass) {
  static const json none = {{"head", json::array()}, {"body", json::array()}};
  const json& tables = page.at("tables");
  if (!tables.contains(klass) || tables.at(klass).size() != 1) {
    ADD_FAILURE() << "not one table of class " << klass;
    return none;
  }
  return tables.at(klass).at(0);
}

// The grid as rows of text: the header row's cells, then each row's.
std::vector<std::vector<std::string>> grid_text(const json& page) {
  std::vector<std::vector<std::string>> rows;
  const json& grid = table_of(page, "grid");
  for (const char* part : {"head", "body"}) {
    for (const json& row : grid.at(part)) {
      std::vector<std::string> cells;
      for (const json& cell : row.at("cells")) {
        cells.push_back(cell.at("tag").get<std::string>() + ":" + cell.at("text").get<std::string>());
      }
      rows.push_back(cells);
    }
  }
  return rows;
}

// ---------------------------------------------------------------------------
// The grid of a planted result.

struct PlantedRun {
  const char* build;
  const char* kase;
  Verdict verdict;
  Reason reason;
};

// A suite of three builds on three cases, only some of whose pairs are picked.
struct PlantedSuite {
  TempDir dir;
  Suite suite;
  SuiteRunResult result;

  PlantedSuite(const std::vector<PlantedRun>& runs, const std::string& results) {
    suite.name = "planted";
    suite.file = "suite.toml";
    for (const char* name : {"reference", "port", "arm"}) {
      SuiteBuild b;
      b.name = name;
      suite.builds.push_back(b);
    }
    for (const char* name : {"example", "leap-year", "cut-slot7"}) {
      SuiteCase c;
      c.name = name;
      suite.cases.push_back(c);
    }
    for (const PlantedRun& r : runs) {
      SuiteRunEntry e;
      e.order.build = r.build;
      e.order.kase = r.kase;
      e.order.directory = dir.file(results + "/" + r.build + "/" + r.kase);
      fs::create_directories(e.order.directory);
      e.verdict.verdict = r.verdict;
      e.verdict.reason = r.reason;
      e.verdict.status = 3;
      e.verdict.detail = "fort.16";
      e.outcome.skipped = r.verdict == Verdict::not_run;
      result.runs.push_back(e);
    }
  }

  // The page written at `page` (under the suite's directory), read back.
  json page_at(const std::string& page, bool rerun = false) const {
    fs::create_directories(fs::path(dir.file(page)).parent_path());
    write_file(dir.file(page), suite_html({suite, result, "local", rerun}, 1, dir.file(page)));
    return read_page(dir.file(page));
  }
};

const std::vector<PlantedRun> kPicked = {
    {"reference", "example", Verdict::ok, Reason::none},
    {"reference", "leap-year", Verdict::ok, Reason::none},
    {"reference", "cut-slot7", Verdict::differs, Reason::partial_output},
    {"port", "example", Verdict::failed, Reason::run_failed},
    {"port", "cut-slot7", Verdict::timeout, Reason::timeout},
    {"arm", "leap-year", Verdict::not_run, Reason::not_run},
};

TEST(SuitePage, GridHasTheCasesAsHeadersAndEachBuildsVerdictsInCaseOrder) {
  const PlantedSuite s(kPicked, "results");
  const json page = s.page_at("page.html");
  ASSERT_TRUE(page.is_object());
  const std::vector<std::vector<std::string>> want = {
      {"td:", "th:example", "th:leap-year", "th:cut-slot7"},
      {"th:reference", "td:OKfiles", "td:OKfiles", "td:DIFFERSfiles"},
      {"th:port", "td:FAILEDfiles", "td:", "td:TIMEOUTfiles"},
      {"th:arm", "td:", "td:NOT RUNfiles", "td:"},
  };
  EXPECT_EQ(grid_text(page), want);
  // The same grid in the DOM Chromium builds from the page, which it loads without complaint.
  TempDir profile;
  const ChildResult dom = testing::chromium({"--dump-dom", "file://" + s.dir.file("page.html")}, profile);
  ASSERT_EQ(dom.status, 0) << dom.err;
  EXPECT_EQ(dom.err.find("CONSOLE"), std::string::npos) << dom.err;
  write_file(s.dir.file("dom.html"), dom.out);
  EXPECT_EQ(grid_text(read_page(s.dir.file("dom.html"))), want);
}

TEST(SuitePage, EachCellIsColouredByItsVerdictAndLinksItsRowAndItsFiles) {
  const PlantedSuite s(kPicked, "results");
  const json page = s.page_at("pages/page.html");
  ASSERT_TRUE(page.is_object());
  std::map<std::string, json> rows_by_id;
  for (const json& row : table_of(page, "runs").at("body")) {
    if (row.at("id").is_string()) rows_by_id[row.at("id")] = row;
  }
  const json& grid = table_of(page, "grid");
  const json& head = grid.at("head").at(0).at("cells");
  size_t filled = 0;
  for (const json& row : grid.at("body")) {
    const std::string build = row.at("cells").at(0).at("text");
    for (size_t c = 1; c < row.at("cells").size(); ++c) {
      const json& cell = row.at("cells").at(c);
      const std::string kase = head.at(c).at("text");
      SCOPED_TRACE(build + " / " + kase);
      if (cell.at("class") == "unpicked") {
        EXPECT_TRUE(cell.at("links").empty());
        continue;
      }
      ++filled;
      std::string verdict = cell.at("links").at(0).at("text");
      std::replace(verdict.begin(), verdict.end(), ' ', '-');
      EXPECT_EQ(cell.at("class"), verdict);
      ASSERT_EQ(cell.at("links").size(), 2u);
      // The verdict leads to the run's row in the table of runs.
      const std::string target = cell.at("links").at(0).at("href");
      ASSERT_EQ(target.rfind('#', 0), 0u) << target;
      ASSERT_EQ(rows_by_id.count(target.substr(1)), 1u) << target;
      const json& detail = rows_by_id[target.substr(1)].at("cells");
      EXPECT_EQ(detail.at(0).at("text"), build);
      EXPECT_EQ(detail.at(1).at("text"), kase);
      EXPECT_EQ(detail.at(2).at("text"), cell.at("links").at(0).at("text"));
      // "files" leads, from the page's folder, to the run's results directory.
      const json& files = cell.at("links").at(1);
      EXPECT_EQ(files.at("text"), "files");
      const std::string href = files.at("href");
      EXPECT_EQ(href, "../results/" + build + "/" + kase + "/");
      EXPECT_TRUE(fs::equivalent(s.dir.file("pages/" + href), s.dir.file("results/" + build + "/" + kase)));
    }
  }
  EXPECT_EQ(filled, kPicked.size());
  // Every link within the page has its target there.
  const std::vector<std::string> ids = page.at("ids");
  for (const auto& [klass, tables] : page.at("tables").items()) {
    for (const json& t : tables) {
      for (const json& row : t.at("body")) {
        for (const json& cell : row.at("cells")) {
          for (const json& link : cell.at("links")) {
            const std::string href = link.at("href");
            if (href.rfind('#', 0) != 0) continue;
            EXPECT_NE(std::find(ids.begin(), ids.end(), href.substr(1)), ids.end()) << href;
          }
        }
      }
    }
  }
  EXPECT_EQ(std::count(page.at("tags").begin(), page.at("tags").end(), "script"), 0);
}

// Where the page lies decides how it links the results: relative from its
// folder, or absolute without one; bytes a URL cannot hold are escaped.
TEST(SuitePage, ResultsLinksAreRelativeToThePagesFolder) {
  const struct {
    const char* name;
    const char* results;  // under the suite's directory
    const char* page;     // under it too; "" for none
    std::string href;     // of reference / example; "ROOT" stands for the directory's URL
  } rows[] = {
      {"beside", "results", "page.html", "results/reference/example/"},
      {"in a folder", "results", "report/pages/page.html", "../../results/reference/example/"},
      {"inside the results", "results", "results/page.html", "reference/example/"},
      {"a space and a percent", "my results%", "page.html", "my%20results%25/reference/example/"},
      {"no page", "results", "", "ROOT/results/reference/example/"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const PlantedSuite s({kPicked[0]}, row.results);
    std::string want = row.href;
    const std::string root = fs::canonical(s.dir.path()).string();
    ASSERT_EQ(root.find_first_of(" %\"#?"), std::string::npos) << root;
    if (want.rfind("ROOT", 0) == 0) want.replace(0, 4, "file://" + root);
    const std::string page = std::string(row.page).empty() ? "" : s.dir.file(row.page);
    const std::string html = suite_html({s.suite, s.result, "local"}, 1, page);
    EXPECT_NE(html.find("<a class=\"files\" href=\"" + want + "\">files</a>"), std::string::npos) << html;
    EXPECT_NE(html.find("<td><a href=\"" + want + "\"><code>"), std::string::npos);
  }
}

// The legend names every verdict and every reason the suite's JSON can
// carry, and every kind of compare's cause, each with its words, and the
// table of runs links each run's reason to its row there.
TEST(SuitePage, LegendExplainsEveryVerdictReasonAndCause) {
  const json schema = json::parse(read_file(SUITE_SCHEMA));
  const json& run = schema.at("$defs").at("run").at("properties");
  const std::vector<std::string> verdicts = run.at("verdict").at("enum");
  const std::vector<std::string> reasons = run.at("reason").at("enum");
  const json compare = json::parse(read_file(COMPARE_SCHEMA));
  const std::vector<std::string> causes =
      compare.at("$defs").at("runs").at("properties").at("cause").at("properties").at("kind").at("enum");
  const PlantedSuite s(kPicked, "results");
  const json page = s.page_at("page.html");
  ASSERT_TRUE(page.is_object());
  ASSERT_EQ(page.at("tables").at("legend").size(), 3u);
  const struct {
    const json& table;
    const std::vector<std::string>& names;
    const char* id;
  } legends[] = {
      {page.at("tables").at("legend").at(0), verdicts, "verdict-"},
      {page.at("tables").at("legend").at(1), reasons, "reason-"},
      {page.at("tables").at("legend").at(2), causes, "cause-"},
  };
  for (const auto& legend : legends) {
    std::vector<std::string> named;
    for (const json& row : legend.table.at("body")) {
      const std::string name = row.at("cells").at(0).at("text");
      named.push_back(name);
      std::string id = legend.id + name;
      std::replace(id.begin(), id.end(), ' ', '-');
      EXPECT_EQ(row.at("id"), id);
      EXPECT_GT(row.at("cells").at(1).at("text").get<std::string>().size(), 20u) << name;
    }
    EXPECT_EQ(named, legend.names);
  }
  for (const json& row : table_of(page, "runs").at("body")) {
    const json& reason = row.at("cells").at(3);
    EXPECT_EQ(reason.at("links").at(0).at("href"), "#reason-" + reason.at("text").get<std::string>());
  }
}

// ---------------------------------------------------------------------------
// --rerun-failed in the text, the JSON and the page of a real suite.

ChildResult sstkit(const std::vector<std::string>& args, const std::string& dir) {
  return testing::run_program(SSTKIT_BINARY, args, dir);
}

TEST(SuitePage, RerunSaysWhichRunsItMadeAgainAndWhichItJudgedFromEarlierResults) {
  TempDir dir;
  for (const char* kase : {"a", "p"}) {
    fs::create_directories(dir.file(std::string("cases/") + kase));
    write_file(dir.file(std::string("cases/") + kase + "/tempo_init_sst.txt"), "0\n");
  }
  write_file(dir.file("suite.toml"),
             "[[build]]\nname = 'good'\ncommand = ['/bin/sh', '-c', 'echo one']\n"
             "[[build]]\nname = 'bad'\ncommand = ['/bin/sh', '-c', 'exit 3']\n"
             "[[case]]\nname = 'a'\ninputs = 'cases/a'\n[[case]]\nname = 'p'\ninputs = 'cases/p'\n");
  ASSERT_EQ(sstkit({"suite", "baseline", "suite.toml", "--build", "good"}, dir.path()).status, 0);
  const ChildResult first = sstkit({"suite", "run", "suite.toml", "--html", "first.html"}, dir.path());
  EXPECT_EQ(first.status, 1) << first.err;
  EXPECT_EQ(first.out.find("made again"), std::string::npos) << first.out;
  EXPECT_EQ(first.out.find("judged"), std::string::npos) << first.out;
  const json first_page = read_page(dir.file("first.html"));
  ASSERT_TRUE(first_page.is_object());
  EXPECT_FALSE(first_page.at("paragraphs").contains("rerun"));

  // bad / p is made again but cannot be: its case now holds a pipe.
  ASSERT_EQ(mkfifo(dir.file("cases/p/pipe").c_str(), 0600), 0);
  const std::string cases = fs::canonical(dir.file("cases")).string();
  const ChildResult text =
      sstkit({"suite", "run", "suite.toml", "--rerun-failed", "--html", "page.html"}, dir.path());
  EXPECT_EQ(text.status, 2) << text.err;
  const std::vector<std::string> lines = testing::split_lines(text.out);
  const std::vector<std::string> want = {
      "good / a ... OK",
      "    judged from earlier results",
      "good / p ... OK",
      "    judged from earlier results",
      "bad / a ... FAILED: status 3",
      "    made again",
      "bad / p ... NOT RUN: " + cases + "/p/pipe is neither a file nor a directory; it cannot be copied",
      "made again: 1, judged from earlier results: 2",
  };
  ASSERT_EQ(lines.size(), want.size() + 1) << text.out;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), want);
  EXPECT_EQ(lines.back().rfind("4 runs: 2 OK, 0 DIFFERS, 1 FAILED, 0 TIMEOUT, 1 NOT RUN (", 0), 0u)
      << lines.back();

  const ChildResult doc = sstkit({"suite", "run", "suite.toml", "--rerun-failed", "--json"}, dir.path());
  EXPECT_EQ(doc.status, 2) << doc.err;
  std::map<std::string, bool> made;
  const json runs_doc = json::parse(doc.out);
  for (const json& run : runs_doc.at("runs")) {
    made[run.at("build").get<std::string>() + " / " + run.at("case").get<std::string>()] = run.at("made");
  }
  const std::map<std::string, bool> want_made = {
      {"good / a", false}, {"good / p", false}, {"bad / a", true}, {"bad / p", false}};
  EXPECT_EQ(made, want_made);

  const json page = read_page(dir.file("page.html"));
  ASSERT_TRUE(page.is_object());
  EXPECT_EQ(page.at("paragraphs").at("rerun"),
            json::array({"made again: 1, judged from earlier results: 2."}));
  const json& runs = table_of(page, "runs");
  const json& head = runs.at("head").at(0).at("cells");
  size_t column = 0;
  while (column < head.size() && head.at(column).at("text") != "this time") ++column;
  ASSERT_LT(column, head.size()) << head.dump();
  std::map<std::string, std::string> this_time;
  for (const json& row : runs.at("body")) {
    const json& cells = row.at("cells");
    this_time[cells.at(0).at("text").get<std::string>() + " / " + cells.at(1).at("text").get<std::string>()] =
        cells.at(column).at("text");
  }
  const std::map<std::string, std::string> want_this_time = {{"good / a", "judged from earlier results"},
                                                             {"good / p", "judged from earlier results"},
                                                             {"bad / a", "made again"},
                                                             {"bad / p", ""}};
  EXPECT_EQ(this_time, want_this_time);
}

}  // namespace
}  // namespace sstwalk::kit

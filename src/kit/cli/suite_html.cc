// The HTML page of a suite's results (suite_html in kit/cli/suite_report.h).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "kit/cli/compare_report.h"
#include "kit/cli/suite_report.h"
#include "kit/core/plan/step_time.h"
#include "kit/core/runs/run_series.h"
#include "kit/core/values/real_values.h"
#include "kit/plot/plot_output.h"
#include "kit/plot/plot_pictures.h"

namespace sstwalk::kit {
namespace {

// This text goes unescaped into the page's style element, and its selectors must match the classes
// the code below writes. The tr rules colour the rows of the table of runs, where verdict_class
// names the row; the td rules colour the cells of the grid and of the legend, where it names the
// cell. A verdict with a blank in its name appears here with a hyphen, as in NOT-RUN. The raw
// string ends at the first closing parenthesis followed by a double quote, so the CSS must not
// hold that pair.
constexpr const char* kStyle = R"(
body { font-family: DejaVu Sans, Arial, sans-serif; margin: 2em; color: #222; }
h1 { font-size: 1.5em; }
h2 { font-size: 1.2em; margin-top: 1.5em; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #bbb; padding: 0.3em 0.6em; text-align: left; vertical-align: top; }
th { background: #eee; }
td.verdict { font-weight: bold; white-space: nowrap; }
tr.OK td.verdict { color: #176b1c; }
tr.DIFFERS td.verdict { color: #a15c00; }
tr.SLOWER td.verdict { color: #6a3d9a; }
tr.FAILED td.verdict, tr.TIMEOUT td.verdict { color: #b00020; }
tr.NOT-RUN td { background: #e4e4e4; color: #555; }
tr.PENDING td { background: #e6eefa; color: #345; }
td.num { text-align: right; white-space: nowrap; }
td.made { white-space: nowrap; }
/* Small and condensed, so that 24 cases fit across 1400 pixels. */
table.grid { font-size: 0.7em; font-family: DejaVu Sans Condensed, Arial Narrow, sans-serif;
  font-stretch: condensed; }
table.grid th, table.grid td { padding: 0.15em; }
table.grid td.corner { border: none; }
table.grid th.case { writing-mode: vertical-rl; transform: rotate(180deg); white-space: nowrap;
  vertical-align: bottom; text-align: left; max-height: 14em; overflow: hidden; }
table.grid th.build { white-space: nowrap; }
table.grid td { text-align: center; white-space: nowrap; }
table.grid td a { color: inherit; }
table.grid td a.verdict { text-decoration: none; display: block; }
table.grid td a.files { font-size: 0.85em; }
td.OK { background: #dcefd9; color: #176b1c; }
td.DIFFERS { background: #fbe5c4; color: #8a4f00; }
td.SLOWER { background: #e8dcf3; color: #5b2d8a; }
td.FAILED, td.TIMEOUT { background: #f6d3d7; color: #9c001c; }
td.NOT-RUN { background: #e4e4e4; color: #555; }
td.PENDING { background: #e6eefa; color: #345; }
table.legend { font-size: 0.9em; max-width: 70em; }
table.legend td:first-child { white-space: nowrap; font-weight: bold; }
/* A picture off the screen is neither laid out nor painted until it is scrolled to. */
.picture { content-visibility: auto; contain-intrinsic-size: auto 700px; }
.picture svg { width: 100%; max-width: 1200px; height: auto; border: 1px solid #ddd; }
code { font-family: DejaVu Sans Mono, monospace; }
)";

// The verdicts and the reasons of judge_run (kit/suite/verdict.h) put in
// words, once: the page's legend is written from these two functions and
// nothing else explains them. Each is a switch over its enumeration, so a
// verdict or a reason added without its words is a warning (-Wswitch).
std::string_view verdict_words(Verdict v) {
  switch (v) {
    case Verdict::ok:
      return "the run matches its baseline: the same exit status, the same standard error, the "
             "records bit for bit and the listing value by value, unless the build's policy "
             "declares looser rules";
    case Verdict::differs:
      return "the run ended, but not as its baseline: its records, its listing or its standard "
             "error differ, or it ended with status 0 where the baseline failed";
    case Verdict::failed:
      return "the run did not end as it should: killed by a signal, another non-zero status than "
             "its baseline's, a program that cannot be started, or no baseline to judge it by";
    case Verdict::timeout:
      return "the run did not end within its time limit and was stopped";
    case Verdict::slower:
      return "the run matches its baseline, but takes more than the speed tolerance longer than a "
             "run of the baseline's build made beside it (or than the baseline's recorded time), "
             "or uses more peak memory than the baseline by more than it (only with --check-speed "
             "or check_speed in the suite file)";
    case Verdict::pending:
      return "the run's Slurm task has not ended yet (sstkit suite collect): nothing of it is "
             "judged, and its directory keeps its last results";
    // Leaves the switch for the return after it, which gives the words of this verdict and also
    // ends the function for a value outside the enumeration. A default label would do the same but
    // would silence the warning for a verdict without words.
    case Verdict::not_run:
      break;
  }
  return "the run was not made this time (the executor could not be used, the suite was stopped, "
         "its directory could not be prepared); its directory keeps its last results";
}

std::string_view reason_words(Reason r) {
  switch (r) {
    case Reason::none:
      return "nothing differs from the baseline";
    case Reason::timeout:
      return "no end within the time limit (the suite file's, or the batch system's)";
    case Reason::not_run:
      return "the run was not made, or its program could not be started";
    case Reason::no_baseline:
      return "the case has no baseline for the run to be compared with (sstkit suite baseline "
             "makes one)";
    case Reason::run_failed:
      return "the run was killed by a signal, or ended with a non-zero status other than its "
             "baseline's";
    case Reason::status:
      return "the run ended with status 0 where its baseline failed";
    case Reason::report:
      return "standard error (the failure report, after a failure) is not the baseline's byte for "
             "byte; the first line that differs is shown on both sides";
    case Reason::records:
      return "the record file differs from the baseline's beyond the policy, stops early or has "
             "damaged records; its first divergence and picture are further down";
    case Reason::listing:
      return "the records pass but the listing does not: its values differ, or its bytes under a "
             "policy that compares listings as bytes";
    case Reason::structure:
      return "the outputs cannot be compared as two runs: a record file is missing, cut or "
             "misframed";
    case Reason::partial_output:
      return "after a failure, the listing or the record file written before it is not the "
             "baseline's byte for byte";
    case Reason::pending:
      return "the run's Slurm task is still queued or running; collect again later, or with --wait";
    case Reason::slower:
      return "the run's wall time over that of the baseline's build's run made beside it in the same "
             "suite run (so under the same load) is more than 1 + speed_tolerance; without such a run, "
             "over the baseline's recorded time";
    case Reason::more_memory:
      return "the run's peak memory over the baseline's recorded peak is more than 1 + "
             "speed_tolerance";
    // As with not_run above, the words stand after the switch, so that the function returns on
    // each path without a default label.
    case Reason::within_policy:
      break;
  }
  return "OK by the build's policy: the records differ in their bits, but within the ulp or NaN "
         "rule the suite file declares";
}

// The last enumerator of Reason: the legend lists every reason up to it.
constexpr Reason kLastReason = Reason::more_memory;
// The verdicts a page can show: the judged ones, SLOWER where speed is
// checked, and PENDING in a collect's.
constexpr Verdict kPageVerdicts[] = {Verdict::ok,      Verdict::differs, Verdict::slower, Verdict::failed,
                                     Verdict::timeout, Verdict::not_run, Verdict::pending};

// A verdict as a class name: "NOT RUN" as NOT-RUN.
std::string verdict_class(Verdict v) {
  // A class attribute is split at blanks: "NOT RUN" left as it is would give the two classes NOT
  // and RUN, and no rule of kStyle would match. The legend also uses the result in its ids, which
  // may not hold a blank either.
  std::string name(verdict_name(v));
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

// A path as the path of a URL: every byte but the unreserved ones and '/'
// percent-encoded.
std::string url_path(const std::string& path) {
  std::string out;
  for (const char ch : path) {
    // A char may be signed. Without this cast a byte such as 0xC3 would be a negative argument to
    // isalnum, which is undefined, and %02X would print it sign-extended instead of as C3.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      // Room for the percent sign, two digits and the ending zero: a blank, 0x20, becomes %20.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Where the page links a run's results directory: relative to the page's
// folder when there is a page, else an absolute file: URL.
std::string directory_link(const std::string& directory, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Symbolic links and dot parts are resolved here as suite_html resolves them for the page's
  // folder; lexically_relative compares the two paths as text and needs both in the same form. The
  // weak variant accepts a path whose last parts do not exist.
  fs::path dir = fs::weakly_canonical(fs::absolute(directory, ec), ec);
  // On an error the directory is linked as it was given.
  if (ec) dir = directory;
  if (!folder.empty()) {
    // With the page in /w/out and the results in /w/runs/a this gives ../runs/a, so page and
    // results can be moved together. The result is empty when no relative path can be formed, and
    // the file: URL below is used then.
    const fs::path relative = dir.lexically_relative(folder);
    if (!relative.empty()) return url_path(relative.string()) + "/";
  }
  return "file://" + url_path(dir.string()) + "/";
}

// The picture of a run whose records differ, as inline SVG whose ids carry
// `prefix` (several pictures share one page), or a sentence saying why it is
// missing.
struct Picture {
  // The markup from the opening svg tag on; left empty when `error` is set.
  std::string svg;
  // Empty when the picture was drawn. The page looks at this field, not at `svg`, to choose
  // between the picture and the sentence.
  std::string error;
};

// Loads both runs, draws them into an SVG file in a temporary folder, reads the file back and
// rewrites its ids. suite_html calls this from several threads at once, so each call works in a
// folder of its own and touches no shared state. Runs that cannot be loaded, a folder that cannot
// be made and a failed write come back as text in `error`, and the rest of the page is still
// written.
Picture draw_picture(const SuiteRunEntry& e, const std::string& prefix) {
  Picture p;
  const RunSeries base = load_run(e.baseline);
  const RunSeries run = load_run(e.order.directory);
  if (!base.ok() || !run.ok()) {
    // When neither run can be loaded, the baseline's error is the one shown.
    p.error = !base.ok() ? base.error : run.error;
    return p;
  }
  std::string dir = (std::filesystem::temp_directory_path() / "sstkit-suite-XXXXXX").string();
  // mkdtemp replaces the six X in place, so `dir` holds the real name from here on; it also makes
  // the folder, open to its owner alone. The return below has nothing to remove, as no folder was
  // made.
  if (mkdtemp(dir.data()) == nullptr) {
    p.error = "no temporary directory for the picture";
    return p;
  }
  const std::string file = dir + "/compare.svg";
  const ComparePicture picture =
      compare_picture("baseline " + e.order.kase, e.order.build + " / " + e.order.kase,
                      base.samples, run.samples, PictureOptions{});
  // write_picture gives back its error as text, empty on success, and that text goes to the page
  // unchanged. The device is chosen from the file's name.
  p.error = write_picture(file, picture_device(file).device, [&] { draw_picture(picture); });
  if (p.error.empty()) {
    // The picture is the suite's own file in its own temporary folder.
    std::ifstream in(file, std::ios::binary);
    std::string svg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Drop the XML declaration, give every id its prefix, and let the page size it.
    const size_t start = svg.find("<svg");
    svg = start == std::string::npos ? "" : svg.substr(start);
    auto replace_all = [&svg](const std::string& from, const std::string& to) {
      // The search goes on behind the inserted text. Each replacement begins with the text
      // searched for, so starting again at `at` would find the same place without end.
      for (size_t at = svg.find(from); at != std::string::npos; at = svg.find(from, at + to.size())) {
        svg.replace(at, from.size(), to);
      }
    };
    // An id and the references to it have to change together, in the three forms used: with the
    // prefix p2-, id="c1" becomes id="p2-c1", and href="#c1" and url(#c1) become href="#p2-c1" and
    // url(#p2-c1). Without the prefix, two pictures with the same id would share the page's first
    // element of that name, such as the first picture's clip path.
    replace_all("id=\"", "id=\"" + prefix);
    replace_all("href=\"#", "href=\"#" + prefix);
    replace_all("url(#", "url(#" + prefix);
    p.svg = std::move(svg);
  }
  std::error_code ec;
  // Reached after a failed write as well as after a good one, so the folder does not stay behind.
  // The error code keeps a failed removal from throwing; the picture is already in memory, and the
  // result is ignored.
  std::filesystem::remove_all(dir, ec);
  return p;
}

// The bits stand beside the decimal text because a difference may lie in the bits alone: two NaNs
// with different payloads have no decimal value to tell them apart.
std::string real_cell(float x) { return shortest_text(x) + " <code>" + bits_hex(x) + "</code>"; }

// Sets out the step where the records first part: its number and time, the plan's values for it,
// and the two samples. The distance in ulp exists only when `has_ulp` is set, so a step with a NaN
// on one side says so instead of showing a number.
void divergence_table(std::ostringstream& out, const StepDivergence& d) {
  const StepPlan& p = d.plan;
  out << "<table class=\"divergence\">\n"
      << "<tr><th>first divergent step</th><td>" << p.NTSD << " at " << step_time_text(p.NTSD)
      << "</td></tr>\n"
      << "<tr><th>months MA, MB</th><td>" << p.MA << ", " << p.MB << "</td></tr>\n"
      << "<tr><th>slots IMESS, IMESSS</th><td>" << p.IMESS << ", " << p.IMESSS << "</td></tr>\n"
      << "<tr><th>FA, FB</th><td>" << real_cell(p.FA) << ", " << real_cell(p.FB) << "</td></tr>\n"
      << "<tr><th>baseline</th><td>" << real_cell(d.baseline) << "</td></tr>\n"
      << "<tr><th>run</th><td>" << real_cell(d.run) << "</td></tr>\n"
      << "<tr><th>distance</th><td>" << (d.has_ulp ? std::to_string(d.ulp) + " ulp" : "NaN on one side")
      << "</td></tr>\n</table>\n";
}

// The grid: a row per build, a column per case, each run's verdict linked to
// its row in the table of runs and to its files.
void grid(std::ostringstream& out, const SuiteReport& report, const std::vector<std::string>& links) {
  const SuiteRunResult& r = report.result;
  std::map<std::pair<std::string, std::string>, size_t> at;
  // Finds a run by its build and case, since the grid follows the order of the suite file and not
  // that of the runs. Should a pair occur twice, try_emplace keeps the first index. That index
  // also picks the link from `links`, which runs parallel to r.runs.
  for (size_t k = 0; k < r.runs.size(); ++k) at.try_emplace({r.runs[k].order.build, r.runs[k].order.kase}, k);
  out << "<table class=\"grid\">\n<thead><tr><td class=\"corner\"></td>";
  for (const SuiteCase& c : report.suite.cases)
    out << "<th class=\"case\" scope=\"col\">" << markup_text(c.name) << "</th>";
  out << "</tr></thead>\n<tbody>\n";
  for (const SuiteBuild& b : report.suite.builds) {
    out << "<tr><th class=\"build\" scope=\"row\">" << markup_text(b.name) << "</th>";
    for (const SuiteCase& c : report.suite.cases) {
      const auto found = at.find({b.name, c.name});
      // The result holds no run for this pair, as when the globs did not pick it. An empty cell is
      // still written, or the later verdicts of the row would move under the wrong case.
      if (found == at.end()) {
        out << "<td class=\"unpicked\"></td>";
        continue;
      }
      const size_t k = found->second;
      const SuiteRunEntry& e = r.runs[k];
      // The target run-k is the id suite_html gives the run's row, so both places must number the
      // runs by their index in r.runs.
      out << "<td class=\"" << verdict_class(e.verdict.verdict) << "\"><a class=\"verdict\" href=\"#run-" << k
          << "\"";
      // The reason shows as a tooltip, and a run with nothing to say gets no empty one.
      // markup_text escapes quotes too, which an attribute value needs.
      if (const std::string why = why_text(e); !why.empty()) out << " title=\"" << markup_text(why) << "\"";
      out << ">" << verdict_name(e.verdict.verdict) << "</a><a class=\"files\" href=\""
          << markup_text(links[k]) << "\">files</a></td>";
    }
    out << "</tr>\n";
  }
  out << "</tbody>\n</table>\n";
}

// Writes three tables, of verdicts, reasons and causes, with the words taken from the functions
// that define them. The reason- ids are link targets: each row of the table of runs points to the
// reason it names.
void legend(std::ostringstream& out) {
  out << "<h2 id=\"legend\">Verdicts, reasons and causes</h2>\n<table class=\"legend\">\n"
         "<thead><tr><th>verdict</th><th>meaning</th></tr></thead>\n<tbody>\n";
  for (Verdict v : kPageVerdicts) {
    out << "<tr id=\"verdict-" << verdict_class(v) << "\"><td class=\"" << verdict_class(v) << "\">"
        << verdict_name(v) << "</td><td>" << markup_text(verdict_words(v)) << "</td></tr>\n";
  }
  out << "</tbody>\n</table>\n<table class=\"legend\">\n"
         "<thead><tr><th>reason</th><th>meaning</th></tr></thead>\n<tbody>\n";
  // Counts through the enumeration by number, so the values of Reason must run from 0 without a
  // gap up to kLastReason. A reason added behind kLastReason would be missing here, and the links
  // to it from the table of runs would lead nowhere.
  for (int k = 0; k <= static_cast<int>(kLastReason); ++k) {
    const auto reason = static_cast<Reason>(k);
    out << "<tr id=\"reason-" << reason_name(reason) << "\"><td><code>" << reason_name(reason)
        << "</code></td><td>" << markup_text(reason_words(reason)) << "</td></tr>\n";
  }
  // compare's kinds of cause, which a run's why and its JSON `cause` name.
  out << "</tbody>\n</table>\n<table class=\"legend\">\n"
         "<thead><tr><th>cause</th><th>meaning</th></tr></thead>\n<tbody>\n";
  for (CauseKind kind : kCauseKinds) {
    out << "<tr id=\"cause-" << cause_name(kind) << "\"><td><code>" << cause_name(kind)
        << "</code></td><td>" << markup_text(cause_kind_words(kind)) << "</td></tr>\n";
  }
  out << "</tbody>\n</table>\n";
}

}  // namespace

// Works in two stages: the pictures are drawn first, in parallel, and then the page is put
// together on the calling thread from top to bottom. `page` is the path the page is meant for and
// serves the links alone; nothing is written to it here. An empty path gives absolute links.
std::string suite_html(const SuiteReport& report, unsigned jobs, const std::string& page) {
  const SuiteRunResult& r = report.result;
  std::vector<size_t> pictured;
  for (size_t k = 0; k < r.runs.size(); ++k) {
    // Holds indices into r.runs, in rising order; a run is pictured when its records are the
    // reason of its verdict. pictures[n] belongs to the run pictured[n].
    if (r.runs[k].verdict.reason == Reason::records) pictured.push_back(k);
  }
  // Sized before the threads start: each writes its own element and none moves, so no lock is
  // needed.
  std::vector<Picture> pictures(pictured.size());
  for_each_parallel(pictured.size(), jobs, [&](size_t n) {
    const SuiteRunEntry& e = r.runs[pictured[n]];
    // The number makes the ids of one picture differ from those of the next, and the hyphen ends
    // the number: without it, picture 1 with an id 1a and picture 11 with an id a would both give
    // p11a.
    pictures[n] = e.verdict.fingerprint
                      ? Picture{"", "the baseline is a fingerprint: it holds digests, not samples to draw"}
                      : draw_picture(e, "p" + std::to_string(n) + "-");
  });
  std::filesystem::path folder;
  if (!page.empty()) {
    std::error_code ec;
    // The page need not exist yet, which the weak variant allows. If the path cannot be resolved,
    // the folder is emptied and directory_link falls back to file: URLs.
    folder = std::filesystem::weakly_canonical(std::filesystem::absolute(page, ec), ec).parent_path();
    if (ec) folder.clear();
  }
  std::vector<std::string> links;
  // One link per run in the order of r.runs, as both the grid and the table of runs look it up by
  // the run's index.
  for (const SuiteRunEntry& e : r.runs) links.push_back(directory_link(e.order.directory, folder));

  const std::string title = report.suite.name.empty() ? report.suite.file : report.suite.name;
  std::ostringstream out;
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
      << markup_text(title) << ": suite results</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n";
  out << "<h1>" << markup_text(title) << "</h1>\n";
  std::map<Verdict, size_t> n;
  for (const SuiteRunEntry& e : r.runs) ++n[e.verdict.verdict];
  out << "<p class=\"summary\">" << r.runs.size() << " runs of " << markup_text(report.suite.file)
      << " on the " << report.executor << " executor: ";
  for (Verdict v : counted_verdicts(report)) {
    // Reading with [] gives 0 for a verdict no run has. The comma is left out before OK, so the
    // sentence relies on counted_verdicts putting OK first.
    out << (v == Verdict::ok ? "" : ", ") << n[v] << " " << verdict_name(v);
  }
  out << ".</p>\n";
  if (report.rerun_failed) out << "<p class=\"rerun\">" << made_summary(r) << ".</p>\n";
  if (!r.error.empty()) out << "<p class=\"trouble\">" << markup_text(r.error) << "</p>\n";
  grid(out, report, links);
  legend(out);
  out << "<h2 id=\"runs\">Runs</h2>\n<table class=\"runs\">\n<thead><tr><th>build</th><th>case</th>"
         "<th>verdict</th><th>reason</th><th>why</th>"
      << (report.rerun_failed ? "<th>this time</th>" : "")
      << "<th>time</th><th>results</th></tr></thead>\n<tbody>\n";
  for (size_t k = 0; k < r.runs.size(); ++k) {
    const SuiteRunEntry& e = r.runs[k];
    const std::string_view reason = reason_name(e.verdict.reason);
    out << "<tr class=\"" << verdict_class(e.verdict.verdict) << "\" id=\"run-" << k << "\"><td>"
        << markup_text(e.order.build) << "</td><td>" << markup_text(e.order.kase)
        << "</td><td class=\"verdict\">" << verdict_name(e.verdict.verdict) << "</td><td><a href=\"#reason-"
        << reason << "\"><code>" << reason << "</code></a></td><td>";
    // Only a pictured run has a section further down, so only its reason becomes a link; for
    // another run the link would have no target.
    if (std::find(pictured.begin(), pictured.end(), k) != pictured.end()) {
      out << "<a href=\"#picture-" << k << "\">" << markup_text(why_text(e)) << "</a>";
    } else {
      out << markup_text(why_text(e));
    }
    // cause_note is empty unless why_text had to shorten its sentence, so the cause is not printed
    // twice.
    if (const std::string note = cause_note(e); !note.empty()) {
      out << "<br><span class=\"cause\">cause: " << markup_text(note) << "</span>";
    }
    out << "</td>";
    // Depends on the same flag as the "this time" heading; the two must agree, or the cells behind
    // would stand under the wrong headings.
    if (report.rerun_failed) out << "<td class=\"made\">" << made_words(e) << "</td>";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s", e.outcome.seconds);
    out << "<td class=\"num\">" << seconds << "</td><td><a href=\"" << markup_text(links[k]) << "\"><code>"
        << markup_text(e.order.directory) << "</code></a></td></tr>\n";
  }
  out << "</tbody>\n</table>\n";
  // m counts the pictures, while pictured[m] is the run's index. The id uses the run's index,
  // because the link in the table of runs is made from it.
  for (size_t m = 0; m < pictured.size(); ++m) {
    const SuiteRunEntry& e = r.runs[pictured[m]];
    out << "<h2 id=\"picture-" << pictured[m] << "\">" << markup_text(e.order.build + " / " + e.order.kase)
        << ": DIFFERS</h2>\n";
    out << "<p>" << markup_text(why_text(e)) << "</p>\n";
    if (const std::string note = cause_note(e); !note.empty()) {
      out << "<p class=\"cause\">cause: " << markup_text(note) << "</p>\n";
    }
    // Present when a comparison sample by sample found a first divergent step. A fingerprint has
    // no samples, and gives a block of steps below instead.
    if (e.verdict.outputs && e.verdict.outputs->first) divergence_table(out, *e.verdict.outputs->first);
    // A block alone has a range of steps worth a table; a difference in the listing's header or
    // tail is told by why_text in the paragraph above.
    if (const std::optional<Divergence>& d = e.verdict.divergence; d && d->part == DivergencePart::block) {
      out << "<table class=\"divergence\">\n<tr><th>first differing block</th><td>steps " << d->from_step
          << " to " << d->to_step << "</td></tr>\n<tr><th>differing there</th><td>"
          << (d->records && d->listing ? "records and listing"
              : d->records             ? "records"
                                       : "listing")
          << "</td></tr>\n</table>\n";
    }
    // The SVG goes in as markup, unescaped, while the sentence about a missing picture is text and
    // is escaped.
    if (pictures[m].error.empty()) {
      out << "<div class=\"picture\">\n" << pictures[m].svg << "\n</div>\n";
    } else {
      out << "<p class=\"trouble\">no picture: " << markup_text(pictures[m].error) << "</p>\n";
    }
  }
  out << "</body>\n</html>\n";
  return out.str();
}

}  // namespace sstwalk::kit

// The HTML page of a suite's results (suite_html in kit/cli/suite_report.h).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <system_error>
#include <vector>

#include "kit/cli/suite_report.h"
#include "kit/core/files/file_bytes.h"
#include "kit/core/plan/step_time.h"
#include "kit/core/runs/run_series.h"
#include "kit/core/values/real_values.h"
#include "kit/plot/plot_output.h"
#include "kit/plot/plot_pictures.h"

namespace sstwalk::kit {
namespace {

// The row classes OK, DIFFERS, FAILED and TIMEOUT have to match the texts of verdict_name, which
// suite_html writes as the class of each row; a renamed verdict would lose its colour.
constexpr const char* kStyle = R"(
body { font-family: DejaVu Sans, Arial, sans-serif; margin: 2em; color: #222; }
h1 { font-size: 1.5em; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #bbb; padding: 0.3em 0.6em; text-align: left; vertical-align: top; }
th { background: #eee; }
td.verdict { font-weight: bold; white-space: nowrap; }
tr.OK td.verdict { color: #176b1c; }
tr.DIFFERS td.verdict { color: #a15c00; }
tr.FAILED td.verdict, tr.TIMEOUT td.verdict { color: #b00020; }
td.num { text-align: right; white-space: nowrap; }
.picture svg { width: 100%; max-width: 1200px; height: auto; border: 1px solid #ddd; }
code { font-family: DejaVu Sans Mono, monospace; }
)";

// The picture of a run whose records differ, as inline SVG whose ids carry
// `prefix` (several pictures share one page), or a sentence saying why it is
// missing.
struct Picture {
  // To be shown only when error is empty.
  std::string svg;
  std::string error;
};

// Loads both runs again from their directories, draws into a file and takes the SVG back as text.
// suite_html calls it from parallel workers, so each call works in a directory of its own.
Picture draw_picture(const SuiteRunEntry& e, const std::string& prefix) {
  Picture p;
  const RunSeries base = load_run(e.baseline);
  const RunSeries run = load_run(e.order.directory);
  if (!base.ok() || !run.ok()) {
    p.error = !base.ok() ? base.error : run.error;
    return p;
  }
  // mkdtemp replaces the six X's in place with a unique ending, so it needs the string's writable
  // buffer, and pictures drawn at the same time do not overwrite each other.
  std::string dir = (std::filesystem::temp_directory_path() / "sstkit-suite-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    p.error = "no temporary directory for the picture";
    return p;
  }
  const std::string file = dir + "/compare.svg";
  const ComparePicture picture =
      compare_picture("baseline " + e.order.kase, e.order.build + " / " + e.order.kase,
                      base.samples, run.samples, PictureOptions{});
  p.error = write_picture(file, picture_device(file).device, [&] { draw_picture(picture); });
  if (p.error.empty()) {
    const FileBytes bytes = map_file(file);
    std::string svg(reinterpret_cast<const char*>(bytes.bytes().data()), bytes.bytes().size());
    // Drop the XML declaration, give every id its prefix, and let the page size it.
    const size_t start = svg.find("<svg");
    svg = start == std::string::npos ? "" : svg.substr(start);
    auto replace_all = [&svg](const std::string& from, const std::string& to) {
      // The search goes on behind the inserted text, which itself contains the text looked for:
      // id=" becomes id="p0-, and a search from the same place would find it again without end.
      for (size_t at = svg.find(from); at != std::string::npos; at = svg.find(from, at + to.size())) {
        svg.replace(at, from.size(), to);
      }
    };
    // Definitions and both kinds of reference take the same prefix, so the links inside a picture
    // still hold. With p1-, id="a" becomes id="p1-a" and url(#a) becomes url(#p1-a); without it,
    // two pictures using the same id would clash and one could be drawn with the other's
    // definitions.
    replace_all("id=\"", "id=\"" + prefix);
    replace_all("href=\"#", "href=\"#" + prefix);
    replace_all("url(#", "url(#" + prefix);
    p.svg = std::move(svg);
  }
  // Reached after a failed drawing too; the earlier returns come before the directory exists. With
  // ec a failed removal does not throw, and the picture is kept.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return p;
}

// The bits stand beside the decimal text because records are compared bit for bit, and two NaNs,
// for example, can differ in their bits alone.
std::string real_cell(float x) { return shortest_text(x) + " <code>" + bits_hex(x) + "</code>"; }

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

}  // namespace

std::string suite_html(const SuiteReport& report, unsigned jobs) {
  const SuiteRunResult& r = report.result;
  // The position in this list, not the index of the run, numbers a picture throughout the page: if
  // runs 2 and 5 differ in their records, run 5 has position 1, and with it pictures[1], the id
  // prefix p1- and the anchor run-1.
  std::vector<size_t> pictured;
  for (size_t k = 0; k < r.runs.size(); ++k) {
    if (r.runs[k].verdict.reason == Reason::records) pictured.push_back(k);
  }
  // Sized beforehand so that each worker writes only its own element; growing the vector from the
  // workers would need a lock.
  std::vector<Picture> pictures(pictured.size());
  for_each_parallel(pictured.size(), jobs, [&](size_t n) {
    pictures[n] = draw_picture(r.runs[pictured[n]], "p" + std::to_string(n) + "-");
  });

  const std::string title = report.suite.name.empty() ? report.suite.file : report.suite.name;
  std::ostringstream out;
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
      << markup_text(title) << ": suite results</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n";
  out << "<h1>" << markup_text(title) << "</h1>\n";
  std::map<Verdict, size_t> n;
  for (const SuiteRunEntry& e : r.runs) ++n[e.verdict.verdict];
  out << "<p class=\"summary\">" << r.runs.size() << " runs of " << markup_text(report.suite.file)
      << " on the " << report.executor << " executor: ";
  // n[v] yields 0 for a verdict that no run has. The comma test supposes that ok comes first in
  // kVerdicts.
  for (Verdict v : kVerdicts) out << (v == Verdict::ok ? "" : ", ") << n[v] << " " << verdict_name(v);
  out << ".</p>\n";
  if (!r.trouble.empty()) out << "<p class=\"trouble\">" << markup_text(r.trouble) << "</p>\n";
  out << "<table class=\"runs\">\n<thead><tr><th>build</th><th>case</th><th>verdict</th><th>why</th>"
         "<th>time</th><th>results</th></tr></thead>\n<tbody>\n";
  for (size_t k = 0; k < r.runs.size(); ++k) {
    const SuiteRunEntry& e = r.runs[k];
    const std::string verdict(verdict_name(e.verdict.verdict));
    out << "<tr class=\"" << verdict << "\"><td>" << markup_text(e.order.build) << "</td><td>"
        << markup_text(e.order.kase) << "</td><td class=\"verdict\">" << verdict << "</td><td>";
    // The place found here is the number in the link, and has to equal the m of the heading
    // written below.
    const auto at = std::find(pictured.begin(), pictured.end(), k);
    if (at != pictured.end()) {
      out << "<a href=\"#run-" << (at - pictured.begin()) << "\">" << markup_text(why_text(e)) << "</a>";
    } else {
      out << markup_text(why_text(e));
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s", e.outcome.seconds);
    out << "</td><td class=\"num\">" << seconds << "</td><td><code>" << markup_text(e.order.directory)
        << "</code></td></tr>\n";
  }
  out << "</tbody>\n</table>\n";
  for (size_t m = 0; m < pictured.size(); ++m) {
    const SuiteRunEntry& e = r.runs[pictured[m]];
    out << "<h2 id=\"run-" << m << "\">" << markup_text(e.order.build + " / " + e.order.kase)
        << ": DIFFERS</h2>\n";
    out << "<p>" << markup_text(why_text(e)) << "</p>\n";
    // Both outputs and first are optional, so the table appears only when a first divergent step
    // is known; otherwise the reason above stands alone.
    if (e.verdict.outputs && e.verdict.outputs->first) divergence_table(out, *e.verdict.outputs->first);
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

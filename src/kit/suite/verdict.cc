#include "kit/suite/verdict.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <utility>

#include "kit/core/files/digest.h"
#include "kit/core/files/path_in.h"
#include "kit/core/files/staged_file.h"
#include "kit/core/fingerprint/fingerprint.h"
#include "kit/core/runs/run_series.h"
#include "kit/suite/small_results.h"
#include "kit/suite/toml_text.h"

namespace sstwalk::kit {
namespace {

// The bound of every text the verdict takes from a run's files: a headline
// is looked for in this prefix of a report, and a line's text is cut here.
constexpr size_t kHeadPrefix = 1 << 20;
constexpr size_t kLineBound = 1024;
constexpr size_t kChunk = 1 << 16;

// A file read piece by piece with pread (no mapping: a file that shrinks
// while mapped would kill its reader with SIGBUS).
class FileReader {
 public:
  // Only a regular file is read: a pipe or a device a run left under the
  // name would block the reader or never end.
  explicit FileReader(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
    struct stat st {};
    if (fd_ < 0) {
      error_ = errno;
    } else if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      error_ = EINVAL;
    }
  }
  ~FileReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  bool ok() const { return fd_ >= 0; }
  int error() const { return error_; }
  uint64_t size() const {
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }
  // Up to `size` bytes from `offset` (fewer at the end, none on an error).
  size_t read_at(uint64_t offset, char* into, size_t size) const {
    size_t got = 0;
    while (fd_ >= 0 && got < size) {
      const ssize_t n = ::pread(fd_, into + got, size - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  }
  // The line that starts at `offset`, without its line feed, cut at kLineBound.
  std::string line_at(uint64_t offset) const {
    std::string text(kLineBound, '\0');
    text.resize(read_at(offset, text.data(), text.size()));
    return text.substr(0, text.find('\n'));
  }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// Whether two files hold the same bytes; two missing files are the same.
bool same_bytes(const std::string& a, const std::string& b) {
  const FileReader x(a), y(b);
  if (!x.ok() || !y.ok()) return !x.ok() && !y.ok() && x.error() == ENOENT && y.error() == ENOENT;
  if (x.size() != y.size()) return false;
  const std::unique_ptr<char[]> p(new char[kChunk]), q(new char[kChunk]);
  for (uint64_t at = 0;; at += kChunk) {
    const size_t m = x.read_at(at, p.get(), kChunk), n = y.read_at(at, q.get(), kChunk);
    if (m != n || std::memcmp(p.get(), q.get(), m) != 0) return false;
    if (m < kChunk) return true;
  }
}

// The headline of a failure report: its first "RTERR-F" line within the
// first kHeadPrefix bytes, else its first line.
std::string headline(const std::string& path) {
  const FileReader f(path);
  std::string head(static_cast<size_t>(std::min<uint64_t>(f.size(), kHeadPrefix)), '\0');
  head.resize(f.read_at(0, head.data(), head.size()));
  size_t at = 0;
  if (head.compare(0, 7, "RTERR-F") != 0) {
    const size_t line = head.find("\nRTERR-F");
    if (line != std::string::npos) at = line + 1;
  }
  return f.line_at(at);
}

// Whether two reports are the same; when not, the first differing line
// (from 1) and each side's text of it.
bool same_report(const std::string& base_path, const std::string& run_path, RunVerdict& v) {
  const FileReader a(base_path), b(run_path);
  const std::unique_ptr<char[]> p(new char[kChunk]), q(new char[kChunk]);
  uint64_t line_start = 0;
  int64_t line = 1;
  for (uint64_t at = 0;; at += kChunk) {
    const size_t m = a.read_at(at, p.get(), kChunk), n = b.read_at(at, q.get(), kChunk);
    const size_t common = std::min(m, n);
    size_t k = 0;
    while (k < common && p[k] == q[k]) {
      if (p[k] == '\n') {
        ++line;
        line_start = at + k + 1;
      }
      ++k;
    }
    if (k == common && m == n) {
      if (m < kChunk) return true;
      continue;
    }
    v.report_line_number = line;
    v.baseline_report_text = a.line_at(line_start);
    v.report_text = b.line_at(line_start);
    return false;
  }
}

// The file that holds the run's listing: its own, or, for a run kept small
// whose recorded digest is that of the baseline's listing, the baseline's.
std::string listing_of(const std::string& run, const std::string& base_listing) {
  const std::string kept = small_listing_digest(run);
  if (!kept.empty()) {
    std::string error;
    if (sha256_file_hex(base_listing, error) == kept) return base_listing;
  }
  return path_in(run, kListingFile);
}

// The outputs of a complete run in the directory `run` against the
// fingerprint a baseline keeps in `print_file`.
std::pair<Verdict, Reason> against_fingerprint(const std::string& print_file, const std::string& run,
                                               RunVerdict& v) {
  ReadFingerprint kept = read_fingerprint(print_file);
  if (!kept.ok()) {
    v.detail = "the baseline's fingerprint: " + kept.error;
    return {Verdict::differs, Reason::structure};
  }
  MadeFingerprint made = fingerprint_run(run);
  if (!made.ok()) {
    v.detail = made.error;
    return {Verdict::differs, Reason::structure};
  }
  const PrintComparison c =
      compare_sides(PrintSide{print_file, true, std::move(kept.print), {}},
                    PrintSide{run, false, std::move(made.print), std::move(made.damaged)});
  if (c.divergence) {
    v.divergence = c.divergence;
    return {Verdict::differs, c.divergence->records ? Reason::records : Reason::listing};
  }
  if (c.ref.print.listing.has_value() != c.test.print.listing.has_value()) {
    v.detail = c.ref.print.listing ? "the run wrote no listing where the baseline's fingerprint holds one"
                                   : "the run wrote a listing where the baseline's fingerprint holds none";
    return {Verdict::differs, Reason::listing};
  }
  return {Verdict::ok, Reason::none};
}

RunVerdict decide(const RunOrder& order, const RunOutcome& o, const BaselineInfo& base) {
  RunVerdict v;
  v.status = o.status;
  v.signal = o.signal;
  v.timeout = order.timeout;
  auto set = [&v](Verdict verdict, Reason reason) {
    v.verdict = verdict;
    v.reason = reason;
    return v;
  };
  if (o.skipped) {
    v.detail = o.error;
    return set(Verdict::not_run, Reason::not_run);
  }
  v.report_line = headline(path_in(order.directory, kReportFile));
  if (o.timed_out) {
    v.detail = o.error;  // a batch system's time limit says so here
    return set(Verdict::timeout, Reason::timeout);
  }
  if (!o.ran || !o.error.empty()) {
    v.detail = o.error;
    return set(Verdict::failed, Reason::not_run);
  }
  if (!base.present) {
    v.detail = base.directory;
    return set(Verdict::failed, Reason::no_baseline);
  }
  v.fingerprint = base.kind == BaselineKind::fingerprint;
  v.baseline_status = base.outcome.status;
  const std::string base_report = path_in(base.directory, kReportFile);
  v.baseline_report_line = headline(base_report);
  if (o.signal != 0 || o.status != base.outcome.status) {
    return o.status == 0 && o.signal == 0 ? set(Verdict::differs, Reason::status)
                                          : set(Verdict::failed, Reason::run_failed);
  }
  const std::string report = path_in(order.directory, kReportFile);
  std::error_code ec;
  if (v.fingerprint && !std::filesystem::exists(base_report, ec)) {
    // A long report the baseline keeps by its digest alone: no line to name.
    if (!same_output(base.report, output_digest(report))) return set(Verdict::differs, Reason::report);
  } else if (!same_report(base_report, report, v)) {
    return set(Verdict::differs, Reason::report);
  }
  const std::string records = run_record_path(order.directory);
  if (v.fingerprint) {
    const std::string kept = small_listing_digest(order.directory);
    if (!kept.empty()) {
      // A run kept small holds its listing as a digest: against a
      // fingerprint baseline it is OK when its listing and its records are
      // the baseline's, file for file.
      if (base.listing && digest_hex(base.listing->digest) == kept &&
          same_output(base.records, output_digest(records))) {
        return set(Verdict::ok, Reason::none);
      }
      v.detail = "the run was kept small, and a fingerprint baseline judges it only when its files "
                 "are the baseline's: make it again";
      return set(Verdict::differs, Reason::structure);
    }
    const std::string listing = path_in(order.directory, kListingFile);
    if (o.status != 0) {
      const bool listing_same = same_output(base.listing, output_digest(listing));
      if (listing_same && same_output(base.records, output_digest(records))) {
        return set(Verdict::ok, Reason::none);
      }
      v.detail = listing_same ? std::filesystem::path(records).filename().string() : std::string(kListingFile);
      return set(Verdict::differs, Reason::partial_output);
    }
    v.policy_not_applied = order.policy.records == RecordsRule::ulp || order.policy.nan == NanRule::any;
    const auto [verdict, reason] =
        against_fingerprint(path_in(base.directory, kFingerprintFile), order.directory, v);
    return set(verdict, reason);
  }
  const std::string base_records = run_record_path(base.directory);
  const std::string base_listing = path_in(base.directory, kListingFile);
  const std::string listing = listing_of(order.directory, base_listing);
  const bool same = same_bytes(base_records, records) && same_bytes(base_listing, listing);
  if (o.status != 0) {
    if (same) return set(Verdict::ok, Reason::none);
    v.detail = same_bytes(base_listing, listing) ? std::filesystem::path(records).filename().string()
                                                 : std::string(kListingFile);
    return set(Verdict::differs, Reason::partial_output);
  }
  if (same) return set(Verdict::ok, Reason::none);
  v.outputs = compare_outputs(base.directory, order.directory, order.inputs, order.policy, listing);
  const OutputComparison& c = *v.outputs;
  if (!c.fault.empty()) {
    v.detail = c.fault;
    return set(Verdict::differs, Reason::structure);
  }
  const bool listing_passes =
      order.policy.listing != ListingRule::bytes || same_bytes(base_listing, listing);
  if (c.within_policy && listing_passes) {
    return set(Verdict::ok, c.result.samples.differing > 0 ? Reason::within_policy : Reason::none);
  }
  const bool in_records = c.divergent > 0 || c.stopped_after > 0 || c.damaged > 0;
  return set(Verdict::differs, in_records ? Reason::records : Reason::listing);
}

}  // namespace

std::string_view verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::ok:
      return "OK";
    case Verdict::differs:
      return "DIFFERS";
    case Verdict::failed:
      return "FAILED";
    case Verdict::timeout:
      return "TIMEOUT";
    case Verdict::not_run:
      return "NOT RUN";
    case Verdict::slower:
      return "SLOWER";
    case Verdict::pending:
      break;
  }
  return "PENDING";
}

std::string_view reason_name(Reason reason) {
  switch (reason) {
    case Reason::none:
      return "none";
    case Reason::timeout:
      return "timeout";
    case Reason::not_run:
      return "not_run";
    case Reason::no_baseline:
      return "no_baseline";
    case Reason::run_failed:
      return "run_failed";
    case Reason::status:
      return "status";
    case Reason::report:
      return "report";
    case Reason::records:
      return "records";
    case Reason::listing:
      return "listing";
    case Reason::structure:
      return "structure";
    case Reason::partial_output:
      return "partial_output";
    case Reason::within_policy:
      return "within_policy";
    case Reason::slower:
      return "slower";
    case Reason::more_memory:
      return "more_memory";
    case Reason::pending:
      break;
  }
  return "pending";
}

RunVerdict judge_run(const RunOrder& order, const RunOutcome& outcome, const BaselineInfo& baseline) {
  RunVerdict v = decide(order, outcome, baseline);
  std::error_code ec;
  // A run not made has left the last results as they were, their verdict too.
  if (v.verdict != Verdict::not_run && std::filesystem::is_directory(order.directory, ec)) {
    write_run_file(order.directory, kVerdictFile, std::string(verdict_name(v.verdict)) + "\n");
  }
  return v;
}

double SpeedCheck::time_ratio() const {
  return reference_seconds > 0.0 ? seconds / reference_seconds : std::numeric_limits<double>::infinity();
}

std::optional<double> SpeedCheck::memory_ratio() const {
  if (!peak_memory_bytes || !baseline_peak_memory_bytes || *baseline_peak_memory_bytes <= 0)
    return std::nullopt;
  return static_cast<double>(*peak_memory_bytes) / static_cast<double>(*baseline_peak_memory_bytes);
}

void judge_speed(const RunOutcome& run, const std::optional<RunOutcome>& beside, const BaselineInfo& base,
                 double tolerance, RunVerdict& v) {
  if (v.verdict != Verdict::ok) return;
  SpeedCheck c;
  c.tolerance = tolerance;
  c.seconds = run.seconds;
  c.reference_build = base.build;
  c.beside = beside && beside->exited() && beside->error.empty() && beside->status == base.outcome.status;
  c.reference_failed = beside && !c.beside;
  c.reference_seconds = c.beside ? beside->seconds : base.outcome.seconds;
  c.peak_memory_bytes = run.peak_memory_bytes;
  c.baseline_peak_memory_bytes = base.outcome.peak_memory_bytes;
  c.slower = c.time_ratio() > 1.0 + tolerance && c.seconds - c.reference_seconds > kSpeedSlackSeconds;
  const std::optional<double> memory = c.memory_ratio();
  c.more_memory = memory && *memory > 1.0 + tolerance &&
                  *c.peak_memory_bytes - *c.baseline_peak_memory_bytes > kMemorySlackBytes;
  v.speed = c;
  if (!c.slower && !c.more_memory) return;
  v.verdict = Verdict::slower;
  v.reason = c.slower ? Reason::slower : Reason::more_memory;
}

std::optional<Verdict> read_verdict(const std::string& directory) {
  // A verdict's name and its line end; a larger file is none.
  const std::string text = read_small_file(path_in(directory, kVerdictFile), 16).text;
  for (Verdict v : kVerdicts) {
    if (text == std::string(verdict_name(v)) + "\n") return v;
  }
  if (text == std::string(verdict_name(Verdict::slower)) + "\n") return Verdict::slower;
  return std::nullopt;
}

}  // namespace sstwalk::kit

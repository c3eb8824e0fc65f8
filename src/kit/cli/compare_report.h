// The report of `sstkit compare`: bounded human text, or one JSON document.
//
// Contract:
//   - compare_text(result, max_report) is the human report, about 40 lines at
//     most: records compared and differing by kind; the first and the last
//     divergent step decoded (model time, months and slots, FA and FB, REF and
//     TEST as value and bits, ulp distance, absolute and relative
//     difference); the runs of divergent steps, at most `max_report` of them,
//     each saying whether it begins or ends at a bracket change (the mid-month
//     threshold) or a slot change; the largest ulp distance and absolute
//     difference; the ulp histogram; the listing's first difference; the
//     cause in plain words. For a fault it is empty (the command's error
//     line says it).
//   - compare_json(result, max_report) is the same as one JSON object:
//     identical, within_tolerance, tolerance, records {ref, test, compared,
//     differing, divergent, kinds, first, last, run_count, runs, max_ulp,
//     max_abs, ulp_histogram, nan_mismatch}, listing (null when not compared),
//     cause (cause_json), and error and error_code (null unless a fault:
//     the result's `error` and `error_code`).
//   - cause_text(result) is the cause in one sentence, cause_json(result) the
//     cause as an object {kind, variant, candidates, distinct_computations,
//     share, matched, divergent, isolated_steps, rules, slots,
//     test_own_exact, text}; both read only the result's cause, listing,
//     damage and stop, never its per-step series, so a suite that keeps a
//     result without them renders the same cause as compare. A step is {step, time, MA, MB, IMESS,
//     IMESSS, FA, FB, FA_bits, FB_bits, ref, ref_bits, test, test_bits, ulp,
//     abs, rel}; reals are JSON numbers, or "NaN" / "Inf" / "-Inf".
//   - Both are pure functions of the result: every fact they word was worked
//     out by compare_runs (the decoded steps, the runs' boundaries, the cause).
//
// Example: a run compared with itself gives "identical" and the JSON
//   {"identical": true, "within_tolerance": true, ..., "cause": {"kind":
//   "identical", ...}}.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "kit/core/compare/run_compare.h"

namespace sstwalk::kit {

inline constexpr size_t kDefaultMaxReport = 10;

// The exit status of `sstkit compare`: 0 the records are equal or within the
// tolerance and the listings (if compared) identical, 1 they differ, 2 a fault.
int compare_status(const CompareResult& result);

std::string cause_text(const CompareResult& result);
// What a kind of cause means, in general: the legend's words for it.
std::string_view cause_kind_words(CauseKind kind);
nlohmann::json cause_json(const CompareResult& result);
std::string compare_text(const CompareResult& result, size_t max_report);
nlohmann::json compare_json(const CompareResult& result, size_t max_report);

}  // namespace sstwalk::kit

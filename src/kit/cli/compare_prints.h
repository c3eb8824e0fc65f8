// sstkit compare with a fingerprint on either side: the fingerprint
// comparison (kit/core/fingerprint/fingerprint_compare.h) as compare's
// result, and its report.
//
// Contract:
//   - takes_fingerprint(options): REF or TEST is a fingerprint file by its
//     content (looks_like_fingerprint); compare then hands the comparison to
//     compare_with_prints instead of comparing runs.
//   - compare_with_prints(options, json, max_report) compares the two sides
//     by their digests, block by block, and prints the report (text, or one
//     JSON document with json); returns the exit status: 0 identical, 1
//     different (or damaged), 2 a side that cannot be read, is neither a run
//     nor a fingerprint, or is a fingerprint of a newer version
//     (compare.unreadable, compare.not_a_run, compare.listing_unreadable,
//     compare.not_a_listing, compare.not_a_fingerprint,
//     compare.newer_version), or an option that a fingerprint cannot answer
//     (compare.fingerprint_option: a tolerance, --listing, --inputs,
//     --test-inputs: a fingerprint holds digests, compared bit for bit).
//   - print_compare_text(r): the comparison in a few lines: each side (a
//     fingerprint file or a run, what it holds), the blocks compared, the
//     damaged records named (at most r.max_report a side), the listing's
//     note when they were not compared, the divergence ("divergence: steps
//     49921 to 50880 (... to ...): the records differ there"), and the
//     verdict. Empty for a fault, which is said on standard error.
//   - print_compare_json(r): one JSON object (docs/json/compare.schema.json,
//     the fingerprints' form): identical, error, error_code, block_steps,
//     blocks, ref and test {path, kind ("fingerprint" or "run"), records,
//     listing}, listing_compared, listing_note, divergence {part, from_step,
//     to_step, from_time, to_time, records, listing} or null, damaged,
//     damaged_omitted, text (the verdict). Every key on every path.
//   - print_compare_status(r): 0 identical, 1 different (or identical but
//     damaged or cut, as compare says of runs), 2 a fault.
//   - The renderers are pure functions of the result.
//
// Example: compare example base.fp.json, with base.fp.json the fingerprint
//   of the example run, ends "verdict: the runs are identical: the records
//   and the listings agree in every block", status 0.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

#include "kit/cli/command_result.h"
#include "kit/core/compare/run_compare.h"
#include "kit/core/fingerprint/fingerprint_compare.h"

namespace sstwalk::kit {

// What compare with a fingerprint found; its error is a fault of a side or
// an option that does not apply.
struct PrintCompareResult : CommandFault {
  PrintComparison comparison;
  size_t max_report = 0;
};

std::string print_compare_text(const PrintCompareResult& r);
nlohmann::json print_compare_json(const PrintCompareResult& r);
int print_compare_status(const PrintCompareResult& r);

bool takes_fingerprint(const CompareOptions& options);
int compare_with_prints(const CompareOptions& options, bool json, size_t max_report);

}  // namespace sstwalk::kit

/*
 * Runs the external cdo program and turns its exit status, streams and summary text into test
 * expectations or a plain number.
 */
#include "kit/support/cdo_client.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace sstwalk::testing {

ChildResult cdo(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-s"};
  all.insert(all.end(), args.begin(), args.end());
  return run_program(SSTKIT_CDO, all, "");
}

void expect_cdo_reads_quietly(const std::string& path) {
  const std::vector<std::vector<std::string>> operators = {
      {"info", path}, {"sinfon", path}, {"showdate", path}, {"diffn", path, path}};
  for (const std::vector<std::string>& args : operators) {
    // The trace adds the operator to any expectation that fails in this pass; the loop goes on to
    // the remaining operators after a failure.
    SCOPED_TRACE("cdo -s " + args.front() + " " + path);
    const ChildResult r = cdo(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "") << r.out;
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
  }
}

long cdo_differing_records(const std::string& diffn_output) {
  const size_t end = diffn_output.find(" records differ\n");
  if (end == std::string::npos) return -1;
  // The search runs backwards from the match, so it finds the newline before the summary line.
  // Without one the summary starts at offset 0. A line "  3 of 12 records differ" gives 3.
  const size_t begin = diffn_output.rfind('\n', end);
  long differing = 0, records = 0;
  const std::string line = diffn_output.substr(begin == std::string::npos ? 0 : begin + 1);
  if (std::sscanf(line.c_str(), " %ld of %ld records differ", &differing, &records) != 2) {
    return -1;
  }
  return differing;
}

}  // namespace sstwalk::testing

#include "kit/support/cdo_client.h"

#include <gtest/gtest.h>

#include <regex>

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
    SCOPED_TRACE("cdo -s " + args.front() + " " + path);
    const ChildResult r = cdo(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "") << r.out;
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
  }
}

long cdo_differing_records(const std::string& diffn_output) {
  std::smatch m;
  static const std::regex summary(R"((\d+) of (\d+) records differ\n)");
  if (!std::regex_search(diffn_output, m, summary)) return -1;
  return std::stol(m[1].str());
}

}  // namespace sstwalk::testing

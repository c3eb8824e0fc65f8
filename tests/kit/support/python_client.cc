/*
 * Runs a script in a child interpreter and parses its standard output as one JSON value, reporting
 * failures to the current test.
 */
#include "kit/support/python_client.h"

#include <gtest/gtest.h>

#include "support/child_process.h"

namespace sstwalk::testing {

nlohmann::json python_json(const std::string& script, const std::vector<std::string>& arguments,
                           const std::string& directory) {
  std::vector<std::string> args = {"-c", script};
  args.insert(args.end(), arguments.begin(), arguments.end());
  const ChildResult r = run_program(SSTKIT_PYTHON, args, directory);
  if (r.status != 0) {
    ADD_FAILURE() << "python exited with " << r.status << ":\n" << r.err;
    return nullptr;
  }
  // The last argument turns parse exceptions off, so malformed text comes back as a discarded
  // value and is reported below instead of throwing.
  nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
  if (doc.is_discarded()) {
    ADD_FAILURE() << "python printed no JSON:\n" << r.out << r.err;
    return nullptr;
  }
  return doc;
}

}  // namespace sstwalk::testing

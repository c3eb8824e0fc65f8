/*
 * Gathers JSON texts in a process-wide list while the tests run and checks them together at
 * teardown. expect_schema only appends; the registered environment later writes the entries to a
 * temporary directory and starts one Python process on it. That process's exit status decides a
 * single expectation, so a mismatch is reported after the tests and not inside the one that
 * supplied the text.
 */
#include "kit/support/json_schema.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/child_process.h"

namespace sstwalk::testing {
namespace {

struct Document {
  std::string command;
  std::string text;
};

std::vector<Document>& documents() {
  static std::vector<Document> all;
  return all;
}

// Validates every document in one run of the validator.
class SchemaCheck : public ::testing::Environment {
 public:
  void TearDown() override {
    if (documents().empty()) return;
    TempDir dir;
    // The file name carries the command to the script: entry 0 for compare becomes 0.compare.json,
    // and the part between the first two dots selects compare.schema.json. The index keeps
    // repeated commands apart.
    for (size_t k = 0; k < documents().size(); ++k) {
      write_file(dir.file(std::to_string(k) + "." + documents()[k].command + ".json"),
                 documents()[k].text);
    }
    static const char* kValidator = R"(
import glob, json, os, sys
import jsonschema
schemas, bad = sys.argv[1], 0
for path in sorted(glob.glob(os.path.join(sys.argv[2], '*.json'))):
    command = os.path.basename(path).split('.')[1]
    with open(os.path.join(schemas, command + '.schema.json')) as f:
        schema = json.load(f)
    with open(path) as f:
        text = f.read()
    try:
        jsonschema.validate(json.loads(text), schema)
    except Exception as e:
        bad += 1
        print(command + ': ' + str(e).splitlines()[0] + '\n  in ' + text[:300].replace('\n', ' '))
sys.exit(1 if bad else 0)
)";
    const ChildResult r =
        run_program(SSTKIT_PYTHON, {"-c", kValidator, SSTKIT_SCHEMAS, dir.path()}, "");
    EXPECT_EQ(r.status, 0) << documents().size() << " documents, the validator says:\n"
                           << r.out << r.err;
  }
};

// Initializing this constant registers the environment, which must happen before the tests are
// run. The framework takes ownership of the object and deletes it.
const bool registered = [] {
  ::testing::AddGlobalTestEnvironment(new SchemaCheck);
  return true;
}();

}  // namespace

void expect_schema(const std::string& command, const std::string& text) {
  (void)registered;
  documents().push_back({command, text});
}

}  // namespace sstwalk::testing

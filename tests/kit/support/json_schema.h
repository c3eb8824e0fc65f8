// Every JSON document sstkit prints in the kit tests, checked against the
// command's schema (docs/json/COMMAND.schema.json) with a real validator:
// Debian's python3-jsonschema.
//
// Contract: expect_schema(command, text) keeps the document; when the test
// program ends, all the documents it kept are validated in one run of the
// validator, and each that does not validate is a test failure naming the
// command, the schema's complaint and the document's start.
//
// Example: expect_schema("compare", r.out) after `sstkit compare ... --json`.
#pragma once

#include <string>

namespace sstwalk::testing {

void expect_schema(const std::string& command, const std::string& text);

}  // namespace sstwalk::testing

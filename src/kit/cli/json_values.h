// How sstkit's JSON documents write reals and how they are printed.
//
// Contract:
//   - json_real(x): a JSON number for a finite 32-bit real (the value of its
//     shortest text, so 290.1f reads "290.1", not the binary32 value widened
//     to 17 digits), else the strings "NaN", "Inf", "-Inf".
//   - json_double(x): the same for a double: the number itself, or "NaN",
//     "Inf", "-Inf".
//   - print_json(out, doc): the document indented by 2, then a line feed;
//     bytes that are not UTF-8 are replaced, so a document always comes out.
//   - text_or_null(text): the text, or null when it is empty (an error that
//     is not there, a value not yet known).
//   - printable(text) (kit/core/files/printable.h) for text taken from a file.
#pragma once

#include <nlohmann/json.hpp>

#include "kit/core/files/printable.h"

#include <ostream>
#include <string>
#include <string_view>

namespace sstwalk::kit {

nlohmann::json json_real(float x);
nlohmann::json json_double(double x);
void print_json(std::ostream& out, const nlohmann::json& doc);
nlohmann::json text_or_null(const std::string& text);

}  // namespace sstwalk::kit

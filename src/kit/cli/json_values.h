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
//   - printable(text): a text taken from a file (a listing's value, a word)
//     with every byte that is not printable ASCII written as \xNN, so that
//     neither a terminal nor a JSON document receives raw control bytes or
//     broken UTF-8: "1\x1b[2J" for the bytes 31 1B 5B 32 4A.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <string_view>

namespace sstwalk::kit {

nlohmann::json json_real(float x);
nlohmann::json json_double(double x);
void print_json(std::ostream& out, const nlohmann::json& doc);
nlohmann::json text_or_null(const std::string& text);
std::string printable(std::string_view text);

}  // namespace sstwalk::kit

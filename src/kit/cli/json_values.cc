/*
 * Turns reals and text into JSON values and prints documents; NaN and infinities become strings
 * because JSON has no numbers for them.
 */
#include "kit/cli/json_values.h"

#include <cmath>
#include <string>

#include "kit/core/values/real_values.h"

namespace sstwalk::kit {

nlohmann::json json_real(float x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  return std::stod(shortest_text(x));
}

nlohmann::json json_double(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  return x;
}

void print_json(std::ostream& out, const nlohmann::json& doc) {
  // The library's default handler throws on invalid UTF-8, which a file path may contain.
  out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

nlohmann::json text_or_null(const std::string& text) {
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

}  // namespace sstwalk::kit

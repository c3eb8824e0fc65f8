/*
 * Checks and converts temperature units through udunits2. Each public function parses its unit
 * text against one unit system, created on first use, and measures it against a shared kelvin
 * unit. to_kelvin throws when it gets no converter, so callers ask temperature_units_problem
 * first.
 */
#include "kit/netcdf/cf_units.h"

#include <udunits2.h>

#include <memory>
#include <stdexcept>

namespace sstwalk::kit {
namespace {

struct UnitFree {
  void operator()(ut_unit* u) const { ut_free(u); }
};
using Unit = std::unique_ptr<ut_unit, UnitFree>;

// udunits2's unit system, read once for the process.
ut_system* unit_system() {
  static ut_system* const system = [] {
    // Set before the database is read, so that a failed read prints nothing either.
    ut_set_error_message_handler(ut_ignore);
    ut_system* s = ut_read_xml(nullptr);
    // A throw leaves the static uninitialised, so the next call tries again.
    if (s == nullptr) throw std::runtime_error("udunits2 cannot read its unit database");
    return s;
  }();
  return system;
}

Unit parse(std::string_view text) {
  // ut_parse needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  return Unit(ut_parse(unit_system(), copy.c_str(), UT_ASCII));
}

const Unit& kelvin() {
  static const Unit k = parse("K");
  return k;
}

std::string name_of(const ut_unit* unit) {
  char buffer[256];
  const int n = ut_format(unit, buffer, sizeof buffer, UT_ASCII | UT_NAMES);
  // A name that fails to format or fills the buffer counts as no name, and the caller then leaves
  // out the parentheses.
  if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

std::string temperature_units_problem(std::string_view units) {
  const Unit unit = parse(units);
  std::string problem = "'";
  problem.append(units);
  problem.push_back('\'');
  if (!unit) return problem.append(" is not a unit udunits2 knows");
  if (ut_are_convertible(unit.get(), kelvin().get()) == 0) {
    const std::string name = name_of(unit.get());
    if (!name.empty()) problem.append(" (").append(name).append(")");
    return problem.append(" is not a unit of temperature");
  }
  return "";
}

bool is_kelvin(std::string_view units) {
  const Unit unit = parse(units);
  return unit && ut_compare(unit.get(), kelvin().get()) == 0;
}

void to_kelvin(std::string_view units, std::span<float> values,
               const std::function<bool(float)>& skip) {
  const Unit unit = parse(units);
  cv_converter* const converter =
      unit ? ut_get_converter(unit.get(), kelvin().get()) : nullptr;
  if (converter == nullptr) {
    throw std::logic_error("to_kelvin: '" + std::string(units) + "' is not a temperature");
  }
  for (float& v : values) {
    // skip sees the value before conversion, so fill values are matched as the file stores them.
    if (!skip(v)) v = static_cast<float>(cv_convert_double(converter, static_cast<double>(v)));
  }
  cv_free(converter);
}

}  // namespace sstwalk::kit

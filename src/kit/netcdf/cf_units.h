// Units of temperature as CF files write them, read with udunits2.
//
// Contract:
//   - temperature_units_problem(units): empty when udunits2 reads `units` as a
//     unit of temperature (K, kelvin, degC, degree_Celsius, degF, ...); else
//     one sentence saying why not: "'bananas' is not a unit udunits2 knows",
//     "'m' (meter) is not a unit of temperature".
//   - is_kelvin(units): true when `units` is kelvin itself (K, kelvin, degK),
//     so values in it need no conversion. False for anything else, other
//     temperatures and texts udunits2 cannot read included.
//   - to_kelvin(units, values): converts each value from `units` (a
//     temperature) to K through udunits2's converter, in double precision,
//     then rounds it to the nearest float: 0 degC gives 273.15f. NaN stays NaN
//     and infinities stay infinite. Values for which `skip` is true are left
//     as they are (the fill values). Precondition: temperature_units_problem
//     is empty.
//   - The unit database is udunits2's own (its XML files); it is read once,
//     on first use, and its messages are silenced.
//
// Example: temperature_units_problem("degC") is ""; is_kelvin("degC") is
//   false; to_kelvin("degC", {0.0f, 25.0f}) gives {273.15f, 298.15f}.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace sstwalk::kit {

std::string temperature_units_problem(std::string_view units);
bool is_kelvin(std::string_view units);
void to_kelvin(std::string_view units, std::span<float> values,
               const std::function<bool(float)>& skip);

}  // namespace sstwalk::kit

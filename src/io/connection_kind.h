// The two kinds of a connection a failure report names: its access and its
// form. The unit table keeps them in every UnitRecord (io/unit_table.h); the
// report formatter (io/failure_report.h) prints them ("unformatted,
// sequential access") without knowing the table.
#pragma once

#include <cstdint>

namespace sstwalk {

enum class Access : uint8_t { sequential, direct, stream };
enum class Form : uint8_t { formatted, unformatted };

}  // namespace sstwalk

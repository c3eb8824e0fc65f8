// The names and texts the I/O layer gives its files and failures, as a
// tool beside the program shows them: the one io header sstkit's command
// layer includes (the kit's libraries below it use the layer's own headers).
//
// Contract:
//   - unit_name_variable(unit): the environment variable whose value names
//     the file of a unit connected without a name ("FOR%03d").
//   - message_text(code): the text a failure report prints for a code
//     (io/message_texts.h says which texts, and when the Japanese ones);
//     valid until the next call.
// Example: unit_name_variable(16) is "FOR016"; message_text(217) is
//   "attempt to read past end of file".
#pragma once

#include <cstdint>
#include <string>

namespace sstwalk {

std::string unit_name_variable(int32_t unit);

const char* message_text(int32_t code);

}  // namespace sstwalk

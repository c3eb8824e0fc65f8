// How a command that fills one result ends: the result rendered whole, as
// text or JSON, on every path, and its error said once.
//
// Contract:
//   - A command's result derives from CommandFault: `error` (one sentence)
//     and `error_code` (a machine code, "export.output_is_input"), both
//     empty when all went well. refuse(status, text, code) sets them and
//     returns `status`, so that a step of the command can end with it.
//   - finish_command(command, json, result, fill, to_json, to_text) runs
//     fill(), which fills `result` and returns the exit status. An
//     OutOfMemory out of it (kit/cli/holding.h) becomes the result's error,
//     with code "COMMAND.out_of_memory" and status 2. Then the result is
//     printed, one JSON document (to_json) or its text (to_text), whatever
//     the path, and a result with an error says it on standard error as
//     "sstkit COMMAND: ERROR". Returns the status.
//
// Example: finish_command("fields", o.json, r, [&] { return write_fields(o, r); },
//   fields_json, fields_text).
#pragma once

#include <iostream>
#include <string>
#include <string_view>

#include "kit/cli/command.h"
#include "kit/cli/holding.h"
#include "kit/cli/json_values.h"

namespace sstwalk::kit {

struct CommandFault {
  std::string error, error_code;

  int refuse(int status, std::string text, std::string code) {
    error = std::move(text);
    error_code = std::move(code);
    return status;
  }
};

template <typename Result, typename Fill, typename Json, typename Text>
int finish_command(std::string_view command, bool json, Result& result, Fill&& fill,
                   Json&& to_json, Text&& to_text) {
  int status = kExitTrouble;
  try {
    status = fill();
  } catch (const OutOfMemory& e) {
    result.refuse(kExitTrouble, e.what(), std::string(command) + ".out_of_memory");
  }
  if (json) {
    print_json(std::cout, to_json(result));
  } else {
    std::cout << to_text(result);
  }
  if (!result.error.empty()) command_error(command, status, result.error);
  return status;
}

}  // namespace sstwalk::kit

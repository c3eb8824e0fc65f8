// How a command that fills one result ends: the result rendered whole, as
// text or JSON, on every path, and its error said once.
//
// Contract:
//   - A command's result derives from CommandFault: `error` (one sentence)
//     and `error_code` (a machine code, "export.output_is_input"), both
//     empty when all went well. refuse(status, text, code) sets them and
//     returns `status`, so that a step of the command can end with it. A
//     command that meets several errors of one kind (one per file) keeps the
//     first with refuse_also(text, code) and each later one in `also_said`.
//     A result made below this layer (compare's CompareResult) carries the
//     same two fields, `error` and `error_code`, and is finished as it is.
//   - finish_command(command, json, result, fill, to_json, to_text) runs
//     fill(), which fills `result` and returns the exit status. An
//     OutOfMemory out of it (kit/cli/holding.h) becomes the result's error,
//     with code "WORD.out_of_memory" (WORD the command's first word: "suite"
//     for "suite baseline") and status 2. Then the result is printed, one
//     JSON document (to_json) or its text (to_text), whatever the path, and
//     a result with an error says it on standard error as
//     "sstkit COMMAND: ERROR", then each of `also_said` on a line of its own
//     the same way. Returns the status.
//
// Example: finish_command("fields", o.json, r, [&] { return write_fields(o, r); },
//   fields_json, fields_text).
#pragma once

#include <iostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kit/cli/command.h"
#include "kit/cli/holding.h"
#include "kit/cli/json_values.h"

namespace sstwalk::kit {

struct CommandFault {
  std::string error, error_code;
  std::vector<std::string> also_said;  // further errors of the kind of `error`

  int refuse(int status, std::string text, std::string code) {
    error = std::move(text);
    error_code = std::move(code);
    return status;
  }

  // One error among several of a kind: the first is the result's error, the
  // others are said after it.
  void refuse_also(std::string text, std::string code) {
    if (error.empty()) {
      refuse(kExitTrouble, std::move(text), std::move(code));
    } else {
      also_said.push_back(std::move(text));
    }
  }
};

// The further errors a result says after its error: none for a result that
// is not a CommandFault.
template <typename Result>
const std::vector<std::string>* further_errors(const Result& result) {
  if constexpr (std::is_base_of_v<CommandFault, Result>) {
    return &result.also_said;
  } else {
    return nullptr;
  }
}

template <typename Result, typename Fill, typename Json, typename Text>
int finish_command(std::string_view command, bool json, Result& result, Fill&& fill,
                   Json&& to_json, Text&& to_text) {
  int status = kExitTrouble;
  try {
    status = fill();
  } catch (const OutOfMemory& e) {
    result.error = e.what();
    result.error_code = std::string(command.substr(0, command.find(' '))) + ".out_of_memory";
  }
  if (json) {
    print_json(std::cout, to_json(result));
  } else {
    std::cout << to_text(result);
  }
  if (!result.error.empty()) command_error(command, status, result.error);
  if (const std::vector<std::string>* more = further_errors(result)) {
    for (const std::string& text : *more) command_error(command, status, text);
  }
  return status;
}

}  // namespace sstwalk::kit

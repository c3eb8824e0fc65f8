/*
 * Writes a command's error line and passes its exit status through unchanged.
 */
#include "kit/cli/command.h"

#include <iostream>

namespace sstwalk::kit {

int command_error(std::string_view command, int status, const std::string& message) {
  std::cerr << "sstkit " << command << ": " << message << "\n";
  return status;
}

}  // namespace sstwalk::kit

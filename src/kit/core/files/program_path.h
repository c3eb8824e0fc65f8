// The file a command word names, as a shell or execvp finds it.
//
// Contract: program_path(word) is `word` itself when it holds a '/', else
// the first regular, executable file of that name in the directories of PATH
// in order (an empty entry is the current directory; PATH unset is
// "/usr/local/bin:/usr/bin:/bin"), else "".
//
// Example: program_path("sh") is "/usr/bin/sh" when PATH is "/usr/bin:/bin".
#pragma once

#include <string>

namespace sstwalk::kit {

std::string program_path(const std::string& word);

}  // namespace sstwalk::kit

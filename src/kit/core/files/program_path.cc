/*
 * Resolves a command word to a path by trying each PATH entry in turn.
 */
#include "kit/core/files/program_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace sstwalk::kit {

std::string program_path(const std::string& word) {
  if (word.find('/') != std::string::npos) return word;
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  // The test is <= so that a trailing empty entry counts: for "/bin:" (5 characters) begin reaches
  // 5, end is 5 too, and the entry becomes ".".
  for (size_t begin = 0; begin <= dirs.size();) {
    size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > begin ? dirs.substr(begin, end - begin) : ".";
    const std::string candidate = dir + "/" + word;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    begin = end + 1;
  }
  return "";
}

}  // namespace sstwalk::kit

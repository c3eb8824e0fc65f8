// A file's path inside a directory given on the command line.
//
// Contract:
//   - path_in(directory, name) is directory + "/" + name; no slash is added
//     when the directory already ends in one, and an empty directory gives
//     the name alone (relative to the working directory).
//   - Pure: nothing on disk is looked at.
//
// Example: path_in("work", "fort.16") is "work/fort.16", as is
//   path_in("work/", "fort.16"); path_in("", "fort.16") is "fort.16".
#pragma once

#include <string>
#include <string_view>

namespace sstwalk::kit {

inline std::string path_in(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace sstwalk::kit

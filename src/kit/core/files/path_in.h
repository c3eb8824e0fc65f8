// A file's path inside a directory given on the command line.
//
// Contract:
//   - path_in(directory, name) is directory + "/" + name; no slash is added
//     when the directory already ends in one, and an empty directory gives
//     the name alone (relative to the working directory). An absolute name
//     (a FOR016 of "/tmp/f16") is itself, as the process working in the
//     directory would open it.
//   - parent_of(path): the directory a path's file lies in: "." for a bare
//     name, "/" for a file at the root.
//   - Pure: nothing on disk is looked at.
//
// Example: path_in("work", "fort.16") is "work/fort.16", as is
//   path_in("work/", "fort.16"); path_in("", "fort.16") is "fort.16".
#pragma once

#include <string>
#include <string_view>

namespace sstwalk::kit {

inline std::string path_in(const std::string& directory, std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

inline std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace sstwalk::kit

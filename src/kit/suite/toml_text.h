// The text of a TOML file the suite reads (the suite file, run.toml,
// baseline.toml), bounded before the TOML parser sees it.
//
// The parser recurses on dotted keys and on nested arrays and inline tables,
// and its nodes cost some hundred bytes each; a file of a few megabytes can
// crash it or cost gigabytes. So the text is read by the kit itself, at most
// a given number of bytes, and scanned first.
//
// Contract:
//   - toml_bounds(text) scans the text as TOML lexes it (basic "..." strings
//     with their escapes, literal '...' strings, the multi-line """...""" and
//     '''...''', comments from '#') and refuses, at the line and column where
//     the bound is passed and with one sentence:
//       a key of more than kMaxTomlKeyParts dotted parts,
//       a key longer than kMaxTomlKeyBytes bytes (its whole dotted text),
//       arrays and inline tables nested more than kMaxTomlNesting deep,
//       more than kMaxTomlItems keys and values in all (each key part, array,
//       inline table and array element counts one).
//     Brackets, dots and '#' inside strings are text. Nothing else is
//     checked: a text that is not TOML is left for the parser to refuse.
//     Pure; std::nullopt when the text is within every bound.
//   - read_small_file(path, max_bytes) reads a regular file of at most
//     max_bytes bytes whole; `error` is otherwise the reason in the kit's
//     words ("no such file", "is a directory", "not a regular file", or
//     "larger than N bytes, ...") and `text` empty. A FIFO or a device is
//     refused without waiting on it. Nothing is written.
//   - read_toml_text(path, max_bytes) reads the file so and scans it with
//     toml_bounds. On a refusal `error` is one sentence and line/column say
//     where (0 when the whole file is meant: read_small_file's reasons);
//     `text` is then empty.
//   - Lines and columns count from 1; a column counts characters (UTF-8
//     continuation bytes do not move it), as the parser's do.
//
// Example: the line "a.b.c.....z = 1" with 40 parts refuses at 1:1 with
//   "a key of more than 32 dotted parts".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sstwalk::kit {

inline constexpr size_t kMaxTomlKeyParts = 32;
inline constexpr size_t kMaxTomlKeyBytes = 1024;
inline constexpr size_t kMaxTomlNesting = 32;
// The parser's cost per item is some hundred bytes, the most (about 240)
// for a table that a part of a dotted key makes: a suite file of 300000
// such parts costs `sstkit suite` 81 MB at its peak. A suite of 20000 cases
// with a whole policy each is about 240000.
inline constexpr size_t kMaxTomlItems = 300000;

struct TomlRefusal {
  int line = 0;
  int column = 0;
  std::string message;
};

std::optional<TomlRefusal> toml_bounds(std::string_view text);

struct SmallFile {
  std::string text;
  std::string error;
};

SmallFile read_small_file(const std::string& path, size_t max_bytes);

struct TomlText {
  std::string text;
  std::optional<TomlRefusal> error;
};

TomlText read_toml_text(const std::string& path, size_t max_bytes);

}  // namespace sstwalk::kit

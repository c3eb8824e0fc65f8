// Text taken from a file, made safe to show.
//
// Contract: printable(text) is `text` with every byte that is not printable
// ASCII (and the backslash) written as \xNN, so that neither a terminal nor a
// JSON document receives raw control bytes or broken UTF-8: "1\x1b[2J" for
// the bytes 31 1B 5B 32 4A. Pure.
#pragma once

#include <string>
#include <string_view>

namespace sstwalk::kit {

inline std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace sstwalk::kit

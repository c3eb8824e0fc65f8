#include "kit/suite/toml_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "kit/core/files/byte_source.h"

namespace sstwalk::kit {
namespace {

// One pass over the text, keeping where keys may begin: at the start of a
// line outside any array or inline table (a key/value or a [table] header),
// and after '{' or ',' in an inline table. Everything else outside strings
// and comments is a value, whose brackets nest.
class BoundsScan {
 public:
  explicit BoundsScan(std::string_view text) : t_(text) {}

  std::optional<TomlRefusal> run() {
    while (i_ < t_.size() && !refusal_) {
      const char c = t_[i_];
      if (c == ' ' || c == '\t' || c == '\r') {
        step();
      } else if (c == '\n') {
        step();
        if (open_.empty()) expect_key_ = true;
      } else if (c == '#') {
        while (i_ < t_.size() && t_[i_] != '\n') step();
      } else if (expect_key_) {
        expect_key_ = false;
        if (open_.empty() && c == '[') {  // [table] or [[array of tables]]
          step();
          if (i_ < t_.size() && t_[i_] == '[') step();
        }
        key();
      } else if (c == '"' || c == '\'') {
        string();
      } else if (c == '[' || c == '{') {
        if (open_.size() == kMaxTomlNesting) {
          refuse("arrays and inline tables nested more than " + std::to_string(kMaxTomlNesting) + " deep");
        } else {
          open_.push_back(c);
          expect_key_ = c == '{';
          count();
          step();
        }
      } else if (c == ']' || c == '}') {
        if (!open_.empty()) open_.pop_back();
        step();
      } else if (c == ',') {
        if (!open_.empty()) {
          expect_key_ = open_.back() == '{';
          count();
        }
        step();
      } else {
        step();
      }
    }
    return refusal_;
  }

 private:
  // Past one byte; the column moves once per character.
  void step() {
    if (t_[i_] == '\n') {
      ++line_;
      column_ = 1;
    } else if (i_ + 1 >= t_.size() || (static_cast<unsigned char>(t_[i_ + 1]) & 0xC0) != 0x80) {
      ++column_;
    }
    ++i_;
  }

  void refuse(std::string message) { refusal_ = TomlRefusal{line_, column_, std::move(message)}; }

  void count() {
    if (++items_ > kMaxTomlItems) {
      refuse("more than " + std::to_string(kMaxTomlItems) + " keys and values in one file");
    }
  }

  bool at(std::string_view s) const { return t_.substr(i_, s.size()) == s; }

  // A string from its opening quote to past its closing one (or to the end
  // of its line, where a one-line string that is not closed ends).
  void string() {
    const char q = t_[i_];
    const std::string_view triple = q == '"' ? "\"\"\"" : "'''";
    if (at(triple)) {
      for (int k = 0; k < 3; ++k) step();
      while (i_ < t_.size()) {
        if (q == '"' && t_[i_] == '\\') {
          step();
          if (i_ < t_.size()) step();
        } else if (at(triple)) {
          // Up to two quotes more are the text's own, just before the closing three.
          for (int k = 0; k < 5 && i_ < t_.size() && t_[i_] == q; ++k) step();
          return;
        } else {
          step();
        }
      }
      return;
    }
    step();
    while (i_ < t_.size() && t_[i_] != '\n') {
      const char c = t_[i_];
      step();
      if (c == q) return;
      if (q == '"' && c == '\\' && i_ < t_.size() && t_[i_] != '\n') step();
    }
  }

  static bool bare(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || static_cast<unsigned char>(c) >= 0x80;
  }

  void blanks() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t')) step();
  }

  // A dotted key: parts, bare or quoted, between dots. It ends where no part
  // follows; what comes next is the scan's again.
  void key() {
    const size_t start = i_;
    const int line = line_, column = column_;
    size_t parts = 0;
    while (!refusal_) {
      blanks();
      if (i_ >= t_.size()) return;
      if (t_[i_] == '"' || t_[i_] == '\'') {
        string();
      } else if (bare(t_[i_])) {
        while (i_ < t_.size() && bare(t_[i_])) step();
      } else {
        return;
      }
      if (++parts > kMaxTomlKeyParts) {
        refusal_ = TomlRefusal{line, column,
                               "a key of more than " + std::to_string(kMaxTomlKeyParts) + " dotted parts"};
        return;
      }
      if (i_ - start > kMaxTomlKeyBytes) {
        refusal_ =
            TomlRefusal{line, column, "a key longer than " + std::to_string(kMaxTomlKeyBytes) + " bytes"};
        return;
      }
      count();
      blanks();
      if (i_ >= t_.size() || t_[i_] != '.') return;
      step();
    }
  }

  std::string_view t_;
  size_t i_ = 0;
  int line_ = 1, column_ = 1;
  std::vector<char> open_;  // the arrays '[' and inline tables '{' around the scan
  bool expect_key_ = true;
  size_t items_ = 0;
  std::optional<TomlRefusal> refusal_;
};

}  // namespace

std::optional<TomlRefusal> toml_bounds(std::string_view text) { return BoundsScan(text).run(); }

SmallFile read_small_file(const std::string& path, size_t max_bytes) {
  SmallFile out;
  auto fail = [&out](std::string message) {
    out.text.clear();
    out.error = std::move(message);
    return std::move(out);
  };
  // Not blocking on a FIFO or a device: it is refused as not a regular file.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(file_error_words(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    close(fd);
    return fail(file_error_words(e));
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return fail(S_ISDIR(st.st_mode) ? file_error_words(EISDIR) : "not a regular file");
  }
  // One byte more than allowed tells a file that is too large, whatever
  // its size said.
  const size_t want = max_bytes + 1;
  out.text.resize(std::min<size_t>(want, st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096));
  size_t have = 0;
  while (true) {
    if (have == out.text.size()) {
      if (out.text.size() >= want) break;
      out.text.resize(std::min(want, 2 * out.text.size()));
    }
    const ssize_t n = read(fd, out.text.data() + have, out.text.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      close(fd);
      return fail(file_error_words(e));
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  close(fd);
  if (have > max_bytes) {
    return fail("larger than " + std::to_string(max_bytes) + " bytes, more than such a file ever holds");
  }
  out.text.resize(have);
  out.text.shrink_to_fit();
  return out;
}

TomlText read_toml_text(const std::string& path, size_t max_bytes) {
  SmallFile file = read_small_file(path, max_bytes);
  TomlText out;
  if (!file.error.empty()) {
    out.error = TomlRefusal{0, 0, std::move(file.error)};
  } else if (std::optional<TomlRefusal> refusal = toml_bounds(file.text)) {
    out.error = std::move(refusal);
  } else {
    out.text = std::move(file.text);
  }
  return out;
}

}  // namespace sstwalk::kit

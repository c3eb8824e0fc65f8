#include "kit/plot/plot_output.h"

#include <fcntl.h>
#include <plplot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "kit/core/files/staged_file.h"

namespace sstwalk::kit {

namespace {

// Exit status of the drawing child when PLplot gave up (its exit handler ran).
constexpr int kChildPlplotFailed = 3;
// Exit status of the drawing child when the drawing code threw.
constexpr int kChildDrawFailed = 4;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string extension_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

// PLplot calls this instead of ending the process itself: the child leaves at
// once, its message already on the captured standard error.
int plplot_exit_handler(const char* message) {
  if (message != nullptr) {
    const size_t n = std::strlen(message);
    if (write(STDERR_FILENO, message, n) < 0 || write(STDERR_FILENO, "\n", 1) < 0) {
      _exit(kChildPlplotFailed);
    }
  }
  _exit(kChildPlplotFailed);
}

[[noreturn]] void draw_in_child(const std::string& temp_path, const std::string& device,
                                const std::function<void()>& draw, int capture_fd) {
  dup2(capture_fd, STDOUT_FILENO);
  dup2(capture_fd, STDERR_FILENO);
  close(capture_fd);
  plsexit(plplot_exit_handler);
  plsdev(device.c_str());
  plsfnam(temp_path.c_str());
  plspage(0.0, 0.0, kPageWidth, kPageHeight, 0, 0);
  plscolbg(255, 255, 255);
  plscol0(1, 0, 0, 0);
  plspause(0);
  try {
    plinit();
    draw();
    plend();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::fflush(stderr);
    _exit(kChildDrawFailed);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

// What the child wrote, trimmed to its last non-empty line: PLplot's own
// message ends its output.
std::string last_line(const std::string& text) {
  size_t end = text.find_last_not_of(" \n\r\t");
  if (end == std::string::npos) return "";
  size_t begin = text.find_last_of('\n', end);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return text.substr(begin, end + 1 - begin);
}

// The SVG driver writes every character of a text as a character reference
// ("&#x4e;"); printable ASCII is written as itself, so that the text can be
// searched as it reads. The XML specials stay references.
std::string plain_svg_text(const std::string& svg) {
  std::string out;
  out.reserve(svg.size());
  size_t at = 0;
  while (at < svg.size()) {
    const size_t ref = svg.find("&#x", at);
    if (ref == std::string::npos) break;
    out.append(svg, at, ref - at);
    const size_t end = svg.find(';', ref);
    unsigned long code = 0;
    bool plain = false;
    if (end != std::string::npos && end - ref <= 8) {
      code = std::strtoul(svg.substr(ref + 3, end - ref - 3).c_str(), nullptr, 16);
      plain = code >= 0x20 && code < 0x7F && code != '<' && code != '>' && code != '&' &&
              code != '"' && code != '\'';
    }
    if (plain) {
      out.push_back(static_cast<char>(code));
      at = end + 1;
    } else {
      out.append("&#x");
      at = ref + 3;
    }
  }
  out.append(svg, at, std::string::npos);
  return out;
}

// The file's whole content, or nullopt when it cannot be read.
std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in.good() && !in.eof()) return std::nullopt;
  return bytes.str();
}

}  // namespace

PictureDevice picture_device(const std::string& path) {
  const std::string ext = lower(extension_of(path));
  if (ext == ".png") return {"pngcairo", ""};
  if (ext == ".svg") return {"svg", ""};
  if (ext == ".pdf") return {"pdfcairo", ""};
  const std::string named = ext.empty() ? "no extension" : "the extension '" + ext + "'";
  return {"", path + ": " + named + " names no picture format; use .png, .svg or .pdf"};
}

std::string write_picture(const std::string& path, const std::string& device,
                          const std::function<void()>& draw) {
  StagedFile staged(path);
  if (!staged.ok()) return staged.error;
  const std::string& temp = staged.temp_path();

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    const int err = errno;
    return std::string("cannot start drawing: ") + std::strerror(err);
  }
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    const int err = errno;
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return std::string("cannot start drawing: ") + std::strerror(err);
  }
  if (child == 0) {
    close(pipe_fds[0]);
    draw_in_child(temp, device, draw, pipe_fds[1]);
  }
  close(pipe_fds[1]);
  std::string captured;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      captured.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  std::string problem;
  if (WIFSIGNALED(status)) {
    problem = "PLplot stopped on signal " + std::to_string(WTERMSIG(status));
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    problem = "PLplot could not draw the picture";
  }
  if (problem.empty()) {
    struct stat st {};
    if (stat(temp.c_str(), &st) != 0 || st.st_size == 0) {
      problem = "PLplot wrote no picture";
    }
  }
  if (!problem.empty()) {
    const std::string said = last_line(captured);
    return path + ": " + problem + (said.empty() ? "" : ": " + said);
  }
  if (device == "svg") {
    const std::optional<std::string> svg = read_whole(temp);
    if (!svg) return path + ": cannot read the picture back to write its text plainly";
    if (std::string failed = staged.write(plain_svg_text(*svg)); !failed.empty()) return failed;
  }
  return staged.commit();
}

}  // namespace sstwalk::kit

#include "kit/plot/plot_output.h"

#include <plplot.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "kit/core/files/staged_file.h"
#include "kit/core/process/contained_call.h"

namespace sstwalk::kit {

namespace {

// Exit status of the drawing child when PLplot gave up (its exit handler ran).
constexpr int kChildPlplotFailed = 3;
// Exit status of the drawing child when the drawing code threw.
constexpr int kChildDrawFailed = 4;

// A picture takes PLplot a fraction of a second and a few megabytes; these
// bounds only stop a drawing that has gone wrong.
constexpr ContainedLimits kDrawingLimits{uint64_t{1} << 30, 60, 120, uint64_t{256} << 20};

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

// Draws the page in the child: PLplot writes the picture into `result_fd`
// (a pipe the parent reads), never into a file of its own.
int draw_in_child(const std::string& device, const std::function<void()>& draw, int result_fd) {
  std::FILE* picture = fdopen(result_fd, "wb");
  if (picture == nullptr) return kChildDrawFailed;
  plsexit(plplot_exit_handler);
  plsdev(device.c_str());
  plsfile(picture);
  plspage(0.0, 0.0, kPageWidth, kPageHeight, 0, 0);
  plscolbg(255, 255, 255);
  plscol0(1, 0, 0, 0);
  plspause(0);
  try {
    plinit();
    draw();
    plend();  // closes `picture`, which sends its last bytes
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kChildDrawFailed;
  }
  return 0;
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

// Whether the bytes end as a whole picture of the device's format does: a
// PNG with its IEND chunk, a PDF with its end-of-file mark, an SVG with its
// closing tag. A drawing library that meets a failing write or allocation
// may leave a picture cut short and still end normally.
bool picture_complete(const std::string& device, const std::string& bytes) {
  if (device == "pngcairo") {
    static constexpr char kIend[] = "\0\0\0\0IEND\xAE\x42\x60\x82";
    return bytes.size() >= 12 && bytes.compare(bytes.size() - 12, 12, kIend, 12) == 0;
  }
  const std::string_view tail =
      std::string_view(bytes).substr(bytes.size() > 64 ? bytes.size() - 64 : 0);
  return tail.find(device == "svg" ? "</svg>" : "%%EOF") != std::string_view::npos;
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
  const ContainedResult drawn = run_contained(
      [&](int result_fd) { return draw_in_child(device, draw, result_fd); }, kDrawingLimits);
  if (!drawn.ok()) {
    if (drawn.exit_status != kChildPlplotFailed && drawn.exit_status != kChildDrawFailed) {
      return path + ": PLplot stopped: " + failure_words(drawn, kDrawingLimits);
    }
    const std::string said = last_message(drawn);
    return path + ": " +
           (drawn.exit_status == kChildPlplotFailed ? "PLplot could not draw the picture"
                                                    : "the picture could not be drawn") +
           (said.empty() ? "" : ": " + said);
  }
  if (drawn.bytes.empty()) return path + ": PLplot wrote no picture";
  if (!picture_complete(device, drawn.bytes)) {
    return path + ": PLplot's picture is incomplete (" + std::to_string(drawn.bytes.size()) +
           " bytes, cut before the end of its format)";
  }
  const std::string problem =
      staged.write(device == "svg" ? plain_svg_text(drawn.bytes) : drawn.bytes);
  if (!problem.empty()) return problem;
  return staged.commit();
}

}  // namespace sstwalk::kit

// A picture file drawn by PLplot, written whole or not at all.
//
// Contract:
//   - picture_device(path): the PLplot device that writes the format named by
//     the path's extension, case ignored: ".png" -> "pngcairo", ".svg" ->
//     "svg" (PLplot's own SVG driver, which writes text as text elements;
//     cairo's turns every glyph into a path), ".pdf" -> "pdfcairo". Any
//     other extension (or none) gives an
//     empty device and `error` one sentence naming the extension and the three
//     that work.
//   - write_picture(path, device, draw) draws one page of kPageWidth x
//     kPageHeight (pixels for PNG; the same numbers in points for SVG and PDF)
//     into a temporary file in the directory of `path` and renames it onto
//     `path` when the drawing succeeded, so `path` is either the complete new
//     picture or left as it was. `draw` runs between plinit and plend with the
//     stream set up (a white page, cmap0 colour 1 black ink, the viewport not yet
//     set); it makes PLplot calls only and may set further colours.
//   - With the "svg" device the characters the driver writes as references
//     ("&#x41;") are written as themselves where they are printable ASCII,
//     so that a picture's text can be searched as it reads.
//   - PLplot and its drivers run in a child process whose standard output and
//     error are captured, so sstkit's own streams carry nothing of theirs, and
//     a PLplot error, which would otherwise end the process, ends only the
//     child. The caller's buffered output is flushed before the child starts.
//   - Returns an empty string on success, else one sentence in the user's
//     terms ("/no/such/run.png: cannot create a file beside it: No such file or
//     directory",
//     "PLplot could not draw the picture: <its message>"); the temporary file
//     is removed then.
//   - The new file gets the permissions a newly created file would (0666 less
//     the umask).
//
// Example: write_picture("run.png", "pngcairo", draw) leaves run.png, a
//   1200 x 700 PNG, and no other file in the directory.
#pragma once

#include <functional>
#include <string>

namespace sstwalk::kit {

inline constexpr int kPageWidth = 1200;
inline constexpr int kPageHeight = 700;

struct PictureDevice {
  std::string device;  // PLplot device name, empty when the extension is unknown
  std::string error;
};

PictureDevice picture_device(const std::string& path);

std::string write_picture(const std::string& path, const std::string& device,
                          const std::function<void()>& draw);

}  // namespace sstwalk::kit

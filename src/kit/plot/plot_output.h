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
//     and writes it to `path` through the staged writer
//     (kit/core/files/staged_file.h): `path` is either the complete new
//     picture or left as it was, with its mode (a link is written through).
//     `draw` runs between plinit and plend with the stream set up (a white
//     page, cmap0 colour 1 black ink, the viewport not yet set); it makes
//     PLplot calls only and may set further colours.
//   - PLplot and its drivers run in a child process under limits
//     (kit/core/process/contained_call.h: 1 GiB of data, 60 s of processor
//     time, 120 s in all). PLplot writes the picture into a pipe, never into a
//     file: sstkit itself writes the file and checks every write, the flush
//     and the close, so a full disk or the file-size limit is an error, not
//     a picture cut short. A picture that does not end as its format does
//     (PNG's IEND chunk, PDF's %%EOF, SVG's </svg>) is refused too. The
//     child's standard output and error are captured, so sstkit's own
//     streams carry nothing of PLplot's, and a PLplot error, a crash or a
//     drawing that runs away ends only the child.
//   - With the "svg" device the characters the driver writes as references
//     ("&#x41;") are written as themselves where they are printable ASCII,
//     so that a picture's text can be searched as it reads.
//   - Returns an empty string on success, else one sentence in the user's
//     terms naming `path` ("/no/such/run.png: cannot create a file beside it:
//     No such file or directory", "pic.png: cannot write: No space left on
//     device", "pic.png: PLplot could not draw the picture: <its message>",
//     "pic.png: PLplot stopped: it crashed (signal 11, Segmentation fault)").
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

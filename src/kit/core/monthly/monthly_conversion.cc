/*
 * Goes through the monthly slots in order, picks a framing for each file that opens and rewrites
 * it at its own path unless that framing is already sstwalk's; a refused file does not stop the
 * later ones.
 */
#include "kit/core/monthly/monthly_conversion.h"

#include <cerrno>
#include <utility>

#include "app/field.h"
#include "kit/core/files/byte_source.h"
#include "kit/core/files/path_in.h"
#include "kit/core/monthly/monthly_files.h"
#include "kit/core/records/conversion.h"

namespace sstwalk::kit {

std::vector<FileConversion> convert_monthly_directory(const std::string& directory) {
  std::vector<FileConversion> out;
  for (int slot = 1; slot <= kMonthlySlots; ++slot) {
    FileConversion c;
    c.name = monthly_file_name(slot);
    const std::string path = path_in(directory, c.name);
    const FileSource::Opened in = FileSource::open(path);
    if (!in.source) {
      // Only ENOENT means an absent file; another open error, such as EACCES, is refused. Both
      // fill `why`, so test `outcome`, not `why`.
      c.outcome = in.error_number == ENOENT ? FileConversion::Outcome::missing
                                            : FileConversion::Outcome::refused;
      c.why = in.error;
      out.push_back(std::move(c));
      continue;
    }
    const InputFraming input = choose_input_framing(*in.source, {});
    if (!input.framing) {
      c.outcome = FileConversion::Outcome::refused;
      c.why = input.why;
    } else if (*input.framing == kSstwalkFraming) {
      c.outcome = FileConversion::Outcome::already;
      c.from = input.framing;
    } else {
      // Set before the write, so a refused entry that has `from` failed in write_converted, whose
      // empty return means success.
      c.from = input.framing;
      c.why = write_converted(*in.source, input, path);
      c.outcome = c.why.empty() ? FileConversion::Outcome::converted
                                : FileConversion::Outcome::refused;
    }
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace sstwalk::kit

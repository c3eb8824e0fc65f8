#include "kit/plot/plplot_version.h"

#include <plplot.h>

namespace sstwalk::kit {

std::string plplot_library_version() {
  // PLplot's text is under 80 characters: room for that is what it asks.
  char text[80] = {};
  plgver(text);
  text[sizeof text - 1] = '\0';
  return text;
}

}  // namespace sstwalk::kit

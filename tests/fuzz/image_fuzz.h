// The rule every image decoder's fuzz target holds it to: any bytes either
// decode into a whole raster of finite, non-negative light within the size
// limits, or give a std::runtime_error. Anything else aborts.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <stdexcept>

#include "refhost/image/image.h"

namespace zelfuzz {

template <class Decode>
void image_input(Decode decode, const unsigned char *data, size_t size) {
  try {
    const refhost::ImageRGB image = decode("fuzz", data, size);
    if (image.width < 1 || image.height < 1 || image.width > refhost::kImageMaxSide ||
        image.height > refhost::kImageMaxSide ||
        image.rgb.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3)
      std::abort();
    for (float v : image.rgb)
      if (!std::isfinite(v) || v < 0.0f) std::abort();
  } catch (const std::runtime_error &) {
  }
}

}  // namespace zelfuzz

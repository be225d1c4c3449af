// libFuzzer target: any bytes either decode into an image or give a
// std::runtime_error; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "refhost/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  try {
    const refhost::ImageRGB image = refhost::image_decode("fuzz", data, size);
    if (image.rgb.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3) __builtin_trap();
  } catch (const std::runtime_error &) {
  }
  return 0;
}

// Fuzzes PNG reading: the host's walk over the chunks and the image
// library's decoder behind it. Before decoding, the target rewrites every whole
// chunk's checksum to match its bytes: libpng refuses a header whose
// checksum is wrong, and without this nearly every mutation of the header
// or the small chunks would stop there instead of reaching the decoder.
#include <png.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "refhost/image/image_codecs.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/image_fuzz.h"

namespace {

void fix_checksums(std::vector<unsigned char> &bytes) {
  size_t pos = 8;
  while (pos + 12 <= bytes.size()) {
    const uint64_t length = uint64_t{bytes[pos]} << 24 | uint64_t{bytes[pos + 1]} << 16 |
                            uint64_t{bytes[pos + 2]} << 8 | bytes[pos + 3];
    if (length > bytes.size() - pos - 12) break;
    const uLong crc = crc32(0, bytes.data() + pos + 4, static_cast<uInt>(length + 4));
    unsigned char *out = bytes.data() + pos + 8 + length;
    out[0] = static_cast<unsigned char>(crc >> 24);
    out[1] = static_cast<unsigned char>(crc >> 16);
    out[2] = static_cast<unsigned char>(crc >> 8);
    out[3] = static_cast<unsigned char>(crc);
    pos += 12 + length;
  }
}

// A small image in one of libpng's layouts (grey, grey and alpha, RGB,
// RGBA, 16-bit linear, palette).
void png_seed(const std::string &name, png_uint_32 format, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  const size_t components = PNG_IMAGE_PIXEL_CHANNELS(format);
  const bool linear = format & PNG_FORMAT_FLAG_LINEAR;
  const bool mapped = format & PNG_FORMAT_FLAG_COLORMAP;
  std::vector<uint16_t> wide(static_cast<size_t>(width) * height * components);
  std::vector<png_byte> narrow(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<uint16_t>(i * 2459 % 65536);
    narrow[i] = static_cast<png_byte>(mapped ? i % 4 : i * 37 % 256);
  }
  const png_byte colormap[4 * 3] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 20, 40, 250};
  if (mapped) image.colormap_entries = 4;
  png_alloc_size_t size = 0;
  const void *pixels = linear ? static_cast<const void *>(wide.data()) : narrow.data();
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, mapped ? colormap : nullptr)) return;
  std::vector<unsigned char> bytes(size);
  if (png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, mapped ? colormap : nullptr))
    zelfuzz::write_seed(name, bytes.data(), size);
  png_image_free(&image);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
  if (!zelfuzz::writing_seeds()) return 0;
  png_seed("grey.png", PNG_FORMAT_GRAY, 5, 3);
  png_seed("grey_alpha.png", PNG_FORMAT_GA, 4, 4);
  png_seed("rgb.png", PNG_FORMAT_RGB, 7, 2);
  png_seed("rgba.png", PNG_FORMAT_RGBA, 3, 5);
  png_seed("linear16.png", PNG_FORMAT_LINEAR_RGB, 4, 3);
  png_seed("palette.png", PNG_FORMAT_RGB_COLORMAP, 6, 6);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  fix_checksums(bytes);
  zelfuzz::image_input(refhost::image_decode, bytes.data(), bytes.size());
  return 0;
}

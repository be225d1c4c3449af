// The walk over a PNG's chunks before the image library sees them. The
// library allocates the whole raster the header promises before it decodes
// a row, so sizes out of range and compressed image data too short to hold
// those pixels fail here, naming what was wrong.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "refhost/image/image_codecs.h"

namespace refhost {

namespace {

// Deflate expands at most about 1032 times; more raw bytes than that from
// the stored image data means the file lost some of it.
constexpr uint64_t kDeflateMaxRatio = 1032;

uint32_t png_be32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

}  // namespace

// Checks the header chunk and that the image data can hold the pixels.
void png_precheck(const std::string &label, const unsigned char *data, size_t size) {
  const size_t kHeaderEnd = 8 + 8 + 13 + 4;  // signature, IHDR with its CRC
  if (size < kHeaderEnd) image_fail(label, "truncated PNG header");
  if (png_be32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0)
    image_fail(label, "PNG does not start with a valid IHDR chunk");
  const unsigned char *ihdr = data + 16;
  const uint32_t width = png_be32(ihdr), height = png_be32(ihdr + 4);
  image_check_size(label, width, height);
  const int depth = ihdr[8], colour = ihdr[9];
  int channels = 1;
  if (colour == PNG_COLOR_TYPE_RGB) channels = 3;
  else if (colour == PNG_COLOR_TYPE_GRAY_ALPHA) channels = 2;
  else if (colour == PNG_COLOR_TYPE_RGB_ALPHA) channels = 4;
  const uint64_t row_bytes = (static_cast<uint64_t>(width) * channels * std::clamp(depth, 1, 16) + 7) / 8;
  const uint64_t raw_bytes = static_cast<uint64_t>(height) * (row_bytes + 1);

  uint64_t idat_bytes = 0;
  bool whole = false;  // the IEND chunk is there, CRC included
  size_t pos = 8;
  while (pos + 8 <= size) {
    const uint32_t length = png_be32(data + pos);
    if (length > 0x7fffffffu) image_fail(label, "damaged PNG chunk length at byte " + std::to_string(pos));
    const bool is_idat = std::memcmp(data + pos + 4, "IDAT", 4) == 0;
    const bool is_iend = std::memcmp(data + pos + 4, "IEND", 4) == 0;
    const size_t available = size - pos - 8;
    if (is_idat) idat_bytes += std::min<uint64_t>(length, available);
    if (is_iend) whole = available >= 4;
    if (is_iend || length + uint64_t{4} > available) break;
    pos += 12 + static_cast<size_t>(length);
  }
  if (idat_bytes * kDeflateMaxRatio + 1024 < raw_bytes)
    image_fail(label, "truncated PNG: " + std::to_string(idat_bytes) + " bytes of image data cannot hold " +
                          std::to_string(width) + " x " + std::to_string(height) + " pixels");
  // The library stops reading after the last row; a file cut after it
  // would pass unnoticed.
  if (!whole) image_fail(label, "truncated PNG: the file ends before its IEND chunk");
}

}  // namespace refhost

// Radiance RGBE writing: a text header, a resolution line "-Y height +X
// width" and the scanlines, run-length encoded per channel where the width
// allows it (8 to 32767 pixels), else flat.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "refhost/image/image.h"
#include "refhost/image/image_codecs.h"

namespace refhost {

namespace {

// Turns linear float RGB into a Radiance file that is built wholly in memory and then written in
// one go. Each row is first packed to four bytes per pixel, three mantissas and a shared exponent,
// in a line buffer reused for every row. That buffer is then either appended as it is or encoded
// as four separate byte planes.
void hdr_from_float(const float *rgb, unsigned char rgbe[4]) {
  float value[3];
  // The cap keeps the biased exponent within a byte: 1e38 gives 127 + 128 = 255, while the largest
  // float would give 256 and wrap to 0.
  for (int c = 0; c < 3; ++c) value[c] = rgb[c] > 0.0f ? std::min(rgb[c], 1e38f) : 0.0f;  // NaN too
  const float largest = std::max({value[0], value[1], value[2]});
  if (largest < 1e-32f) {
    std::memset(rgbe, 0, 4);
    return;
  }
  int exponent = 0;
  const float mantissa = std::frexp(largest, &exponent);
  // This is 256 / 2^exponent. For (1, 0.5, 0.25) frexp gives 0.5 and exponent 1, so the scale is
  // 128 and the bytes are 128, 64, 32 and 129.
  const float scale = mantissa * 256.0f / largest;
  for (int c = 0; c < 3; ++c) rgbe[c] = static_cast<unsigned char>(std::min(255.0f, value[c] * scale + 0.5f));
  rgbe[3] = static_cast<unsigned char>(exponent + 128);
}

// Run-length encodes one channel (stride 4) of a scanline.
void hdr_encode_channel(const unsigned char *line, int length, std::vector<unsigned char> &out) {
  auto at = [&](int x) { return line[x * 4]; };
  int x = 0;
  while (x < length) {
    // Find the next run of at least four equal bytes.
    int run_start = x, run = 0;
    while (run_start < length) {
      run = 1;
      while (run_start + run < length && run < 127 && at(run_start + run) == at(run_start)) ++run;
      if (run >= 4) break;
      run_start += run;
    }
    if (run < 4) run_start = length;
    // A count byte up to 128 announces literals, a larger one a run. The values 7 7 9 9 9 9 9
    // become 2 7 7 133 9, the pair being too short for a run.
    while (x < run_start) {  // literals before it
      const int count = std::min(128, run_start - x);
      out.push_back(static_cast<unsigned char>(count));
      for (int i = 0; i < count; ++i) out.push_back(at(x + i));
      x += count;
    }
    if (run_start < length) {
      out.push_back(static_cast<unsigned char>(128 + run));
      out.push_back(at(run_start));
      x = run_start + run;
    }
  }
}

}  // namespace

void image_write_hdr(const std::string &path, int width, int height, const float *rgb) {
  image_check_size(path, width, height);
  if (rgb == nullptr) image_fail(path, "no pixels to write");
  std::vector<unsigned char> bytes;
  const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                             std::to_string(width) + "\n";
  bytes.insert(bytes.end(), header.begin(), header.end());
  std::vector<unsigned char> line(static_cast<size_t>(width) * 4);
  const bool rle = width >= 8 && width <= 0x7fff;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      hdr_from_float(rgb + (static_cast<size_t>(y) * width + x) * 3, line.data() + static_cast<size_t>(x) * 4);
    if (!rle) {
      bytes.insert(bytes.end(), line.begin(), line.end());
      continue;
    }
    // The row marker ends in the width, high byte first: 1920 becomes 7, 128.
    bytes.insert(bytes.end(), {2, 2, static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width & 0xff)});
    for (int c = 0; c < 4; ++c) hdr_encode_channel(line.data() + c, width, bytes);
  }
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) image_fail(path, "cannot open for writing");
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The file is closed even after a short write, and a failed close counts too, as buffered bytes
  // may only be written then.
  if (std::fclose(file) != 0 || !ok) image_fail(path, "write error");
}

}  // namespace refhost

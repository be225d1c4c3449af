// Radiance RGBE reading and writing.
//
// A file is a text header ("#?" first, then lines up to an empty one, with
// FORMAT=32-bit_rle_rgbe or none), a resolution line such as "-Y 512 +X 1024"
// (any of the eight orientations) and the scanlines, each either
// run-length encoded per channel (starting 2, 2, width) or flat pixels with
// the old repeat codes (1, 1, 1, count). Scanlines are decoded into RGBE
// bytes first and turned into floats only when all of them were whole, so
// a truncated file fails before the float raster is allocated. Scanlines
// are numbered from 0 in file order in error texts. EXPOSURE lines are not
// applied: the stored values are taken as the light.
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

constexpr size_t kMaxHeaderBytes = 65536;

struct HdrCursor {
  const unsigned char *data;
  size_t size;
  size_t pos = 0;
  size_t left() const { return size - pos; }
};

// One line without its newline; false when the data ends first.
bool hdr_line(HdrCursor &in, std::string &line) {
  line.clear();
  while (in.pos < in.size) {
    const char c = static_cast<char>(in.data[in.pos++]);
    if (c == '\n') return true;
    line.push_back(c);
  }
  return false;
}

struct HdrAxis {
  char sign = 0, axis = 0;
  long long count = 0;
  std::string digits;  // as written, leading zeros dropped, for messages
};

// Parses "<sign><axis> <count>" from `text` at `at`.
bool hdr_axis(const std::string &text, size_t &at, HdrAxis &out) {
  while (at < text.size() && text[at] == ' ') ++at;
  if (at + 2 > text.size()) return false;
  out.sign = text[at];
  out.axis = text[at + 1];
  if ((out.sign != '+' && out.sign != '-') || (out.axis != 'X' && out.axis != 'Y')) return false;
  at += 2;
  while (at < text.size() && text[at] == ' ') ++at;
  const size_t digits = at;
  out.count = 0;
  // Saturates past the largest side, which the size check then rejects.
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    if (out.count <= kImageMaxSide) out.count = out.count * 10 + (text[at] - '0');
  if (at == digits) return false;
  // The saturated count is no number the file gave; messages show its own.
  const size_t first = text.find_first_not_of('0', digits);
  out.digits = first < at ? text.substr(first, at - first) : "0";
  return true;
}

// Decodes one scanline of `length` pixels into out[0 .. 4 * length).
void hdr_scanline(const std::string &label, HdrCursor &in, int index, int length, unsigned char *out) {
  const std::string where = " scanline " + std::to_string(index);
  const unsigned char *p = in.data + in.pos;
  const bool rle = length >= 8 && length <= 0x7fff && in.left() >= 4 && p[0] == 2 && p[1] == 2 && !(p[2] & 0x80);
  if (rle) {
    const int stored = p[2] << 8 | p[3];
    if (stored != length)
      image_fail(label, "RLE" + where + " has width " + std::to_string(stored) + ", expected " + std::to_string(length));
    in.pos += 4;
    for (int c = 0; c < 4; ++c) {
      for (int x = 0; x < length;) {
        if (in.left() < 1) image_fail(label, "truncated RLE" + where);
        int count = in.data[in.pos++];
        if (count > 128) {
          count -= 128;
          if (in.left() < 1) image_fail(label, "truncated RLE" + where);
          if (count > length - x) image_fail(label, "run past the end of RLE" + where);
          const unsigned char value = in.data[in.pos++];
          for (int i = 0; i < count; ++i) out[(x++) * 4 + c] = value;
        } else {
          if (count == 0 || count > length - x) image_fail(label, "bad literal count in RLE" + where);
          if (in.left() < static_cast<size_t>(count)) image_fail(label, "truncated RLE" + where);
          for (int i = 0; i < count; ++i) out[(x++) * 4 + c] = in.data[in.pos++];
        }
      }
    }
    return;
  }
  // Flat pixels; (1, 1, 1, n) repeats the pixel before n times, consecutive
  // repeat codes counting in higher bytes.
  int shift = 0;
  for (int x = 0; x < length;) {
    if (in.left() < 4) image_fail(label, "truncated" + where);
    const unsigned char *pixel = in.data + in.pos;
    in.pos += 4;
    if (pixel[0] == 1 && pixel[1] == 1 && pixel[2] == 1) {
      if (x == 0 || shift > 24) image_fail(label, "bad repeat code in" + where);
      const uint64_t repeat = static_cast<uint64_t>(pixel[3]) << shift;
      if (repeat > static_cast<uint64_t>(length - x)) image_fail(label, "repeat past the end of" + where);
      for (uint64_t i = 0; i < repeat; ++i, ++x) std::memcpy(out + x * 4, out + (x - 1) * 4, 4);
      shift += 8;
    } else {
      std::memcpy(out + x * 4, pixel, 4);
      ++x;
      shift = 0;
    }
  }
}

void hdr_to_float(const unsigned char rgbe[4], float *rgb) {
  if (rgbe[3] == 0) {
    rgb[0] = rgb[1] = rgb[2] = 0.0f;
    return;
  }
  const float scale = std::ldexp(1.0f, static_cast<int>(rgbe[3]) - (128 + 8));
  // No half-step offset: a channel stored as 0 stays black beside a bright
  // one (the writer rounds instead, so neither side is biased).
  for (int c = 0; c < 3; ++c) rgb[c] = static_cast<float>(rgbe[c]) * scale;
}

void hdr_from_float(const float *rgb, unsigned char rgbe[4]) {
  float value[3];
  for (int c = 0; c < 3; ++c) value[c] = rgb[c] > 0.0f ? std::min(rgb[c], 1e38f) : 0.0f;  // NaN too
  const float largest = std::max({value[0], value[1], value[2]});
  if (largest < 1e-32f) {
    std::memset(rgbe, 0, 4);
    return;
  }
  int exponent = 0;
  const float mantissa = std::frexp(largest, &exponent);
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

ImageRGB image_hdr_decode(const std::string &label, const unsigned char *data, size_t size) {
  HdrCursor in{data, size};
  std::string line;
  // Header lines up to the empty one.
  bool first = true;
  while (true) {
    if (in.pos > kMaxHeaderBytes) image_fail(label, "Radiance header longer than " + std::to_string(kMaxHeaderBytes) + " bytes");
    if (!hdr_line(in, line)) image_fail(label, "truncated Radiance header");
    if (first && line.compare(0, 2, "#?") != 0) image_fail(label, "not a Radiance HDR image");
    first = false;
    if (line.empty()) break;
    if (line.compare(0, 7, "FORMAT=") == 0 && line != "FORMAT=32-bit_rle_rgbe")
      image_fail(label, "unsupported Radiance pixel format \"" + line.substr(7) + "\"");
  }
  if (!hdr_line(in, line)) image_fail(label, "truncated Radiance resolution line");
  HdrAxis major, minor;
  size_t at = 0;
  if (!hdr_axis(line, at, major) || !hdr_axis(line, at, minor) || major.axis == minor.axis)
    image_fail(label, "bad Radiance resolution line \"" + line.substr(0, 64) + "\"");
  const long long width = major.axis == 'X' ? major.count : minor.count;
  const long long height = major.axis == 'Y' ? major.count : minor.count;
  const HdrAxis &x_axis = major.axis == 'X' ? major : minor, &y_axis = major.axis == 'Y' ? major : minor;
  if (width > kImageMaxSide || height > kImageMaxSide)
    image_fail(label, "image size " + x_axis.digits + " x " + y_axis.digits + " exceeds " +
                          std::to_string(kImageMaxSide) + " pixels per side");
  image_check_size(label, width, height);

  // Every scanline takes at least four bytes.
  const int lines = static_cast<int>(major.count), length = static_cast<int>(minor.count);
  if (in.left() / 4 < static_cast<size_t>(lines))
    image_fail(label, "truncated Radiance image: " + std::to_string(in.left()) + " bytes cannot hold " +
                          std::to_string(lines) + " scanlines");
  std::vector<unsigned char> rgbe;
  for (int s = 0; s < lines; ++s) {
    rgbe.resize(rgbe.size() + static_cast<size_t>(length) * 4);
    hdr_scanline(label, in, s, length, rgbe.data() + rgbe.size() - static_cast<size_t>(length) * 4);
  }

  ImageRGB image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (int s = 0; s < lines; ++s)
    for (int p = 0; p < length; ++p) {
      // Scanline s, pixel p -> (x, y) with y counted from the top row.
      const int along_major = major.axis == 'Y' ? (major.sign == '-' ? s : lines - 1 - s)
                                                : (major.sign == '+' ? s : lines - 1 - s);
      const int along_minor = minor.axis == 'X' ? (minor.sign == '+' ? p : length - 1 - p)
                                                : (minor.sign == '-' ? p : length - 1 - p);
      const int x = major.axis == 'X' ? along_major : along_minor;
      const int y = major.axis == 'Y' ? along_major : along_minor;
      float *out = image.pixel(x, y);
      hdr_to_float(rgbe.data() + (static_cast<size_t>(s) * length + p) * 4, out);
      for (int c = 0; c < 3; ++c) out[c] = image_clean_value(out[c]);
    }
  return image;
}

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
    bytes.insert(bytes.end(), {2, 2, static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width & 0xff)});
    for (int c = 0; c < 4; ++c) hdr_encode_channel(line.data() + c, width, bytes);
  }
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) image_fail(path, "cannot open for writing");
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !ok) image_fail(path, "write error");
}

}  // namespace refhost

// The reference host's images: a plain linear-RGB raster, the readers and
// writers of the file formats the host deals in, and filtered lookups.
//
// Reading picks the format from the file's first bytes (PNG, OpenEXR,
// Radiance RGBE, JPEG, TIFF), else from the name's extension, and decodes
// through OpenImageIO: PNG of any bit depth and colour type (sRGB-decoded
// unless a gAMA chunk without sRGB or a colour profile says otherwise),
// OpenEXR of any compression, scanline or tiled (R/G/B channels, else Y,
// else the first layer with R, G or B; luminance/chroma files through
// OpenEXR's RGBA reader; of a multi-part file the first part), Radiance in
// any pixel order, JPEG, TIFF and the other formats the library reads
// (integer images as sRGB unless marked linear, float ones linear). Alpha
// is dropped. PNG and OpenEXR headers are checked against the file's size
// first, since the library allocates what they claim. Every failure is a
// std::runtime_error whose text starts with the file's path and says what
// was wrong; damaged data never leads to reads outside the buffer that
// holds the file.
//
// Pixel values that are NaN or negative (lossy EXR compressions undershoot
// near zero) are read as 0, and infinities as the largest half value, so an
// image from image_read always holds finite, non-negative light.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace refhost {

// The largest width or height that a reader accepts.
inline constexpr int kImageMaxSide = 32768;

struct ImageRGB {
  int width = 0, height = 0;
  // Linear, row-major, top row first, three floats per pixel.
  std::vector<float> rgb;

  bool empty() const { return width <= 0 || height <= 0; }
  const float *pixel(int x, int y) const {
    return rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  }
  float *pixel(int x, int y) {
    return rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  }
};

// Reads an image file of any supported format (chosen by its content).
ImageRGB image_read(const std::string &path);
// The same over bytes already in memory; `label` stands for the path in
// error texts.
ImageRGB image_decode(const std::string &label, const unsigned char *data, size_t size);

// Linear RGB -> 8-bit sRGB PNG (clamped to [0, 1], rounded to nearest).
void image_write_png(const std::string &path, int width, int height, const float *rgb);

// What is written with an image besides its pixels: text entries (PNG tEXt
// chunks, OpenEXR string attributes) and, in OpenEXR only, typed values.
struct ImageMetadata {
  std::vector<std::pair<std::string, std::string>> text;
  std::vector<std::pair<std::string, int>> ints;
  std::vector<std::pair<std::string, float>> floats;
  // 4 x 4, row-major, points as row vectors (p' = p M): the OpenEXR habit.
  std::vector<std::pair<std::string, std::array<float, 16>>> matrices;
};

struct PngWriteOptions {
  int depth = 8;  // bits per channel, 8 or 16
  // One value per pixel in [0, 1] written as an alpha channel; without it
  // the image is opaque RGB.
  const float *alpha = nullptr;
  float scale = 1.0f;  // applied to the linear colour before encoding
  ImageMetadata metadata;  // the text entries only
};
// Linear RGB -> sRGB-encoded PNG with an sRGB chunk: each value times
// `scale`, clamped to [0, 1] and rounded to the nearest code of the depth.
void image_write_png(const std::string &path, int width, int height, const float *rgb,
                     const PngWriteOptions &options);
// PNG codes as they are stored -> a PNG file written as image_write_png
// writes one (sRGB chunk, the metadata's text entries): `codes` holds
// `height` rows of width * channels values of `depth` bits (8 or 16, 16-bit
// values big-endian as PNG stores them), 3 channels RGB or 4 RGBA.
void image_write_png_codes(const std::string &path, int width, int height, int depth, int channels,
                           const unsigned char *codes, const ImageMetadata &metadata);

// One named layer of an OpenEXR file. The layer named "" writes its
// channels under their plain names (R, G, B, A); any other writes
// "<name>.<channel>". `data` holds channels.size() floats per pixel,
// interleaved, row-major, top row first.
struct ExrLayer {
  std::string name;
  std::vector<std::string> channels;
  std::vector<float> data;
  // Kept in 32-bit floats even in a half-float file: values that half
  // precision would spoil (positions, depths, IDs).
  bool full_float = false;
};
// Writes the layers into one scanline OpenEXR file (ZIP compression), as
// half floats when `half` is set, else as 32-bit floats.
void image_write_exr(const std::string &path, int width, int height,
                     const std::vector<ExrLayer> &layers, bool half);

enum class ExrCompression { None, Zip, Piz, Dwaa };

struct ExrWriteOptions {
  bool half = false;
  ExrCompression compression = ExrCompression::Zip;
  // The display window (the whole frame); 0 means the data window's size.
  // The layers hold the data window: width x height pixels whose top left
  // pixel is (x0, y0) of the display window.
  int display_width = 0, display_height = 0, x0 = 0, y0 = 0;
  ImageMetadata metadata;
};
void image_write_exr(const std::string &path, int width, int height,
                     const std::vector<ExrLayer> &layers, const ExrWriteOptions &options);

// Linear RGB -> Radiance RGBE with run-length encoded scanlines.
void image_write_hdr(const std::string &path, int width, int height, const float *rgb);

// Bilinear lookup at (u, v) in [0, 1]; v = 0 is the top edge of the top row,
// pixel centres lie at ((x + 0.5) / width, (y + 0.5) / height). With `wrap`
// the image repeats in both directions, else its edge pixels extend
// outwards. An empty image gives black.
void image_sample(const ImageRGB &image, double u, double v, float rgb[3], bool wrap);

// Latitude-longitude environment lookup for a direction (need not be unit
// length; +Y is up). The image's centre column looks down -Z, +X is at
// u = 0.75 and -X at u = 0.25, the seam at u = 0 / 1 faces +Z:
//   u = 0.5 + atan2(x, -z) / (2 pi),  v = acos(y) / pi  (v = 0 straight up).
// Wraps around horizontally, clamps at the poles. A zero direction looks up.
void image_sample_equirect(const ImageRGB &image, const double dir[3], float rgb[3]);

// The sRGB transfer curve and its inverse, for values in [0, 1].
float image_srgb_to_linear(float encoded);
float image_linear_to_srgb(float linear);

}  // namespace refhost

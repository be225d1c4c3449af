// PNG reading and writing through libpng.
//
// libpng reports errors by longjmp, so the part that runs between setjmp and
// libpng's calls (png_decode_run) holds no object with a destructor; it
// works on buffers owned by its caller. Before libpng sees the data, a walk
// over the chunks rejects sizes out of range and files whose compressed
// image data is too short to hold the pixels the header promises, so a
// truncated file fails before a large raster is allocated.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "refhost/image/image.h"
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
  size_t pos = 8;
  while (pos + 8 <= size) {
    const uint32_t length = png_be32(data + pos);
    if (length > 0x7fffffffu) image_fail(label, "damaged PNG chunk length at byte " + std::to_string(pos));
    const bool is_idat = std::memcmp(data + pos + 4, "IDAT", 4) == 0;
    const bool is_iend = std::memcmp(data + pos + 4, "IEND", 4) == 0;
    const size_t available = size - pos - 8;
    if (is_idat) idat_bytes += std::min<uint64_t>(length, available);
    if (is_iend || length + uint64_t{4} > available) break;
    pos += 12 + static_cast<size_t>(length);
  }
  if (idat_bytes * kDeflateMaxRatio + 1024 < raw_bytes)
    image_fail(label, "truncated PNG: " + std::to_string(idat_bytes) + " bytes of image data cannot hold " +
                          std::to_string(width) + " x " + std::to_string(height) + " pixels");
}

struct PngDecodeState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const unsigned char *data = nullptr;
  size_t size = 0, pos = 0;
  char message[256] = {};
  // Filled by png_decode_run.
  uint32_t width = 0, height = 0;
  int channels = 0, depth = 0;
  size_t row_bytes = 0;
  double file_gamma = 0.0;  // 0: the sRGB curve
};

void png_on_error(png_structp png, png_const_charp message) {
  auto *state = static_cast<PngDecodeState *>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

void png_read_memory(png_structp png, png_bytep out, size_t count) {
  auto *state = static_cast<PngDecodeState *>(png_get_io_ptr(png));
  if (count > state->size - state->pos) png_error(png, "unexpected end of file");
  std::memcpy(out, state->data + state->pos, count);
  state->pos += count;
}

// Reads the whole image into `raw`. No object with a destructor may live in
// this frame (libpng leaves through longjmp); returns false on an error.
bool png_decode_run(PngDecodeState &s, std::vector<unsigned char> &raw, std::vector<png_bytep> &rows) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_set_read_fn(s.png, &s, png_read_memory);
  png_set_user_limits(s.png, kImageMaxSide, kImageMaxSide);
  png_read_info(s.png, s.info);

  const int colour = png_get_color_type(s.png, s.info);
  const int depth = png_get_bit_depth(s.png, s.info);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s.png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(s.png);
  // The decoder works on the stored values; libpng's own gamma handling
  // stays off, the curve is applied afterwards.
  double gamma = 0.0;
  if (!png_get_valid(s.png, s.info, PNG_INFO_sRGB) && !png_get_valid(s.png, s.info, PNG_INFO_iCCP) &&
      png_get_gAMA(s.png, s.info, &gamma) && gamma > 0.0 && std::fabs(gamma - 0.45455) > 0.01)
    s.file_gamma = gamma;
  png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);

  s.width = png_get_image_width(s.png, s.info);
  s.height = png_get_image_height(s.png, s.info);
  s.channels = png_get_channels(s.png, s.info);
  s.depth = png_get_bit_depth(s.png, s.info);
  s.row_bytes = png_get_rowbytes(s.png, s.info);
  if (s.channels < 1 || s.channels > 4 || (s.depth != 8 && s.depth != 16) ||
      s.row_bytes < static_cast<size_t>(s.width) * s.channels * (s.depth / 8))
    png_error(s.png, "unsupported pixel layout");
  raw.resize(s.row_bytes * s.height);
  rows.resize(s.height);
  for (uint32_t y = 0; y < s.height; ++y) rows[y] = raw.data() + s.row_bytes * y;
  png_read_image(s.png, rows.data());
  // The rest of the file up to IEND, so that a cut file is noticed.
  png_read_end(s.png, nullptr);
  return true;
}

struct PngReadGuard {
  PngDecodeState &state;
  ~PngReadGuard() { png_destroy_read_struct(&state.png, &state.info, nullptr); }
};

}  // namespace

ImageRGB image_png_decode(const std::string &label, const unsigned char *data, size_t size) {
  png_precheck(label, data, size);

  PngDecodeState state;
  state.data = data;
  state.size = size;
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, png_on_error, png_on_warning);
  if (!state.png) image_fail(label, "cannot create the PNG reader");
  PngReadGuard guard{state};
  state.info = png_create_info_struct(state.png);
  if (!state.info) image_fail(label, "cannot create the PNG reader");

  std::vector<unsigned char> raw;
  std::vector<png_bytep> rows;
  if (!png_decode_run(state, raw, rows)) image_fail(label, std::string("damaged PNG: ") + state.message);
  image_check_size(label, state.width, state.height);

  // One table from stored value to linear light.
  const int levels = state.depth == 16 ? 65536 : 256;
  std::vector<float> curve(levels);
  for (int i = 0; i < levels; ++i) {
    const float encoded = static_cast<float>(i) / static_cast<float>(levels - 1);
    curve[i] = state.file_gamma > 0.0 ? static_cast<float>(std::pow(encoded, 1.0 / state.file_gamma))
                                      : image_srgb_to_linear(encoded);
  }

  ImageRGB image;
  image.width = static_cast<int>(state.width);
  image.height = static_cast<int>(state.height);
  image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
  const bool grey = state.channels < 3;
  for (int y = 0; y < image.height; ++y) {
    const unsigned char *row = rows[y];
    float *out = image.pixel(0, y);
    for (int x = 0; x < image.width; ++x, out += 3) {
      for (int c = 0; c < 3; ++c) {
        const size_t sample = static_cast<size_t>(x) * state.channels + (grey ? 0 : c);
        const unsigned value = state.depth == 16 ? (unsigned{row[sample * 2]} << 8 | row[sample * 2 + 1])
                                                 : row[sample];
        out[c] = curve[value];
      }
    }
  }
  return image;
}

void image_write_png(const std::string &path, int width, int height, const float *rgb) {
  image_write_png(path, width, height, rgb, PngWriteOptions{});
}

namespace {

struct PngEncodeState {
  char message[256] = "libpng error";
  FILE *file = nullptr;
  int width = 0, height = 0, depth = 8, channels = 3;
  png_textp text = nullptr;
  int text_count = 0;
};

void png_on_write_error(png_structp png, png_const_charp message) {
  auto *state = static_cast<PngEncodeState *>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}

// Writes the rows. No object with a destructor may live in this frame
// (libpng leaves through longjmp); returns false on an error.
bool png_encode_run(PngEncodeState &s, png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, png_on_write_error, png_on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, s.file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), s.depth,
               s.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The sRGB chunk (with the gAMA and cHRM values it implies, for readers
  // that know only those) says how the codes decode.
  png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  if (s.text_count > 0) png_set_text(png, info, s.text, s.text_count);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The sRGB code nearest (in sRGB) to a linear value, at 8 or 16 bits.
class SrgbEncoder {
 public:
  explicit SrgbEncoder(int depth) : max_(depth == 16 ? 65535 : 255) {
    if (depth != 16) {
      // A table of the 256 code midpoints rounds to the nearest code in
      // sRGB rather than in linear light.
      for (int i = 0; i < 255; ++i) bounds_[i] = image_srgb_to_linear((static_cast<float>(i) + 0.5f) / 255.0f);
    }
  }
  unsigned encode(float value) const {
    if (!(value > 0.0f)) return 0;
    if (max_ == 255) return static_cast<unsigned>(std::upper_bound(bounds_, bounds_ + 255, value) - bounds_);
    if (value >= 1.0f) return static_cast<unsigned>(max_);
    return static_cast<unsigned>(std::lround(static_cast<double>(image_linear_to_srgb(value)) * max_));
  }

 private:
  int max_;
  float bounds_[255] = {};
};

}  // namespace

void image_write_png(const std::string &path, int width, int height, const float *rgb,
                     const PngWriteOptions &options) {
  image_check_size(path, width, height);
  if (rgb == nullptr) image_fail(path, "no pixels to write");
  if (options.depth != 8 && options.depth != 16) image_fail(path, "PNG depth must be 8 or 16 bits");
  const int channels = options.alpha ? 4 : 3;
  const size_t bytes_per_value = options.depth == 16 ? 2 : 1;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t row_bytes = static_cast<size_t>(width) * channels * bytes_per_value;
  std::vector<unsigned char> bytes(row_bytes * static_cast<size_t>(height));
  const SrgbEncoder encoder(options.depth);
  const float scale = options.scale;
  for (size_t i = 0; i < pixels; ++i)
    for (int c = 0; c < channels; ++c) {
      unsigned code;
      if (c < 3) {
        code = encoder.encode(rgb[i * 3 + static_cast<size_t>(c)] * scale);
      } else {
        // Alpha is linear coverage, not a colour.
        const float a = std::clamp(options.alpha[i], 0.0f, 1.0f);
        code = static_cast<unsigned>(std::lround(static_cast<double>(a) * (options.depth == 16 ? 65535 : 255)));
      }
      const size_t at = (i * static_cast<size_t>(channels) + static_cast<size_t>(c)) * bytes_per_value;
      if (bytes_per_value == 2) {  // PNG stores 16-bit values big-endian
        bytes[at] = static_cast<unsigned char>(code >> 8);
        bytes[at + 1] = static_cast<unsigned char>(code & 0xFF);
      } else {
        bytes[at] = static_cast<unsigned char>(code);
      }
    }
  image_write_png_codes(path, width, height, options.depth, channels, bytes.data(), options.metadata);
}

void image_write_png_codes(const std::string &path, int width, int height, int depth, int channels,
                           const unsigned char *codes, const ImageMetadata &metadata) {
  image_check_size(path, width, height);
  if (codes == nullptr) image_fail(path, "no pixels to write");
  if (depth != 8 && depth != 16) image_fail(path, "PNG depth must be 8 or 16 bits");
  if (channels != 3 && channels != 4) image_fail(path, "PNG pixels must be RGB or RGBA");
  const size_t row_bytes = static_cast<size_t>(width) * static_cast<size_t>(channels) * (depth == 16 ? 2 : 1);
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    rows[static_cast<size_t>(y)] = const_cast<unsigned char *>(codes) + static_cast<size_t>(y) * row_bytes;

  // tEXt keywords are 1 to 79 Latin-1 characters; longer ones are cut.
  std::vector<std::string> keys, values;
  for (const auto &[key, value] : metadata.text) {
    if (key.empty()) continue;
    keys.push_back(key.substr(0, 79));
    values.push_back(value);
  }
  std::vector<png_text> text(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    text[i].compression = PNG_TEXT_COMPRESSION_NONE;
    text[i].key = keys[i].data();
    text[i].text = values[i].data();
    text[i].text_length = values[i].size();
  }

  PngEncodeState state;
  state.width = width;
  state.height = height;
  state.depth = depth;
  state.channels = channels;
  state.text = text.empty() ? nullptr : text.data();
  state.text_count = static_cast<int>(text.size());
  state.file = std::fopen(path.c_str(), "wb");
  if (!state.file) image_fail(path, "cannot write PNG: cannot open the file");
  const bool ok = png_encode_run(state, rows.data());
  const bool closed = std::fclose(state.file) == 0;
  if (!ok) image_fail(path, std::string("cannot write PNG: ") + state.message);
  if (!closed) image_fail(path, "cannot write PNG: the file could not be completed");
}

}  // namespace refhost

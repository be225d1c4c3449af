// PNG writing through libpng.
//
// libpng reports errors by longjmp, so the part that runs between setjmp and
// libpng's calls (png_encode_run) holds no object with a destructor; it
// works on buffers owned by its caller.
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

void png_on_warning(png_structp, png_const_charp) {}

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

/*
 * Loads every piece into memory, then lays their pixels into one frame buffer and writes it. Each
 * file is opened twice: the first pass reads only the header, so the size can be checked against
 * the tile before memory is taken for the rows that the second pass fills. Depth and text are then
 * compared with the first piece's, and alpha is tested while the pixels are copied. The output is
 * touched only after all of this, so a piece that is refused leaves no file behind.
 */
#include "tools/zel_farm/png_merge.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "refhost/image/image.h"
#include "refhost/io/file_replace.h"

namespace zel_farm {

namespace {

using TextEntries = std::vector<std::pair<std::string, std::string>>;

// Rows are packed without padding. depth / 8 is a whole number of bytes because read_run accepts
// only 8 and 16 bits.
struct PngRaster {
  int width = 0, height = 0, depth = 8, channels = 3;
  std::vector<unsigned char> rows;  // height rows of width * channels * depth / 8 bytes
  TextEntries text;
  size_t row_bytes() const { return static_cast<size_t>(width) * static_cast<size_t>(channels) * static_cast<size_t>(depth / 8); }
};

// Owned by read_piece, outside the frame that longjmp cuts short, so the message is still there
// after the jump. The default text serves failures that set none.
struct PngState {
  char message[256] = "libpng error";
  FILE *file = nullptr;
};

// libpng requires that an error handler does not return. The message is copied first, since the
// read struct is destroyed before read_piece reports it.
void on_error(png_structp png, png_const_charp message) {
  auto *s = static_cast<PngState *>(png_get_error_ptr(png));
  std::snprintf(s->message, sizeof s->message, "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// libpng leaves through longjmp: no object with a destructor lives in
// this frame; the raster's storage is sized before the rows are read.
bool read_run(PngState &s, PngRaster &r, std::vector<png_bytep> &row_pointers, bool &header_only) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Every libpng error from here on comes back to this branch. png and info are set before setjmp
  // and not changed until they are destroyed, so their values are still defined after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, s.file);
  // A header claiming more than 32768 pixels a side becomes a libpng error, before its size is
  // used for anything.
  png_set_user_limits(png, 32768, 32768);
  png_read_info(png, info);
  const int colour = png_get_color_type(png, info);
  r.width = static_cast<int>(png_get_image_width(png, info));
  r.height = static_cast<int>(png_get_image_height(png, info));
  r.depth = png_get_bit_depth(png, info);
  if ((colour != PNG_COLOR_TYPE_RGB && colour != PNG_COLOR_TYPE_RGB_ALPHA) || (r.depth != 8 && r.depth != 16) ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
    std::snprintf(s.message, sizeof s.message, "not an RGB or RGBA PNG of 8 or 16 bits as zel-render writes");
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  r.channels = colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
  if (header_only) {
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
  }
  // With 16 RGBA pixels of 16 bits a row takes 16 * 4 * 2 = 128 bytes, so row 3 starts at byte
  // 384. No transform is set on the reader, so samples keep the file's byte order.
  for (size_t y = 0; y < row_pointers.size(); ++y) row_pointers[y] = r.rows.data() + y * r.row_bytes();
  png_read_image(png, row_pointers.data());
  // Reads the chunks after the pixels too, so text stored there is included in the entries fetched
  // next.
  png_read_end(png, info);
  png_textp text = nullptr;
  int count = 0;
  png_get_text(png, info, &text, &count);
  for (int i = 0; i < count; ++i) r.text.emplace_back(text[i].key, text[i].text ? text[i].text : "");
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

PngRaster read_piece(const PieceFile &p) {
  PngRaster r;
  for (bool header_only : {true, false}) {
    PngState s;
    s.file = std::fopen(p.path.c_str(), "rb");
    if (!s.file) throw std::runtime_error(p.name + " (" + p.path + "): cannot be read");
    std::vector<png_bytep> row_pointers;
    if (!header_only) {
      r.rows.assign(r.row_bytes() * static_cast<size_t>(r.height), 0);
      row_pointers.resize(static_cast<size_t>(r.height));
    }
    const bool ok = read_run(s, r, row_pointers, header_only);
    // Closed before the result is looked at, so a failed read does not leak the handle.
    std::fclose(s.file);
    if (!ok) throw std::runtime_error(p.name + " (" + p.path + "): not a readable PNG file: " + s.message);
    if (header_only && (r.width != p.rect.x1 - p.rect.x0 || r.height != p.rect.y1 - p.rect.y0))
      throw std::runtime_error(p.name + " (" + p.path + "): " + std::to_string(r.width) + " x " +
                               std::to_string(r.height) + " pixels, not its tile's " +
                               std::to_string(p.rect.x1 - p.rect.x0) + " x " + std::to_string(p.rect.y1 - p.rect.y0));
  }
  return r;
}

}  // namespace

void png_merge(const std::vector<PieceFile> &pieces, int width, int height, const std::string &output) {
  if (pieces.empty()) throw std::runtime_error(output + ": no pieces to merge");
  std::vector<PngRaster> rasters;
  for (const PieceFile &p : pieces) {
    rasters.push_back(read_piece(p));
    const PngRaster &r = rasters.back(), &first = rasters.front();
    // The copy below uses one sample size for all pieces, so depths may not be mixed. Channel
    // counts may: each piece steps by its own.
    if (r.depth != first.depth)
      throw std::runtime_error(p.name + " (" + p.path + "): " + std::to_string(r.depth) + " bits per channel, " +
                               pieces.front().name + " has " + std::to_string(first.depth));
    // Compares keys, values and their order. zel-render stores the frame number as text, so a
    // piece of another frame is refused here.
    if (r.text != first.text)
      throw std::runtime_error(p.name + " (" + p.path + "): its text entries differ from those of " +
                               pieces.front().name + ": the pieces come from different renders");
  }
  const size_t bytes = static_cast<size_t>(rasters.front().depth / 8);
  const size_t out_row = static_cast<size_t>(width) * 3 * bytes;
  std::vector<unsigned char> image(out_row * static_cast<size_t>(height), 0);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const PngRaster &r = rasters[i];
    const TileRect &t = pieces[i].rect;
    const size_t pixel = static_cast<size_t>(r.channels) * bytes;
    for (int y = 0; y < r.height; ++y) {
      const unsigned char *src = r.rows.data() + static_cast<size_t>(y) * r.row_bytes();
      // In an 8-bit frame 64 pixels wide a row is 192 bytes, so row 2 of a tile at x0 = 16, y0 = 0
      // starts at 2 * 192 + 16 * 3 = 432.
      unsigned char *dst = image.data() + static_cast<size_t>(t.y0 + y) * out_row + static_cast<size_t>(t.x0) * 3 * bytes;
      for (int x = 0; x < r.width; ++x, src += pixel, dst += 3 * bytes) {
        // Opaque means every alpha byte is 0xff, both of them at 16 bits. An RGB piece has no
        // alpha and skips the test.
        if (r.channels == 4)
          for (size_t k = 0; k < bytes; ++k)
            if (src[3 * bytes + k] != 0xff)
              throw std::runtime_error(pieces[i].name + " (" + pieces[i].path + "): pixel " +
                                       std::to_string(t.x0 + x) + ", " + std::to_string(t.y0 + y) +
                                       " was never shaded (an interrupted render)");
        std::memcpy(dst, src, 3 * bytes);
      }
    }
  }

  refhost::ImageMetadata metadata;
  metadata.text = rasters.front().text;
  refhost::file_replace(output, [&](const std::string &temp) {
    refhost::image_write_png_codes(temp, width, height, rasters.front().depth, 3, image.data(), metadata);
  });
}

}  // namespace zel_farm

// Every image format the host reads, decoded from memory by OpenImageIO.
//
// The format comes from the first bytes (PNG, OpenEXR, Radiance, JPEG,
// TIFF), else from the label's extension. Radiance files are read in any of
// their eight pixel orders and with or without a FORMAT line; the old
// run-length repeat codes of pre-1991 files are not read. The colour comes from the R, G, B
// channels; without them a grey Y channel; without those (OpenEXR) the
// first layer, in name order, that has R, G or B channels; a missing one of
// the three reads as 0. Further channels (alpha among them) are dropped.
// Stored integers are light through the sRGB curve, unless the file says
// they are linear or names another gamma; float images are linear. The
// raster is the file's data window of its first part.
//
// Rows are read in strips, so that a file which claims a large image and
// lost its data fails before the whole raster is allocated.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "refhost/image/image_codecs.h"

namespace refhost {

namespace {

constexpr int kStripRows = 256;

struct Format {
  const char *library;  // the library's reader
  const char *shown;    // the name in messages
};

Format format_of(const std::string &label, const unsigned char *data, size_t size, std::string &by_name) {
  auto starts = [&](const char *magic, size_t length) { return size >= length && std::memcmp(data, magic, length) == 0; };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return {"png", "PNG"};
  if (starts("\x76\x2f\x31\x01", 4)) return {"openexr", "OpenEXR"};
  if (starts("#?", 2)) return {"hdr", "Radiance HDR"};
  if (starts("\xFF\xD8\xFF", 3)) return {"jpeg", "JPEG"};
  if (starts("II\x2a\x00", 4) || starts("MM\x00\x2a", 4)) return {"tiff", "TIFF"};
  // Otherwise the name's extension picks the library's reader.
  const std::string ext = std::filesystem::path(label).extension().string();
  by_name = ext.empty() ? std::string() : ext.substr(1);
  return {by_name.c_str(), by_name.c_str()};
}

// The channels that give red, green and blue (the same one three times for
// grey); -1 for a colour the image lacks.
struct ColourChannels {
  int index[3] = {-1, -1, -1};
  bool chroma = false;  // luminance with RY/BY chroma
};

int channel_named(const OIIO::ImageSpec &layout, const std::string &name) {
  for (int c = 0; c < layout.nchannels; ++c)
    if (layout.channel_name(c) == name) return c;
  return -1;
}

ColourChannels choose_channels(const std::string &label, const OIIO::ImageSpec &layout, bool exr) {
  ColourChannels out;
  auto rgb_of = [&](const std::string &prefix) {
    for (int k = 0; k < 3; ++k) out.index[k] = channel_named(layout, prefix + "RGB"[k]);
    return out.index[0] >= 0 || out.index[1] >= 0 || out.index[2] >= 0;
  };
  if (rgb_of("")) return out;
  if (const int y = channel_named(layout, "Y"); y >= 0) {
    out.index[0] = out.index[1] = out.index[2] = y;
    out.chroma = channel_named(layout, "RY") >= 0 || channel_named(layout, "BY") >= 0;
    return out;
  }
  std::set<std::string> layers;
  for (int c = 0; c < layout.nchannels; ++c) {
    const std::string name = layout.channel_name(c);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) layers.insert(name.substr(0, dot));
  }
  for (const std::string &layer : layers)
    if (rgb_of(layer + ".")) return out;
  if (exr) image_fail(label, "no R, G, B or Y channels in the OpenEXR image");
  // Channels without colour names: the first three, or the first as grey.
  for (int k = 0; k < 3; ++k) out.index[k] = layout.nchannels >= 3 ? k : 0;
  return out;
}

// How stored values become light.
enum class Curve { Linear, Srgb, Gamma };

Curve curve_of(const OIIO::ImageSpec &layout, float &gamma) {
  if (layout.format.is_floating_point()) return Curve::Linear;
  std::string space = layout.get_string_attribute("oiio:ColorSpace");
  std::transform(space.begin(), space.end(), space.begin(), [](unsigned char c) { return std::tolower(c); });
  if (space == "linear") return Curve::Linear;
  gamma = layout.get_float_attribute("oiio:Gamma", 0.0f);
  // A stated gamma near 2.2 is the sRGB curve as simple writers mark it;
  // a colour profile is taken as sRGB.
  if (space.rfind("gamma", 0) == 0 && gamma > 0.0f && std::fabs(gamma - 2.2f) > 0.03f &&
      !layout.find_attribute("ICCProfile"))
    return Curve::Gamma;
  return Curve::Srgb;
}

float to_light(float encoded, Curve curve, float gamma) {
  switch (curve) {
    case Curve::Linear: return encoded;
    case Curve::Gamma: return encoded > 0.0f ? std::pow(encoded, gamma) : 0.0f;
    case Curve::Srgb: break;
  }
  return image_srgb_to_linear(encoded);
}

// A Radiance header without a FORMAT line is RGBE, which the library only
// reads when the line is there: a copy of the file with the line added
// after the first one, or nothing when the header has one (or no end). A
// FORMAT other than RGBE is refused here, by name.
std::vector<unsigned char> radiance_with_format(const std::string &label, const unsigned char *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), std::min<size_t>(size, 65536));
  const size_t end = text.find("\n\n");
  if (end == std::string_view::npos) return {};
  if (const size_t f = text.substr(0, end + 1).find("\nFORMAT="); f != std::string_view::npos) {
    const std::string_view format = text.substr(f + 8, text.find('\n', f + 1) - (f + 8));
    if (format != "32-bit_rle_rgbe")
      image_fail(label, "unsupported Radiance pixel format " + std::string(format.substr(0, 40)));
    return {};
  }
  const size_t first = text.find('\n') + 1;
  static const char kLine[] = "FORMAT=32-bit_rle_rgbe\n";
  std::vector<unsigned char> out(data, data + first);
  out.insert(out.end(), kLine, kLine + sizeof kLine - 1);
  out.insert(out.end(), data + first, data + size);
  return out;
}

// A Radiance file may store its pixels in any of eight orders; the library
// reads them as stored and names the order as an orientation (as EXIF
// numbers them: 2 mirrored, 3 turned half round, 4 upside down, 5 to 8
// with rows and columns swapped). This puts the top row first, left to
// right.
ImageRGB reoriented(const ImageRGB &stored, int orientation) {
  if (orientation < 2 || orientation > 8) return stored;
  const int w = stored.width, h = stored.height;
  const bool swapped = orientation >= 5;
  ImageRGB out;
  out.width = swapped ? h : w;
  out.height = swapped ? w : h;
  out.rgb.resize(stored.rgb.size());
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
      }
      std::copy_n(stored.pixel(sx, sy), 3, out.pixel(x, y));
    }
  return out;
}

}  // namespace

ImageRGB image_library_decode(const std::string &label, const unsigned char *data, size_t size) {
  std::string by_name;
  const Format format = format_of(label, data, size, by_name);
  const std::string shown = format.shown;
  if (shown.empty()) image_fail(label, "not a PNG, OpenEXR or Radiance HDR image, nor one named by its extension");
  if (shown == "OpenEXR" && image_exr_is_chroma(label, data, size)) return image_exr_chroma_decode(label, data, size);
  std::vector<unsigned char> patched;
  if (shown == "Radiance HDR") patched = radiance_with_format(label, data, size);
  OIIO::Filesystem::IOMemReader memory(patched.empty() ? data : patched.data(),
                                       patched.empty() ? size : patched.size());
  // The reader is created by format name; it reads from memory only.
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::create(format.library, false, nullptr, &memory);
  if (!in) {
    OIIO::geterror();  // the library keeps the text until asked
    image_fail(label, "not a PNG, OpenEXR or Radiance HDR image, nor a ." + shown +
                          " image the image library reads");
  }
  auto library_error = [&](const std::string &what) {
    std::string e = in->geterror();
    while (!e.empty() && e.back() == '\n') e.pop_back();
    image_fail(label, what + (e.empty() ? "" : ": " + e));
  };
  OIIO::ImageSpec config;
  // Colour as stored, not multiplied by an alpha the host drops.
  config.attribute("oiio:UnassociatedAlpha", 1);
  OIIO::ImageSpec layout;
  if (!in->supports("ioproxy") || !in->set_ioproxy(&memory))
    image_fail(label, "the " + shown + " reader cannot read from memory");
  if (!in->open(label, layout, config)) library_error("damaged " + shown + " image");
  image_check_size(label, layout.width, layout.height);
  if (layout.nchannels < 1) image_fail(label, "the image has no channels");
  if (layout.depth > 1) image_fail(label, "volume images are not read");
  // The library allocates a whole tile to read one; a damaged header's
  // tile size must not cost gigabytes.
  if (layout.tile_width > std::max(layout.width, 4096) || layout.tile_height > std::max(layout.height, 4096))
    image_fail(label, "damaged " + shown + " image: tiles of " + std::to_string(layout.tile_width) + " x " +
                          std::to_string(layout.tile_height) + " pixels in a " + std::to_string(layout.width) + " x " +
                          std::to_string(layout.height) + " image");
  const ColourChannels colour = choose_channels(label, layout, shown == "OpenEXR");
  if (colour.chroma) image_fail(label, "damaged luminance/chroma OpenEXR image");

  // Only the channels from the first to the last colour one are read, in
  // their stored type where that is 8 or 16 bits, so that one table maps
  // each stored value to light.
  int first = layout.nchannels, last = 0;
  for (int i : colour.index)
    if (i >= 0) first = std::min(first, i), last = std::max(last, i);
  const int count = last - first + 1;
  float gamma = 0.0f;
  const Curve curve = curve_of(layout, gamma);
  const bool bytes = layout.format == OIIO::TypeDesc::UINT8, words = layout.format == OIIO::TypeDesc::UINT16;
  std::vector<float> table;
  if (bytes || words) {
    const int levels = bytes ? 256 : 65536;
    table.resize(static_cast<size_t>(levels));
    for (int i = 0; i < levels; ++i)
      table[static_cast<size_t>(i)] = to_light(static_cast<float>(i) / static_cast<float>(levels - 1), curve, gamma);
  }
  const OIIO::TypeDesc read_as = bytes ? OIIO::TypeDesc::UINT8 : words ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::FLOAT;
  const size_t width = static_cast<size_t>(layout.width);
  // A tiled image is read in whole rows of tiles.
  const bool tiled = layout.tile_width > 0 && layout.tile_height > 0;
  const int rows = tiled ? layout.tile_height * std::max(1, kStripRows / layout.tile_height) : kStripRows;
  std::vector<unsigned char> strip(width * static_cast<size_t>(std::min(layout.height, rows)) *
                                   static_cast<size_t>(count) * read_as.size());
  ImageRGB out;
  out.width = layout.width;
  out.height = layout.height;
  for (int y0 = 0; y0 < layout.height; y0 += rows) {
    const int y1 = std::min(layout.height, y0 + rows);
    const bool read =
        tiled ? in->read_tiles(0, 0, layout.x, layout.x + layout.width, layout.y + y0, layout.y + y1, layout.z, layout.z + 1,
                               first, first + count, read_as, strip.data())
              : in->read_scanlines(0, 0, layout.y + y0, layout.y + y1, layout.z, first, first + count, read_as,
                                   strip.data());
    if (!read) library_error("damaged " + shown + " image");
    const size_t pixels = width * static_cast<size_t>(y1 - y0);
    for (size_t p = 0; p < pixels; ++p)
      for (int i : colour.index) {
        float v = 0.0f;
        if (i >= 0) {
          const size_t at = p * static_cast<size_t>(count) + static_cast<size_t>(i - first);
          if (bytes)
            v = table[strip[at]];
          else if (words)
            v = table[reinterpret_cast<const uint16_t *>(strip.data())[at]];
          else
            v = to_light(reinterpret_cast<const float *>(strip.data())[at], curve, gamma);
        }
        out.rgb.push_back(image_clean_value(v));
      }
  }
  in->close();
  if (shown == "Radiance HDR") return reoriented(out, layout.get_int_attribute("Orientation", 1));
  return out;
}

}  // namespace refhost

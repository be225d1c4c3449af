// OpenEXR reading and writing through the OpenEXR 3 C++ library.
//
// Reading takes the plain R, G, B channels; without them a Y channel (grey,
// or luminance with RY/BY chroma, which the library's RGBA reader turns
// back into RGB); without those the first layer, in name order, that has
// R, G or B channels. A missing one of R, G, B reads as 0. The raster is
// the file's data window. Pixels are read in strips so that a damaged file
// which claims a large image fails before the whole raster is allocated.
//
// The library allocates what a header claims (an attribute's size, a
// preview's pixels, one offset per chunk of the data window) before it
// reads the bytes, so a walk over the headers first checks those claims
// against the file: a few damaged bytes must not cost gigabytes.
#include <ImfChannelList.h>
#include <ImfFloatAttribute.h>
#include <ImfIntAttribute.h>
#include <ImfMatrixAttribute.h>
#include <ImfStringAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <Iex.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "refhost/image/image.h"
#include "refhost/image/image_codecs.h"

namespace refhost {

namespace {

// Rows per strip: the largest number of scanlines in one compressed chunk
// (DWAB), so that no chunk is decoded twice.
constexpr int kStripRows = 256;

// The file's bytes as an OpenEXR input stream; reads past the end throw as
// the library expects.
class ExrMemoryStream final : public Imf::IStream {
 public:
  ExrMemoryStream(const std::string &label, const unsigned char *data, size_t size)
      : Imf::IStream(label.c_str()), data_(data), size_(size) {}

  bool read(char c[], int n) override {
    if (n < 0 || static_cast<uint64_t>(n) > size_ - std::min<uint64_t>(pos_, size_))
      throw Iex::InputExc("unexpected end of file");
    std::memcpy(c, data_ + pos_, static_cast<size_t>(n));
    pos_ += static_cast<uint64_t>(n);
    return pos_ < size_;
  }
  uint64_t tellg() override { return pos_; }
  void seekg(uint64_t pos) override { pos_ = pos; }
  void clear() override {}

 private:
  const unsigned char *data_;
  uint64_t size_;
  uint64_t pos_ = 0;
};

// Attribute names and type names are at most this long (long-name files).
constexpr size_t kExrMaxName = 255;

uint32_t exr_le32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

int32_t exr_le32s(const unsigned char *p) { return static_cast<int32_t>(exr_le32(p)); }

// Scanlines per chunk of each compression (unknown ones count as one line,
// the most chunks, which the library refuses anyway).
uint64_t exr_lines_per_chunk(int compression) {
  static const uint64_t kLines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
  return compression >= 0 && compression < 10 ? kLines[compression] : 1;
}

// What the walk learns of one part's header.
struct ExrPartClaims {
  bool has_window = false, tiled = false, has_chunk_count = false;
  long long width = 0, height = 0;
  int compression = 0;
  uint64_t tile_x = 0, tile_y = 0;
  int64_t chunk_count = 0;
};

// The fewest chunks a part of these claims can have: its offset table
// holds eight bytes for each.
uint64_t exr_min_chunks(const ExrPartClaims &part) {
  if (part.has_chunk_count) return static_cast<uint64_t>(part.chunk_count);
  const uint64_t w = static_cast<uint64_t>(part.width), h = static_cast<uint64_t>(part.height);
  if (part.tiled) return ((w + part.tile_x - 1) / part.tile_x) * ((h + part.tile_y - 1) / part.tile_y);
  const uint64_t lines = exr_lines_per_chunk(part.compression);
  return (h + lines - 1) / lines;
}

void exr_precheck(const std::string &label, const unsigned char *data, size_t size) {
  auto damaged = [&](const std::string &what) { image_fail(label, "damaged OpenEXR image: " + what); };
  if (size < 8) damaged("truncated header");
  const uint32_t version = exr_le32(data + 4);
  const bool multipart = version & 0x1000;
  size_t pos = 8;
  // A NUL-terminated name at `pos`; "" for the byte that ends a list.
  auto name = [&]() {
    const size_t start = pos;
    while (pos < size && data[pos] != 0 && pos - start <= kExrMaxName) ++pos;
    if (pos >= size || data[pos] != 0) damaged("unterminated name at byte " + std::to_string(start));
    return std::string(reinterpret_cast<const char *>(data + start), pos++ - start);
  };
  uint64_t chunks = 0;
  for (int part = 0;; ++part) {
    ExrPartClaims claims;
    claims.tiled = !multipart && (version & 0x200);
    bool empty = true;
    while (true) {
      const std::string attribute = name();
      if (attribute.empty()) break;
      empty = false;
      const std::string type = name();
      if (size - pos < 4) damaged("truncated attribute \"" + attribute + "\"");
      const int32_t length = exr_le32s(data + pos);
      pos += 4;
      if (length < 0 || static_cast<uint64_t>(length) > size - pos)
        damaged("attribute \"" + attribute + "\" claims " + std::to_string(length) + " bytes, the file has " +
                std::to_string(size - pos) + " left");
      const unsigned char *value = data + pos;
      if (type == "preview" &&
          (length < 8 || uint64_t{exr_le32(value)} * exr_le32(value + 4) * 4 != static_cast<uint64_t>(length) - 8))
        damaged("preview image of \"" + attribute + "\" does not match its size");
      if (attribute == "dataWindow" && type == "box2i" && length == 16) {
        claims.has_window = true;
        claims.width = static_cast<long long>(exr_le32s(value + 8)) - exr_le32s(value) + 1;
        claims.height = static_cast<long long>(exr_le32s(value + 12)) - exr_le32s(value + 4) + 1;
      } else if (attribute == "compression" && length == 1) {
        claims.compression = value[0];
      } else if (attribute == "tiles" && type == "tiledesc" && length == 9) {
        claims.tiled = true;
        claims.tile_x = exr_le32(value);
        claims.tile_y = exr_le32(value + 4);
      } else if (attribute == "type" && type == "string") {
        const std::string kind(reinterpret_cast<const char *>(value), static_cast<size_t>(length));
        if (kind == "tiledimage" || kind == "deeptile") claims.tiled = true;
      } else if (attribute == "chunkCount" && length == 4) {
        claims.has_chunk_count = true;
        claims.chunk_count = exr_le32s(value);
        if (claims.chunk_count < 0) damaged("negative chunk count " + std::to_string(claims.chunk_count));
      }
      pos += static_cast<size_t>(length);
    }
    if (empty && (multipart ? part > 0 : true)) {
      if (!multipart) damaged("empty header");
      break;
    }
    if (!claims.has_window) damaged("no data window");
    image_check_size(label, claims.width, claims.height);
    if (claims.tiled && (claims.tile_x == 0 || claims.tile_y == 0)) damaged("tiles of zero size");
    chunks += exr_min_chunks(claims);
    if (!multipart) break;
  }
  if (chunks > (size - pos) / 8)
    damaged("the file's " + std::to_string(size - pos) + " bytes after the header cannot hold the offsets of " +
            std::to_string(chunks) + " chunks");
}

struct ExrSource {
  std::string names[3];  // R, G, B channel names (grey: Y three times)
  bool chroma = false;   // luminance and chroma: read through RgbaInputFile
};

bool exr_has(const Imf::ChannelList &channels, const std::string &name) {
  return channels.findChannel(name) != nullptr;
}

ExrSource exr_choose_channels(const std::string &label, const Imf::ChannelList &channels) {
  ExrSource source;
  auto rgb_of = [&](const std::string &prefix) {
    if (!exr_has(channels, prefix + "R") && !exr_has(channels, prefix + "G") && !exr_has(channels, prefix + "B"))
      return false;
    source.names[0] = prefix + "R";
    source.names[1] = prefix + "G";
    source.names[2] = prefix + "B";
    return true;
  };
  if (rgb_of("")) {
  } else if (exr_has(channels, "Y")) {
    source.chroma = exr_has(channels, "RY") || exr_has(channels, "BY");
    source.names[0] = source.names[1] = source.names[2] = "Y";
  } else {
    std::set<std::string> layers;
    channels.layers(layers);
    bool found = false;
    for (const std::string &layer : layers)
      if ((found = rgb_of(layer + "."))) break;
    if (!found) image_fail(label, "no R, G, B or Y channels in the OpenEXR image");
  }
  if (!source.chroma)
    for (const std::string &name : source.names) {
      const Imf::Channel *channel = channels.findChannel(name);
      if (channel && (channel->xSampling != 1 || channel->ySampling != 1))
        image_fail(label, "OpenEXR channel " + name + " is subsampled");
    }
  return source;
}

// Luminance/chroma files: the library's RGBA reader reconstructs RGB.
void exr_read_chroma(const std::string &label, const unsigned char *data, size_t size, const Imath::Box2i &window,
                     ImageRGB &image) {
  ExrMemoryStream stream(label, data, size);
  Imf::RgbaInputFile file(stream);
  const size_t width = static_cast<size_t>(image.width);
  std::vector<Imf::Rgba> strip(width * static_cast<size_t>(std::min(image.height, kStripRows)));
  for (int y0 = window.min.y; y0 <= window.max.y; y0 += kStripRows) {
    const int y1 = std::min(window.max.y, y0 + (kStripRows - 1));
    // The reader addresses pixels from (0, 0); the strip starts at
    // (min.x, y0), so its base lies before the buffer (address arithmetic
    // only, as the library does itself).
    const intptr_t origin = static_cast<intptr_t>(window.min.x) + static_cast<intptr_t>(y0) * static_cast<intptr_t>(width);
    auto *base = reinterpret_cast<Imf::Rgba *>(reinterpret_cast<intptr_t>(strip.data()) -
                                               origin * static_cast<intptr_t>(sizeof(Imf::Rgba)));
    file.setFrameBuffer(base, 1, width);
    file.readPixels(y0, y1);
    const size_t count = width * static_cast<size_t>(y1 - y0 + 1);
    for (size_t i = 0; i < count; ++i) {
      image.rgb.push_back(strip[i].r);
      image.rgb.push_back(strip[i].g);
      image.rgb.push_back(strip[i].b);
    }
  }
}

void exr_read_channels(Imf::InputFile &file, const ExrSource &source, const Imath::Box2i &window, ImageRGB &image) {
  const size_t width = static_cast<size_t>(image.width);
  const bool grey = source.names[0] == source.names[1];
  std::vector<float> strip(width * static_cast<size_t>(std::min(image.height, kStripRows)) * 3);
  for (int y0 = window.min.y; y0 <= window.max.y; y0 += kStripRows) {
    const int y1 = std::min(window.max.y, y0 + (kStripRows - 1));
    const Imath::Box2i part(Imath::V2i(window.min.x, y0), Imath::V2i(window.max.x, y1));
    Imf::FrameBuffer frame;
    // A channel the file lacks is filled with 0 by the library.
    for (int c = 0; c < (grey ? 1 : 3); ++c)
      frame.insert(source.names[c], Imf::Slice::Make(Imf::FLOAT, strip.data() + c, part, 3 * sizeof(float),
                                                     3 * sizeof(float) * width));
    file.setFrameBuffer(frame);
    file.readPixels(y0, y1);
    const size_t count = width * static_cast<size_t>(y1 - y0 + 1);
    if (grey)
      for (size_t i = 0; i < count; ++i) strip[i * 3 + 1] = strip[i * 3 + 2] = strip[i * 3];
    image.rgb.insert(image.rgb.end(), strip.begin(), strip.begin() + static_cast<std::ptrdiff_t>(count * 3));
  }
}

}  // namespace

ImageRGB image_exr_decode(const std::string &label, const unsigned char *data, size_t size) {
  exr_precheck(label, data, size);
  ImageRGB image;
  try {
    ExrMemoryStream stream(label, data, size);
    Imf::InputFile file(stream);
    const Imath::Box2i window = file.header().dataWindow();
    const long long width = static_cast<long long>(window.max.x) - window.min.x + 1;
    const long long height = static_cast<long long>(window.max.y) - window.min.y + 1;
    image_check_size(label, width, height);
    const ExrSource source = exr_choose_channels(label, file.header().channels());
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    if (source.chroma)
      exr_read_chroma(label, data, size, window, image);
    else
      exr_read_channels(file, source, window, image);
  } catch (const Iex::BaseExc &error) {
    image_fail(label, std::string("damaged OpenEXR image: ") + error.what());
  } catch (const std::bad_alloc &) {
    image_fail(label, "not enough memory for the OpenEXR image");
  } catch (const std::runtime_error &) {
    throw;  // this reader's own, already naming the file
  } catch (const std::exception &error) {
    // The library lets some errors of the standard library through (a
    // vector sized from damaged data throws length_error).
    image_fail(label, std::string("damaged OpenEXR image: ") + error.what());
  }
  for (float &value : image.rgb) value = image_clean_value(value);
  return image;
}

void image_write_exr(const std::string &path, int width, int height, const std::vector<ExrLayer> &layers,
                     bool half) {
  ExrWriteOptions options;
  options.half = half;
  image_write_exr(path, width, height, layers, options);
}

void image_write_exr(const std::string &path, int width, int height, const std::vector<ExrLayer> &layers,
                     const ExrWriteOptions &options) {
  image_check_size(path, width, height);
  if (layers.empty()) image_fail(path, "no layers to write");
  const int display_w = options.display_width > 0 ? options.display_width : width;
  const int display_h = options.display_height > 0 ? options.display_height : height;
  image_check_size(path, display_w, display_h);
  if (options.x0 < 0 || options.y0 < 0 || options.x0 + width > display_w || options.y0 + height > display_h)
    image_fail(path, "the data window lies outside the display window");
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);

  const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(display_w - 1, display_h - 1));
  const Imath::Box2i data(Imath::V2i(options.x0, options.y0),
                          Imath::V2i(options.x0 + width - 1, options.y0 + height - 1));
  Imf::Header header(display, data);
  switch (options.compression) {
    case ExrCompression::None: header.compression() = Imf::NO_COMPRESSION; break;
    case ExrCompression::Zip: header.compression() = Imf::ZIP_COMPRESSION; break;
    case ExrCompression::Piz: header.compression() = Imf::PIZ_COMPRESSION; break;
    case ExrCompression::Dwaa: header.compression() = Imf::DWAA_COMPRESSION; break;
  }
  for (const auto &[name, value] : options.metadata.ints) header.insert(name, Imf::IntAttribute(value));
  for (const auto &[name, value] : options.metadata.floats) header.insert(name, Imf::FloatAttribute(value));
  for (const auto &[name, m] : options.metadata.matrices)
    header.insert(name, Imf::M44fAttribute(Imath::M44f(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9],
                                                       m[10], m[11], m[12], m[13], m[14], m[15])));
  // A text entry that a typed value already gives (the frame number) is
  // left to the typed one.
  for (const auto &[name, value] : options.metadata.text)
    if (!name.empty() && header.find(name) == header.end()) header.insert(name, Imf::StringAttribute(value));

  Imf::FrameBuffer frame;
  std::set<std::string> written;
  std::vector<std::vector<Imath::half>> halves;  // the half copies live until the write
  halves.reserve(layers.size());
  for (const ExrLayer &layer : layers) {
    const size_t count = layer.channels.size();
    if (count == 0) image_fail(path, "layer \"" + layer.name + "\" has no channels");
    if (layer.data.size() != pixels * count)
      image_fail(path, "layer \"" + layer.name + "\" holds " + std::to_string(layer.data.size()) +
                           " values, expected " + std::to_string(pixels * count));
    const bool half = options.half && !layer.full_float;
    const Imf::PixelType type = half ? Imf::HALF : Imf::FLOAT;
    const size_t element = half ? sizeof(Imath::half) : sizeof(float);
    const char *base = reinterpret_cast<const char *>(layer.data.data());
    if (half) {
      halves.emplace_back(layer.data.begin(), layer.data.end());
      base = reinterpret_cast<const char *>(halves.back().data());
    }
    for (size_t c = 0; c < count; ++c) {
      const std::string name = layer.name.empty() ? layer.channels[c] : layer.name + "." + layer.channels[c];
      if (layer.channels[c].empty() || !written.insert(name).second)
        image_fail(path, "channel name \"" + name + "\" is empty or appears twice");
      header.channels().insert(name, Imf::Channel(type));
      // Slices are addressed in display-window pixels: the buffer's first
      // pixel is the data window's top left one.
      frame.insert(name, Imf::Slice::Make(type, base + c * element, data, count * element,
                                          count * element * static_cast<size_t>(width)));
    }
  }
  try {
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(height);
  } catch (const Iex::BaseExc &error) {
    image_fail(path, std::string("cannot write OpenEXR: ") + error.what());
  }
}

}  // namespace refhost

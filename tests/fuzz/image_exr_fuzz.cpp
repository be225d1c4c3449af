// Fuzzes OpenEXR reading: the host's walk over the headers, its choice of
// channels and the image library behind them (OpenEXR's RGBA reader for
// luminance and chroma), starting from files in each of the channel
// layouts it chooses between (R, G, B; grey Y; luminance and chroma; a
// named layer only), scanline, tiled, mip-mapped and multi-part, in several
// compressions, one with a preview image.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfPreviewImage.h>
#include <ImfRgbaFile.h>
#include <ImfTiledRgbaFile.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "refhost/image/image_codecs.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/image_fuzz.h"

namespace {

// Every starting file is this size, so pixel vectors hold 24 entries, row strides are kW and line
// counts are kH.
constexpr int kW = 6, kH = 4;  // even: chroma channels are subsampled by 2

// Set by LLVMFuzzerInitialize before the first seed helper runs; the helpers join it with the
// seed's name to get a path.
std::string g_dir;

// Returns interleaved samples, `channels` per pixel, cycling through 0 to 1.25. Steps of 0.125 are
// exact in half precision too, so a half file stores the same values as a float one.
std::vector<float> ramp(size_t channels) {
  std::vector<float> v(kW * kH * channels);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i % 11) * 0.125f;
  return v;
}

void layers_seed(const std::string &name, const std::vector<refhost::ExrLayer> &layers, bool half) {
  const std::string path = g_dir + "/" + name;
  refhost::image_write_exr(path, kW, kH, layers, half);
  zelfuzz::write_seed(name, zelfuzz::read_file(path));
}

std::vector<Imf::Rgba> rgba_pixels() {
  std::vector<Imf::Rgba> pixels(kW * kH);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = Imf::Rgba(0.1f * (i % 5), 0.5f, 0.02f * i, 1.0f);
  return pixels;
}

void rgba_seed(const std::string &name, Imf::RgbaChannels channels, Imf::Compression compression) {
  const std::string path = g_dir + "/" + name;
  const std::vector<Imf::Rgba> pixels = rgba_pixels();
  {
    // The inner block matters: OpenEXR completes the line offset table when the file object is
    // destroyed, so the file must be closed before read_file below picks up its bytes.
    Imf::RgbaOutputFile file(path.c_str(), kW, kH, channels, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y,
                             compression);
    // Strides here count Rgba pixels, not bytes: 1 to the next pixel, kW to the next row.
    file.setFrameBuffer(pixels.data(), 1, kW);
    file.writePixels(kH);
  }
  zelfuzz::write_seed(name, zelfuzz::read_file(path));
}

void tiled_seed(const std::string &name, Imf::LevelMode levels) {
  const std::string path = g_dir + "/" + name;
  const std::vector<Imf::Rgba> pixels = rgba_pixels();
  {
    // Tiles are 4 x 4, so the 6 x 4 image needs two across and one down, the second only partly
    // filled. With MIPMAP_LEVELS and ROUND_DOWN the levels are 6 x 4, 3 x 2 and 1 x 1.
    Imf::TiledRgbaOutputFile file(path.c_str(), kW, kH, 4, 4, levels, Imf::ROUND_DOWN, Imf::WRITE_RGB);
    file.setFrameBuffer(pixels.data(), 1, kW);
    // All levels are written from the one full-size frame buffer, so a smaller level holds its
    // top-left corner rather than a scaled image. ONE_LEVEL makes a single round.
    for (int level = 0; level < file.numLevels(); ++level)
      file.writeTiles(0, file.numXTiles(level) - 1, 0, file.numYTiles(level) - 1, level);
  }
  zelfuzz::write_seed(name, zelfuzz::read_file(path));
}

void preview_seed(const std::string &name) {
  const std::string path = g_dir + "/" + name;
  const std::vector<Imf::Rgba> pixels = rgba_pixels();
  {
    Imf::Header header(kW, kH);
    std::vector<Imf::PreviewRgba> preview(3 * 2, Imf::PreviewRgba(10, 20, 30, 255));
    // The preview has to be in the header before the file is opened, since the constructor writes
    // the header out.
    header.setPreviewImage(Imf::PreviewImage(3, 2, preview.data()));
    Imf::RgbaOutputFile file(path.c_str(), header, Imf::WRITE_RGB);
    file.setFrameBuffer(pixels.data(), 1, kW);
    file.writePixels(kH);
  }
  zelfuzz::write_seed(name, zelfuzz::read_file(path));
}

// Two scanline parts (the decoder reads the first).
void multipart_seed(const std::string &name) {
  const std::string path = g_dir + "/" + name;
  const std::vector<float> rgb = ramp(3);
  std::vector<Imf::Header> headers(2, Imf::Header(kW, kH));
  for (int i = 0; i < 2; ++i) {
    // OpenEXR requires each part of a multi-part file to have a type and a name of its own.
    headers[i].setName(i ? "second" : "first");
    headers[i].setType(Imf::SCANLINEIMAGE);
    headers[i].compression() = i ? Imf::RLE_COMPRESSION : Imf::ZIP_COMPRESSION;
    for (const char *channel : {"R", "G", "B"}) headers[i].channels().insert(channel, Imf::Channel(Imf::FLOAT));
  }
  {
    Imf::MultiPartOutputFile file(path.c_str(), headers.data(), 2);
    for (int i = 0; i < 2; ++i) {
      Imf::OutputPart part(file, i);
      Imf::FrameBuffer frame;
      const char *names[] = {"R", "G", "B"};
      // The three channels share one interleaved buffer: channel c starts c floats in, the next
      // pixel is 12 bytes on and the next row 72. Slice takes a non-const pointer, but writing
      // only reads through it, hence the cast.
      for (int c = 0; c < 3; ++c)
        frame.insert(names[c], Imf::Slice(Imf::FLOAT, const_cast<char *>(reinterpret_cast<const char *>(rgb.data() + c)),
                                          3 * sizeof(float), 3 * sizeof(float) * kW));
      part.setFrameBuffer(frame);
      part.writePixels(kH);
    }
  }
  zelfuzz::write_seed(name, zelfuzz::read_file(path));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
  if (!zelfuzz::writing_seeds()) return 0;
  g_dir = zelfuzz::temp_folder();
  // The argument of ramp must match the number of channel names in its layer.
  layers_seed("rgb_half.exr", {{"", {"R", "G", "B"}, ramp(3)}}, true);
  layers_seed("rgba_float.exr", {{"", {"R", "G", "B", "A"}, ramp(4)}}, false);
  // Neither layer is unnamed, and "diffuse" lacks G, so there is no plain R, G, B set to find.
  layers_seed("layer_only.exr", {{"diffuse", {"R", "B"}, ramp(2)}, {"depth", {"Z"}, ramp(1)}}, true);
  layers_seed("grey.exr", {{"", {"Y"}, ramp(1)}}, false);
  rgba_seed("chroma.exr", Imf::WRITE_YC, Imf::PIZ_COMPRESSION);
  rgba_seed("rle.exr", Imf::WRITE_RGB, Imf::RLE_COMPRESSION);
  rgba_seed("none.exr", Imf::WRITE_RGBA, Imf::NO_COMPRESSION);
  rgba_seed("piz.exr", Imf::WRITE_RGB, Imf::PIZ_COMPRESSION);
  tiled_seed("tiled.exr", Imf::ONE_LEVEL);
  tiled_seed("mipmap.exr", Imf::MIPMAP_LEVELS);
  preview_seed("preview.exr");
  multipart_seed("multipart.exr");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zelfuzz::image_input(refhost::image_decode, data, size);
  return 0;
}

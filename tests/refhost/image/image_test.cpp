/*
 * Checks reading and writing of PNG, OpenEXR and Radiance HDR images, which all decode to rows of
 * linear RGB floats with the top row first. Good files come from the project's writers, from
 * libpng and OpenEXR directly, or from bytes spelled out by hand, so the reader is also tested on
 * forms the writers do not produce. The damage tests take such good files, change chosen bytes and
 * expect a std::runtime_error whose text names the file and the cause. The final test cuts and
 * scrambles files with a fixed random seed, so a failure can be repeated.
 */
#include "refhost/image/image.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfPreviewImage.h>
#include <ImfRgbaFile.h>
#include <ImfTiledOutputFile.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Gives each test a folder of its own and removes it afterwards, so tests can reuse short file
// names such as "round.png".
class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name and the process id both go into the folder name, because a test runner may
    // start several tests of this suite as separate processes at once.
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) /
           ("zel_image_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file(const std::string &name) const { return (dir_ / name).string(); }

  static Bytes read_bytes(const std::string &path) {
    // Binary mode, since image data must not go through line-end translation. A file that cannot
    // be opened gives an empty vector rather than an error.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void write_bytes(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  fs::path dir_;
};

// The text of the error image_decode gives, or "" when it succeeds.
std::string decode_error(const Bytes &bytes, const std::string &label = "damaged.img") {
  // Only std::runtime_error is turned into text. Any other exception leaves this function and
  // fails the calling test, which makes the exception type part of what is checked.
  try {
    refhost::image_decode(label, bytes.data(), bytes.size());
  } catch (const std::runtime_error &error) {
    return error.what();
  }
  return "";
}

std::vector<float> ramp_image(int width, int height) {
  std::vector<float> rgb(static_cast<size_t>(width) * height * 3);
  // The fixed seed gives the same pixels on each run.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // The first 256 pixels are greys, pixel n having the 8-bit sRGB code n, so each code is covered
  // when the image is large enough. Later values are random. A 16 x 16 image is the ramp exactly,
  // and a 24 x 9 one stops at code 215.
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = i < 256 * 3 ? refhost::image_srgb_to_linear(static_cast<float>(i / 3) / 255.0f) : unit(random);
  return rgb;
}

// ---------------------------------------------------------------- PNG

TEST_F(ImageFiles, PngRoundTripStaysWithinOneCodeInSrgb) {
  // 37 x 19 is 703 pixels: the 256 greys of the ramp and 447 random ones. The odd width also shows
  // up mistakes in row length.
  const int width = 37, height = 19;
  std::vector<float> rgb = ramp_image(width, height);
  // Out-of-range and odd values land on the ends of the scale.
  rgb[0] = -0.5f;
  rgb[1] = 7.0f;
  // NaN must be stored as 0 and infinity as 1, instead of whatever a cast to an integer would
  // give.
  rgb[2] = std::nanf("");
  rgb[3] = INFINITY;
  refhost::image_write_png(file("round.png"), width, height, rgb.data());
  const refhost::ImageRGB image = refhost::image_read(file("round.png"));
  ASSERT_EQ(image.width, width);
  ASSERT_EQ(image.height, height);
  ASSERT_EQ(image.rgb.size(), rgb.size());
  for (size_t i = 0; i < rgb.size(); ++i) {
    // NaN gets its own branch because a comparison with NaN would fail whatever was read back.
    const float expected = std::isnan(rgb[i]) ? 0.0f : refhost::image_linear_to_srgb(rgb[i]);
    // Compared in sRGB, where the 8-bit codes are evenly spaced. Rounding to the nearest code is
    // off by at most half a step, 0.5 / 255 or about 0.002, and the 1e-5 is room for float
    // arithmetic.
    EXPECT_NEAR(refhost::image_linear_to_srgb(image.rgb[i]), expected, 0.5f / 255.0f + 1e-5f) << "value " << i;
  }
}

struct PngFormatCase {
  const char *name;
  png_uint_32 format;
  std::vector<unsigned char> pixels;       // 2 x 1 pixels in the format (16-bit: native order)
  std::vector<unsigned char> colormap;     // for colour-mapped formats
  std::vector<float> expected;             // 2 x 3 linear floats
};

TEST_F(ImageFiles, PngReadsGreyAlphaPaletteAnd16Bit) {
  // Code 128 is about 0.502 in sRGB but about 0.216 in linear light, so a reader that skips the
  // conversion misses by far more than the tolerance.
  const float half_srgb = refhost::image_srgb_to_linear(128.0f / 255.0f);
  auto u16 = [](uint16_t a, uint16_t b) {
    std::vector<unsigned char> out(4);
    std::memcpy(out.data(), &a, 2);
    std::memcpy(out.data() + 2, &b, 2);
    return out;
  };
  const std::vector<PngFormatCase> cases = {
      {"grey", PNG_FORMAT_GRAY, {0, 128}, {}, {0, 0, 0, half_srgb, half_srgb, half_srgb}},
      {"rgba drops alpha", PNG_FORMAT_RGBA, {255, 0, 128, 10, 0, 255, 0, 255}, {},
       {1, 0, half_srgb, 0, 1, 0}},
      {"grey alpha", PNG_FORMAT_GA, {128, 0, 255, 255}, {}, {half_srgb, half_srgb, half_srgb, 1, 1, 1}},
      // 16-bit files from this writer are linear (gAMA 1.0).
      {"16-bit linear grey", PNG_FORMAT_LINEAR_Y, u16(65535, 16384), {},
       {1, 1, 1, 16384.0f / 65535, 16384.0f / 65535, 16384.0f / 65535}},
      {"palette", PNG_FORMAT_RGB_COLORMAP, {1, 0}, {255, 0, 0, 0, 128, 255}, {0, half_srgb, 1, 1, 0, 0}},
  };
  for (const PngFormatCase &c : cases) {
    SCOPED_TRACE(c.name);
    png_image info;
    // libpng's simplified interface expects the structure to be zeroed, with the version set,
    // before use.
    std::memset(&info, 0, sizeof info);
    info.version = PNG_IMAGE_VERSION;
    info.width = 2;
    info.height = 1;
    info.format = c.format;
    // Three bytes per palette entry: the six bytes of the palette case make 2 entries, and the
    // other formats get 0.
    info.colormap_entries = static_cast<png_uint_32>(c.colormap.size() / 3);
    const std::string path = file("format.png");
    // The first 0 keeps 16-bit data at 16 bits and the second means rows without padding. In the
    // palette case the indices 1, 0 pick the second colour first, which is why the expected pixels
    // are in the reverse order of the colour map.
    ASSERT_TRUE(png_image_write_to_file(&info, path.c_str(), 0, c.pixels.data(), 0,
                                        c.colormap.empty() ? nullptr : c.colormap.data()))
        << info.message;
    const refhost::ImageRGB image = refhost::image_read(path);
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 1);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(image.rgb[i], c.expected[i], 1e-4f) << "value " << i;
  }
}

// An asset of the examples, else of the shared asset folder beside the
// repository; "" when neither has it.
std::string example_asset(const std::string &name) {
  // The folders are tried in this order and the first that has the file wins.
  for (const std::string &root : {std::string(ZEL_SOURCE_DIR) + "/examples/",
                                 std::string(ZEL_SOURCE_DIR) + "/../shared/assets/"})
    if (fs::exists(root + name)) return root + name;
  return {};
}

TEST(ImageAssets, ReadsTheMugTexture) {
  const std::string path = example_asset("mug/mug.png");
  // The asset may be absent from a checkout, and that skips the test instead of failing it.
  if (path.empty()) GTEST_SKIP() << "mug/mug.png is in neither examples/ nor ../shared/assets/";
  const refhost::ImageRGB image = refhost::image_read(path);
  EXPECT_EQ(image.width, 1024);
  EXPECT_EQ(image.height, 1024);
  EXPECT_EQ(image.rgb.size(), size_t{1024} * 1024 * 3);
}

// ---------------------------------------------------------------- OpenEXR

TEST_F(ImageFiles, ExrWithLayersReadsBackTheDefaultLayer) {
  const int width = 5, height = 3;
  const size_t pixels = width * height;
  // An empty name marks the default layer, whose channels carry no prefix in the file. Samples are
  // interleaved in the order of the channel list, here four per pixel.
  refhost::ExrLayer plain{"", {"R", "G", "B", "A"}, {}};
  // The constants 9 here and 4 in the depth layer do not occur in the default layer, so reading
  // the wrong layer is noticed.
  refhost::ExrLayer diffuse{"diffuse", {"R", "G", "B"}, std::vector<float>(pixels * 3, 9.0f)};
  refhost::ExrLayer depth{"depth", {"Y"}, std::vector<float>(pixels, 4.0f)};
  for (size_t i = 0; i < pixels; ++i)
    for (float v : {0.125f * i, 1.5f + i, 1000.0f / (i + 1), 1.0f}) plain.data.push_back(v);
  for (bool half : {false, true}) {
    SCOPED_TRACE(half ? "half" : "float");
    const std::string path = file(half ? "layers_half.exr" : "layers.exr");
    refhost::image_write_exr(path, width, height, {plain, diffuse, depth}, half);
    const refhost::ImageRGB image = refhost::image_read(path);
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    for (size_t i = 0; i < pixels; ++i)
      for (int c = 0; c < 3; ++c) {
        // The source has four values per pixel and the result three, so the two are indexed with
        // different strides and alpha is passed over.
        const float expected = plain.data[i * 4 + c];
        // 32-bit floats must return exactly. Half floats have 10 fraction bits, so rounding is off
        // by at most about 1/2048 of the value, and the bound allows twice that.
        EXPECT_NEAR(image.rgb[i * 3 + c], expected, half ? expected / 1024.0f : 0.0f);
      }
  }
}

TEST_F(ImageFiles, ExrChoosesRgbThenYThenTheFirstLayer) {
  struct Case {
    const char *name;
    std::vector<refhost::ExrLayer> layers;
    float expected[3];
  };
  // Each case is a single pixel. A lone Y fills all three colours, while absent R or B become 0.
  // Without a default layer the alphabetical order decides, so "beauty" is read although "zeta"
  // was given first. 65504 is the largest finite half float, which infinity is brought down to.
  const std::vector<Case> cases = {
      {"grey Y", {{"", {"Y"}, {0.25f}}}, {0.25f, 0.25f, 0.25f}},
      {"only G: R and B read as 0", {{"", {"G"}, {2.0f}}}, {0.0f, 2.0f, 0.0f}},
      {"layers only: first by name",
       {{"zeta", {"R", "G", "B"}, {1, 1, 1}}, {"beauty", {"R", "G", "B"}, {3, 4, 5}}},
       {3.0f, 4.0f, 5.0f}},
      {"negative and huge values are cleaned", {{"", {"R", "G", "B"}, {-1.0f, INFINITY, NAN}}},
       {0.0f, 65504.0f, 0.0f}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    refhost::image_write_exr(file("choose.exr"), 1, 1, c.layers, false);
    const refhost::ImageRGB image = refhost::image_read(file("choose.exr"));
    ASSERT_EQ(image.rgb.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(image.rgb[k], c.expected[k]);
  }
  // Alpha alone offers no colour to show, so this must be an error and not a black image.
  refhost::image_write_exr(file("alpha.exr"), 1, 1, {{"", {"A"}, {1.0f}}}, false);
  EXPECT_THROW(refhost::image_read(file("alpha.exr")), std::runtime_error);
}

TEST_F(ImageFiles, ExrReadsTiledFilesWithAnOffsetDataWindow) {
  // Data window (3, -2) .. (9, 2): 7 x 5 pixels in 4 x 4 tiles.
  const Imath::Box2i window(Imath::V2i(3, -2), Imath::V2i(9, 2));
  // The display window is 16 x 16 but the pixels cover only the data window, which starts at a
  // negative row. The reader has to size the image by the data window and subtract its corner.
  Imf::Header header(Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(15, 15)), window);
  header.compression() = Imf::PIZ_COMPRESSION;
  // 4 x 4 tiles over 7 x 5 pixels give 2 x 2 tiles, with the right and lower ones only partly
  // filled.
  header.setTileDescription(Imf::TileDescription(4, 4, Imf::ONE_LEVEL));
  for (const char *name : {"R", "G", "B"}) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
  std::vector<float> rgb(7 * 5 * 3);
  // Multiples of 0.5 up to 52 are exact in a float, which allows the plain equality at the end.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = 0.5f * static_cast<float>(i);
  Imf::FrameBuffer frame;
  // The three channels share one interleaved buffer: 3 floats from pixel to pixel and 7 x 3 = 21
  // from row to row. Slice::Make shifts the base address for the window's corner, so (3, -2) lands
  // on the first element.
  for (int c = 0; c < 3; ++c)
    frame.insert(std::string(1, "RGB"[c]),
                 Imf::Slice::Make(Imf::FLOAT, rgb.data() + c, window, 3 * sizeof(float), 21 * sizeof(float)));
  {
    // The inner scope closes the file before it is read; the destructor finishes writing it.
    Imf::TiledOutputFile out(file("tiled.exr").c_str(), header);
    out.setFrameBuffer(frame);
    out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
  }
  const refhost::ImageRGB image = refhost::image_read(file("tiled.exr"));
  ASSERT_EQ(image.width, 7);
  ASSERT_EQ(image.height, 5);
  EXPECT_EQ(image.rgb, rgb);
}

TEST_F(ImageFiles, ExrReadsLuminanceChromaAsRgb) {
  // Even sides, because this format stores colour at half resolution in both directions.
  const int width = 6, height = 4;
  Imf::Header header(width, height);
  // One colour for the whole image, so the reduced colour resolution loses nothing and only
  // conversion and rounding remain for the 0.01 tolerance.
  std::vector<Imf::Rgba> pixels(width * height, Imf::Rgba(0.5f, 0.25f, 0.125f, 1.0f));
  {
    Imf::RgbaOutputFile out(file("yc.exr").c_str(), header, Imf::WRITE_YC);
    out.setFrameBuffer(pixels.data(), 1, width);
    out.writePixels(height);
  }
  const refhost::ImageRGB image = refhost::image_read(file("yc.exr"));
  ASSERT_EQ(image.width, width);
  ASSERT_EQ(image.height, height);
  for (size_t i = 0; i < image.rgb.size(); i += 3) {
    EXPECT_NEAR(image.rgb[i], 0.5f, 0.01f);
    EXPECT_NEAR(image.rgb[i + 1], 0.25f, 0.01f);
    EXPECT_NEAR(image.rgb[i + 2], 0.125f, 0.01f);
  }
}

TEST_F(ImageFiles, ExrWriterRejectsBadLayers) {
  const std::vector<std::vector<refhost::ExrLayer>> cases = {
      {},
      {{"", {"R"}, {1.0f, 2.0f}}},                          // two values for one pixel
      {{"", {}, {}}},                                       // no channels
      {{"", {"R", "R"}, {1.0f, 2.0f}}},                     // a name twice
      {{"a", {"R"}, {1.0f}}, {"a", {"R"}, {1.0f}}},         // a layer twice
  };
  // The image is declared 1 x 1, so a valid layer has exactly one value per channel name.
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_THROW(refhost::image_write_exr(file("bad.exr"), 1, 1, cases[i], false), std::runtime_error) << i;
}

TEST(ImageAssets, ReadsTheCourtyardEnvironment) {
  const std::string path = example_asset("courtyard/courtyard.exr");
  if (path.empty()) GTEST_SKIP() << "courtyard/courtyard.exr is in neither examples/ nor ../shared/assets/";
  const refhost::ImageRGB image = refhost::image_read(path);
  ASSERT_EQ(image.width, 1024);
  ASSERT_EQ(image.height, 512);
  // Doubles, as about 1.57 million floats are summed.
  double sum = 0.0, peak = 0.0;
  for (float v : image.rgb) {
    ASSERT_TRUE(std::isfinite(v));
    ASSERT_GE(v, 0.0f);
    sum += v;
    peak = std::max(peak, static_cast<double>(v));
  }
  const double mean = sum / static_cast<double>(image.rgb.size());
  EXPECT_GT(mean, 0.2);
  EXPECT_LT(mean, 2.0);
  // A peak above 10 shows that bright values survive reading and are not cut at 1. The bounds on
  // the mean catch a wrong overall scale.
  EXPECT_GT(peak, 10.0);
}

// ---------------------------------------------------------------- Radiance HDR

Bytes hdr_bytes(const std::string &resolution, const Bytes &pixels, const std::string &format = "32-bit_rle_rgbe") {
  // The empty line ends the header and the resolution line follows it, so pixel data starts right
  // after that line's newline. The order and signs in the resolution text set the scan direction.
  const std::string header = "#?RADIANCE\n# made by hand\nFORMAT=" + format + "\nEXPOSURE=1.0\n\n" + resolution + "\n";
  Bytes bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), pixels.begin(), pixels.end());
  return bytes;
}

float rgbe_value(int mantissa, int exponent) {
  // The format shares one exponent among three 8-bit mantissas: the value is mantissa / 256 x
  // 2^(exponent - 128), hence 136 = 128 + 8. Mantissa 128 with exponent 129 gives 128 / 128 = 1,
  // and with exponent 130 it gives 2. Exponent 0 means black whatever the mantissa.
  return exponent == 0 ? 0.0f : static_cast<float>(mantissa) * std::ldexp(1.0f, exponent - 136);
}

// 8 x 2, run-length encoded: red a run of 128, green literals 0, 16, ...,
// blue two runs, exponent a run; the second scanline is black.
const Bytes kRleScanlines = {
    2, 2, 0, 8,                                  // scanline 0
    0x88, 128,                                   // R: run of 8
    8, 0, 16, 32, 48, 64, 80, 96, 112,           // G: 8 literals
    0x84, 64, 0x84, 255,                         // B: two runs of 4
    0x88, 129,                                   // E
    2, 2, 0, 8,                                  // scanline 1
    0x88, 200, 0x88, 200, 0x88, 200, 0x88, 0,
};

TEST(ImageHdr, ReadsHandMadeFiles) {
  struct Case {
    const char *name;
    Bytes bytes;
    int width, height;
    std::vector<float> expected;  // empty: checked below
  };
  std::vector<float> rle;
  // Rebuilds the first scanline from its runs. At x = 3 red is 1, green 48 / 128 = 0.375 and blue
  // 64 / 128 = 0.5; from x = 4 on blue is 255 / 128, about 1.99.
  for (int x = 0; x < 8; ++x)
    for (float v : {rgbe_value(128, 129), rgbe_value(16 * x, 129), rgbe_value(x < 4 ? 64 : 255, 129)})
      rle.push_back(v);
  // Adds the second scanline as 24 zeros. Its mantissas are 200 in the file, but its exponent is
  // 0.
  rle.resize(8 * 2 * 3, 0.0f);
  const float one = rgbe_value(128, 129), two = rgbe_value(128, 130);
  // Whatever the stored direction, the result is top row first, left to right. With "+Y" the first
  // stored row is the bottom one, so it comes last in the expected values. With "+X 2 -Y 1" each
  // scanline is a column, giving two scanlines of one pixel that are turned into one row.
  const std::vector<Case> cases = {
      {"run-length encoded", hdr_bytes("-Y 2 +X 8", kRleScanlines), 8, 2, rle},
      // Flat, bottom row first: (1 0 0) (0 1 0) / (0 0 1) (2 2 2) stored
      // as bottom row then top row.
      {"flat, bottom-up",
       hdr_bytes("+Y 2 +X 2", {0, 0, 128, 129, 128, 128, 128, 130, 128, 0, 0, 129, 0, 128, 0, 129}), 2, 2,
       {one, 0, 0, 0, one, 0, 0, 0, one, two, two, two}},
      {"columns as scanlines", hdr_bytes("+X 2 -Y 1", {128, 0, 0, 129, 0, 0, 128, 129}), 2, 1,
       {one, 0, 0, 0, 0, one}},
      {"no format line", {'#', '?', 'R', 'G', 'B', 'E', '\n', '\n', '-', 'Y', ' ', '1', ' ', '+', 'X', ' ', '1',
                          '\n', 128, 128, 128, 129},
       1, 1, {one, one, one}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const refhost::ImageRGB image = refhost::image_decode("hand.hdr", c.bytes.data(), c.bytes.size());
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    ASSERT_EQ(image.rgb.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ(image.rgb[i], c.expected[i]) << "value " << i;
  }
}

TEST_F(ImageFiles, HdrRoundTripKeepsEightBitsOfMantissa) {
  // Run-length coding applies to scanlines of at least 8 pixels, so width 5 takes the flat path
  // and 40 the coded one.
  for (int width : {5, 40}) {  // flat and run-length encoded scanlines
    SCOPED_TRACE(width);
    const int height = 3;
    std::vector<float> rgb(static_cast<size_t>(width) * height * 3);
    // Spreads the values over exponents -4 to 4, from 0.0625 to just under 32, with a zero at each
    // seventh, so neighbours in a pixel often differ greatly in size.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = i % 7 == 0 ? 0.0f : std::ldexp(1.0f + (i % 13) / 13.0f, static_cast<int>(i % 9) - 4);
    for (size_t i = 0; i < 12 && i < rgb.size(); ++i) rgb[i] = 0.75f;  // a run
    refhost::image_write_hdr(file("round.hdr"), width, height, rgb.data());
    const refhost::ImageRGB image = refhost::image_read(file("round.hdr"));
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    for (size_t i = 0; i < rgb.size(); i += 3) {
      // The largest channel sets the exponent for all three, so the error of a small channel
      // depends on the large one. The largest mantissa is at least 128, which makes one step at
      // most largest / 128. For 0.75 the mantissa is 192, the step 1/256 and the bound about
      // 0.0059.
      const float largest = std::max({rgb[i], rgb[i + 1], rgb[i + 2]});
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(image.rgb[i + c], rgb[i + c], largest / 128.0f) << i;
    }
  }
}

// ---------------------------------------------------------------- damaged input

TEST_F(ImageFiles, DamagedInputsGiveAClearError) {
  std::vector<float> rgb = ramp_image(16, 16);
  refhost::image_write_png(file("good.png"), 16, 16, rgb.data());
  const Bytes png = read_bytes(file("good.png"));
  refhost::image_write_exr(file("good.exr"), 16, 16, {{"", {"R", "G", "B"}, rgb}}, true);
  const Bytes exr = read_bytes(file("good.exr"));
  {
    Imf::Header header(16, 16);
    // The preview is what matters in this file; its 4 x 2 size is overwritten in one of the cases
    // below. The image's own pixels stay at their default.
    std::vector<Imf::PreviewRgba> preview(4 * 2);
    header.setPreviewImage(Imf::PreviewImage(4, 2, preview.data()));
    std::vector<Imf::Rgba> pixels(16 * 16);
    Imf::RgbaOutputFile out(file("preview.exr").c_str(), header, Imf::WRITE_RGB);
    out.setFrameBuffer(pixels.data(), 1, 16);
    out.writePixels(16);
  }
  const Bytes exr_preview = read_bytes(file("preview.exr"));
  {
    Imf::Header header(16, 16);
    header.setTileDescription(Imf::TileDescription(4, 4, Imf::ONE_LEVEL));
    header.channels().insert("Y", Imf::Channel(Imf::FLOAT));
    std::vector<float> grey(16 * 16, 0.5f);
    Imf::FrameBuffer frame;
    frame.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(grey.data()), sizeof(float), 16 * sizeof(float)));
    Imf::TiledOutputFile out(file("tiled.exr").c_str(), header);
    out.setFrameBuffer(frame);
    out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
  }
  const Bytes exr_tiled = read_bytes(file("tiled.exr"));
  // The IHDR chunk's width and height (its CRC no longer matches, which
  // the size checks come before).
  auto png_sized = [&](uint32_t width, uint32_t height) {
    Bytes bytes = png;
    // A PNG starts with an 8-byte signature, then the first chunk's 4-byte length and 4-byte type,
    // so the width is at byte 16 and the height at byte 20, both with the high byte first.
    for (int i = 0; i < 4; ++i) {
      bytes[16 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
      bytes[20 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
    }
    return bytes;
  };

  // The header attribute `name` with its size field set to `length`, or
  // with its first `values.size()` value bytes replaced.
  auto exr_edited = [&](const std::string &name, int32_t length, const Bytes &values = {},
                        const Bytes *from = nullptr) {
    Bytes bytes = from ? *from : exr;
    const Bytes key(name.begin(), name.end() + 1);
    // Starts after the 8 bytes of magic number and version, where the header attributes begin.
    auto at = std::search(bytes.begin() + 8, bytes.end(), key.begin(), key.end());
    EXPECT_NE(at, bytes.end()) << name;
    if (at == bytes.end()) return bytes;
    // An attribute is its name, its type name, a 4-byte size and then the value, with both names
    // ended by a zero byte. The search starts at the type name, and one past its zero is the size
    // field.
    auto size_field = std::find(at + static_cast<long>(key.size()), bytes.end(), 0) + 1;
    // With no values given, the size field is overwritten, low byte first. Otherwise the size
    // stays as it was, `length` is ignored and the value after it is changed.
    if (values.empty())
      for (int i = 0; i < 4; ++i) size_field[i] = static_cast<unsigned char>(static_cast<uint32_t>(length) >> (8 * i));
    else
      std::copy(values.begin(), values.end(), size_field + 4);
    return bytes;
  };

  // The one-chunk image's offset table (its entry points just past itself)
  // with the entry set to `offset`.
  auto exr_chunk_at = [&](uint64_t offset) {
    Bytes bytes = exr;
    // Finds the table by its content: the entry is an 8-byte number, low byte first, equal to the
    // position right behind itself, where the single chunk starts.
    for (size_t p = 8; p + 8 <= bytes.size(); ++p) {
      uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v |= uint64_t{bytes[p + static_cast<size_t>(i)]} << (8 * i);
      if (v != p + 8) continue;
      for (int i = 0; i < 8; ++i) bytes[p + static_cast<size_t>(i)] = static_cast<unsigned char>(offset >> (8 * i));
      return bytes;
    }
    // Reported without stopping the test. The unedited bytes are returned, so the case that uses
    // them fails its message check as well.
    ADD_FAILURE() << "no offset table found";
    return bytes;
  };

  // A "chunkCount" attribute put first in the header (the offsets that
  // follow no longer match, but the header is read first).
  auto exr_with_chunk_count = [&](int32_t count) {
    Bytes bytes = exr;
    const std::string name = "chunkCount", type = "int";
    Bytes attribute(name.begin(), name.end());
    attribute.push_back(0);
    attribute.insert(attribute.end(), type.begin(), type.end());
    // The first zero ends the type name, and 4, 0, 0, 0 is the size of the value with the low byte
    // first. The count itself follows.
    attribute.insert(attribute.end(), {0, 4, 0, 0, 0});
    for (int i = 0; i < 4; ++i) attribute.push_back(static_cast<unsigned char>(static_cast<uint32_t>(count) >> (8 * i)));
    // Byte 8 is directly behind the magic number and version, so this becomes the first attribute.
    bytes.insert(bytes.begin() + 8, attribute.begin(), attribute.end());
    return bytes;
  };

  struct Case {
    const char *name;
    Bytes bytes;
    // Text that must occur somewhere in the error, so the wording around it may change.
    const char *message;
  };
  // The byte lists are numbers with the low byte first. 0x2f, 0x75 is 29999, the last column and
  // row of a 30000 x 30000 window, which at 16 rows per chunk needs 30000 / 16 = 1875 offsets.
  // 0x3f, 0x9c is 39999, a width of 40000. 0, 0, 0, 4 is a tile width of 67108864. The PNG of 16 x
  // 15 has an acceptable size, so there the checksum is what fails. In the HDR lines, 0x89 is a
  // run of 9 in a scanline of 8.
  const std::vector<Case> cases = {
      {"empty", {}, "empty file"},
      {"garbage", {'h', 'e', 'l', 'l', 'o', 0, 1, 2}, "not a PNG, OpenEXR or Radiance HDR image"},
      {"PNG cut in the header", Bytes(png.begin(), png.begin() + 20), "truncated PNG header"},
      {"PNG cut in its image data", Bytes(png.begin(), png.begin() + static_cast<long>(png.size()) - 40),
       "PNG"},
      {"PNG of zero width", png_sized(0, 16), "zero image size"},
      {"PNG too large", png_sized(16, 40000), "exceeds 32768"},
      {"PNG data far too short for its size", png_sized(30000, 30000), "cannot hold 30000 x 30000 pixels"},
      {"PNG with a damaged header CRC", png_sized(16, 15), "damaged PNG"},
      {"EXR cut short", Bytes(exr.begin(), exr.begin() + static_cast<long>(exr.size()) / 2), "OpenEXR"},
      // The library would allocate these claims before finding the file short.
      {"EXR attribute longer than the file", exr_edited("compression", 0x7ffffff0),
       "attribute \"compression\" claims 2147483632 bytes"},
      {"EXR data window whose offsets the file cannot hold",
       exr_edited("dataWindow", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0x2f, 0x75, 0, 0, 0x2f, 0x75, 0, 0}),
       "cannot hold the offsets of 1875 chunks"},
      {"EXR preview larger than its attribute",
       exr_edited("preview", 0, {0x30, 0x75, 0, 0, 0x30, 0x75, 0, 0}, &exr_preview),
       "preview image of \"preview\" does not match its size"},
      // The library aborts on a pixel type it does not know.
      {"EXR channel of an unknown pixel type", exr_edited("channels", 0, {'B', 0, 3, 0, 0, 0}),
       "channel \"B\" has unknown pixel type 3"},
      // The library reads where an offset points.
      {"EXR chunk said to start before the file", exr_chunk_at(~uint64_t{0}), "chunk 0 is said to start at byte"},
      {"EXR chunk said to start in the header", exr_chunk_at(8), "chunk 0 is said to start at byte 8, outside"},
      {"EXR negative chunk count", exr_with_chunk_count(-1), "negative chunk count -1"},
      // The libraries would allocate the tile to read one.
      {"EXR tiles far larger than the image", exr_edited("tiles", 0, {0, 0, 0, 4}, &exr_tiled),
       "tiles of 67108864 x 4 pixels in a 16 x 16 image"},
      {"EXR data window too large", exr_edited("dataWindow", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0x3f, 0x9c, 0, 0, 1, 0, 0, 0}),
       "exceeds 32768"},
      // The Radiance texts are the image library's.
      {"HDR cut in an RLE scanline",
       hdr_bytes("-Y 2 +X 8", Bytes(kRleScanlines.begin(), kRleScanlines.end() - 3)),
       "damaged Radiance HDR image: Read error on scanline 1"},
      {"HDR run past the line", hdr_bytes("-Y 1 +X 8", {2, 2, 0, 8, 0x89, 1}), "bad scanline 0 data"},
      {"HDR RLE width differs", hdr_bytes("-Y 1 +X 8", {2, 2, 0, 9, 0x89, 1}), "wrong scanline width for scanline 0"},
      {"HDR flat cut", hdr_bytes("-Y 2 +X 2", {1, 2, 3, 4, 5, 6, 7, 8, 9}), "Read error reading pixels on scanline 1"},
      // The repeat codes of pre-1991 files are not read.
      {"HDR old repeat code", hdr_bytes("-Y 1 +X 3", {0, 128, 0, 129, 1, 1, 1, 2}),
       "damaged Radiance HDR image: Read error reading pixels on scanline 0"},
      {"HDR zero size", hdr_bytes("-Y 0 +X 8", {}), "zero image size"},
      {"HDR too large", hdr_bytes("-Y 40000 +X 8", {}), "image size 8 x 40000 exceeds 32768"},
      {"HDR huge number", hdr_bytes("-Y 99999999999999999999 +X 8", {}), "exceeds 32768"},
      // Stored column by column: 2 rows of 123456 pixels as the library
      // reads them, then turned.
      {"HDR huge width", hdr_bytes("+X 0000123456 -Y 2", {}), "image size 2 x 123456 exceeds 32768"},
      {"HDR bad resolution", hdr_bytes("-Y 2 -Y 8", {}), "missing image size specifier"},
      {"HDR XYZE", hdr_bytes("-Y 1 +X 1", {1, 1, 1, 1}, "32-bit_rle_xyze"), "unsupported Radiance pixel format"},
      {"HDR header never ends", {'#', '?', 'R', 'G', 'B', 'E', '\n', 'A'}, "early end of file"},
      {"HDR repeat first", hdr_bytes("-Y 1 +X 2", {1, 1, 1, 2}), "Read error reading pixels on scanline 0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = decode_error(c.bytes, "/data/broken.img");
    // Searching backwards from position 0 can match only at the start, so the label has to come
    // first. A file that decodes without error gives an empty text and fails here.
    EXPECT_EQ(message.rfind("/data/broken.img: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  // A missing file needs image_read(), since image_decode() is handed bytes and does not open
  // anything.
  try {
    refhost::image_read(file("missing.png"));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error &error) {
    EXPECT_NE(std::string(error.what()).find("missing.png: cannot open"), std::string::npos) << error.what();
  }
}

TEST_F(ImageFiles, WritersReportWhatFailed) {
  // None of the folders in this path exist, so opening the output has to fail for each format.
  const std::string nowhere = file("no/such/folder/out");
  const float rgb[3] = {1, 1, 1};
  struct Case {
    const char *name;
    // The functions capture by reference and are run further down in this test, while the path and
    // the pixel they use still exist.
    std::function<void()> write;
    const char *message;
  };
  const std::vector<Case> cases = {
      {"PNG into a missing folder", [&] { refhost::image_write_png(nowhere + ".png", 1, 1, rgb); }, "cannot write PNG"},
      {"EXR into a missing folder",
       [&] { refhost::image_write_exr(nowhere + ".exr", 1, 1, {{"", {"R", "G", "B"}, {1, 1, 1}}}, true); },
       "cannot write OpenEXR"},
      {"HDR into a missing folder", [&] { refhost::image_write_hdr(nowhere + ".hdr", 1, 1, rgb); }, "cannot open"},
      {"PNG of zero size", [&] { refhost::image_write_png(file("zero.png"), 0, 1, rgb); }, "zero image size"},
      {"HDR without pixels", [&] { refhost::image_write_hdr(file("none.hdr"), 1, 1, nullptr); }, "no pixels"},
  };
  for (const Case &c : cases) {
    try {
      c.write();
      // Reached only when the writer returned normally, which is the failure this test looks for.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::runtime_error &error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.name << ": " << error.what();
    }
  }
}

// Every prefix of a good file, and good files with bytes changed, either
// decode or throw std::runtime_error; the sanitizer build checks that no
// byte outside the data is touched.
TEST_F(ImageFiles, CutAndScrambledFilesNeverCrash) {
  // Width 24 is at least 8, so the HDR file contains run-length coded scanlines and their decoder
  // is exercised too.
  std::vector<float> rgb = ramp_image(24, 9);
  refhost::image_write_png(file("a.png"), 24, 9, rgb.data());
  refhost::image_write_exr(file("a.exr"), 24, 9, {{"", {"R", "G", "B"}, rgb}}, false);
  refhost::image_write_hdr(file("a.hdr"), 24, 9, rgb.data());
  std::mt19937 random(11);
  for (const char *name : {"a.png", "a.exr", "a.hdr"}) {
    SCOPED_TRACE(name);
    const Bytes good = read_bytes(file(name));
    // The undamaged file has to decode first; otherwise the errors expected from the cuts would
    // prove nothing.
    EXPECT_EQ(decode_error(good), "");
    // Lengths up to 64 are tried one by one, which covers the first header bytes closely. After
    // that the step grows with the length, for example 11 bytes at 640, to keep the number of
    // decodes small.
    for (size_t length = 0; length < good.size(); length += 1 + length / 64) {
      Bytes cut(good.begin(), good.begin() + static_cast<long>(length));
      // A cut file must be reported even when just its end is gone, and not returned as a partly
      // filled image.
      EXPECT_NE(decode_error(cut), "") << "length " << length;
    }
    for (int round = 0; round < 200; ++round) {
      Bytes scrambled = good;
      // Changes one to four bytes, depending on the round. A position can be drawn twice or get
      // its old value back, so some rounds may still decode normally.
      for (int k = 0; k < 1 + round % 4; ++k) scrambled[random() % scrambled.size()] = static_cast<unsigned char>(random());
      decode_error(scrambled);  // either outcome is fine; it must not crash
    }
  }
}

}  // namespace

// Formats read through the image library: JPEG and TIFF files written
// here load with the host's conventions (integers as sRGB, floats linear,
// grey spread to RGB), and damaged ones are errors naming the file.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "refhost/image/image.h"
#include "tests/support/scene_render.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a scratch folder that is made before it runs and deleted with everything in it
// afterwards. The process id is in the folder's name, so test processes running side by side do
// not delete each other's files.
class ImageLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zel_image_library_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A width x 1 image of `channels` channels, every pixel `value`.
  std::string write(const std::string &name, int width, int channels, OIIO::TypeDesc type,
                    float value) {
    const std::string path = (dir_ / name).string();
    auto out = OIIO::ImageOutput::create(path);
    EXPECT_TRUE(out) << name;
    OIIO::ImageSpec layout(width, 1, channels, type);
    EXPECT_TRUE(out->open(path, layout)) << out->geterror();
    // Pixels are handed over as floats whatever `type` the file stores, and the library converts
    // them on the way out: 128/255 becomes the byte 128 in a UINT8 file, while 2.5 is kept as it
    // is in a FLOAT one.
    std::vector<float> pixels(static_cast<size_t>(width) * channels, value);
    EXPECT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data())) << out->geterror();
    out->close();
    return path;
  }
  fs::path dir_;
};

TEST_F(ImageLibrary, ReadsJpegAndTiffWithTheirColourConventions) {
  // The byte 128 is read as sRGB, so it should load as about 0.216 rather than 0.502.
  const float half_srgb = refhost::image_srgb_to_linear(128.0f / 255.0f);
  const struct {
    const char *name;
    int channels;
    OIIO::TypeDesc type;
    // The tolerance follows how exactly the format stores a value: JPEG is lossy and gets 0.01, a
    // 16-bit step is only about 1.5e-5, and a float should come back unchanged, with no sRGB curve
    // applied.
    float stored, expected, tolerance;
  } cases[] = {
      {"rgb.jpg", 3, OIIO::TypeDesc::UINT8, 128.0f / 255.0f, half_srgb, 0.01f},
      {"grey.jpg", 1, OIIO::TypeDesc::UINT8, 128.0f / 255.0f, half_srgb, 0.01f},
      {"rgba16.tif", 4, OIIO::TypeDesc::UINT16, 0.5f, refhost::image_srgb_to_linear(0.5f), 1e-4f},
      {"float.tif", 3, OIIO::TypeDesc::FLOAT, 2.5f, 2.5f, 1e-6f},
  };
  for (const auto &c : cases) {
    const std::string path = write(c.name, 8, c.channels, c.type, c.stored);
    refhost::ImageRGB image;
    ASSERT_NO_THROW(image = refhost::image_read(path)) << c.name;
    ASSERT_EQ(image.width, 8) << c.name;
    ASSERT_EQ(image.height, 1) << c.name;
    for (float v : image.rgb) ASSERT_NEAR(v, c.expected, c.tolerance) << c.name;
  }
}

TEST_F(ImageLibrary, MultiPartOpenExrReadsItsFirstPart) {
  const std::string path = (dir_ / "parts.exr").string();
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->supports("multiimage"));
  // Both parts are declared in one go because an OpenEXR file holds the headers of its parts ahead
  // of the pixel data. The parts need different names, and here they differ in compression too.
  OIIO::ImageSpec layouts[2] = {OIIO::ImageSpec(4, 2, 3, OIIO::TypeDesc::HALF),
                              OIIO::ImageSpec(4, 2, 3, OIIO::TypeDesc::HALF)};
  layouts[0].attribute("name", "beauty");
  layouts[1].attribute("name", "other");
  layouts[0].attribute("compression", "piz");
  layouts[1].attribute("compression", "dwaa");
  ASSERT_TRUE(out->open(path, 2, layouts)) << out->geterror();
  std::vector<float> first(4 * 2 * 3, 0.75f), second(4 * 2 * 3, 3.0f);
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, first.data()));
  ASSERT_TRUE(out->open(path, layouts[1], OIIO::ImageOutput::AppendSubimage));
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, second.data()));
  out->close();
  refhost::ImageRGB image;
  ASSERT_NO_THROW(image = refhost::image_read(path));
  ASSERT_EQ(image.width, 4);
  for (float v : image.rgb) EXPECT_FLOAT_EQ(v, 0.75f);
}

// A JPEG colour texture, red on its left half and blue on its right, on a
// plane seen from above: each half of the image shows its colour.
TEST_F(ImageLibrary, JpegTextureMapsOntoAPlane) {
  zeltest::SceneRender render("jpeg_texture");
  const std::string path = (render.folder() / "halves.jpg").string();
  {
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out);
    OIIO::ImageSpec layout(64, 64, 3, OIIO::TypeDesc::UINT8);
    layout.attribute("Compression", "jpeg:100");
    ASSERT_TRUE(out->open(path, layout)) << out->geterror();
    std::vector<float> pixels(64 * 64 * 3, 0.0f);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) pixels[(y * 64 + x) * 3 + (x < 32 ? 0 : 2)] = 1.0f;
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
    out->close();
  }
  const std::vector<float> rgb = render.render(R"({"render": {"width": 16, "height": 16},
    "camera": {"position": [0, 2, 0], "target": [0, 0, 0], "up": [0, 0, 1], "hfov": 20},
    "ambient": {"intensity": 1},
    "images": [{"name": "halves", "path": "halves.jpg"}],
    "surfaces": [{"name": "Card", "diffuse": 1, "color_texture": "halves"}],
    "objects": [{"name": "Card", "surface": "Card",
                 "mesh": {"primitive": "plane", "size": [2, 2]}}]})").rgb();
  // Channel `c` of column `x` in row 8 of the 16 x 16 result; columns 3 and 12 lie on either side
  // of the middle.
  auto at = [&](int x, int c) { return rgb[(8 * 16 + x) * 3 + c]; };
  // One side red, the other blue, whichever way the UVs run.
  const bool red_left = at(3, 0) > at(3, 2);
  EXPECT_GT(std::fabs(at(3, 0) - at(3, 2)), 0.5f * std::max(at(3, 0), at(3, 2)));
  EXPECT_EQ(at(12, 0) > at(12, 2), !red_left);
  // A black pixel would count as "not red" in the line above and could pass as blue, so some
  // brightness is required as well.
  EXPECT_GT(std::max(at(12, 0), at(12, 2)), 0.01f);
}

TEST_F(ImageLibrary, DamagedFilesNameTheFile) {
  const std::string jpeg = write("cut.jpg", 64, 3, OIIO::TypeDesc::UINT8, 0.25f);
  // Forty bytes keep the signature of the JPEG but leave no room for its image, and the 12 bytes
  // kept of the TIFF are little more than its 8-byte header.
  fs::resize_file(jpeg, 40);
  const std::string tiff = write("cut.tif", 64, 3, OIIO::TypeDesc::UINT8, 0.25f);
  fs::resize_file(tiff, 12);
  std::ofstream(dir_ / "noise.xyz") << "not an image at all";
  for (const std::string &path : {jpeg, tiff, (dir_ / "noise.xyz").string()}) {
    try {
      refhost::image_read(path);
      ADD_FAILURE() << path << " loaded";
    } catch (const std::runtime_error &e) {
      // `rfind` with position 0 can only match at the very start, so the message has to begin with
      // the path and a colon. An exception of another type is not caught here and fails the test.
      EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0u) << e.what();
    }
  }
}

}  // namespace

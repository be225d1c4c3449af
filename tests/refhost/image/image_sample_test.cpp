#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "refhost/image/image.h"

namespace {

// 8 x 4: red is the column index, green the row index, blue marks the two
// columns at the horizontal seam.
refhost::ImageRGB coordinate_image() {
  refhost::ImageRGB image;
  image.width = 8;
  image.height = 4;
  image.rgb.resize(8 * 4 * 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      float *p = image.pixel(x, y);
      p[0] = static_cast<float>(x);
      p[1] = static_cast<float>(y);
      p[2] = (x == 0 || x == 7) ? 1.0f : 0.0f;
    }
  return image;
}

TEST(ImageSample, BilinearBetweenPixelCentresWithWrapOrClamp) {
  const refhost::ImageRGB image = coordinate_image();
  struct Case {
    double u, v;
    bool wrap;
    float r, g;
  };
  const Case cases[] = {
      {0.5 / 8, 0.5 / 4, false, 0.0f, 0.0f},      // first pixel centre
      {3.5 / 8, 2.5 / 4, false, 3.0f, 2.0f},      // a centre inside
      {4.0 / 8, 2.0 / 4, false, 3.5f, 1.5f},      // between four centres
      {0.0, 0.0, false, 0.0f, 0.0f},              // the corner clamps
      {1.0, 1.0, false, 7.0f, 3.0f},
      {-3.0, 9.0, false, 0.0f, 3.0f},             // far outside clamps
      {0.0, 0.5 / 4, true, 3.5f, 0.0f},           // the wrap blends columns 7 and 0
      {1.0 + 3.5 / 8, 2.5 / 4 - 2.0, true, 3.0f, 2.0f},  // whole periods away
  };
  for (const Case &c : cases) {
    float rgb[3];
    refhost::image_sample(image, c.u, c.v, rgb, c.wrap);
    EXPECT_FLOAT_EQ(rgb[0], c.r) << c.u << ", " << c.v;
    EXPECT_FLOAT_EQ(rgb[1], c.g) << c.u << ", " << c.v;
  }
}

TEST(ImageSample, EmptyImageAndNonFiniteCoordinatesAreSafe) {
  float rgb[3] = {1, 1, 1};
  refhost::image_sample(refhost::ImageRGB{}, 0.5, 0.5, rgb, true);
  EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0.0f);
  const refhost::ImageRGB image = coordinate_image();
  refhost::image_sample(image, NAN, INFINITY, rgb, true);
  EXPECT_TRUE(std::isfinite(rgb[0]) && std::isfinite(rgb[1]));
  const double nowhere[3] = {0, 0, 0};
  refhost::image_sample_equirect(image, nowhere, rgb);
  EXPECT_FLOAT_EQ(rgb[1], 0.0f);  // looks straight up: the top row
}

TEST(ImageSample, EquirectAxisDirections) {
  const refhost::ImageRGB image = coordinate_image();
  struct Case {
    const char *name;
    double dir[3];
    float r, g, b;
  };
  // Horizontal directions sit on v = 0.5, between rows 1 and 2.
  const Case cases[] = {
      {"-Z is the centre", {0, 0, -1}, 3.5f, 1.5f, 0.0f},
      {"+X is three quarters across", {2, 0, 0}, 5.5f, 1.5f, 0.0f},
      {"-X is one quarter across", {-1, 0, 0}, 1.5f, 1.5f, 0.0f},
      {"+Z is the seam", {0, 0, 1}, 3.5f, 1.5f, 1.0f},
      {"+Y is the top row", {0, 5, 0}, 3.5f, 0.0f, 0.0f},
      {"-Y is the bottom row", {0, -1, 0}, 3.5f, 3.0f, 0.0f},
  };
  for (const Case &c : cases) {
    float rgb[3];
    refhost::image_sample_equirect(image, c.dir, rgb);
    EXPECT_NEAR(rgb[0], c.r, 1e-5f) << c.name;
    EXPECT_NEAR(rgb[1], c.g, 1e-5f) << c.name;
    EXPECT_NEAR(rgb[2], c.b, 1e-5f) << c.name;
  }
}

}  // namespace

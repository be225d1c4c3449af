// Tracing by the surface's reflection or refraction options, and the
// latitude-longitude image lookup. The test's image is 360 x 180 and
// answers pixel (x, y) with the colour (x, y, 1 + x mod 2), so a looked-up
// colour reads back as the column and row it blended, and blue shows
// whether two neighbouring columns were blended with weights in [0, 1].
#include "shader/models/option_trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "host/image_list.h"
#include "host/shader_access.h"
#include "services/host_services.h"

namespace {

constexpr double kPi = std::numbers::pi;

HostImageID image(uintptr_t n) { return reinterpret_cast<HostImageID>(n); }

int g_width = 360, g_height = 180;
void image_size(HostImageID, int *w, int *h) {
  *w = g_width;
  *h = g_height;
}
void image_rgb(HostImageID, int x, int y, float rgb[3]) {
  // The lookup must ask only for pixels inside the image.
  EXPECT_GE(x, 0);
  EXPECT_LT(x, g_width);
  EXPECT_GE(y, 0);
  EXPECT_LT(y, g_height);
  rgb[0] = static_cast<float>(x);
  rgb[1] = static_cast<float>(y);
  rgb[2] = 1.0f + static_cast<float>(x & 1);
}

int g_traces = 0;
double g_trace_distance = 0.0;
double g_trace_origin[3];
double trace(const double *origin, const double *, double colour[3]) {
  ++g_traces;
  for (int i = 0; i < 3; ++i) g_trace_origin[i] = origin[i];
  colour[0] = colour[1] = colour[2] = 0.5;
  return g_trace_distance;
}

class OptionTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = shader_handler_services;
    std::memset(&shader_handler_services, 0, sizeof shader_handler_services);
    images_.size = image_size;
    images_.RGB = image_rgb;
    shader_handler_services.image_list = &images_;
    g_width = 360;
    g_height = 180;
    g_traces = 0;
    g_trace_distance = 0.0;
    sa_.rayTrace = trace;
  }
  void TearDown() override { shader_handler_services = saved_; }

  ShaderHandlerServices saved_{};
  HostImageList images_{};
  LWShaderAccess sa_{};
};

TEST_F(OptionTrace, EachOptionValueFetchesItsColour) {
  const double origin[3] = {1, 2, 3}, dir[3] = {0, 0, 1};
  struct Case {
    const char *name;
    int options;
    HostImageID img;
    int tracing;
    double trace_distance;
    double distance;
    int traces;
    double red;  // 0.5 traced; 0 (column 0 of the image) or black otherwise
    double blue;
  } cases[] = {
      {"0: backdrop only", 0, image(1), 1, 4.0, 4.0, 1, 0.5, 0.5},
      {"1: traced", 1, image(1), 1, 4.0, 4.0, 1, 0.5, 0.5},
      {"2: the image", 2, image(1), 1, 4.0, -1.0, 0, 0.0, 1.0},
      {"2: no image", 2, nullptr, 1, 4.0, -1.0, 0, 0.0, 0.0},
      {"3: traced hit at 0", 3, image(1), 1, 0.0, 0.0, 1, 0.5, 0.5},
      {"3: traced miss, the image", 3, image(1), 1, -1.0, -1.0, 1, 0.0, 1.0},
      {"3: tracing off, the image", 3, image(1), 0, 4.0, -1.0, 0, 0.0, 1.0},
      {"5: black", 5, image(1), 1, 4.0, -1.0, 0, 0.0, 0.0},
      {"-1: black", -1, image(1), 1, 4.0, -1.0, 0, 0.0, 0.0},
  };
  for (const Case &c : cases) {
    g_traces = 0;
    g_trace_distance = c.trace_distance;
    double colour[3] = {9, 9, 9};
    EXPECT_EQ(option_trace({c.options, c.img, c.tracing, 0.0}, origin, dir, colour, &sa_),
              c.distance)
        << c.name;
    EXPECT_EQ(g_traces, c.traces) << c.name;
    EXPECT_NEAR(colour[0], c.red, 1e-9) << c.name;
    EXPECT_NEAR(colour[2], c.blue, 1e-9) << c.name;
  }
  // Backdrop only: the host traces from beyond everything in the scene.
  double colour[3];
  option_trace({0, nullptr, 1, 0.0}, origin, dir, colour, &sa_);
  EXPECT_EQ(g_trace_origin[0], 1.0);
  EXPECT_EQ(g_trace_origin[2], 3.0 + 1e16);
  option_trace({1, nullptr, 1, 0.0}, origin, dir, colour, &sa_);
  EXPECT_EQ(g_trace_origin[2], 3.0);
}

TEST_F(OptionTrace, WithoutTheImageServiceTheImageIsBlack) {
  shader_handler_services.image_list = nullptr;
  const double dir[3] = {1, 0, 0};
  double colour[3] = {9, 9, 9};
  EXPECT_EQ(environment_image_lookup(dir, image(1), colour, 0.0), -1.0);
  EXPECT_EQ(colour[0], 0.0);
  EXPECT_EQ(colour[2], 0.0);
  // An image without pixels is black too.
  shader_handler_services.image_list = &images_;
  g_width = 0;
  EXPECT_EQ(environment_image_lookup(dir, image(1), colour, 0.0), -1.0);
  EXPECT_EQ(colour[2], 0.0);
}

TEST_F(OptionTrace, TheLookupMapsDirectionsToColumnsAndRows) {
  const double pole_row = std::acos(0.9999) / kPi * 180.0;  // y clamped to 0.9999
  struct Case {
    const char *name;
    double dir[3];
    double seam;
    double column, row;
  } cases[] = {
      {"+z", {0, 0, 1}, 0.0, 0, 90},
      {"+x", {1, 0, 0}, 0.0, 90, 90},
      {"-z", {0, 0, -1}, 0.0, 180, 90},
      {"-x", {-1, 0, 0}, 0.0, 270, 90},
      {"up", {0, 1, 0}, 0.0, 90, pole_row},
      {"+x, seam a quarter turn", {1, 0, 0}, kPi / 2, 0, 90},
      {"+z, seam a quarter turn", {0, 0, 1}, kPi / 2, 270, 90},
      {"+z, seam one and a quarter turns", {0, 0, 1}, 2.5 * kPi, 270, 90},
      {"+z, seam minus one and a quarter turns", {0, 0, 1}, -2.5 * kPi, 90, 90},
  };
  for (const Case &c : cases) {
    double colour[3];
    EXPECT_EQ(environment_image_lookup(c.dir, image(1), colour, c.seam), -1.0);
    EXPECT_NEAR(colour[0], c.column, 1e-6) << c.name;
    EXPECT_NEAR(colour[1], c.row, 1e-6) << c.name;
  }
}

TEST_F(OptionTrace, TheLookupWrapsColumnsAndRows) {
  double colour[3];
  // Straight down: row coordinate 179.19, blended with row 0 (not 180).
  const double down[3] = {0, -1, 0};
  environment_image_lookup(down, image(1), colour, 0.0);
  const double v = std::acos(-0.9999) / kPi * 180.0;
  EXPECT_NEAR(v, 179.19, 0.005);
  EXPECT_NEAR(colour[1], 179.0 * (1.0 - (v - 179.0)), 1e-6);
  // Half a pixel before the seam: columns 359 and 0 blended half and half.
  const double a = 2.0 * kPi * 0.5 / 360.0;
  const double late[3] = {-std::sin(a), 0, std::cos(a)};
  environment_image_lookup(late, image(1), colour, 0.0);
  EXPECT_NEAR(colour[0], 359.0 * 0.5, 1e-6);
  EXPECT_NEAR(colour[2], 1.5, 1e-6);
  // A seam more than a full turn past the direction still blends columns
  // 269 and 270 half and half.
  const double ahead[3] = {0, 0, 1};
  environment_image_lookup(ahead, image(1), colour, 2.5 * kPi + 2.0 * kPi * 0.5 / 360.0);
  EXPECT_NEAR(colour[0], 269.5, 1e-6);
  EXPECT_NEAR(colour[2], 1.5, 1e-6);
}

}  // namespace

// The sampling noise of a flat wall has no direction: each shading point
// draws its own random numbers, so the noise of neighbouring pixels is
// uncorrelated along both diagonals (a seed that depended only on the sum
// of the coordinates gave every point of a plane x + y + z = const the same
// numbers, and streaks along one diagonal).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "refhost/render/render_session.h"
#include "tests/support/scene_render.h"

namespace refhost {
namespace {

constexpr int kSize = 96;

// A shader wall facing the camera, gathering radiosity with few rays from a
// glowing panel beside it: its image is smooth light plus sampling noise.
const char *kWall = R"({
  "render": {"width": 96, "height": 96, "samples": 1, "recursion_limit": 3},
  "camera": {"position": [0, 0, 0], "hfov": 30},
  "ambient": {"intensity": 0},
  "backdrop": {"color": [0, 0, 0]},
  "lights": [{"name": "Lamp", "type": "point", "position": [0, 0, 0], "intensity": 0.3}],
  "surfaces": [
    {"name": "Wall", "color": [0.8, 0.8, 0.8], "diffuse": 1, "specular": 0,
     "shader": {"server": "ZEL_Vireon", "values": [
       ["Radiosity quality", 1], ["Radiosity addition", 1.0]]}},
    {"name": "Glow", "color": [1, 1, 1], "luminosity": 4}
  ],
  "objects": [
    {"name": "Wall", "position": [0.3, -0.2, 4],
     "mesh": {"primitive": "box", "size": [6, 6, 0.2], "segments": [1, 1, 1], "surface": "Wall"}},
    {"name": "Panel", "position": [1.6, 0.2, 3.0],
     "mesh": {"primitive": "box", "size": [0.6, 1.5, 0.6], "segments": [1, 1, 1],
              "surface": "Glow"}}
  ]
})";

// The luminance minus its local mean over 7 x 7 pixels: the noise.
std::vector<double> noise(const RenderBuffers &b) {
  std::vector<double> lum(kSize * kSize), out(kSize * kSize, 0.0);
  for (int i = 0; i < kSize * kSize; ++i)
    lum[i] = 0.2126 * b.plane(0)[i] + 0.7152 * b.plane(1)[i] + 0.0722 * b.plane(2)[i];
  for (int y = 3; y < kSize - 3; ++y)
    for (int x = 3; x < kSize - 3; ++x) {
      double sum = 0.0;
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) sum += lum[(y + dy) * kSize + x + dx];
      out[y * kSize + x] = lum[y * kSize + x] - sum / 49.0;
    }
  return out;
}

// Correlation of the noise of each pixel with its neighbour (dx, dy).
double neighbour_correlation(const std::vector<double> &n, int dx, int dy) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  int count = 0;
  for (int y = 4; y < kSize - 4; ++y)
    for (int x = 4; x < kSize - 4; ++x) {
      const double a = n[y * kSize + x], b = n[(y + dy) * kSize + x + dx];
      sa += a;
      sb += b;
      saa += a * a;
      sbb += b * b;
      sab += a * b;
      ++count;
    }
  const double cov = sab / count - (sa / count) * (sb / count);
  const double va = saa / count - (sa / count) * (sa / count);
  const double vb = sbb / count - (sb / count) * (sb / count);
  return cov / std::sqrt(va * vb);
}

TEST(SamplingNoise, AFlatWallsNoiseIsUncorrelatedAlongBothDiagonals) {
  zeltest::SceneRender scene("sampling_noise");
  const RenderBuffers b = scene.render(kWall, 4);
  ASSERT_EQ(b.width(), kSize);
  const std::vector<double> n = noise(b);
  double spread = 0.0;
  for (double v : n) spread += v * v;
  ASSERT_GT(spread, 1e-6) << "the wall shows no sampling noise to measure";
  // Pure noise after the local mean is taken off correlates at about
  // -1/48 with any neighbour; seeds shared along one diagonal gave 0.23
  // there and -0.09 along the other.
  const double down = neighbour_correlation(n, 1, 1), up = neighbour_correlation(n, 1, -1);
  EXPECT_LT(std::fabs(down), 0.12) << "along x - y";
  EXPECT_LT(std::fabs(up), 0.12) << "along x + y";
  EXPECT_LT(std::fabs(down - up), 0.12);
}

}  // namespace
}  // namespace refhost

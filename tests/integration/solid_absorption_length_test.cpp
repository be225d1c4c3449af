// A plain "Solid" through the whole renderer: light seen through the solid
// is absorbed over its way inside the solid only, not over the rest of its
// way to the next surface. A glass block (transparency 0.5, refraction index
// 1.5, "Standard distance" 1, no textures) stands obliquely before a
// self-lit wall. The medium lets 0.5 through per unit, so each pixel of the
// front face shows the wall's colour x 0.5^L, L the length of the ray
// refracted at the front face up to the back face. The wall touching the
// block (a thousandth beyond it) or far behind it (6.2 beyond it) must give
// the same picture of the face, single- or double-sided, with the sharp
// refraction and with a narrow soft-refraction cone, and whether or not the
// shader tells the sides of the surface apart. Absorbed over the whole way
// to the far wall, the face comes out almost black.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "refhost/render/render_buffers.h"
#include "tests/support/glass_block_ray.h"
#include "tests/support/scene_render.h"

namespace {

using refhost::RenderBuffers;

using zeltest::kBlockFront;
using zeltest::V3;

const double kWall[3] = {0.9, 0.8, 0.6};

std::string block_scene(const char *sidedness, const char *wall_z, const char *values) {
  return std::string(R"({
  "render": {"width": 32, "height": 32, "samples": 1, "recursion_limit": 16},
  "camera": {"position": [-2.5, 0.3, 0], "target": [0, 0, 5], "hfov": 30},
  "ambient": {"intensity": 0},
  "backdrop": {"color": [0.5, 0.5, 0.5]},
  "surfaces": [
    {"name": "Glass", "color": [1, 1, 1], "diffuse": 0, "specular": 0, "transparency": 0.5,
     "refraction_index": 1.5, "refraction_options": 1, "smoothing_angle": 89.5,
     "sidedness": ")") +
         sidedness + R"(",
     "shader": {"server": "ZEL_Vireon",
                "values": [["Color mode", "Solid"], ["Edge reflection", 0],
                           ["Standard distance", 1])" +
         values + R"(]}},
    {"name": "Wall", "color": [0.9, 0.8, 0.6], "diffuse": 0, "specular": 0, "luminosity": 1}],
  "objects": [
    {"name": "Glass", "position": [0, 0, 5],
     "mesh": {"primitive": "box", "size": [1.4, 1.4, 1.4], "segments": [1, 1, 1],
              "surface": "Glass"}},
    {"name": "Wall", "position": [0, 0, )" +
         wall_z + R"(],
     "mesh": {"primitive": "box", "size": [30, 30, 0.2], "segments": [1, 1, 1], "surface": "Wall"}}]
})";
}

TEST(SolidAbsorptionLength, ASolidAbsorbsOnlyOverTheWayInsideIt) {
  zeltest::SceneRender render("solid_absorption_length");
  const struct {
    const char *sidedness, *wall_z, *values;
  } cases[] = {
      {"front", "5.801", ""},
      {"front", "12", ""},
      {"both", "5.801", ""},
      {"both", "12", ""},
      {"both", "12", R"(, ["Soft refraction quality", 4], ["Soft refraction angle", 0.3])"},
      // "No define": the sides of the surface are not told apart.
      {"front", "12", R"(, ["Surface(Camera) side", 3])"},
      {"both", "12", R"(, ["Surface(Camera) side", 3])"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.sidedness) + " wall at z " + c.wall_z + c.values);
    const RenderBuffers b = render.render(block_scene(c.sidedness, c.wall_z, c.values), 4, true);
    int seen = 0, wrong = 0;
    std::string first;
    for (int i = 0; i < b.width() * b.height(); ++i) {
      const V3 P{b.plane(refhost::kPlanePositionX)[i], b.plane(refhost::kPlanePositionY)[i],
                 b.plane(refhost::kPlanePositionZ)[i]};
      if (std::fabs(P.z - kBlockFront) > 1e-3) continue;
      const double L = zeltest::refracted_into_block(P).length;
      if (L < 0.0) continue;
      ++seen;
      for (int ch = 0; ch < 3; ++ch) {
        const double expected = kWall[ch] * std::pow(0.5, L);
        const double got = b.plane(ch)[i];
        if (std::fabs(got - expected) <= 0.01) continue;
        if (wrong++ == 0)
          first = "pixel " + std::to_string(i) + " channel " + std::to_string(ch) + ": " +
                  std::to_string(got) + " instead of " + std::to_string(expected);
      }
    }
    EXPECT_GT(seen, 40);
    EXPECT_EQ(wrong, 0) << first << " (" << wrong << " channel values wrong)";
  }
}

}  // namespace

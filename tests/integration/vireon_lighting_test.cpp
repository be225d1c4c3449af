// The shader's own light model seen through the whole renderer: a
// "ZEL_Vireon" surface with default settings must light like the host's
// Lambert surface (cos theta x colour x diffuse), and point-light falloff
// must reach the shader exactly as the host applies it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "refhost/render/render_session.h"
#include "tests/support/scene_render.h"

namespace refhost {
namespace {

class VireonLighting : public ::testing::Test {
 protected:
  RenderBuffers render(const std::string &scene) const { return scene_.render(scene, 4); }
  zeltest::SceneRender scene_{"vireon_lighting"};
};


// One sphere under one distant light; `shader` is empty for the host's
// own Lambert shading or the shader block of the surface.
std::string sphere_scene(const std::string &shader, const char *light_rotation) {
  return std::string(R"({
  "render": {"width": 64, "height": 64, "samples": 1, "recursion_limit": 6},
  "camera": {"position": [0, 0, 0], "hfov": 30},
  "ambient": {"intensity": 0},
  "backdrop": {"color": [0, 0, 0]},
  "lights": [{"name": "Sun", "type": "distant", "rotation": )") +
         light_rotation + R"(, "intensity": 1.0}],
  "surfaces": [{"name": "Matte", "color": [0.8, 0.6, 0.4], "diffuse": 0.9, "specular": 0)" +
         shader + R"(}],
  "objects": [{"name": "Ball", "position": [0, 0, 5],
    "mesh": {"primitive": "sphere", "radius": 1, "segments": [192, 96], "surface": "Matte"}}]
})";
}

TEST_F(VireonLighting, DefaultSettingsLightLikeLambert) {
  for (const char *rotation : {"[0, 0, 0]", "[35, 25, 0]", "[-60, -20, 0]"}) {
    RenderBuffers host = render(sphere_scene("", rotation));
    RenderBuffers vireon =
        render(sphere_scene(R"(, "shader": {"server": "ZEL_Vireon", "values": []})", rotation));
    ASSERT_EQ(host.width(), 64);
    ASSERT_EQ(vireon.width(), 64);
    int compared = 0;
    for (int i = 0; i < 64 * 64; ++i) {
      // Away from the silhouette (partly covered pixels) and from the
      // terminator, where a faceted sphere's shadow is not Lambert's.
      if (host.plane(3)[i] != 1.0f) continue;
      const float h = host.plane(0)[i] + host.plane(1)[i] + host.plane(2)[i];
      if (h < 0.02f) continue;
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(vireon.plane(c)[i], host.plane(c)[i], 1.0 / 255.0)
            << rotation << " pixel " << i << " channel " << c;
      ++compared;
    }
    EXPECT_GT(compared, 400) << rotation;
  }
}

// A wall facing the camera with a point light of linear falloff and range
// 10 at the camera: its centre pixel receives (1 - d / 10) of the light.
std::string wall_scene(double distance) {
  return R"({
  "render": {"width": 9, "height": 9, "samples": 1, "recursion_limit": 6},
  "camera": {"position": [0, 0, 0], "hfov": 20},
  "ambient": {"intensity": 0},
  "lights": [{"name": "Lamp", "type": "point", "position": [0, 0, 0], "intensity": 1.0,
              "falloff": "linear", "range": 10}],
  "surfaces": [{"name": "Wall", "color": [1, 1, 1], "diffuse": 1, "specular": 0,
                "shader": {"server": "ZEL_Vireon", "values": []}}],
  "objects": [{"name": "Wall", "position": [0, 0, )" +
         std::to_string(distance + 0.1) + R"(],
    "mesh": {"primitive": "box", "size": [20, 20, 0.2], "segments": [1, 1, 1], "surface": "Wall"}}]
})";
}

TEST_F(VireonLighting, PointLightLinearFalloffReachesTheShader) {
  struct Case {
    double distance, expected;
  } cases[] = {{6.0, 0.4}, {12.0, 0.0}, {2.5, 0.75}};
  for (const Case &c : cases) {
    RenderBuffers b = render(wall_scene(c.distance));
    const int centre = 4 * 9 + 4;
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(b.plane(ch)[centre], c.expected, 1e-3) << c.distance << " channel " << ch;
  }
}

}  // namespace
}  // namespace refhost

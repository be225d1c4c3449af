// The extra-light object seen through the whole renderer: a "ZEL_Vireon"
// wall in a scene without host lights is black, and lit by the vertices of
// a "ZEL_Sorvik" object in front of it. The object's mesh is one degenerate
// triangle (three points on a line), so it is never hit and only its
// vertices light the wall; its object light is switched off.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "refhost/render/render_session.h"
#include "tests/support/scene_render.h"

namespace refhost {
namespace {

class SorvikVertexLights : public ::testing::Test {
 protected:
  RenderBuffers render(const std::string &scene) const { return scene_.render(scene, 2); }
  zeltest::SceneRender scene_{"sorvik_vertex"};
};


std::string wall_scene(const std::string &custom_objects) {
  return R"({
  "render": {"width": 9, "height": 9, "samples": 1, "recursion_limit": 4},
  "camera": {"position": [0, 0, 0], "hfov": 20},
  "ambient": {"intensity": 0},
  "backdrop": {"color": [0, 0, 0]},
  "surfaces": [{"name": "Wall", "color": [1, 1, 1], "diffuse": 1, "specular": 0,
                "shader": {"server": "ZEL_Vireon", "values": []}},
               {"name": "Nothing", "color": [0, 0, 0]}],
  "objects": [{"name": "Wall", "position": [0, 0, 6.1],
               "mesh": {"primitive": "box", "size": [20, 20, 0.2], "segments": [1, 1, 1],
                        "surface": "Wall"}},
              {"name": "Bulbs",
               "mesh": {"points": [[-0.5, 0, 5], [0, 0, 5], [0.5, 0, 5]],
                        "polygons": [[0, 1, 2]], "surface": "Nothing"}}],
  "custom_objects": [)" +
         custom_objects + R"(]
})";
}

TEST_F(SorvikVertexLights, TheObjectsVerticesLightTheWall) {
  const RenderBuffers dark = render(wall_scene(""));
  const RenderBuffers lit = render(wall_scene(R"({"server": "ZEL_Sorvik", "object": "Bulbs",
      "values": [["Object light/Light intensity", 0],
                 ["Vertex light/Light intensity", 1.0],
                 ["Vertex light/Shadow", false]]})"));
  ASSERT_EQ(dark.width(), 9);
  ASSERT_EQ(lit.width(), 9);
  const int centre = 4 * 9 + 4;
  for (int c = 0; c < 3; ++c) {
    EXPECT_LT(dark.plane(c)[centre], 1e-6) << c;
    // Three vertices of a third each, one metre in front of the wall and
    // without falloff: Lambert's cosine of each at the centre point.
    EXPECT_NEAR(lit.plane(c)[centre], (1.0 + 2.0 / std::sqrt(1.25)) / 3.0, 2e-3) << c;
  }
  // Brighter at the centre, in front of the vertices, than at a corner.
  EXPECT_GT(lit.plane(0)[centre], lit.plane(0)[0]);
}

}  // namespace
}  // namespace refhost

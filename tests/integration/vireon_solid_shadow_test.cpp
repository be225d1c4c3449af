// The host's own shadow rays through a "ZEL_Vireon" "Solid": every surface
// they cross dims them by its transparency, whichever side the camera is
// said to see the solid from.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "refhost/render/render_session.h"
#include "tests/support/scene_render.h"

namespace refhost {
namespace {

// A host-shaded floor seen from straight above, lit by an area light at
// 45 degrees, and a glass cube (transparency 0.5) out of view: over the
// origin its shadow covers the middle of the view, far behind the camera it
// casts none there. The shadow rays run to points all over the light, most
// of them not along the light's centre (a ray aimed at a light is only
// edge-dimmed).
std::string floor_scene(const std::string &values, const char *cube_position) {
  return R"({
  "render": {"width": 8, "height": 8, "samples": 1, "recursion_limit": 8},
  "camera": {"position": [1, 5, 0], "rotation": [0, 90, 0], "hfov": 8},
  "ambient": {"intensity": 0},
  "lights": [{"name": "Panel", "type": "area", "position": [-14, 15, 0], "rotation": [90, 45, 0],
              "width": 6, "height": 6, "samples": 8, "intensity": 1.0, "shadows": true}],
  "surfaces": [
    {"name": "Floor", "color": [1, 1, 1], "diffuse": 1, "specular": 0},
    {"name": "Glass", "color": [1, 1, 1], "diffuse": 0, "specular": 0, "transparency": 0.5,
     "refraction_index": 1.0, "refraction_options": 1,
     "shader": {"server": "ZEL_Vireon", "values": [)" +
         values + R"(]}}],
  "objects": [
    {"name": "Floor", "mesh": {"primitive": "plane", "size": [20, 20], "segments": [1, 1],
                               "surface": "Floor"}},
    {"name": "Cube", "position": )" +
         cube_position + R"(,
     "mesh": {"primitive": "box", "size": [1, 1, 1], "segments": [1, 1, 1], "surface": "Glass"}}]
})";
}

TEST(VireonSolidShadow, AHostShadowRayIsDimmedByTheTransparencyAtEveryCrossing) {
  zeltest::SceneRender scene("vireon_solid_shadow");
  const RenderBuffers lit = scene.render(floor_scene("", "[0, 1, -40]"));
  const int centre = 4 * 8 + 4;
  const float open = lit.plane(0)[centre];
  ASSERT_GT(open, 0.1f);
  // "Color mode" "Solid" seen from each "Surface(Camera) side": in and out
  // of the cube, 0.5 x 0.5 of the light passes.
  for (const char *side : {"0", "1", "2", "3"}) {
    const RenderBuffers shadowed = scene.render(
        floor_scene(std::string(R"(["Color mode", 1], ["Surface(Camera) side", )") + side + "]",
                    "[0, 1, 0]"));
    EXPECT_NEAR(shadowed.plane(0)[centre] / open, 0.25, 2e-3) << "side " << side;
  }
}

}  // namespace
}  // namespace refhost

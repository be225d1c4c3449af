// Inside diffuse through the whole renderer: the light that comes out of a
// translucent surface takes the surface's base colour, the colour the
// undercoat leaves, not the raw colour the host hands in.
#include <gtest/gtest.h>

#include <string>

#include "refhost/render/render_session.h"
#include "tests/support/scene_render.h"

namespace refhost {
namespace {

// A red skin (a box) lit head-on, all of its diffuse light from inside
// ("Inside diffuse mixing" 1), with a blue self-lit sheet 0.045 mm beneath
// its front face that the undercoat probe finds. "Undercoat MIN angle" =
// "Undercoat MAX angle" = 90 degrees gives the undercoat full weight on the
// whole face.
std::string skin_scene(const char *undercoat_mixing) {
  return std::string(R"({
  "render": {"width": 16, "height": 16, "samples": 1, "recursion_limit": 8},
  "camera": {"position": [0, 0, 0], "hfov": 10},
  "ambient": {"intensity": 0},
  "lights": [{"name": "Sun", "type": "distant", "rotation": [0, 0, 0], "intensity": 1.0}],
  "surfaces": [
    {"name": "Skin", "color": [1, 0.05, 0.05], "diffuse": 1, "specular": 0,
     "shader": {"server": "ZEL_Vireon", "values": [
       ["Inside diffuse quality", 2], ["Inside diffuse angle", 90],
       ["Inside diffuse depth", 0.1], ["Inside diffuse mixing", 1],
       ["Undercoat mixing", )") +
         undercoat_mixing + R"(], ["Undercoat MAX angle", 90], ["Undercoat MIN angle", 90]]}},
    {"name": "Under", "color": [0.05, 0.05, 1], "diffuse": 0, "specular": 0, "luminosity": 1}],
  "objects": [
    {"name": "Skin", "position": [0, 0, 5],
     "mesh": {"primitive": "box", "size": [2, 2, 0.5], "segments": [1, 1, 1], "surface": "Skin"}},
    {"name": "Under", "position": [0, 0, 4.750045],
     "mesh": {"primitive": "box", "size": [1.9, 1.9, 0.00001], "segments": [1, 1, 1],
              "surface": "Under"}}]
})";
}

TEST(VireonInsideDiffuse, TheLightFromInsideTakesTheBaseColourAfterTheUndercoat) {
  zeltest::SceneRender scene("vireon_undercoat_inside_diffuse");
  const RenderBuffers plain = scene.render(skin_scene("0"));
  const RenderBuffers coated = scene.render(skin_scene("1"));
  const int centre = 8 * 16 + 8;
  // The light from inside is the same in both (the walks do not see the
  // undercoat); what it lights is red without the undercoat and blue with
  // it, so each channel scales by the ratio of the two colours.
  const float r0 = plain.plane(0)[centre], b0 = plain.plane(2)[centre];
  const float r1 = coated.plane(0)[centre], b1 = coated.plane(2)[centre];
  ASSERT_GT(r0, 0.01f);
  ASSERT_GT(b0, 0.0f);
  EXPECT_NEAR(r1 / r0, 0.05f, 1e-3f);
  EXPECT_NEAR(b1 / b0, 20.0f, 0.02f);
}

}  // namespace
}  // namespace refhost

// A "Solid" glass ball of "ZEL_Vireon" seen in a mirror must look as it
// does seen straight on from where the mirror puts the eye: the camera's
// ray, a mirror ray of the shader and a host mirror's reflected ray (which
// the shader shades as the camera's unless "Disable auto indirect" leaves
// it to the host) all reach the front of the ball from outside, enter its
// interior there and are absorbed over their way through it.
//
// A perfect mirror in the plane y = 0 seen from (x, y, z) shows what a
// camera at (x, -y, z), aimed at the reflected target, sees with nothing
// in between, upside down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "refhost/render/render_buffers.h"
#include "tests/support/scene_render.h"

namespace refhost {
namespace {

// The ball hangs in front of two self-lit walls (red and green) under a
// self-lit panel; the camera, low over a strip of mirror in front of it,
// looks down at the ball's image. The strip lies where the ball's own
// refracted rays do not reach. `mirror` is the
// mirror's surface, or empty for the view from the reflected eye with no
// mirror; `glass` is the ball's shader block, or empty for the host's
// own glass.
std::string solid_ball_scene(const std::string &mirror, const std::string &glass) {
  const bool reflected = mirror.empty();
  const std::string eye = reflected ? "-0.6" : "0.6";
  const std::string target = reflected ? "2" : "-2";
  std::string scene = R"({
  "render": {"width": 64, "height": 64, "samples": 1, "recursion_limit": 16},
  "camera": {"position": [0, )" + eye + R"(, -4], "target": [0, )" + target +
                      R"(, 5], "hfov": 30},
  "ambient": {"intensity": 0},
  "backdrop": {"color": [0.1, 0.1, 0.3]},
  "surfaces": [
    {"name": "Glass", "color": [1, 0.4, 0.3], "diffuse": 0, "specular": 0,
     "transparency": 0.9, "refraction_index": 1.5, "refraction_options": 1,
     "smoothing_angle": 89.5)" + glass + R"(},
    {"name": "Red", "color": [1, 0.1, 0.1], "diffuse": 0, "specular": 0, "luminosity": 1},
    {"name": "Green", "color": [0.1, 1, 0.1], "diffuse": 0, "specular": 0, "luminosity": 1},
    {"name": "Panel", "color": [1, 1, 0.8], "diffuse": 0, "specular": 0, "luminosity": 4})";
  if (!reflected) scene += ", " + mirror;
  scene += R"(],
  "objects": [
    {"name": "Glass", "position": [0, 2, 5],
     "mesh": {"primitive": "sphere", "radius": 1, "segments": [96, 48], "surface": "Glass"}},
    {"name": "Red", "position": [-1.5, 2.6, 9],
     "mesh": {"primitive": "box", "size": [3, 5, 0.2], "segments": [1, 1, 1], "surface": "Red"}},
    {"name": "Green", "position": [1.5, 2.6, 9],
     "mesh": {"primitive": "box", "size": [3, 5, 0.2], "segments": [1, 1, 1], "surface": "Green"}},
    {"name": "Panel", "position": [0.6, 3.5, 5.4],
     "mesh": {"primitive": "box", "size": [1.2, 0.1, 0.8], "segments": [1, 1, 1], "surface": "Panel"}})";
  if (!reflected)
    scene += R"(,
    {"name": "Mirror", "position": [0, 0, -1.5],
     "mesh": {"primitive": "plane", "size": [20, 5], "segments": [1, 1], "surface": "Mirror"}})";
  return scene + "]\n}";
}

// Perfect mirrors: reflection 1 and nothing else, of the shader or of the
// host.
const char *const kShaderMirror =
    R"({"name": "Mirror", "color": [1, 1, 1], "diffuse": 0, "specular": 0,
    "reflection": 1, "reflection_options": 1,
    "shader": {"server": "ZEL_Vireon", "values": []}})";
const char *const kHostMirror =
    R"({"name": "Mirror", "color": [1, 1, 1], "diffuse": 0, "specular": 0,
    "reflection": 1, "reflection_options": 1})";

// The ball of the shader, "Solid"; `more` adds settings.
std::string solid_glass(const std::string &more) {
  return R"(, "shader": {"server": "ZEL_Vireon",
    "values": [["Color mode", "Solid"], ["Edge reflection", 0])" + more + "]}";
}

// Largest difference of colour between `mirrored` and `direct` turned
// upside down, over the pixels where `direct` sees the ball (the object
// the camera aims at, in the middle of the frame); `count` is how many.
double largest_difference_on_ball(const RenderBuffers &mirrored, const RenderBuffers &direct,
                                  int *count) {
  const int w = direct.width(), h = direct.height();
  const float *object = direct.plane(kPlaneObjectId);
  const float ball = object[(h / 2) * w + w / 2];
  double largest = 0.0;
  *count = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int seen = (h - 1 - y) * w + x;
      if (object[seen] != ball) continue;
      ++*count;
      for (int c = 0; c < 3; ++c)
        largest = std::max(largest, std::fabs(static_cast<double>(mirrored.plane(c)[y * w + x]) -
                                              direct.plane(c)[seen]));
    }
  return largest;
}

TEST(SolidGlassInMirrors, LooksAsSeenFromTheReflectedEye) {
  zeltest::SceneRender scene("solid_glass_in_mirrors");
  const RenderBuffers direct = scene.render(solid_ball_scene("", solid_glass("")), 4, true);
  struct Case {
    const char *name;
    const char *mirror;
    std::string glass;
  } cases[] = {
      {"in a mirror of the shader", kShaderMirror, solid_glass("")},
      {"in a host mirror", kHostMirror, solid_glass(R"(, ["Disable auto indirect", false])")},
  };
  for (const Case &c : cases) {
    const RenderBuffers mirrored = scene.render(solid_ball_scene(c.mirror, c.glass), 4);
    ASSERT_EQ(mirrored.width(), direct.width()) << c.name;
    ASSERT_EQ(mirrored.height(), direct.height()) << c.name;
    int count = 0;
    EXPECT_LT(largest_difference_on_ball(mirrored, direct, &count), 2e-3) << c.name;
    EXPECT_GT(count, 300) << c.name;  // the ball is some 25 pixels across
  }
}

// With "Disable auto indirect" a host ray that did not come from the
// camera gets the edge effects alone and the host refracts it: by the
// normals it gave, so that the ball bends as the host's own glass does.
TEST(SolidGlassInMirrors, LeftToTheHostInAHostMirrorBendsAsTheHostsOwnGlass) {
  zeltest::SceneRender scene("solid_glass_in_mirrors_host");
  const RenderBuffers host = scene.render(solid_ball_scene(kHostMirror, ""), 4);
  const RenderBuffers glass = scene.render(solid_ball_scene(kHostMirror, solid_glass("")), 4);
  ASSERT_EQ(glass.width(), host.width());
  double largest = 0.0;
  const int n = host.width() * host.height();
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c)
      largest = std::max(largest, std::fabs(static_cast<double>(glass.plane(c)[i]) - host.plane(c)[i]));
  EXPECT_LT(largest, 2e-3);
}

}  // namespace
}  // namespace refhost

// Glass through the whole renderer: a "ZEL_Vireon" glass surface with no
// diffuse, specular or mirror must refract like the host's own shading of
// the same surface -- through the far side of the object, with total
// internal reflection inside it -- whatever its reflection options say; and
// a soft refraction cone must converge to that sharp refraction as its angle
// shrinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "refhost/render/render_session.h"
#include "tests/support/scene_render.h"

namespace refhost {
namespace {

class VireonRefraction : public ::testing::Test {
 protected:
  RenderBuffers render(const std::string &scene) const { return scene_.render(scene, 4); }
  zeltest::SceneRender scene_{"vireon_refraction"};
};

// A rotated glass block or a glass ball in front of two self-lit walls (red
// and green) above a self-lit floor, all three shaded by the host. `shader`
// is empty for the host's own glass or the shader block of the surface.
std::string glass_scene(const std::string &mesh, const std::string &shader) {
  return R"({
  "render": {"width": 48, "height": 48, "samples": 1, "recursion_limit": 16},
  "camera": {"position": [0, 0, 0], "hfov": 40},
  "ambient": {"intensity": 0},
  "backdrop": {"color": [0.1, 0.1, 0.3]},
  "surfaces": [
    {"name": "Glass", "color": [1, 1, 1], "diffuse": 0, "specular": 0, "transparency": 0.9,
     "refraction_index": 1.5, "refraction_options": 1, "smoothing_angle": 89.5)" +
         shader + R"(},
    {"name": "Red", "color": [1, 0.1, 0.1], "diffuse": 0, "specular": 0, "luminosity": 1},
    {"name": "Green", "color": [0.1, 1, 0.1], "diffuse": 0, "specular": 0, "luminosity": 1},
    {"name": "Floor", "color": [0.9, 0.9, 0.6], "diffuse": 0, "specular": 0, "luminosity": 1}],
  "objects": [
    {"name": "Glass", "position": [0, 0, 5], "rotation": [30, 25, 0], "mesh": )" +
         mesh + R"(},
    {"name": "Red", "position": [-1.5, 0.5, 9],
     "mesh": {"primitive": "box", "size": [3, 5, 0.2], "segments": [1, 1, 1], "surface": "Red"}},
    {"name": "Green", "position": [1.5, 0.5, 9],
     "mesh": {"primitive": "box", "size": [3, 5, 0.2], "segments": [1, 1, 1], "surface": "Green"}},
    {"name": "Floor", "position": [0, -1.5, 5],
     "mesh": {"primitive": "plane", "size": [20, 20], "segments": [1, 1], "surface": "Floor"}}]
})";
}

const char *const kBlock =
    R"({"primitive": "box", "size": [1.4, 1.4, 1.4], "segments": [1, 1, 1], "surface": "Glass"})";
const char *const kBall =
    R"({"primitive": "sphere", "radius": 1, "segments": [96, 48], "surface": "Glass"})";

std::string vireon(const std::string &values) {
  return R"(, "shader": {"server": "ZEL_Vireon", "values": [)" + values + "]}";
}

struct Difference {
  double largest = 0.0, mean = 0.0;
};

// Per channel over the whole frame (the pixels off the glass are the same
// host shading in both).
Difference compare(const RenderBuffers &a, const RenderBuffers &b) {
  Difference d;
  const int n = a.width() * a.height();
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      const double e = std::fabs(static_cast<double>(a.plane(c)[i]) - b.plane(c)[i]);
      d.largest = std::max(d.largest, e);
      d.mean += e / (3.0 * n);
    }
  return d;
}

TEST_F(VireonRefraction, GlassRefractsLikeTheHostsOwnWhateverItsReflectionOptions) {
  struct Case {
    const char *name, *mesh, *reflection;
  } cases[] = {
      {"block", kBlock, ""},
      {"block, reflection options 0", kBlock, R"(, "reflection_options": 0)"},
      {"ball", kBall, ""},
  };
  for (const Case &c : cases) {
    const RenderBuffers host = render(glass_scene(c.mesh, c.reflection));
    for (const char *edge : {"", R"(["Edge reflection", 0])"}) {
      const RenderBuffers glass = render(glass_scene(c.mesh, std::string(c.reflection) + vireon(edge)));
      ASSERT_EQ(glass.width(), host.width());
      const Difference d = compare(glass, host);
      EXPECT_LT(d.largest, 2e-3) << c.name << " " << edge;
    }
  }
}

TEST_F(VireonRefraction, ASoftRefractionConeConvergesToTheSharpRefraction) {
  const RenderBuffers host = render(glass_scene(kBall, ""));
  // A cone of a third of a degree is the sharp refraction; one of 6 degrees
  // blurs the picture through the ball but keeps its light.
  const RenderBuffers narrow = render(glass_scene(
      kBall, vireon(R"(["Soft refraction quality", 4], ["Soft refraction angle", 0.3])")));
  const Difference n = compare(narrow, host);
  EXPECT_LT(n.largest, 5e-3);
  const RenderBuffers wide = render(glass_scene(
      kBall, vireon(R"(["Soft refraction quality", 4], ["Soft refraction angle", 6])")));
  const Difference w = compare(wide, host);
  EXPECT_LT(w.mean, 0.01);
  EXPECT_GT(w.largest, n.largest);  // the cone does blur
}

}  // namespace
}  // namespace refhost

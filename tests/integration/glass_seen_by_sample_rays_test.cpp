// Glass seen by the shader's own rays through the whole renderer: a glass
// ball of "ZEL_Vireon" seen in a mirror, through a clear pane or by the
// radiosity samples of a floor, all three of the shader, must bend light as
// the host's own glass of the same surface does in the same place. Those
// rays leave a surface that does not refract (index 1 on both sides) and
// reach the front of the glass from outside: they enter its material there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "host/light_passes.h"
#include "refhost/render/render_buffers.h"
#include "tests/support/scene_render.h"

namespace refhost {
namespace {

class GlassSeenBySampleRays : public ::testing::Test {
 protected:
  zeltest::SceneRender scene_{"glass_seen_by_sample_rays"};
};

// A clear ball of index 1.5 with no diffuse, specular or mirror; `shader`
// is empty for the host's own glass, else the shader block of the surface.
std::string glass_surface(const std::string &shader) {
  return R"({"name": "Glass", "color": [1, 1, 1], "diffuse": 0, "specular": 0,
    "transparency": 0.9, "refraction_index": 1.5, "refraction_options": 1,
    "smoothing_angle": 89.5)" +
         shader + "}";
}

// The ball in front of two self-lit walls (red and green) and a self-lit
// panel above it, over a floor of the shader whose surface `floor` gives
// (name "Floor"); `extra` adds surfaces and objects (each list starting
// with a comma). The camera looks down at the ball and at the floor in
// front of it: a mirror floor shows the ball twice, straight ahead and
// mirrored below.
std::string ball_scene(const std::string &glass, const std::string &floor,
                       const std::string &extra_surfaces, const std::string &extra_objects) {
  return R"({
  "render": {"width": 64, "height": 64, "samples": 1, "recursion_limit": 16},
  "camera": {"position": [0, 0.5, -4], "target": [0, -1.9, 7.3], "hfov": 40},
  "ambient": {"intensity": 0},
  "backdrop": {"color": [0.1, 0.1, 0.3]},
  "surfaces": [)" +
         glass_surface(glass) + ", " + floor + R"(,
    {"name": "Red", "color": [1, 0.1, 0.1], "diffuse": 0, "specular": 0, "luminosity": 1},
    {"name": "Green", "color": [0.1, 1, 0.1], "diffuse": 0, "specular": 0, "luminosity": 1},
    {"name": "Panel", "color": [1, 1, 0.8], "diffuse": 0, "specular": 0, "luminosity": 4})" +
         extra_surfaces + R"(],
  "objects": [
    {"name": "Glass", "position": [0, 0, 5],
     "mesh": {"primitive": "sphere", "radius": 1, "segments": [96, 48], "surface": "Glass"}},
    {"name": "Red", "position": [-1.5, 0.5, 9],
     "mesh": {"primitive": "box", "size": [3, 5, 0.2], "segments": [1, 1, 1], "surface": "Red"}},
    {"name": "Green", "position": [1.5, 0.5, 9],
     "mesh": {"primitive": "box", "size": [3, 5, 0.2], "segments": [1, 1, 1], "surface": "Green"}},
    {"name": "Panel", "position": [0.6, 3, 5.4],
     "mesh": {"primitive": "box", "size": [1.2, 0.1, 0.8], "segments": [1, 1, 1], "surface": "Panel"}},
    {"name": "Floor", "position": [0, -1.5, 5],
     "mesh": {"primitive": "plane", "size": [20, 20], "segments": [1, 1], "surface": "Floor"}})" +
         extra_objects + R"(]
})";
}

std::string vireon(const std::string &values) {
  return R"(, "shader": {"server": "ZEL_Vireon", "values": [)" + values + "]}";
}

// A perfect mirror of the shader (reflection 1, nothing else).
std::string mirror_floor(const std::string &values) {
  return R"({"name": "Floor", "color": [1, 1, 1], "diffuse": 0, "specular": 0,
    "reflection": 1, "reflection_options": 1)" +
         vireon(values) + "}";
}

// A white floor lit by nothing but what its radiosity samples find.
const char *const kRadiosityFloor =
    R"({"name": "Floor", "color": [1, 1, 1], "diffuse": 1, "specular": 0,
    "shader": {"server": "ZEL_Vireon", "values": [["Radiosity quality", 3],
      ["Radiosity addition", 1.0], ["Radiosity type", 0]]}})";

// A clear pane of the shader that does not refract (index 1) between the
// camera and the ball, over a self-lit floor of the host.
const char *const kHostFloor =
    R"({"name": "Floor", "color": [0.9, 0.9, 0.6], "diffuse": 0, "specular": 0, "luminosity": 1})";
const char *const kPaneSurface =
    R"(, {"name": "Pane", "color": [1, 1, 1], "diffuse": 0, "specular": 0,
    "transparency": 1, "refraction_index": 1, "refraction_options": 1,
    "shader": {"server": "ZEL_Vireon", "values": []}})";
const char *const kPane = R"(, {"name": "Pane", "position": [0, -0.5, 2.5],
     "mesh": {"primitive": "box", "size": [6, 4, 0.05], "segments": [1, 1, 1], "surface": "Pane"}})";

// Largest difference of any pixel in the three planes from `first` on.
double largest_difference(const RenderBuffers &a, const RenderBuffers &b, int first) {
  double largest = 0.0;
  const int n = a.width() * a.height();
  for (int i = 0; i < n; ++i)
    for (int c = first; c < first + 3; ++c)
      largest = std::max(largest, std::fabs(static_cast<double>(a.plane(c)[i]) - b.plane(c)[i]));
  return largest;
}

// The colour, and the radiosity the camera's points gathered. What the
// camera sees through the ball is left out of the latter: the host shades
// the floor seen through its own glass as it shades the camera's, with the
// whole sampling budget, where the rays of the shader's glass spend less.
constexpr int kColour = 0;
constexpr int kRadiosity = kPlanePasses + 3 * HOST_PASS_RADIOSITY;

TEST_F(GlassSeenBySampleRays, GlassBendsLikeTheHostsOwnWhereverTheRayComesFrom) {
  struct Case {
    const char *name;
    std::string floor, surfaces, objects;
    int planes;
    double tolerance;
  } cases[] = {
      {"in a mirror", mirror_floor(""), "", "", kColour, 2e-3},
      {"in a mirror of narrow soft reflection",
       mirror_floor(R"(["Soft reflection quality", 3], ["Soft reflection angle", 0.2])"), "", "",
       kColour, 5e-3},
      {"through a clear pane", kHostFloor, kPaneSurface, kPane, kColour, 2e-3},
      {"by radiosity samples", kRadiosityFloor, "", "", kRadiosity, 0.02},
  };
  for (const Case &c : cases) {
    const bool passes = c.planes != kColour;
    const RenderBuffers host = scene_.render(ball_scene("", c.floor, c.surfaces, c.objects), 4, passes);
    const RenderBuffers glass =
        scene_.render(ball_scene(vireon(""), c.floor, c.surfaces, c.objects), 4, passes);
    ASSERT_EQ(glass.width(), host.width()) << c.name;
    EXPECT_LT(largest_difference(glass, host, c.planes), c.tolerance) << c.name;
  }
}

}  // namespace
}  // namespace refhost

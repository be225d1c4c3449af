// The light and specular gradient inputs through a whole render: a scene
// puts a gradient over "Light Indicate Angle" or "Specular Angle" on layer
// 1's "Specular gain" of a "ZEL_Vireon" wall lit by one point light and
// nothing else. The gradient gives the input's value itself, so the wall's
// colour divided by that of the same wall with a constant gain of 1 is the
// input at each pixel: the angle between the normal and the direction to
// the light, or between the normal and the half vector of the view and the
// light. Two light positions show that it follows the light.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "refhost/render/render_buffers.h"
#include "tests/support/scene_render.h"

namespace {

using refhost::RenderBuffers;

struct V3 {
  double x, y, z;
};
V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 unit(V3 a) {
  const double l = std::sqrt(dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}
double angle(double c) { return std::acos(c < -1 ? -1 : c > 1 ? 1 : c); }

const V3 kCamera{0, 0, -4};
const V3 kNormal{0, 0, -1};  // the wall at z = 1 faces the camera

// `keys` over `input` on the gain of the layer the pop-up shows, layer 1;
// the other layers give nothing.
std::string scene(V3 light, const std::string &input, const std::string &keys) {
  auto num = [](double v) { return std::to_string(v); };
  return R"({
  "render": {"width": 24, "height": 18, "samples": 1},
  "camera": {"name": "Camera", "position": [0, 0, -4], "target": [0, 0, 1]},
  "ambient": {"intensity": 0},
  "backdrop": {"color": [0, 0, 0]},
  "lights": [{"name": "Key", "type": "point", "position": [)" +
         num(light.x) + ", " + num(light.y) + ", " + num(light.z) + R"(], "intensity": 1}],
  "surfaces": [{"name": "Wall", "color": [1, 1, 1], "diffuse": 0, "specular": 1,
     "glossiness": 0.05,
     "shader": {"server": "ZEL_Vireon",
                "values": [["Layer-2/Specular gain", 0], ["Layer-3/Specular gain", 0],
                           ["Layer-4/Specular gain", 0], ["Layer-5/Specular gain", 0],
                           ["Layer-6/Specular gain", 0]],
                "textures": [{"control": "Specular gain",
                              "gradients": [{"input": ")" +
         input + R"(", "keys": )" + keys + R"(}]}]}}],
  "objects": [
    {"name": "Wall", "position": [0, 0, 1], "surface": "Wall",
     "mesh": {"points": [[-2, -1.5, 0], [2, -1.5, 0], [2, 1.5, 0], [-2, 1.5, 0]],
              "polygons": [[0, 3, 2, 1]]}}
  ]
})";
}

TEST(SpecularLightInputsRender, AGainOverALightInputFollowsTheLightBeingEvaluated) {
  const struct {
    const char *input;
    double (*value)(V3 P, V3 light);
  } inputs[] = {
      {"Light Indicate Angle",
       [](V3 P, V3 light) { return angle(dot(kNormal, unit(sub(light, P)))); }},
      {"Specular Angle",
       [](V3 P, V3 light) {
         const V3 half = unit(add(unit(sub(kCamera, P)), unit(sub(light, P))));
         return angle(dot(kNormal, half));
       }},
  };
  const V3 lights[] = {{-1.5, 0.5, -2}, {2.5, -1, -0.5}};
  zeltest::SceneRender render("specular_light_inputs");
  for (const auto &in : inputs) {
    SCOPED_TRACE(in.input);
    for (const V3 &light : lights) {
      SCOPED_TRACE("light at x = " + std::to_string(light.x));
      // The gain is the input's value, in radians; the reference has gain 1.
      const RenderBuffers got =
          render.render(scene(light, in.input, "[[-100, -100], [100, 100]]"), 4, true);
      const RenderBuffers ref =
          render.render(scene(light, in.input, "[[-100, 1], [100, 1]]"), 4, false);
      const int n = got.width() * got.height();
      double brightest = 0.0;
      for (int i = 0; i < n; ++i) brightest = std::fmax(brightest, ref.plane(0)[i]);
      ASSERT_GT(brightest, 0.0);
      int seen = 0, wrong = 0;
      std::string first;
      for (int i = 0; i < n; ++i) {
        if (got.plane(refhost::kPlaneObjectId)[i] == 0.0f) continue;
        if (ref.plane(0)[i] < 1e-3 * brightest) continue;  // too dim to divide by
        const V3 P{got.plane(refhost::kPlanePositionX)[i], got.plane(refhost::kPlanePositionY)[i],
                   got.plane(refhost::kPlanePositionZ)[i]};
        const double expected = in.value(P, light);
        const double measured = got.plane(0)[i] / ref.plane(0)[i];
        ++seen;
        if (std::fabs(measured - expected) <= 2e-3 + 1e-3 * expected) continue;
        if (wrong++ == 0)
          first = "pixel " + std::to_string(i) + ": " + std::to_string(measured) +
                  " instead of " + std::to_string(expected);
      }
      EXPECT_GT(seen, n / 4);
      EXPECT_EQ(wrong, 0) << first;
    }
  }
}

}  // namespace

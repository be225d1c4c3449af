// Caustics seen through the whole renderer, held to what light can do: a
// glass object cannot send more light to the floor than it intercepts, and
// what it sends comes from the light that reaches it.
//
// The floor is a white "ZEL_Vireon" surface with caustics sampling (its
// pixel value is the irradiance it receives), seen straight from above by
// a narrow camera far away, so that every pixel covers the same floor
// area. Pixels that see the glass rather than the floor (their diffuse
// buffer is not the floor's 1) are left out of every sum.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "refhost/render/render_buffers.h"
#include "tests/support/scene_render.h"

namespace refhost {
namespace {

constexpr int kSize = 96;

// The glass of the repro scenes: a clear ball of index 1.5 with edge
// reflection, shaded by the shader; `soft` is its "Soft refraction angle"
// in degrees (0: sharp refraction).
std::string glass_surface(double soft) {
  return R"({"name": "Glass", "color": [1, 1, 1], "diffuse": 0, "specular": 0.8,
    "glossiness": 0.85, "reflection": 0.05, "transparency": 0.95, "refraction_index": 1.5,
    "reflection_options": 1, "refraction_options": 1, "smoothing_angle": 89.5,
    "shader": {"server": "ZEL_Vireon", "values": [["Soft refraction quality", )" +
         std::string(soft > 0.0 ? "3" : "0") + R"(], ["Link to glossiness#2", false],
      ["Soft refraction angle", )" +
         std::to_string(soft) + R"(], ["Edge reflection", 1.0]]}})";
}

// The floor seen from (cx, 20, cz) over a square `width` metres wide; the
// light and the objects are given as JSON.
std::string floor_scene(double cx, double cz, double width, const std::string &light,
                        const std::string &surfaces, const std::string &objects) {
  const double hfov = 2.0 * std::atan(width / 2.0 / 20.0) * 180.0 / std::numbers::pi;
  return R"({
  "render": {"width": )" + std::to_string(kSize) + R"(, "height": )" + std::to_string(kSize) +
         R"(, "samples": 1, "recursion_limit": 10},
  "camera": {"position": [)" + std::to_string(cx) + ", 20, " + std::to_string(cz) +
         R"(], "target": [)" + std::to_string(cx) + ", 0, " + std::to_string(cz) +
         R"(], "up": [0, 0, 1], "hfov": )" + std::to_string(hfov) + R"(},
  "ambient": {"intensity": 0},
  "backdrop": {"color": [0, 0, 0]},
  "lights": [)" + light + R"(],
  "surfaces": [{"name": "Floor", "color": [1, 1, 1], "diffuse": 1, "specular": 0,
    "shader": {"server": "ZEL_Vireon", "values": [["Caustics quality", 4]]}})" +
         surfaces + R"(],
  "objects": [{"name": "Floor", "mesh": {"primitive": "plane", "size": [12, 12],
    "segments": [1, 1], "surface": "Floor"}})" + objects + R"(]
})";
}

class CausticsEnergy : public ::testing::Test {
 protected:
  RenderBuffers render(const std::string &scene) const { return scene_.render(scene, 4); }
  zeltest::SceneRender scene_{"caustics_energy"};
};

bool sees_floor(const RenderBuffers &b, int i) {
  return b.plane(render_buffer_plane(2))[i] == 1.0f;
}

// A glass ball of radius 0.5 held 1.5 above the floor under a point light
// 14 away at 45 degrees: its shadow and caustic lie clear of the floor
// below the ball, and the light crossing the ball's cross-section is
// pi r^2 (the light gives irradiance 1 at any distance).
TEST_F(CausticsEnergy, TheFloorUnderAGlassBallGainsLessThanTheBallIntercepts) {
  const std::string light =
      R"({"name": "Key", "type": "point", "position": [-9.9, 11.4, 0], "intensity": 1,
          "falloff": "none", "shadows": true})";
  const std::string ball = R"(, {"name": "Ball", "position": [0, 1.5, 0],
    "mesh": {"primitive": "sphere", "radius": 0.5, "segments": [96, 48], "surface": "Glass"}})";
  const double width = 4.0, pixel_area = (width / kSize) * (width / kSize);
  const double intercepted = std::numbers::pi * 0.5 * 0.5;
  const RenderBuffers bare = render(floor_scene(1.5, 0.0, width, light, "", ""));
  for (double soft : {0.0, 6.0}) {
    const RenderBuffers glass =
        render(floor_scene(1.5, 0.0, width, light, ", " + glass_surface(soft), ball));
    double excess = 0.0, shadow = 0.0;
    int floor_pixels = 0;
    for (int i = 0; i < kSize * kSize; ++i) {
      if (!sees_floor(glass, i) || !sees_floor(bare, i)) continue;
      ++floor_pixels;
      const double d = glass.plane(1)[i] - bare.plane(1)[i];
      if (d > 0.0) excess += d * pixel_area;
      else shadow -= d * pixel_area;
    }
    EXPECT_GT(floor_pixels, kSize * kSize * 3 / 4) << soft;
    // The ball stands in the light: it does shadow the floor.
    EXPECT_GT(shadow, 0.2 * intercepted) << soft;
    EXPECT_LT(excess, intercepted) << "soft refraction " << soft;
  }
}

// Whether the straight way from floor point (u, 0, v) to `light` passes
// through the ball at `centre` of radius r: the ball's geometric shadow.
bool in_shadow(double u, double v, const double light[3], const double centre[3], double r) {
  const double p[3] = {u, 0.0, v};
  double d[3], m[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = light[i] - p[i];
    m[i] = p[i] - centre[i];
  }
  const double a = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  const double b = m[0] * d[0] + m[1] * d[1] + m[2] * d[2];
  const double c = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] - r * r;
  const double disc = b * b - a * c;
  return disc > 0.0 && -b - std::sqrt(disc) > 0.0;
}

// A sharp glass ball of radius 0.5 with its centre 0.6 above the floor,
// under a light 14 away at 45 degrees: the floor lies near the ball's focus
// (about 1.5 radii beyond the centre, along the light), so the ball gathers
// the light it intercepts into a bright spot within its shadow, brighter
// than the openly lit floor; all it sends is less than it intercepts. A
// spot aimed at the ball with a narrow cone (4 degrees, 1 degree edge)
// makes the same caustic, and the floor beyond its beam stays black.
TEST_F(CausticsEnergy, ASharpGlassBallFocusesTheLightItInterceptsIntoItsShadow) {
  const double light[3] = {-9.9, 10.5, 0.0}, centre[3] = {0.0, 0.6, 0.0}, r = 0.5;
  struct Case {
    const char *name, *light;
    double beam;  // degrees from the light's axis beyond which no light falls; 0: none
  } cases[] = {
      {"point", R"({"name": "Key", "type": "point", "position": [-9.9, 10.5, 0],
          "intensity": 1, "falloff": "none", "shadows": true})", 0.0},
      {"spot", R"({"name": "Key", "type": "spot", "position": [-9.9, 10.5, 0],
          "rotation": [90, 45, 0], "cone_angle": 4, "cone_edge": 1, "intensity": 1,
          "falloff": "none", "shadows": true})", 4.0 + 1.0 + 1.0},
  };
  const std::string ball = R"(, {"name": "Ball", "position": [0, 0.6, 0],
    "mesh": {"primitive": "sphere", "radius": 0.5, "segments": [96, 48], "surface": "Glass"}})";
  const double cx = 1.0, width = 3.0, pixel_area = (width / kSize) * (width / kSize);
  const double intercepted = std::numbers::pi * r * r;
  // The light's axis, towards the ball's centre.
  double axis[3];
  for (int i = 0; i < 3; ++i) axis[i] = centre[i] - light[i];
  const double axis_length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  for (const Case &c : cases) {
    const RenderBuffers bare = render(floor_scene(cx, 0.0, width, c.light, "", ""));
    const RenderBuffers glass =
        render(floor_scene(cx, 0.0, width, c.light, ", " + glass_surface(0.0), ball));
    double in_spot = 0.0, excess = 0.0, brightest = 0.0, lit = 0.0, beyond = 0.0;
    int shadow_pixels = 0, beyond_pixels = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const int i = y * kSize + x;
        if (!sees_floor(glass, i) || !sees_floor(bare, i)) continue;
        // Image right is +x, image up +z.
        const double u = cx + ((x + 0.5) / kSize - 0.5) * width;
        const double v = (0.5 - (y + 0.5) / kSize) * width;
        const double g = glass.plane(1)[i], e = bare.plane(1)[i];
        if (g > e) excess += (g - e) * pixel_area;
        const double to[3] = {u - light[0], -light[1], v - light[2]};
        const double cosine = (to[0] * axis[0] + to[1] * axis[1] + to[2] * axis[2]) /
                              (axis_length * std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]));
        if (c.beam > 0.0 && cosine < std::cos(c.beam * std::numbers::pi / 180.0)) {
          ++beyond_pixels;
          beyond = std::fmax(beyond, g);
        }
        if (!in_shadow(u, v, light, centre, r)) continue;
        ++shadow_pixels;
        in_spot += g * pixel_area;
        brightest = std::fmax(brightest, g);
        lit = std::fmax(lit, e);
      }
    }
    EXPECT_GT(shadow_pixels, 200) << c.name;
    EXPECT_GT(brightest, 3.0 * lit) << c.name << ": the focus outshines the openly lit floor";
    EXPECT_GT(in_spot, 0.12 * intercepted) << c.name << ": light the ball gathers into its shadow";
    EXPECT_LT(excess, intercepted) << c.name;
    if (c.beam > 0.0) {
      EXPECT_GT(beyond_pixels, kSize * kSize / 20) << c.name;
      EXPECT_LT(beyond, 0.01) << c.name << ": the brightest floor pixel beyond the beam";
    }
  }
}

// A spot straight down from 4 above the floor, with a cone of half-angle
// 20 degrees (1.46 on the floor), lights the top of a glass column that
// stands at its edge; the floor samples the light over a "Caustics angle"
// of 60 degrees, so that from just outside the beam the column lies in
// the cone of directions around the light. Light that enters the column's
// top inside the beam leaves it close by: outside the beam, beyond that
// margin, the floor stays black.
TEST_F(CausticsEnergy, NoCausticLightFallsOutsideASpotsCone) {
  const std::string light =
      R"({"name": "Spot", "type": "spot", "position": [0, 4, 0], "rotation": [0, 90, 0],
          "cone_angle": 20, "cone_edge": 5, "intensity": 1, "falloff": "none",
          "shadows": true})";
  struct Case {
    const char *name;
    double soft;  // the column's "Soft refraction angle"
  } cases[] = {{"clear", 0.0}, {"frosted", 25.0}};
  for (const Case &c : cases) {
    const std::string column = R"(, {"name": "Column", "color": [1, 1, 1], "diffuse": 0,
      "specular": 0, "transparency": 0.9, "refraction_index": 1.45, "refraction_options": 1,
      "smoothing_angle": 30,
      "shader": {"server": "ZEL_Vireon", "values": [["Soft refraction quality", )" +
                               std::string(c.soft > 0.0 ? "3" : "0") +
                               R"(], ["Link to glossiness#2", false], ["Soft refraction angle", )" +
                               std::to_string(c.soft) + "]]}}";
    const std::string objects = R"(, {"name": "Column", "position": [1.0, 0.6, 0],
      "mesh": {"primitive": "box", "size": [0.4, 1.2, 0.4], "segments": [1, 1, 1],
        "surface": "Column"}})";
    const double width = 5.0;
    const RenderBuffers b = render(floor_scene(0.0, 0.0, width, light, column, objects));
    const double beam = 4.0 * std::tan(20.0 * std::numbers::pi / 180.0);
    double inside = 0.0, outside = 0.0;
    int outside_pixels = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const int i = y * kSize + x;
        if (!sees_floor(b, i)) continue;
        const double u = ((x + 0.5) / kSize - 0.5) * width;
        const double v = ((y + 0.5) / kSize - 0.5) * width;
        const double r = std::hypot(u, v), g = b.plane(1)[i];
        if (r < beam * 0.8) inside = std::fmax(inside, g);
        if (r > beam + 0.3 && r < width / 2.0) {
          ++outside_pixels;
          outside = std::fmax(outside, g);
        }
      }
    }
    EXPECT_GT(inside, 0.5) << c.name;  // the beam lights the floor
    EXPECT_GT(outside_pixels, kSize * kSize / 8) << c.name;
    EXPECT_LT(outside, 0.01) << c.name << ": the brightest floor pixel outside the beam";
  }
}

}  // namespace
}  // namespace refhost

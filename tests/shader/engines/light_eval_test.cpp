/*
 * Checks the light helpers in two ways: falloff, cone weight, direction and frame as direct calls
 * with hand-computed results, and shadowing through a scripted ray function. For shadows, a test
 * leaves a list of hits in file-level globals, and the fixture plugs shade_hits and shadow_options
 * into the access record and the service table. The evaluator under test then draws one hit per
 * ray it shoots and gets a miss once the list runs out. Because the list and its position are
 * globals, the hits must be set and the call counter put back to zero before each evaluation.
 */
#include "shader/engines/light_eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "extralight/extra_light_records.h"
#include "host/object_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "shader/core/ray_context.h"
#include "shader/core/shade_point.h"
#include "shader/core/shader_instance.h"

namespace {

// At range 10, code 1 falls linearly and is clamped at the range: 1 - 6/10 = 0.4, and 0 at both 10
// and 12. Code 2 gives range/d = 10/5 = 2 and code 3 its square, 4, so both exceed 1 inside the
// range. Codes 0 and 7 leave the light unchanged.
TEST(LightEval, FalloffFactorsByCode) {
  struct Case {
    int code;
    double range, d, expected;
  } cases[] = {
      {1, 10, 12, 0.0}, {1, 10, 6, 0.4}, {1, 10, 10, 0.0}, {2, 10, 5, 2.0},
      {3, 10, 5, 4.0},  {0, 10, 5, 1.0}, {7, 10, 5, 1.0},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(falloff_factor(c.code, c.range, c.d), c.expected, 1e-12) << c.code << " " << c.d;
}

TEST(LightEval, ConeWeightShapes) {
  const double angle = 1.0;
  EXPECT_EQ(cone_weight(-1.0, 0.0, 0.5), 1.0);  // no cone: everything counts
  EXPECT_NEAR(cone_weight(1.0, angle, 0.0), 1.0, 1e-12);
  // Half the cone angle maps to pi/4, so the base is about 0.707; raised to 2^-2.5, about 0.177,
  // it gives a weight near 0.94.
  EXPECT_NEAR(cone_weight(std::cos(angle / 2), angle, 0.0),
              std::pow(std::cos(std::numbers::pi / 4), std::pow(2.0, -2.5)), 1e-12);
  // With the last argument at 1 the lit part shrinks to a narrow core. These two lines bracket its
  // edge between 1/33 and 1/31 of the angle, about 0.030 and 0.032 rad.
  EXPECT_GT(cone_weight(std::cos(angle / 33), angle, 1.0), 0.0);
  EXPECT_EQ(cone_weight(std::cos(angle / 31), angle, 1.0), 0.0);
  EXPECT_EQ(cone_weight(std::cos(angle * 1.01), angle, 0.0), 0.0);  // beyond the cone
}

TEST(LightEval, DirectionsToHostLightsAndExtraElements) {
  ShaderInstance inst{};
  SceneLightRecord lights[2]{};
  lights[0].type = 0;
  lights[0].forward[1] = -2.0;  // a distant light shining down
  lights[1].type = 1;
  lights[1].position[0] = 3.0;
  lights[1].position[2] = 4.0;
  inst.lights = lights;
  inst.light_count = 2;
  ExtraLightElement elements[1]{};
  elements[0].worldPosition[1] = 2.0f;
  ExtraLightBlock block{};
  block.vertexCount = 1;
  block.vertexElements = elements;
  // The block array ends in a null pointer that extra_light_count does not include.
  ExtraLightBlock *blocks[] = {&block, nullptr};
  inst.extra_lights = blocks;
  inst.extra_light_count = 1;

  const double origin[3] = {0, 0, 0};
  double dir[3];
  // The third argument picks the kind of light: -1 reads the host light at the given index, 0 or
  // more an element of the extra light block at that index. The distant light's forward vector (0,
  // -2, 0) is reversed and normalised, so the direction towards it is (0, 1, 0).
  EXPECT_EQ(light_direction(&inst, 0, -1, origin, dir), kDistantLightDistance);
  EXPECT_NEAR(dir[1], 1.0, 1e-12);
  // The light at (3, 0, 4) is 5 units away, which makes the x component 3/5 = 0.6.
  EXPECT_NEAR(light_direction(&inst, 1, -1, origin, dir), 5.0, 1e-12);
  EXPECT_NEAR(dir[0], 0.6, 1e-12);
  EXPECT_NEAR(light_direction(&inst, 0, 0, origin, dir), 2.0, 1e-12);
  EXPECT_NEAR(dir[1], 1.0, 1e-12);
  // Without a light the distance is that of a distant light and the direction is left as the
  // caller had it, so a caller must not read it as a result.
  double keep[3] = {7, 7, 7};
  EXPECT_EQ(light_direction(&inst, -1, -1, origin, keep), kDistantLightDistance);
  EXPECT_EQ(keep[0], 7.0);

  const double normal[3] = {1, 0, 0};
  double Z[3], X[3], Y[3];
  // The frame is only checked for what holds whichever way it is turned about the light's
  // direction: Z and X are perpendicular and Y has unit length.
  light_frame(&inst, 1, -1, origin, normal, {Z, X, Y});
  EXPECT_NEAR(Z[0] * X[0] + Z[1] * X[1] + Z[2] * X[2], 0.0, 1e-12);
  EXPECT_NEAR(Y[0] * Y[0] + Y[1] * Y[1] + Y[2] * Y[2], 1.0, 1e-12);
}

// Shadow rays towards an extra light or an object light, with the hits the
// test's rayShade reports one after the other. The shaded object is item
// 10, the light's own object item 30, anything else item 20.
constexpr uintptr_t kSelf = 10, kOther = 20, kLightObject = 30;

// The ids are plain integers in pointer form. They serve for comparison and must not be
// dereferenced.
HostItemID item_id(uintptr_t n) { return reinterpret_cast<HostItemID>(n); }

struct Hit {
  double distance;
  uintptr_t object;
  double transparency;
  double colour[3];
  double filter;  // what the surface's nested answer leaves in the filter slot
  double luminous;
};
// Points into a vector owned by the running test, which has to outlive the evaluation that reads
// it.
const Hit *g_hits = nullptr;
int g_hit_count = 0, g_shade_calls = 0;
uint32_t g_other_options = HOST_OSHAD_CAST;
RayContext *g_query = nullptr;

// Distances count from the origin of the ray being answered. With two hits at 0.5, the second
// therefore lies half a unit past wherever the evaluator started its second ray.
double shade_hits(const double origin[3], const double dir[3], LWShaderAccess *out) {
  const int i = g_shade_calls++;
  if (i >= g_hit_count) return -1.0;
  const Hit &h = g_hits[i];
  for (int c = 0; c < 3; ++c) {
    out->wPos[c] = origin[c] + dir[c] * h.distance;
    out->color[c] = h.colour[c];
    out->wNorm[c] = -dir[c];
  }
  out->objID = item_id(h.object);
  out->transparency = h.transparency;
  out->luminous = h.luminous;
  // The filter travels through the ray context and not the access record, so it is written here as
  // a nested surface evaluation would leave it.
  g_query->answered_colour_filter = h.filter;
  return h.distance;
}

// The shaded object's entry stays at 7 throughout; cases about its own shadows vary
// pt_.shadow_options instead.
unsigned int shadow_options(HostItemID object) {
  return object == item_id(kSelf) ? 7u : g_other_options;
}

class LightShadows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table is shared by the whole process, so it is saved before it is cleared and put back
    // in TearDown.
    saved_ = shader_handler_services;
    std::memset(&shader_handler_services, 0, sizeof shader_handler_services);
    objects_.shadowOpts = shadow_options;
    shader_handler_services.object_info = &objects_;
    g_query = &ctx_;
    g_shade_calls = 0;
    g_other_options = HOST_OSHAD_CAST;
    pt_.host_major = 11;
    pt_.shadow_options = HOST_OSHAD_SELF | HOST_OSHAD_RECEIVE;
    sa_.objID = item_id(kSelf);
    sa_.rayShade = shade_hits;
    element_.worldPosition[2] = 2.0f;  // two units above the point
    for (float &c : element_.color) c = 0.5f;
    // Ties the light to object 30, so that a hit on that object can be told from a foreign
    // occluder.
    block_.item = static_cast<int32_t>(kLightObject);
    block_.vertexCount = 1;
    block_.vertexElements = &element_;
    block_.vertexDensity = 1.0;
  }
  void TearDown() override { shader_handler_services = saved_; }

  double extra(const std::vector<Hit> &hits, double colour[3], double dir[3]) {
    g_hits = hits.data();
    g_hit_count = static_cast<int>(hits.size());
    g_shade_calls = 0;
    const double origin[3] = {0, 0, 0};
    return evaluate_extra_element(&pt_, &sa_, &ctx_, {&block_, 0}, origin, colour, dir);
  }

  ShaderHandlerServices saved_{};
  HostObjectInfo objects_{};
  ShaderInstance inst_{};
  ShadePoint pt_{};
  RayContext ctx_{};
  LWShaderAccess sa_{};
  ExtraLightElement element_{};
  ExtraLightBlock block_{};
};

// The return value only says lit or blocked, 1 or 0; partial shadow shows in the colour. The
// light's 0.5 passes a half transparent surface as 0.25 and two of them as 0.125. With the filter
// at 1 the surface colour (1, 0.5, 0) multiplies in as well, giving (0.25, 0.125, 0). The hit at
// 2.5 lies behind the light, which is 2 units away, and takes nothing.
TEST_F(LightShadows, AnExtraLightIsShadowedOnlyWithItsShadowFlag) {
  const Hit opaque{0.5, kOther, 0.0, {1, 1, 1}, 0.0, 0.0};
  const Hit clear{0.5, kOther, 0.5, {1, 0.5, 0}, 0.0, 0.0};
  const Hit filtered{0.5, kOther, 0.5, {1, 0.5, 0}, 1.0, 0.0};
  const Hit self{0.5, kSelf, 0.0, {1, 1, 1}, 0.0, 0.0};
  const Hit beyond{2.5, kOther, 0.0, {1, 1, 1}, 0.0, 0.0};
  const Hit own_object{0.5, kLightObject, 0.0, {1, 1, 1}, 0.0, 0.0};
  struct Case {
    const char *name;
    int flags;
    uint32_t own_options;
    std::vector<Hit> hits;
    double lit;
    double colour[3];
  } cases[] = {
      {"no shadow flag: never blocked", EXTRA_LIGHT_DIFFUSE, 5, {opaque}, 1, {0.5, 0.5, 0.5}},
      {"opaque occluder", EXTRA_LIGHT_SHADOW, 5, {opaque}, 0, {0, 0, 0}},
      {"transparent occluder", EXTRA_LIGHT_SHADOW, 5, {clear}, 1, {0.25, 0.25, 0.25}},
      {"transparent occluder with its colour filter", EXTRA_LIGHT_SHADOW, 5, {filtered}, 1,
       {0.25, 0.125, 0.0}},
      {"two transparent occluders", EXTRA_LIGHT_SHADOW, 5, {clear, clear}, 1,
       {0.125, 0.125, 0.125}},
      {"occluder behind the light", EXTRA_LIGHT_SHADOW, 5, {beyond}, 1, {0.5, 0.5, 0.5}},
      {"the light's own object", EXTRA_LIGHT_SHADOW, 5, {own_object}, 1, {0.5, 0.5, 0.5}},
      {"without self shadow the own geometry is ignored", EXTRA_LIGHT_SHADOW, HOST_OSHAD_RECEIVE,
       {self}, 1, {0.5, 0.5, 0.5}},
      {"with self shadow the own geometry blocks", EXTRA_LIGHT_SHADOW, 5, {self}, 0, {0, 0, 0}},
      {"own geometry passed, then an opaque occluder", EXTRA_LIGHT_SHADOW, HOST_OSHAD_RECEIVE,
       {self, opaque}, 0, {0, 0, 0}},
      {"neither self nor receive shadows", EXTRA_LIGHT_SHADOW, HOST_OSHAD_CAST, {opaque}, 1,
       {0.5, 0.5, 0.5}},
  };
  for (const Case &c : cases) {
    block_.vertexFlags = c.flags;
    pt_.shadow_options = c.own_options;
    double colour[3], dir[3];
    EXPECT_EQ(extra(c.hits, colour, dir), c.lit) << c.name;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(colour[i], c.colour[i], 1e-7) << c.name << " " << i;
    EXPECT_NEAR(dir[2], -1.0, 1e-12) << c.name;  // from the light towards the point
  }
}

TEST_F(LightShadows, AnObjectThatCastsNoShadowsDoesNotBlock) {
  block_.vertexFlags = EXTRA_LIGHT_SHADOW;
  g_other_options = HOST_OSHAD_RECEIVE;  // the occluder does not cast
  double colour[3], dir[3];
  // The hit list is a temporary. It lives until the end of the full expression, which covers the
  // evaluation that reads it through g_hits.
  EXPECT_EQ(extra({{1.0, kOther, 0.0, {1, 1, 1}, 0.0, 0.0}}, colour, dir), 1.0);
  EXPECT_NEAR(colour[0], 0.5, 1e-7);
}

// The ray meets the shaded object first and the lamp second. If the first hit is passed, the red
// result is the lamp's colour 1.0 times the object intensity 2.0; with self shadow it ends there,
// with visibility 0 and black.
TEST_F(LightShadows, AnObjectLightSampleSeesThroughTheOwnGeometryWithoutSelfShadow) {
  block_.objectFlags = 1 | 4;  // diffuse, shadow
  block_.objectIntensity = 2.0;
  const Hit self{1.0, kSelf, 0.0, {1, 1, 1}, 0.0, 0.0};
  const Hit lamp{2.0, kLightObject, 0.0, {1.0, 0.5, 0.25}, 0.0, 1.0};
  const std::vector<Hit> hits = {self, lamp};
  g_hits = hits.data();
  g_hit_count = 2;
  const double origin[3] = {0, 0, 0}, up[3] = {0, 0, 1};
  struct Case {
    uint32_t own_options;
    double v, red;
  } cases[] = {{HOST_OSHAD_RECEIVE, 1.0, 2.0}, {HOST_OSHAD_SELF | HOST_OSHAD_RECEIVE, 0.0, 0.0}};
  for (const Case &c : cases) {
    pt_.shadow_options = c.own_options;
    // Without this the second case would find the hits used up and get a miss instead of its own
    // geometry.
    g_shade_calls = 0;
    double colour[3];
    EXPECT_EQ(
        object_light_visibility({&inst_, &pt_, &sa_}, &ctx_, &block_, {origin, up, 10.0}, colour),
        c.v);
    EXPECT_NEAR(colour[0], c.red, 1e-12);
  }
  // Beyond the sample's reach the light object counts as missed.
  pt_.shadow_options = HOST_OSHAD_RECEIVE;
  // The lamp is reported at 2.0, past the reach of 1.5. The answer -1 keeps a missed light object
  // apart from a blocked one, which gives 0.
  g_shade_calls = 0;
  double colour[3];
  EXPECT_EQ(
      object_light_visibility({&inst_, &pt_, &sa_}, &ctx_, &block_, {origin, up, 1.5}, colour),
      -1.0);
}

}  // namespace

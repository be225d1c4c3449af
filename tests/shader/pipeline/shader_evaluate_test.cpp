// Evaluate driven directly: a shading record and ray functions supplied by
// the test, no tracer. The host's services are the reference host's where
// the shader needs real ones (mutexes) and small records of the test's own
// where a case needs a particular answer (items, scene information).
#include "shader/pipeline/shader_evaluate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/item_info.h"
#include "host/light_info.h"
#include "host/scene_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "refhost/services/mutex_service.h"
#include "shader/core/ray_context.h"
#include "shader/core/ray_handoff.h"
#include "shader/core/shader_random.h"
#include "shader/settings/shader_lifecycle.h"
#include "shader/settings/point_setting_rows.h"
#include "shader/settings/shader_render_prep.h"

namespace {

HostItemID item(uintptr_t n) { return reinterpret_cast<HostItemID>(n); }
HostPointID point(uintptr_t n) { return reinterpret_cast<HostPointID>(n); }
HostSurfaceID surface(uintptr_t n) { return reinterpret_cast<HostSurfaceID>(n); }

constexpr uintptr_t kCamera = 1, kObject = 2;

// What the test's rayTrace answers, and how often it was called.
int g_traces = 0;
double g_trace_colour[3] = {0, 0, 0};

double trace(const double *, const double *, double colour[3]) {
  ++g_traces;
  for (int i = 0; i < 3; ++i) colour[i] = g_trace_colour[i];
  return 3.0;
}
double cast(const double *, const double *) { return 3.0; }
double shade(const double *, const double *, LWShaderAccess *) { return 3.0; }

HostItemID render_camera(HostTime) { return item(kCamera); }
int item_type(HostItemID id) {
  return id == item(kCamera) ? HOST_ITEM_CAMERA : HOST_ITEM_OBJECT;
}
HostItemID no_item(int, HostItemID) { return nullptr; }
HostItemID next_item(HostItemID) { return nullptr; }
void item_param(HostItemID, int, HostTime, double v[3]) { v[0] = v[1] = v[2] = 0.0; }

class Evaluate : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = shader_handler_services;
    std::memset(&shader_handler_services, 0, sizeof shader_handler_services);
    scene_.recursionDepth = 16;
    scene_.renderOpts = 6;
    scene_.numThreads = 1;
    scene_.renderCamera = render_camera;
    shader_handler_services.scene_info = &scene_;
    shader_handler_services.mt_util = refhost::mutex_service_record();
    shader_handler_services.product_word = 11u << 20;
    HostError err = nullptr;
    inst_ = static_cast<ShaderInstance *>(shader_create(nullptr, surface(5), &err));
    ASSERT_NE(inst_, nullptr);
    inst_->surface = surface(5);  // no surface list here: keep the id
    ASSERT_EQ(shader_init(inst_, 1), nullptr);
    ASSERT_EQ(shader_new_time(inst_, 0, 0.0), nullptr);
    g_traces = 0;
    g_trace_colour[0] = g_trace_colour[1] = g_trace_colour[2] = 0.0;
  }
  void TearDown() override {
    shader_cleanup(inst_);
    shader_destroy(inst_);
    shader_handler_services = saved_;
  }

  // A polygon point at the origin seen from (0, 0, -5) along +z.
  LWShaderAccess camera_record() const {
    LWShaderAccess sa{};
    sa.oPos[0] = 0.25;
    sa.raySource[2] = -5.0;
    sa.wNorm[2] = sa.gNorm[2] = sa.wNorm0[2] = -1.0;
    sa.color[0] = 0.8;
    sa.color[1] = 0.5;
    sa.color[2] = 0.2;
    sa.diffuse = 1.0;
    sa.eta = 1.5;
    sa.objID = item(kObject);
    sa.verts[0] = point(1);
    sa.verts[1] = point(2);
    sa.verts[2] = point(3);
    sa.weights[0] = sa.weights[1] = sa.weights[2] = 1.0f / 3.0f;
    sa.rayTrace = trace;
    sa.rayCast = cast;
    sa.rayShade = shade;
    return sa;
  }

  // Item information that knows one camera and one object.
  void use_item_info() {
    items_.first = no_item;
    items_.next = next_item;
    items_.type = item_type;
    items_.param = item_param;
    shader_handler_services.item_info = &items_;
  }

  // Registers `ctx` as the caster of a ray from the record's source.
  int32_t register_parent(RayContext *ctx, const LWShaderAccess &sa) {
    const double view[3] = {0, 0, 1};
    return handoff_register(ctx, inst_, 0, sa.raySource, view, 1, &sa);
  }

  ShaderHandlerServices saved_{};
  HostSceneInfo scene_{};
  HostItemInfo items_{};
  ShaderInstance *inst_ = nullptr;
};

TEST_F(Evaluate, AFullEvaluationHandsBackOneSelfLitColour) {
  LWShaderAccess sa = camera_record();
  sa.luminous = 0.3;
  sa.specular = 0.4;
  sa.mirror = 0.0;
  sa.translucency = 0.2;
  shader_evaluate(inst_, &sa);
  EXPECT_EQ(sa.luminous, 1.0);
  for (double v : {sa.mirror, sa.diffuse, sa.specular, sa.transparency, sa.translucency,
                   sa.addTransparency})
    EXPECT_EQ(v, 0.0);
  // Without item information the point is lit by the built-in distant
  // white light along (1, -1, 1)/sqrt 3 (Lambert: cos = 0.57735 against
  // the normal (0, 0, -1)), the ambient is grey 0.2 x gain 1 x diffuse, and
  // the host's luminosity 0.3 lights the base colour.
  const double k = 0.57735 + 0.2 + 0.3;
  EXPECT_NEAR(sa.color[0], 0.8 * k, 1e-12);
  EXPECT_NEAR(sa.color[1], 0.5 * k, 1e-12);
  EXPECT_NEAR(sa.color[2], 0.2 * k, 1e-12);
}

TEST_F(Evaluate, ANormalFacingAwayIsTurnedPerpendicularToTheView) {
  LWShaderAccess sa = camera_record();
  sa.wNorm[0] = 0.6;
  sa.wNorm[2] = 0.8;  // faces away from a viewer looking along +z
  shader_evaluate(inst_, &sa);
  const double dot = sa.wNorm[2];  // view is (0, 0, 1)
  EXPECT_NEAR(dot, 0.0, 1e-12);
  EXPECT_NEAR(sa.wNorm[0], 1.0, 1e-12);
}

TEST_F(Evaluate, OpaqueAndClearQueriesOnlySetTransparency) {
  struct Case {
    int kind;
    double transparency, colorFL;
  } cases[] = {{kRayOpaqueQuery, 0.0, 0.7}, {kRayClearQuery, 1.0, 0.0}};
  for (const Case &c : cases) {
    LWShaderAccess sa = camera_record();
    sa.transparency = 0.5;
    sa.colorFL = 0.7;
    RayContext parent{};
    parent.kind = c.kind;
    const int32_t tag = register_parent(&parent, sa);
    shader_evaluate(inst_, &sa);
    handoff_clear(tag);
    EXPECT_EQ(sa.transparency, c.transparency);
    EXPECT_EQ(sa.colorFL, c.colorFL);
    EXPECT_EQ(sa.color[0], 0.8);
    EXPECT_EQ(sa.luminous, 0.0);
  }
}

TEST_F(Evaluate, ARayStartingOnADoubleSidedSurfaceSeesThroughItAndAsksForARetry) {
  inst_->double_sided = 1;
  LWShaderAccess sa = camera_record();
  sa.raySource[0] = 1.0;
  sa.raySource[2] = 0.0;
  sa.wPos[0] = 1.0 + 1e-8;  // viewing distance below 1e-6
  RayContext parent{};
  parent.kind = kRayMirror;
  parent.weight = 1.0;
  const double dir[3] = {1, 0, 0};
  const int32_t tag = handoff_register(&parent, inst_, 0, sa.raySource, dir, 1, &sa);
  shader_evaluate(inst_, &sa);
  handoff_clear(tag);
  EXPECT_EQ(parent.retry, 1);
  EXPECT_EQ(sa.transparency, 1.0);
  EXPECT_EQ(sa.diffuse, 0.0);
  EXPECT_EQ(sa.luminous, 0.0);
}

TEST_F(Evaluate, AtTheRecursionLimitOnlyPathRaysAreMadeSelfLit) {
  scene_.recursionDepth = 3;
  struct Case {
    int kind;
    bool self_lit;
  } cases[] = {{kRayMirror, true}, {kRayRefraction, true}, {kRaySoftReflection, false}};
  for (const Case &c : cases) {
    LWShaderAccess sa = camera_record();
    sa.bounces = 2;
    sa.specular = 0.5;
    RayContext parent{};
    parent.kind = c.kind;
    parent.weight = 1.0;
    parent.spread = 1;
    parent.incidentIndex = parent.transmittedIndex = 1.0;
    parent.lightIndex = 2;  // a caustic path still carrying its light
    const int32_t tag = register_parent(&parent, sa);
    shader_evaluate(inst_, &sa);
    handoff_clear(tag);
    EXPECT_EQ(sa.luminous, c.self_lit ? 1.0 : 0.0) << c.kind;
    EXPECT_EQ(sa.specular, c.self_lit ? 0.0 : 0.5) << c.kind;
    EXPECT_EQ(sa.color[0], 0.8) << c.kind;
    // Stopped before shading: nothing was delivered or sampled.
    EXPECT_EQ(parent.lightIndex, 2) << c.kind;
  }
  // A camera ray at the limit keeps what the host filled in.
  LWShaderAccess sa = camera_record();
  sa.bounces = 2;
  shader_evaluate(inst_, &sa);
  EXPECT_EQ(sa.diffuse, 1.0);
  EXPECT_EQ(sa.luminous, 0.0);
}

TEST_F(Evaluate, DisableAutoIndirectLeavesHostRaysToTheHost) {
  use_item_info();
  ASSERT_EQ(inst_->disable_auto_indirect, 1);
  LWShaderAccess sa = camera_record();
  sa.sourceID = item(kObject);  // a host reflection ray from an object
  sa.bounces = 1;
  sa.mirror = 0.25;
  shader_evaluate(inst_, &sa);
  EXPECT_EQ(sa.luminous, 0.0);  // not self-lit: the host shades the point
  EXPECT_EQ(sa.diffuse, 1.0);
  EXPECT_EQ(sa.color[0], 0.8);
  EXPECT_EQ(sa.mirror, 0.25);  // edge width 0: no edge effect
  EXPECT_EQ(g_traces, 0);

  inst_->disable_auto_indirect = 0;  // now shaded as if from the camera
  sa = camera_record();
  sa.sourceID = item(kObject);
  sa.bounces = 1;
  shader_evaluate(inst_, &sa);
  EXPECT_EQ(sa.luminous, 1.0);
}

// A call answered to its caster makes no default parent context; one
// whose caster is found but whose source is the camera is shaded as a
// camera sample against the default parent, and must still get one.
TEST_F(Evaluate, ACasterFoundForACameraSourceIsShadedAgainstTheDefaultParent) {
  use_item_info();
  g_trace_colour[0] = g_trace_colour[1] = g_trace_colour[2] = 0.5;
  LWShaderAccess alone = camera_record();
  alone.sourceID = item(kCamera);
  alone.mirror = 0.5;
  shader_evaluate(inst_, &alone);

  LWShaderAccess sa = camera_record();
  sa.sourceID = item(kCamera);
  sa.mirror = 0.5;
  RayContext parent{};
  parent.kind = kRayMirror;
  parent.weight = 0.25;
  parent.spread = 1;
  parent.depth = 3;
  parent.incidentIndex = parent.transmittedIndex = 1.0;
  const int32_t tag = register_parent(&parent, sa);
  parent.componentFlags = 77;  // registering cleared it
  shader_evaluate(inst_, &sa);
  handoff_clear(tag);
  EXPECT_EQ(parent.componentFlags, 77);  // nothing answered to the caster
  for (int c = 0; c < 3; ++c) EXPECT_EQ(sa.color[c], alone.color[c]) << c;
  EXPECT_EQ(sa.luminous, 1.0);
}

TEST_F(Evaluate, ChromaticAberrationAtZeroTracesOneColourBand) {
  struct Case {
    double aberration;
    int traces;
  } cases[] = {{0.0, 1}, {-0.5, 1}, {0.5, 3}};
  // With item information the refraction rays are traced (without it the
  // shader takes the preview backdrop instead).
  use_item_info();
  inst_->color_bands = 3;
  for (const Case &c : cases) {
    inst_->chromatic_aberration.value[0] = c.aberration;
    point_settings_prepare_frame(inst_);  // a frame with this aberration
    LWShaderAccess sa = camera_record();
    sa.transparency = 0.5;
    g_traces = 0;
    shader_evaluate(inst_, &sa);
    EXPECT_EQ(g_traces, c.traces) << c.aberration;
  }
}

// One host light for the shadow-ray cases: its type and where it is.
int g_light_type = HOST_LIGHT_POINT;
double g_light_vec[3] = {0, 0, 0};  // position, or forward for a distant light
constexpr uintptr_t kLight = 3;

HostItemID first_light(int type, HostItemID) { return type == HOST_ITEM_LIGHT ? item(kLight) : nullptr; }
int light_type(HostItemID) { return g_light_type; }
void light_param(HostItemID id, int, HostTime, double v[3]) {
  for (int i = 0; i < 3; ++i) v[i] = id == item(kLight) ? g_light_vec[i] : 0.0;
}

bool g_no_lights = false;
HostItemID first_light_or_none(int type, HostItemID parent) {
  return g_no_lights ? nullptr : first_light(type, parent);
}

// A host shadow ray (no caster of this shader) that looks straight at a
// host light only crosses the surface: the edge effect is applied to the
// mirror and transparency and nothing else. One that looks elsewhere is
// answered as a shadow crossing of the surface, as it is with no light in
// the scene; in "Color mode" "Solid" seen from "Outside" that answer is not
// the edge effect alone.
TEST_F(Evaluate, AHostShadowRayAimedAtALightGetsOnlyTheEdgeEffect) {
  HostItemInfo items{};
  items.first = first_light_or_none;
  items.next = next_item;
  items.type = item_type;
  items.param = light_param;
  HostLightInfo lights{};
  lights.type = light_type;
  shader_handler_services.item_info = &items;
  shader_handler_services.light_info = &lights;
  inst_->edge_width.value[0] = 2.0;  // cos NV = 1: e = 1 - 1/2
  inst_->color_mode = 1;
  inst_->surface_side = 1;
  point_settings_prepare_frame(inst_);
  auto shadow_ray = [&] {
    LWShaderAccess sa = camera_record();
    sa.sourceID = item(kObject);  // from a point of another object
    sa.flags = HOST_SHADE_SHADOW_RAY;
    sa.bounces = 1;
    sa.transparency = 0.5;
    shader_evaluate(inst_, &sa);
    return sa;
  };
  g_no_lights = true;
  const LWShaderAccess crossing = shadow_ray();
  g_no_lights = false;
  struct Case {
    const char *name;
    int type;
    double vec[3];
    bool aimed;
  } cases[] = {
      {"point light straight ahead", HOST_LIGHT_POINT, {0, 0, 7}, true},
      {"point light 0.5 deg off", HOST_LIGHT_POINT, {0.061, 0, 7}, true},
      {"point light 2 deg off", HOST_LIGHT_POINT, {0.245, 0, 7}, false},
      {"point light behind the point", HOST_LIGHT_POINT, {0, 0, -7}, false},
      {"distant light shining back along the ray", HOST_LIGHT_DISTANT, {0, 0, -1}, true},
      {"distant light from above", HOST_LIGHT_DISTANT, {0, -1, 0}, false},
      {"spot light straight ahead", HOST_LIGHT_SPOT, {0, 0, 3}, true},
  };
  for (const Case &c : cases) {
    g_light_type = c.type;
    for (int i = 0; i < 3; ++i) g_light_vec[i] = c.vec[i];
    g_traces = 0;
    const LWShaderAccess sa = shadow_ray();
    if (c.aimed) {
      // Edge reflection 1 x e: mirror 0 -> 0.5; transparency
      // 1 - (1 - 0.5) x (1 - 0.5).
      EXPECT_EQ(sa.mirror, 0.5) << c.name;
      EXPECT_EQ(sa.transparency, 0.75) << c.name;
    } else {
      EXPECT_EQ(sa.mirror, crossing.mirror) << c.name;
      EXPECT_EQ(sa.transparency, crossing.transparency) << c.name;
    }
    EXPECT_EQ(sa.luminous, 0.0) << c.name;
    EXPECT_EQ(g_traces, 0) << c.name;
  }
}

TEST_F(Evaluate, TheSameObjectSpacePointDrawsTheSameRandomNumbers) {
  const double p[3] = {0.125, -3.5, 2.0};
  shader_srand(shader_random_point_seed(p));
  const int a = shader_rand(), b = shader_rand();
  shader_srand(12345);
  shader_rand();
  shader_srand(shader_random_point_seed(p));
  EXPECT_EQ(shader_rand(), a);
  EXPECT_EQ(shader_rand(), b);
  for (int i = 0; i < 1000; ++i) {
    const int r = shader_rand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
  }
}

}  // namespace

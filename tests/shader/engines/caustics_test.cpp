// Soft light sampling and caustics, driven through the light loop with a
// shading record and ray functions of the test's own: the test's rayTrace
// plays the nested evaluate of a caustic path ray (it can deliver the
// light by setting the caster's lightIndex back to -1) and its rayCast the
// occluders of the shadow rays. The continuation of a path is driven
// through a full nested evaluate.
#include "shader/engines/caustics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/item_info.h"
#include "host/scene_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "refhost/services/mutex_service.h"
#include "shader/engines/exit_point_lighting.h"
#include "shader/engines/light_eval.h"
#include "shader/pipeline/light_loop.h"
#include "shader/core/ray_context.h"
#include "shader/core/sample_cache.h"
#include "shader/core/ray_handoff.h"
#include "shader/core/shade_point.h"
#include "shader/pipeline/shader_evaluate.h"
#include "shader/core/vector_helpers.h"
#include "shader/settings/shader_lifecycle.h"
#include "shader/settings/point_setting_rows.h"
#include "shader/settings/shader_render_prep.h"

namespace {

// The context of the caster (the fixture's own context) as the test's ray
// functions see it, what they answer and what they saw.
struct RaySeen {
  double origin[3], direction[3];
  int32_t kind, depth, spread, lightIndex, lightGroup;
  double weight, pathSharpness, pathCone, pathLength;
};

RayContext *g_caster = nullptr;
bool g_deliver = false;
double g_delivered_colour[3] = {0, 0, 0};
double g_trace_distance = 2.0;
std::vector<RaySeen> g_traces;
std::vector<std::vector<double>> g_casts;
int g_illuminates = 0;
// Shadow rays with a positive x component meet an occluder at 1.
bool g_half_blocked = false;
double g_cast_distance = -1.0;

double trace(const double origin[3], const double d[3], double colour[3]) {
  RaySeen s{};
  vec_copy(s.origin, origin);
  vec_copy(s.direction, d);
  const RayContext *c = g_caster;
  s.kind = c->kind;
  s.depth = c->depth;
  s.spread = c->spread;
  s.lightIndex = c->lightIndex;
  s.lightGroup = c->lightGroup;
  s.weight = c->weight;
  s.pathSharpness = c->pathSharpness;
  s.pathCone = c->pathCone;
  s.pathLength = c->pathLength;
  g_traces.push_back(s);
  vec_set(colour, 0, 0, 0);
  if (g_deliver) {
    g_caster->lightIndex = -1;
    vec_copy(colour, g_delivered_colour);
  }
  return g_trace_distance;
}

double cast(const double *, const double d[3]) {
  g_casts.push_back({d[0], d[1], d[2]});
  if (g_half_blocked) return d[0] > 0.0 ? 1.0 : -1.0;
  return g_cast_distance;
}

int illuminate(HostItemID, const double *, double direction[3], double colour[3]) {
  ++g_illuminates;
  vec_set(direction, 0, 0, 1);
  vec_set(colour, 1, 1, 1);
  return 1;
}

// A point at the origin with the normal (0, 0, -1), seen along +z, and a
// white point light 10 away straight along the normal (no falloff): lit
// once it gives exactly 1 on every channel.
class Caustics : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = shader_handler_services;
    std::memset(&shader_handler_services, 0, sizeof shader_handler_services);
    shader_handler_services.mt_util = refhost::mutex_service_record();
    shader_handler_services.item_info = &items_;  // trace rather than the preview backdrop
    shader_handler_services.product_word = 11u << 20;
    HostError err = nullptr;
    inst_ = static_cast<ShaderInstance *>(
        shader_create(nullptr, reinterpret_cast<HostSurfaceID>(5), &err));
    ASSERT_NE(inst_, nullptr);
    ASSERT_EQ(shader_init(inst_, 1), nullptr);
    ASSERT_EQ(shader_new_time(inst_, 0, 0.0), nullptr);
    inst_->lights = static_cast<SceneLightRecord *>(std::calloc(1, sizeof(SceneLightRecord)));
    SceneLightRecord &l = inst_->lights[0];
    l.item = reinterpret_cast<HostItemID>(uintptr_t{7});
    l.type = 1;
    l.gain = 1.0;
    l.range = 1.0;
    l.falloff = 0;
    vec_set(l.position, 0, 0, -10);
    vec_set(l.color, 1, 1, 1);
    inst_->light_count = 1;
    inst_->caustics_quality = 4;
    inst_->caustics_type = 1;
    inst_->caustics_angle.value[0] = 0.4;
    inst_->direct_sharpness.value[0] = 1.0;
    inst_->indirect_sharpness.value[0] = 1.0;

    contexts_ = static_cast<RayContext *>(std::calloc(2, sizeof(RayContext)));
    RayContext &parent = contexts_[1];
    parent.spread = 1;
    parent.weight = 1.0;
    parent.lightIndex = parent.lightGroup = -1;
    RayContext &own = contexts_[0];
    own.point_side = own.side = 1;
    own.incidentIndex = own.transmittedIndex = 1.0;
    own.lightIndex = own.lightGroup = -1;
    g_caster = &own;
    std::memset(&pt_, 0, sizeof pt_);
    pt_.own = &own;
    pt_.parent = pt_.default_parent = &parent;
    pt_.host_major = 11;
    for (double &c : pt_.base_colour) c = 1.0;
    vec_set(pt_.view, 0, 0, 1);
    pt_.view_distance = 5.0;
    vec_set(sa_.wNorm, 0, 0, -1);
    vec_copy(sa_.gNorm, sa_.wNorm);
    vec_copy(sa_.wNorm0, sa_.wNorm);
    sa_.diffuse = 1.0;
    sa_.rayTrace = trace;
    sa_.rayCast = cast;
    sa_.illuminate = illuminate;

    g_deliver = false;
    vec_set(g_delivered_colour, 0, 0, 0);
    g_trace_distance = 2.0;
    g_traces.clear();
    g_casts.clear();
    g_illuminates = 0;
    g_half_blocked = false;
    g_cast_distance = -1.0;
  }
  void TearDown() override {
    std::free(contexts_);
    drop_extra_lights();
    shader_cleanup(inst_);
    shader_destroy(inst_);
    shader_handler_services = saved_;
  }

  void drop_extra_lights() {
    std::free(block_);
    std::free(elements_);
    std::free(inst_->extra_lights);
    block_ = nullptr;
    elements_ = nullptr;
    inst_->extra_lights = nullptr;
    inst_->extra_light_count = 0;
    inst_->lights[0].gain = 1.0;
  }

  // One extra-light block with two vertex elements, both at the host
  // light's place; only the host light or only the block lights the point.
  void use_extra_lights(int flags) {
    inst_->lights[0].gain = 0.0;
    elements_ = static_cast<ExtraLightElement *>(std::calloc(2, sizeof(ExtraLightElement)));
    for (int e = 0; e < 2; ++e) {
      elements_[e].worldPosition[2] = -10.0f;
      elements_[e].color[0] = elements_[e].color[1] = elements_[e].color[2] = 1.0f;
    }
    block_ = static_cast<ExtraLightBlock *>(std::calloc(1, sizeof(ExtraLightBlock)));
    block_->vertexCount = 2;
    block_->vertexElements = elements_;
    block_->vertexDensity = 1.0;
    block_->vertexFlags = flags;
    inst_->extra_lights = static_cast<ExtraLightBlock **>(std::calloc(1, sizeof(ExtraLightBlock *)));
    inst_->extra_lights[0] = block_;
    inst_->extra_light_count = 1;
    inst_->receive_vertex_light = 1;
  }

  void run() {
    std::memset(pt_.acc, 0, sizeof pt_.acc);
    pt_.component_flags = 0;
    pt_.lum_diffuse = pt_.lum_specular = pt_.lum_seen = 0.0;
    g_traces.clear();
    g_casts.clear();
    g_illuminates = 0;
    light_loop({inst_, &pt_, &sa_});
  }
  double diffuse() const { return pt_.acc[kAccDirectDiffuse][1]; }

  ShaderHandlerServices saved_{};
  HostItemInfo items_{};
  ShaderInstance *inst_ = nullptr;
  RayContext *contexts_ = nullptr;
  ShadePoint pt_;
  LWShaderAccess sa_{};
  ExtraLightBlock *block_ = nullptr;
  ExtraLightElement *elements_ = nullptr;
};

TEST_F(Caustics, QualityZeroLightsEveryLightOnceWithoutPathRays) {
  inst_->caustics_quality = 0;
  run();
  EXPECT_TRUE(g_traces.empty());
  EXPECT_TRUE(g_casts.empty());
  EXPECT_EQ(g_illuminates, 1);
  EXPECT_EQ(pt_.component_flags & kCfCausticsLight, 0u);
  EXPECT_NEAR(diffuse(), 1.0, 1e-12);

  inst_->caustics_quality = 4;
  run();
  EXPECT_EQ(g_illuminates, 0);
  EXPECT_EQ(g_traces.size(), 1u);  // both sharpnesses 1: the centre only
  EXPECT_NE(pt_.component_flags & kCfCausticsLight, 0u);
}

TEST_F(Caustics, OnlyLightsThatTakePartInCausticsAreSampled) {
  struct Case {
    const char *name;
    bool extra;
    int flags;
    bool sampled;
  } cases[] = {
      {"host light", false, 0, true},
      {"host light without caustics", false, 8, false},
      {"extra light", true, EXTRA_LIGHT_DIFFUSE | EXTRA_LIGHT_CAUSTICS, true},
      {"extra light without caustics", true, EXTRA_LIGHT_DIFFUSE, false},
  };
  for (const Case &c : cases) {
    drop_extra_lights();
    inst_->lights[0].flags = 0;
    if (c.extra)
      use_extra_lights(c.flags);
    else
      inst_->lights[0].flags = c.flags;
    g_cast_distance = -1.0;  // nothing in the way
    run();
    const size_t lights = c.extra ? 2 : 1;
    EXPECT_EQ(g_traces.size(), c.sampled ? lights : 0u) << c.name;
    EXPECT_EQ((pt_.component_flags & kCfCausticsLight) != 0, c.sampled) << c.name;
    if (!c.extra) {
      EXPECT_EQ(g_illuminates, c.sampled ? 0 : 1) << c.name;
    }
    // Either way an unblocked light gives the same light.
    EXPECT_NEAR(diffuse(), static_cast<double>(lights), 1e-9) << c.name;
  }
}

TEST_F(Caustics, PathRaysCarryTheLightAndTheSampleBudget) {
  RayContext &parent = contexts_[1];
  parent.depth = 1;
  parent.spread = 2;
  parent.weight = 0.5;
  inst_->caustics_quality = 5;  // 5 - 1 - 1 = 3 rings of "Adaptive Spider net"
  inst_->indirect_sharpness.value[0] = 0.3;
  use_extra_lights(EXTRA_LIGHT_DIFFUSE | EXTRA_LIGHT_CAUSTICS);
  run();
  ASSERT_FALSE(g_traces.empty());
  const int total = 3 * 3 * 3;
  int of_second = 0;
  for (const RaySeen &s : g_traces) {
    EXPECT_EQ(s.kind, kRayMirror);
    EXPECT_EQ(s.depth, 1 + 1 + 1);
    EXPECT_EQ(s.spread, 2 * total);
    EXPECT_DOUBLE_EQ(s.weight, 0.5 / total);
    EXPECT_EQ(s.lightGroup, 0);
    EXPECT_DOUBLE_EQ(s.pathSharpness, 0.3);
    EXPECT_DOUBLE_EQ(s.pathCone, 0.4);
    EXPECT_EQ(s.pathLength, 0.0);
    EXPECT_DOUBLE_EQ(s.origin[2], -1e-6);  // just off the surface
    if (s.lightIndex == 1) ++of_second;
  }
  EXPECT_EQ(of_second * 2, static_cast<int>(g_traces.size()));
  // Afterwards the own context describes the point again.
  EXPECT_EQ(contexts_[0].lightIndex, -1);
  EXPECT_EQ(contexts_[0].kind, 0);
}

TEST_F(Caustics, ADeliveredPathBringsItsLightOnceAndStandsInForTheBlockedShadowRay) {
  struct Case {
    const char *name;
    bool deliver;
    double trace;  // path ray hit distance (the light is 10 away)
    double cast;  // shadow ray hit distance, -1 a miss
    double expected;
    int illuminates;  // the host asked for the light reaching the occluder
  } cases[] = {
      // The path brings 0.5; the shadow ray leaves the sample to it.
      {"delivered, blocked", true, 2.0, 2.0, 0.5, 0},
      // Each stream is its own average: the light itself adds 1.
      {"delivered, clear", true, 2.0, -1.0, 1.5, 0},
      // A mirror beyond the light cannot bring it: the light stands in
      // front of it and arrives once, unoccluded.
      {"delivered from beyond the light", true, 20.0, -1.0, 1.0, 0},
      // Another shader's surface in the way: only the light reaching it
      // from behind, none here (the light lies ahead of it).
      {"not delivered, blocked", false, 2.0, 2.0, 0.0, 1},
      {"not delivered, clear", false, 2.0, -1.0, 1.0, 0},
  };
  for (const Case &c : cases) {
    g_deliver = c.deliver;
    vec_set(g_delivered_colour, 0.5, 0.5, 0.5);
    g_trace_distance = c.trace;
    g_cast_distance = c.cast;
    run();
    ASSERT_EQ(g_traces.size(), 1u) << c.name;
    EXPECT_EQ(g_traces[0].lightIndex, 0) << c.name;
    EXPECT_NEAR(diffuse(), c.expected, 1e-9) << c.name;
    EXPECT_EQ(g_illuminates, c.illuminates) << c.name;
    EXPECT_EQ(contexts_[0].lightIndex, -1) << c.name;
  }
}

TEST_F(Caustics, DirectSharpnessNarrowsAndWeighsTheShadowRays) {
  inst_->caustics_quality = 6;
  inst_->direct_sharpness.value[0] = 0.4;
  const double angle = 0.4, narrowed = angle / std::pow(2.0, 5.0 * 0.4);
  g_half_blocked = true;
  run();
  ASSERT_GT(g_casts.size(), 6u);
  // The path ray is traced once (indirect sharpness 1, ring 0 only).
  EXPECT_EQ(g_traces.size(), 1u);
  // The shadow rays cover the directions the narrowed cone weighs (out to
  // "Caustics angle" / 2^(5 x sharpness) from the light), every one with a
  // weight; the unblocked ones bring the light, each with its own cone
  // weight, divided by the sum of all weights.
  double all = 0.0, clear = 0.0, widest = 0.0;
  for (const std::vector<double> &d : g_casts) {
    const double c = -d[2];
    const double off = std::acos(std::fmin(c, 1.0));
    EXPECT_LE(off, narrowed + 1e-9);
    widest = std::fmax(widest, off);
    const double w = cone_weight(c, angle, 0.4);
    EXPECT_GT(w, 0.0);
    all += w;
    if (d[0] <= 0.0) clear += w;
  }
  EXPECT_GT(widest, 0.9 * narrowed);
  EXPECT_GT(clear, 0.0);
  EXPECT_LT(clear, all);
  EXPECT_NEAR(diffuse(), clear / all, 1e-9);
}

TEST_F(Caustics, WithoutDirectSharpnessThePathRaysAreTheShadowRays) {
  inst_->caustics_quality = 6;
  inst_->direct_sharpness.value[0] = 0.0;
  inst_->indirect_sharpness.value[0] = 0.5;
  g_trace_distance = -1.0;  // every path ray misses: the light is clear
  run();
  EXPECT_TRUE(g_casts.empty());
  EXPECT_GT(g_traces.size(), 6u);
  EXPECT_NEAR(diffuse(), 1.0, 1e-9);
}

// In "Color mode" "Solid", light whose direction dives below the geometric
// surface reaches the point through the solid (here the geometric normal
// is turned away from the light): it is absorbed over the way it travels
// inside, up to the light 10 away when no surface stands between, over
// the preview object's exit distance (1 from the centre of the preview
// ball of radius 1) in a preview. Transparency 0.5 and "Standard distance"
// 5 give 0.5^(d / 5).
TEST_F(Caustics, LightThroughTheSolidIsAbsorbedOverItsWayInside) {
  struct Case {
    const char *name;
    int preview;
    double expected;
  } cases[] = {
      {"render", 0, std::pow(0.5, 10.0 / 5.0)},
      {"preview", 1, std::pow(0.5, 1.0 / 5.0)},
  };
  inst_->color_mode = 1;
  inst_->standard_distance.value[0] = 5.0;
  inst_->maximum_distance.value[0] = 100.0;
  inst_->preview_background = 0;
  vec_set(sa_.wNorm0, 0, 0, 1);
  vec_set(sa_.gNorm, 0, 0, 1);
  sa_.transparency = 0.5;
  g_cast_distance = -1.0;  // nothing between the point and the light
  for (const Case &c : cases) {
    pt_.preview_mode = c.preview;
    pt_.preview_size = 1.0;
    run();
    EXPECT_NEAR(diffuse(), c.expected, 1e-9) << c.name;
  }
}

// At the exit point of an inside-diffuse walk the caustics-side "SSS uses
// this" decides whether the exit's lights are sampled: on, path rays leave
// the exit's inside (its normal faces into the object, +z here) and a
// path delivered through glass in front of it brings its light; off, every
// light is lit once. The single-light variant of the tracking walks
// samples alike.
TEST_F(Caustics, TheCausticsSwitchSamplesTheLightsOfAnExitPoint) {
  struct Case {
    const char *name;
    int caustics_sss;
    bool deliver;
    double trace;  // path ray hit distance, -1 a miss
    double expected;
  } cases[] = {
      {"lit once", 0, false, -1.0, 1.0},
      {"sampled, clear", 1, false, -1.0, 1.0},
      {"sampled, through glass", 1, true, 2.0, 0.5},
  };
  if (!inst_->caustics_cache) inst_->caustics_cache = sample_cache_table_create<ColourPairCacheEntry>();
  LWShaderAccess exit = sa_;
  vec_set(exit.wNorm, 0, 0, 1);
  vec_copy(exit.wNorm0, exit.wNorm);
  vec_copy(exit.gNorm, exit.wNorm);
  RayContext &own = contexts_[0];
  own.hitCode = 1;  // recorded on the front: the light arrives through it
  own.answered_indices[0] = own.answered_indices[1] = 1.0;
  for (const Case &c : cases) {
    g_deliver = c.deliver;
    vec_set(g_delivered_colour, 0.5, 0.5, 0.5);
    g_trace_distance = c.trace;
    const ExitPoint x{inst_, &exit, &pt_, &own, pt_.parent};
    const ExitReceives rx{c.caustics_sss, 0, 0, 0, 0, 1.0};
    for (int single = 0; single < 2; ++single) {
      g_traces.clear();
      g_illuminates = 0;
      double acc[3] = {0, 0, 0}, w = 0.0;
      const uint32_t flags = single ? light_exit_point_single(x, rx, {-1, 0, 0}, pt_.view, acc, &w)
                                    : light_exit_point(x, rx, acc);
      const std::string name = std::string(c.name) + (single ? ", single light" : "");
      EXPECT_NEAR(acc[1], c.expected, 1e-9) << name;
      EXPECT_EQ((flags & kCfCausticsLight) != 0, c.caustics_sss != 0) << name;
      if (!c.caustics_sss) {
        EXPECT_TRUE(g_traces.empty()) << name;
        EXPECT_EQ(g_illuminates, 1) << name;
        continue;
      }
      ASSERT_EQ(g_traces.size(), 1u) << name;  // both sharpnesses 1: the centre
      const RaySeen &r = g_traces[0];
      EXPECT_EQ(r.kind, kRayMirror) << name;
      EXPECT_EQ(r.lightIndex, 0) << name;
      EXPECT_NEAR(r.direction[2], -1.0, 1e-12) << name;
      EXPECT_DOUBLE_EQ(r.origin[2], -1e-6) << name;  // off the exit's inside
      EXPECT_EQ(own.lightIndex, -1) << name;
    }
    // The sampled result is cached under the sampled key (rings 3: 10).
    double first[3], second[3];
    float aux[3];
    EXPECT_EQ(cache_lookup(inst_->caustics_cache, c.caustics_sss ? 10 : 2, exit.wPos,
                           exit.wNorm, exit.spotSize, {1.0, 1.0}, first, second, aux),
              1)
        << c.name;
    EXPECT_NEAR(first[1], c.expected, 1e-6) << c.name;
    sample_cache_table_free(inst_->caustics_cache);
    inst_->caustics_cache = sample_cache_table_create<ColourPairCacheEntry>();
  }
}

// A caustic path ray that reaches a mirror of this shader, seen by a full
// nested evaluate: it is carried on along the mirror direction towards
// the light 10 away and delivers the light's colour there.
double g_nested_trace_distance = -1.0;
std::vector<RaySeen> g_nested_traces;

double nested_trace(const double origin[3], const double d[3], double colour[3]) {
  // Find the continued ray's caster as its own nested evaluate would.
  LWShaderAccess hit{};
  vec_copy(hit.raySource, origin);
  for (int i = 0; i < 3; ++i) hit.wPos[i] = origin[i] + d[i];
  RaySeen s{};
  if (const RayContext *c = handoff_find(&hit, d)) {
    s.kind = c->kind;
    s.depth = c->depth;
    s.lightIndex = c->lightIndex;
    s.lightGroup = c->lightGroup;
    s.weight = c->weight;
    s.pathSharpness = c->pathSharpness;
    s.pathCone = c->pathCone;
    s.pathLength = c->pathLength;
  } else {
    s.kind = -100;
  }
  vec_copy(s.direction, d);
  g_nested_traces.push_back(s);
  vec_set(colour, 0, 0, 0);
  return g_nested_trace_distance;
}
double nested_cast(const double *, const double *) { return -1.0; }
double nested_shade(const double *, const double *, LWShaderAccess *) { return -1.0; }

TEST(CausticPath, AMirrorCarriesThePathOnAndDeliversTheLightOnce) {
  // The mirror's soft cone (0.1) widens the path's cone from 0.5 to 0.6
  // and lowers its sharpness from 0.5 to 0.4: the light it passes on is
  // spread over that wider cone, not made more of.
  const double spread = cone_weight_solid_angle(0.5, 0.5) / cone_weight_solid_angle(0.6, 0.4);
  ASSERT_LT(spread, 1.0);
  struct Case {
    const char *name;
    double mirror, luminous;  // of the surface the path ray reaches
    double distance;  // of the continued ray
    bool delivered;
    double expected;
  } cases[] = {
      // Clear to the light 10 away: linear falloff over range 100 at
      // 10 + the path so far (3) + the ray that reached the mirror (5).
      {"clear", 1.0, 0.0, -1.0, true, (1.0 - 18.0 / 100.0) * spread},
      // Blocked by a surface that does not carry the path on: only what
      // reaches the occluder from behind (nothing: the light is ahead).
      {"blocked", 1.0, 0.0, 2.0, true, 0.0},
      // A plain diffuse (here glowing) surface of this shader carries no
      // path on: its own shading is no light of the path's.
      {"plain surface", 0.0, 0.5, -1.0, false, 0.5},
  };
  ShaderHandlerServices saved = shader_handler_services;
  std::memset(&shader_handler_services, 0, sizeof shader_handler_services);
  HostSceneInfo scene{};
  scene.recursionDepth = 16;
  scene.renderOpts = 6;
  scene.numThreads = 1;
  HostItemInfo items{};
  shader_handler_services.scene_info = &scene;
  shader_handler_services.item_info = &items;
  shader_handler_services.mt_util = refhost::mutex_service_record();
  shader_handler_services.product_word = 11u << 20;
  HostError err = nullptr;
  ShaderInstance *inst = static_cast<ShaderInstance *>(
      shader_create(nullptr, reinterpret_cast<HostSurfaceID>(5), &err));
  ASSERT_NE(inst, nullptr);
  inst->surface = reinterpret_cast<HostSurfaceID>(5);
  ASSERT_EQ(shader_init(inst, 1), nullptr);
  ASSERT_EQ(shader_new_time(inst, 0, 0.0), nullptr);
  // The frame's lights, already gathered: one point light at (0, 0, -10).
  inst->lights = static_cast<SceneLightRecord *>(std::calloc(1, sizeof(SceneLightRecord)));
  SceneLightRecord &l = inst->lights[0];
  l.type = 1;
  l.gain = 1.0;
  l.falloff = 1;
  l.range = 100.0;
  vec_set(l.position, 0, 0, -9);
  vec_set(l.color, 1, 1, 1);
  inst->light_count = 1;
  inst->lights_gathered = inst->lights_ready = 1;
  inst->soft_reflection_quality = 2;
  inst->soft_reflection_angle.value[0] = 0.1;
  inst->reflection_link_gloss = 0;
  inst->color_mode = 0;
  point_settings_prepare_frame(inst);  // the frame's values as set above

  for (const Case &c : cases) {
    g_nested_trace_distance = c.distance;
    g_nested_traces.clear();
    // The mirror at (0, 0, 1), facing the path ray that arrives along +z.
    LWShaderAccess sa{};
    sa.oPos[0] = 0.25;
    sa.wPos[2] = 1.0;
    sa.raySource[2] = -4.0;
    sa.wNorm[2] = sa.gNorm[2] = sa.wNorm0[2] = -1.0;
    sa.color[0] = sa.color[1] = sa.color[2] = 1.0;
    sa.mirror = c.mirror;
    sa.luminous = c.luminous;
    sa.diffuse = 1.0 - c.mirror;
    sa.eta = 1.0;
    sa.objID = reinterpret_cast<HostItemID>(uintptr_t{2});
    sa.verts[0] = reinterpret_cast<HostPointID>(uintptr_t{1});
    sa.rayTrace = nested_trace;
    sa.rayCast = nested_cast;
    sa.rayShade = nested_shade;
    RayContext caster{};
    caster.kind = kRayMirror;
    caster.weight = 1.0;
    caster.spread = 1;
    caster.side = 1;
    caster.incidentIndex = caster.transmittedIndex = 1.0;
    caster.lightIndex = 0;
    caster.lightGroup = -1;
    caster.pathCone = 0.5;
    caster.pathSharpness = 0.5;
    caster.pathLength = 3.0;
    const double view[3] = {0, 0, 1};
    const int32_t tag = handoff_register(&caster, inst, 0, sa.raySource, view, 1, &sa);
    ASSERT_NE(tag, 0);
    shader_evaluate(inst, &sa);
    handoff_clear(tag);

    EXPECT_NEAR(sa.color[0], c.expected, 1e-9) << c.name;
    EXPECT_EQ(sa.luminous, 1.0) << c.name;
    EXPECT_EQ(caster.lightIndex, c.delivered ? -1 : 0) << c.name;
    if (!c.delivered) {
      EXPECT_TRUE(g_nested_traces.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(g_nested_traces.size(), 1u) << c.name;
    const RaySeen &s = g_nested_traces[0];
    EXPECT_EQ(s.kind, kRayMirror) << c.name;
    EXPECT_NEAR(s.direction[2], -1.0, 1e-12) << c.name;  // the mirror direction
    EXPECT_EQ(s.lightIndex, 0) << c.name;
    EXPECT_EQ(s.lightGroup, -1) << c.name;
    EXPECT_DOUBLE_EQ(s.pathCone, 0.5 + 0.1) << c.name;
    EXPECT_DOUBLE_EQ(s.pathSharpness, 0.5 - 0.1) << c.name;
    EXPECT_DOUBLE_EQ(s.pathLength, 3.0 + 5.0) << c.name;
    EXPECT_EQ(s.depth, 1) << c.name;
  }
  shader_cleanup(inst);
  shader_destroy(inst);
  shader_handler_services = saved;
}

// The light a cone gathers, against the closed form at sharpness 1 (the
// weight is then cos(k theta) out to pi / 2k, k = 16 pi / angle): the
// integral of cos(k t) sin t from 0 to T is
// ((1 - cos((1 + k) T)) / (1 + k) + (1 - cos((1 - k) T)) / (1 - k)) / 2.
TEST(ConeWeight, SolidAngleMatchesItsClosedForm) {
  for (double angle : {0.5, 1.0, 3.0}) {
    const double k = 16.0 * std::numbers::pi / angle, T = std::numbers::pi / (2.0 * k);
    const double exact = std::numbers::pi * ((1.0 - std::cos((1.0 + k) * T)) / (1.0 + k) +
                                             (1.0 - std::cos((1.0 - k) * T)) / (1.0 - k));
    EXPECT_NEAR(cone_weight_solid_angle(angle, 1.0), exact, exact * 1e-6) << angle;
    EXPECT_NEAR(cone_weight_reach(angle, 1.0), angle / 32.0, 1e-15) << angle;
  }
  // A cone of angle 0 weighs the whole front hemisphere 1.
  EXPECT_NEAR(cone_weight_solid_angle(0.0, 0.3), 2.0 * std::numbers::pi, 1e-12);
  // Wider or softer cones gather more.
  EXPECT_GT(cone_weight_solid_angle(0.6, 0.5), cone_weight_solid_angle(0.5, 0.5));
  EXPECT_GT(cone_weight_solid_angle(0.5, 0.4), cone_weight_solid_angle(0.5, 0.5));
}

}  // namespace

// The inside-diffuse engine driven directly: a shading point and host ray
// functions supplied by the test. The test's rayTrace answers each
// recording ray the way the nested evaluate of an exit point would: it
// copies an exit record into the caster's scratch record and reports the
// hit code.
#include "shader/engines/inside_diffuse.h"

#include <gtest/gtest.h>

#include "tests/support/shader_test_host.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "host/scene_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "refhost/services/mutex_service.h"
#include "shader/engines/exit_point_lighting.h"
#include "shader/core/sample_cache.h"
#include "shader/core/ray_context.h"
#include "shader/core/shade_point.h"
#include "shader/pipeline/shader_evaluate.h"
#include "shader/settings/shader_lifecycle.h"
#include "shader/settings/point_setting_rows.h"
#include "shader/settings/shader_render_prep.h"

namespace {

using Vec = std::array<double, 3>;

HostItemID object_id() { return reinterpret_cast<HostItemID>(7); }

// What the test's host saw, and how it answers.
struct Host {
  std::vector<Vec> origins, directions;
  std::vector<RayContext> contexts;  // the caster's context at each trace
  RayContext *own = nullptr;
  ShaderInstance *answering = nullptr;
  int32_t code = 1;          // hit code answered
  double distance = 1.0;     // exit distance (negative: a miss)
  double cast_distance = -1.0;
  // Exit record transparency by sample: centre samples and the rest.
  double centre_transparency = 1.0, other_transparency = 1.0;
  double luminous = 0.0;
  int casts = 0;
};
Host g_host;

const double kNormal[3] = {0, 0, -1};

double trace(const double *o, const double *d, double c[3]) {
  g_host.origins.push_back({o[0], o[1], o[2]});
  g_host.directions.push_back({d[0], d[1], d[2]});
  c[0] = c[1] = c[2] = 0.0;
  RayContext *p = g_host.own;
  if (!p) return -1.0;
  g_host.contexts.push_back(*p);
  if (p->kind != kRayRecord && p->kind != kRayRecord2) return -1.0;
  if (g_host.distance < 0.0) return -1.0;
  // The recording answer of the exit point.
  LWShaderAccess exit{};
  for (int i = 0; i < 3; ++i) {
    exit.wPos[i] = o[i] + g_host.distance * d[i];
    exit.wNorm[i] = exit.wNorm0[i] = exit.gNorm[i] = -d[i];
    exit.color[i] = 1.0;
  }
  exit.objID = object_id();
  exit.diffuse = 1.0;
  exit.luminous = g_host.luminous;
  const bool centre = std::fabs(d[2] - kNormal[2]) < 1e-9;
  exit.transparency = centre ? g_host.centre_transparency : g_host.other_transparency;
  p->hitCode = g_host.code;
  p->hitInstance = g_host.answering;
  p->answered_indices[0] = p->answered_indices[1] = 1.0;
  p->kind = kRayLight;
  if (p->hitRecord) std::memcpy(p->hitRecord, &exit, sizeof exit);
  return g_host.distance;
}
double cast(const double *, const double *) {
  ++g_host.casts;
  return g_host.cast_distance;
}
double shade(const double *, const double *, LWShaderAccess *) { return -1.0; }

class InsideDiffuse : public ::testing::Test {
 protected:
  void SetUp() override {
    inst_ = host_.start();
    ASSERT_NE(inst_, nullptr);
    inst_->inside_type = 0;
    inst_->inside_quality = 1;
    inst_->collection_mode = 0;
    inst_->standard_distance.value[0] = 1.0;
    inst_->double_sided = 0;
    inst_->radiosity_sss = 0;
    inst_->caustics_sss = 0;
    // One host light; without the item service it shines along a fixed
    // direction with colour 1.
    inst_->lights = static_cast<SceneLightRecord *>(std::calloc(1, sizeof(SceneLightRecord)));
    inst_->lights[0].gain = 1.0;
    inst_->lights[0].falloff = -1;
    inst_->light_count = 1;

    contexts_ = static_cast<RayContext *>(std::calloc(2, sizeof(RayContext)));
    RayContext *own = &contexts_[0], *parent = &contexts_[1];
    parent->spread = 1;
    parent->weight = 1.0;
    parent->lightIndex = -1;
    parent->incidentIndex = parent->transmittedIndex = 1.0;
    own->point_side = own->side = 1;
    own->incidentIndex = 1.0;
    own->transmittedIndex = 1.5;
    own->kind = kRayLight;
    own->point_settings[kPsInsideAngle] = 1.0;
    own->point_settings[kPsInsideSoftness] = 1.0;
    own->point_settings[kPsInsideMixing] = 1.0;
    for (int c = 0; c < 3; ++c) own->point_settings[kPsTranslucencyFilter + c] = 1.0;
    std::memset(&pt_, 0, sizeof pt_);
    pt_.own = own;
    pt_.parent = pt_.default_parent = parent;
    pt_.diffuse_remains = 1;
    pt_.host_major = 11;
    pt_.view[0] = 0.6;
    pt_.view[2] = 0.8;
    pt_.view_distance = 5.0;

    sa_.wPos[0] = 1.0;
    for (int i = 0; i < 3; ++i) sa_.wNorm[i] = sa_.gNorm[i] = sa_.wNorm0[i] = kNormal[i];
    sa_.diffuse = 1.0;
    sa_.objID = object_id();
    sa_.rayTrace = trace;
    sa_.rayCast = cast;
    sa_.rayShade = shade;

    g_host = Host{};
    g_host.own = own;
    g_host.answering = inst_;
  }
  void TearDown() override {
    std::free(contexts_);
    host_.stop();
  }

  // One engine run from fresh accumulators and traces.
  Vec run(double depth = 0.5) {
    std::memset(pt_.acc, 0, sizeof pt_.acc);
    g_host.origins.clear();
    g_host.directions.clear();
    g_host.contexts.clear();
    pt_.component_flags = 0;
    EXPECT_TRUE(inside_diffuse({inst_, &pt_, &sa_}, depth));
    return {pt_.acc[kAccInsideDiffuse][0], pt_.acc[kAccInsideDiffuse][1],
            pt_.acc[kAccInsideDiffuse][2]};
  }
  void no_cache() {
    for (InsideDiffuseCacheTable *&t : inst_->inside_cache) {
      sample_cache_table_free(t);
      t = nullptr;
    }
  }

  zeltest::ShaderTestHost host_;
  ShaderInstance *inst_ = nullptr;
  RayContext *contexts_ = nullptr;
  ShadePoint pt_;
  LWShaderAccess sa_{};
};

TEST_F(InsideDiffuse, WalksStartAtTheInnerPointAndRecordTheirExits) {
  no_cache();
  const Vec r = run(0.5);
  // Quality 1 "Spider net": the centre walk and a ring of six.
  ASSERT_EQ(g_host.directions.size(), 7u);
  EXPECT_EQ(g_host.casts, 1);  // the thickness cast (a miss keeps the depth)
  for (size_t k = 0; k < g_host.origins.size(); ++k) {
    // Inner point = wPos + depth x (-wNorm).
    EXPECT_NEAR(g_host.origins[k][0], 1.0, 1e-12);
    EXPECT_NEAR(g_host.origins[k][2], 0.5, 1e-12);
    const RayContext &c = g_host.contexts[k];
    EXPECT_EQ(c.kind, kRayRecord2);  // one final segment each
    EXPECT_EQ(c.depth, 1);
    EXPECT_EQ(c.spread, 1);
    EXPECT_DOUBLE_EQ(c.weight, 1.0);
    EXPECT_EQ(c.hitCode, 0);
    EXPECT_EQ(c.hitInstance, inst_);
    EXPECT_NE(c.hitRecord, nullptr);
    EXPECT_DOUBLE_EQ(c.answered_distance, 1.0);
  }
  // The centre walk goes straight back to the shading point.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(g_host.directions[0][i], kNormal[i], 1e-12);
  EXPECT_GT(r[0], 0.0);
  // Afterwards the own context describes the point again.
  EXPECT_EQ(pt_.own->kind, kRayLight);
  EXPECT_EQ(pt_.own->hitRecord, nullptr);
  EXPECT_EQ(pt_.own->transmittedIndex, 1.5);
}

TEST_F(InsideDiffuse, TheCentreWalkIsLitThroughTheSquareOfTheEntryTransmittance) {
  no_cache();
  inst_->inside_quality = 1;
  pt_.parent->depth = 1;  // no rings left: the centre walk only
  g_host.distance = 0.5;
  const double clear = run(0.5)[0];
  ASSERT_EQ(g_host.directions.size(), 1u);
  ASSERT_GT(clear, 0.0);
  // Transparency 0.5 over 0.5 units: T_entry = 0.5^0.5, lit through 0.5.
  g_host.centre_transparency = 0.5;
  EXPECT_NEAR(run(0.5)[0], clear * 0.5, 1e-12);
}

TEST_F(InsideDiffuse, SoftnessFlattensOrSharpensTheRingWeights) {
  no_cache();
  // The ring walks exit through opaque surfaces: they add nothing, so the
  // result is the centre light over the weight sum.
  g_host.other_transparency = 0.0;
  pt_.own->point_settings[kPsInsideSoftness] = 1.0;
  const double flat = run()[0];
  pt_.own->point_settings[kPsInsideSoftness] = 0.0;
  const double sharp = run()[0];
  ASSERT_GT(sharp, 0.0);
  // Softness 1: seven samples weigh 1. Softness 0: the outermost ring
  // weighs cos^4(pi/2) = 0 but still counts in N, and wdef takes it back.
  EXPECT_NEAR(flat * 7.0, sharp, 1e-9);
}

TEST_F(InsideDiffuse, AThinSlabPutsTheInnerPointInsideIt) {
  no_cache();
  g_host.cast_distance = 0.3;  // thinner than the depth
  run(2.0);
  ASSERT_FALSE(g_host.origins.empty());
  EXPECT_EQ(g_host.casts, 2);
  // wNorm0 = wNorm keeps the centre direction; D = thickness / 1.001.
  EXPECT_NEAR(g_host.origins[0][2], 0.3 / 1.001, 1e-12);

  g_host.cast_distance = 5.0;  // thick: D / 1.001
  g_host.casts = 0;
  run(2.0);
  EXPECT_NEAR(g_host.origins[0][2], 2.0 / 1.001, 1e-12);
}

TEST_F(InsideDiffuse, AFallbackExitIsNotCachedAndAValidRunIs) {
  for (InsideDiffuseCacheTable *&t : inst_->inside_cache)
    if (!t) t = sample_cache_table_create<InsideDiffuseCacheEntry>();
  inst_->sss_position_error = inst_->sss_bearing_error = 1.0;
  ASSERT_NE(inst_->inside_cache[0], nullptr);
  g_host.distance = -1.0;  // every walk misses
  run();
  EXPECT_GT(g_host.directions.size(), 7u);  // nudged retries
  run();
  EXPECT_FALSE(g_host.directions.empty()) << "a fallback run must not be cached";

  g_host.distance = 0.5;
  const Vec a = run();
  EXPECT_FALSE(g_host.directions.empty());
  const Vec b = run();
  EXPECT_TRUE(g_host.directions.empty()) << "a neighbour's result answers";
  EXPECT_NEAR(a[0], b[0], 1e-6);
}

TEST_F(InsideDiffuse, OwnSingleSidedSurfaceOnTheCentreWalkMovesTheInnerPoint) {
  no_cache();
  inst_->inside_quality = 1;
  pt_.parent->depth = 1;  // centre walk only
  g_host.code = 16;
  g_host.distance = 0.2;
  run(0.5);
  // Code 16 moves the inner point up and walks again, until the guard.
  ASSERT_GE(g_host.origins.size(), 2u);
  EXPECT_NEAR(g_host.origins[1][2], 0.5 - 0.2 - 1e-6, 1e-12);
}

TEST_F(InsideDiffuse, LuminousMediumOnBackRecordedExitsAddsItsLight) {
  no_cache();
  g_host.code = 2;  // recorded on side 1
  g_host.luminous = 0.0;
  const double dark = run()[0];
  g_host.luminous = 1.0;
  const double lit = run()[0];
  EXPECT_GT(lit, dark);
}

TEST_F(InsideDiffuse, PreviewWalksCrossThePreviewObjectWithoutTheHost) {
  no_cache();
  // The bottom of the unit preview sphere, facing down.
  pt_.preview_mode = 1;
  pt_.preview_size = 1.0;
  sa_.wPos[0] = 0.0;
  sa_.wPos[2] = -1.0;
  pt_.parent->depth = 1;  // the centre walk only
  const double clear = run(0.5)[0];
  EXPECT_TRUE(g_host.directions.empty());
  EXPECT_EQ(g_host.casts, 0);
  ASSERT_GT(clear, 0.0);
  // A single-sided preview exit is a clear white of transparency 0.8: the
  // centre walk of length D = 0.5 / 1.001 (thickness 2 is ample) is lit
  // through 0.8^(2D), and the exit colour filter passes white unchanged.
  // Against the same walk with a solid white exit of transparency 1:
  g_host.distance = 0.5 / 1.001;
  pt_.preview_mode = 0;
  g_host.cast_distance = 2.0;
  const double host = run(0.5)[0];
  ASSERT_EQ(g_host.directions.size(), 1u);
  EXPECT_NEAR(clear, host * std::pow(0.8, 2.0 * 0.5 / 1.001), 1e-9);
}

TEST_F(InsideDiffuse, ExitRadiosityGathersInsideAndThroughATranslucentExit) {
  inst_->radiosity_addition.value[0] = 1.0;
  inst_->radiosity_quality = 0;
  LWShaderAccess exit = sa_;
  exit.translucency = 0.0;
  pt_.own->hitCode = 1;
  pt_.own->depth = 1;
  double acc[3] = {0, 0, 0};
  for (double translucency : {0.0, 0.5}) {
    exit.translucency = translucency;
    g_host.directions.clear();
    g_host.contexts.clear();
    EXPECT_EQ(radiosity_exit_point({inst_, &exit, &pt_, pt_.own, pt_.parent},
                                   {0, 1, 0, 0, 0, 1.0}, pt_.view, acc),
              kCfRadiosity);
    ASSERT_EQ(g_host.directions.size(), translucency > 0.0 ? 2u : 1u) << translucency;
    // Inside first: against the exit normal, from just inside.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(g_host.directions[0][i], -kNormal[i], 1e-12);
    EXPECT_EQ(g_host.contexts[0].kind, kRayRadiosity);
    EXPECT_EQ(g_host.contexts[0].volumeFlag, 1);
    EXPECT_NE(g_host.contexts[0].volumeRecord, nullptr);
  }
  // Off without the radiosity-side switch.
  g_host.directions.clear();
  EXPECT_EQ(radiosity_exit_point({inst_, &exit, &pt_, pt_.own, pt_.parent},
                                 {0, 0, 0, 0, 0, 1.0}, pt_.view, acc),
            0u);
  EXPECT_TRUE(g_host.directions.empty());
}

TEST_F(InsideDiffuse, ExitLightEntriesNeverAnswerTheSurfaceLightLoop) {
  inst_->caustics_cache = sample_cache_table_create<ColourPairCacheEntry>();
  ASSERT_NE(inst_->caustics_cache, nullptr);
  inst_->caustics_position_error = inst_->caustics_bearing_error = 1.0;
  LWShaderAccess exit = sa_;
  exit.spotSize = 0.01;
  // Recorded on the front, the light is taken as arriving through the
  // surface: an exit normal along +z faces the built-in light's travel.
  exit.wNorm[2] = 1.0;
  pt_.own->hitCode = 1;
  double acc[3] = {0, 0, 0};
  light_exit_point({inst_, &exit, &pt_, pt_.own, pt_.parent}, {0, 0, 1, 1, 0, 1.0}, acc);
  ASSERT_GT(acc[0], 0.0);
  // No caustics: rings -1, even key 2; the light loop's would be 3.
  double first[3], second[3];
  float aux[3];
  const SampleCacheTolerance tol{1.0, 1.0};
  EXPECT_EQ(cache_lookup(inst_->caustics_cache, 3, exit.wPos, exit.wNorm, exit.spotSize, tol,
                         first, second, aux),
            0);
  ASSERT_EQ(cache_lookup(inst_->caustics_cache, 2, exit.wPos, exit.wNorm, exit.spotSize, tol,
                         first, second, aux),
            1);
  EXPECT_NEAR(first[0], acc[0], 1e-6);
  // A second exit there takes the cached light.
  double again[3] = {0, 0, 0};
  light_exit_point({inst_, &exit, &pt_, pt_.own, pt_.parent}, {0, 0, 1, 1, 0, 1.0}, again);
  EXPECT_NEAR(again[0], acc[0], 1e-6);
  // No light at an exit that neither diffuses nor translucent.
  exit.diffuse = exit.translucency = 0.0;
  double none[3] = {0, 0, 0};
  light_exit_point({inst_, &exit, &pt_, pt_.own, pt_.parent}, {0, 0, 1, 1, 0, 1.0}, none);
  EXPECT_EQ(none[0], 0.0);
}

TEST(ExitTracking, WeightFollowsTheRefractedLight) {
  // Light arriving straight through the exit refracts along its normal.
  const double n[3] = {0, 0, 1};
  const double straight[3] = {0, 0, -1};
  struct Case {
    double travel[3];
    double walk[3];
    double transmitted, expected;
  } cases[] = {
      {{0, 0, -1}, {0, 0, -1}, 1.0, 1.0},      // refracted straight back along the walk
      {{0, 0, -1}, {0, 0, 1}, 1.0, 0.0},       // refracted along the walk
      {{0, 0, -1}, {1, 0, 0}, 1.0, 0.25},      // across it: cos^4(pi/4)
      {{0.8, 0, -0.6}, {0, 0, -1}, 1.5, -1.0},  // total internal reflection
  };
  for (const Case &c : cases) {
    const double w = exit_tracking_weight(c.travel, n, 1.0, c.transmitted, c.walk, 0.0);
    if (c.expected < 0.0)
      EXPECT_LT(w, 0.0);
    else
      EXPECT_NEAR(w, c.expected, 1e-9);
  }
  // Softness 1 gives every matching light the full weight.
  const double across[3] = {1, 0, 0};
  EXPECT_NEAR(exit_tracking_weight(straight, n, 1.0, 1.0, across, 1.0), 1.0, 1e-9);
}

TEST_F(InsideDiffuse, TrackingModesSkipTheMeasuringWalkInTheCount) {
  no_cache();
  inst_->collection_mode = 4;
  const Vec r = run();
  // The ring -1 walk, the centre and a ring of six.
  EXPECT_EQ(g_host.directions.size(), 8u);
  EXPECT_TRUE(std::isfinite(r[0]));
}

TEST(ExitSide, HitCodesDecode) {
  struct Case {
    int32_t code;
    int side;
    bool flipped, solid;
  } cases[] = {{1, 0, false, false}, {2, 1, false, false}, {-6, 1, false, true},
               {9, 0, true, false},  {-13, 0, true, true}};
  for (const Case &c : cases) {
    const ExitSide s = exit_side_decode(c.code);
    EXPECT_EQ(s.side, c.side) << c.code;
    EXPECT_EQ(s.flipped, c.flipped) << c.code;
    EXPECT_EQ(s.solid, c.solid) << c.code;
  }
}

}  // namespace

// --- Through a full evaluate -------------------------------------------

namespace {

// A host whose rayTrace hands every ray to a nested evaluate of the same
// instance at 0.5 along the ray, as the host would.
ShaderInstance *g_nested_inst = nullptr;
int g_nested_traces = 0;
int g_nesting = 0;
LWShaderAccess g_exit_template{};

double nested_trace(const double *o, const double *d, double c[3]) {
  ++g_nested_traces;
  c[0] = c[1] = c[2] = 0.0;
  if (g_nesting > 1) return -1.0;
  LWShaderAccess exit = g_exit_template;
  for (int i = 0; i < 3; ++i) {
    exit.raySource[i] = o[i];
    exit.wPos[i] = o[i] + 0.5 * d[i];
    exit.wNorm[i] = exit.gNorm[i] = exit.wNorm0[i] = -d[i];
  }
  exit.oPos[0] = exit.wPos[0];
  ++g_nesting;
  shader_evaluate(g_nested_inst, &exit);
  --g_nesting;
  for (int i = 0; i < 3; ++i) c[i] = exit.color[i];
  return 0.5;
}
double nested_cast(const double *, const double *) { return -1.0; }
double nested_shade(const double *, const double *, LWShaderAccess *) { return -1.0; }

class InsideEvaluate : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = shader_handler_services;
    std::memset(&shader_handler_services, 0, sizeof shader_handler_services);
    scene_.recursionDepth = 16;
    scene_.renderOpts = 6;
    scene_.numThreads = 1;
    shader_handler_services.scene_info = &scene_;
    shader_handler_services.mt_util = refhost::mutex_service_record();
    shader_handler_services.product_word = 11u << 20;
    HostError err = nullptr;
    inst_ = static_cast<ShaderInstance *>(
        shader_create(nullptr, reinterpret_cast<HostSurfaceID>(5), &err));
    ASSERT_NE(inst_, nullptr);
    inst_->surface = reinterpret_cast<HostSurfaceID>(5);
    inst_->sss_position_error = 1.0;  // the inside-diffuse cache is on
    ASSERT_EQ(shader_init(inst_, 1), nullptr);
    ASSERT_EQ(shader_new_time(inst_, 0, 0.0), nullptr);
    inst_->double_sided = 1;  // the walk exits through our own surface
    inst_->inside_type = 0;
    inst_->inside_quality = 1;
    inst_->collection_mode = 0;
    inst_->inside_angle.value[0] = 1.0;
    inst_->inside_depth.value[0] = 0.2;
    inst_->inside_mixing.value[0] = 1.0;
    inst_->inside_softness.value[0] = 1.0;
    inst_->translucency_amount.value[0] = 0.0;
    inst_->standard_distance.value[0] = 1.0;
    g_nested_inst = inst_;
    g_nested_traces = 0;
    g_nesting = 0;

    LWShaderAccess &sa = g_exit_template;
    sa = LWShaderAccess{};
    sa.raySource[2] = -5.0;
    sa.wNorm[2] = sa.gNorm[2] = sa.wNorm0[2] = -1.0;
    sa.color[0] = 0.8;
    sa.color[1] = 0.5;
    sa.color[2] = 0.2;
    sa.diffuse = 1.0;
    sa.transparency = 1.0;
    sa.eta = 1.5;
    sa.objID = reinterpret_cast<HostItemID>(2);
    sa.verts[0] = reinterpret_cast<HostPointID>(1);
    sa.verts[1] = reinterpret_cast<HostPointID>(2);
    sa.verts[2] = reinterpret_cast<HostPointID>(3);
    sa.verts[3] = reinterpret_cast<HostPointID>(4);
    for (int v = 0; v < 4; ++v) sa.weights[v] = 0.25f;
    sa.rayTrace = nested_trace;
    sa.rayCast = nested_cast;
    sa.rayShade = nested_shade;
  }
  void TearDown() override {
    shader_cleanup(inst_);
    shader_destroy(inst_);
    shader_handler_services = saved_;
  }
  // The camera point at the origin; its colour after evaluate.
  // The settings a case changes are the frame's: their per-point block is
  // made again as newTime would.
  std::array<double, 3> shade_camera_point() {
    point_settings_prepare_frame(inst_);
    LWShaderAccess sa = g_exit_template;
    sa.transparency = 0.0;
    sa.oPos[0] = 0.25;
    shader_evaluate(inst_, &sa);
    return {sa.color[0], sa.color[1], sa.color[2]};
  }

  ShaderHandlerServices saved_{};
  HostSceneInfo scene_{};
  ShaderInstance *inst_ = nullptr;
};

TEST_F(InsideEvaluate, TheGateKeepsTheSurfaceLitNormally) {
  shade_camera_point();
  ASSERT_GT(g_nested_traces, 0) << "the engine runs when nothing gates it";
  struct Case {
    const char *what;
    void (*set)(ShaderInstance *);
  } cases[] = {
      {"mixing 0", [](ShaderInstance *i) { i->inside_mixing.value[0] = 0.0; }},
      {"angle 0", [](ShaderInstance *i) { i->inside_angle.value[0] = 0.0; }},
      {"quality 0", [](ShaderInstance *i) { i->inside_quality = 0; }},
      {"depth 0", [](ShaderInstance *i) { i->inside_depth.value[0] = 0.0; }},
      {"fully translucent amount", [](ShaderInstance *i) {
         i->translucency_amount.value[0] = 1.0;  // translucency 0: t = 1
       }},
  };
  TearDown();  // each case below gets a fresh instance
  for (const Case &c : cases) {
    SetUp();
    c.set(inst_);
    g_nested_traces = 0;
    shade_camera_point();
    EXPECT_EQ(g_nested_traces, 0) << c.what;
    TearDown();
  }
  SetUp();  // for the fixture's own TearDown
}

TEST_F(InsideEvaluate, MixingBlendsInsideDiffuseWithSurfaceDiffuse) {
  inst_->inside_mixing.value[0] = 0.0;
  const auto surface = shade_camera_point();
  inst_->inside_mixing.value[0] = 1.0;
  const int before = g_nested_traces;
  const auto inside = shade_camera_point();
  // The walks were answered by nested evaluates (no fallback): the run's
  // result went into the cache (the table this thread keeps for the
  // pixel's screen block), and the next point there reuses it.
  ASSERT_NE(inst_->inside_cache[0], nullptr);
  int entries = inst_->inside_cache[0]->count;
  for (const InsideDiffuseCacheTable *own : inst_->inside_cache[0]->threads)
    if (own && own != inst_->inside_cache[0]) entries += own->count;
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(g_nested_traces - before, 7);
  inst_->inside_mixing.value[0] = 0.5;
  const auto half = shade_camera_point();
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(half[c], 0.5 * (surface[c] + inside[c]), 1e-9) << c;
  }
  EXPECT_NE(surface[0], inside[0]);
}

}  // namespace

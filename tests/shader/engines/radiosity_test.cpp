// The radiosity engine driven directly: a shading point and host ray
// functions supplied by the test, which answer each sample ray from its
// origin and direction and record what the engine asked.
#include "shader/engines/radiosity.h"

#include <gtest/gtest.h>

#include "tests/support/shader_test_host.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "host/item_info.h"
#include "host/scene_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "refhost/services/mutex_service.h"
#include "shader/core/sample_cache.h"
#include "shader/core/ray_context.h"
#include "shader/pipeline/shader_evaluate.h"
#include "shader/core/shade_point.h"
#include "shader/settings/shader_lifecycle.h"
#include "shader/settings/shader_render_prep.h"

namespace {

using Vec = std::array<double, 3>;

// What the test's host saw, and how it answers.
struct Host {
  // Recordings pile up over several runs. A test that counts the rays of one run clears them first
  // or compares with the earlier size.
  std::vector<Vec> origins, directions;
  std::vector<RayContext> contexts;  // the caster's context at each trace
  RayContext *own = nullptr;
  double (*answer)(const double o[3], const double d[3], double c[3]) = nullptr;
  double cast_distance = -1.0;
  int casts = 0;
};
Host g_host;

// The context is copied by value because the engine reuses the point's own context for its sample
// rays and restores it afterwards; a pointer would show only the restored state.
double trace(const double *o, const double *d, double c[3]) {
  g_host.origins.push_back({o[0], o[1], o[2]});
  g_host.directions.push_back({d[0], d[1], d[2]});
  if (g_host.own) g_host.contexts.push_back(*g_host.own);
  return g_host.answer(o, d, c);
}
// Counted apart from the traces, so a test can tell an occlusion query from a ray that was really
// shaded.
double cast(const double *, const double *) {
  ++g_host.casts;
  return g_host.cast_distance;
}
double shade(const double *, const double *, LWShaderAccess *) { return -1.0; }

double white_everywhere(const double *, const double *, double c[3]) {
  c[0] = c[1] = c[2] = 1.0;
  return 2.0;
}

const double kNormal[3] = {0, 0, -1};

class Radiosity : public ::testing::Test {
 protected:
  // Sets the baseline the tests vary: quality 0, full addition and diffuse, white base colour, and
  // a scene that answers white everywhere. With these the result is 1, so a deviation comes from
  // what the test changed.
  void SetUp() override {
    inst_ = host_.start();
    ASSERT_NE(inst_, nullptr);
    shader_handler_services.item_info = &items_;
    inst_->radiosity_addition.value[0] = 1.0;
    inst_->radiosity_quality = 0;
    inst_->radiosity_type = 0;
    inst_->radiosity_angle.value[0] = std::numbers::pi;
    inst_->radiosity_softness.value[0] = 1.0;
    inst_->interaction_mode = 0;

    // The contexts start zeroed, so fields not set below, such as the depth, are 0. TearDown frees
    // them, which also holds if the assertion above ends SetUp early, as the pointer is then null.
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
    own->point_settings[kPsAmbientGain] = 1.0;
    // The member has no initialiser, so it must be cleared before the assignments that follow.
    std::memset(&pt_, 0, sizeof pt_);
    pt_.own = own;
    pt_.parent = pt_.default_parent = parent;
    pt_.diffuse_remains = 1;
    pt_.host_major = 11;
    pt_.base_colour[0] = pt_.base_colour[1] = pt_.base_colour[2] = 1.0;
    // Seen from (-3, 0, -4).
    pt_.view[0] = 0.6;
    pt_.view[2] = 0.8;
    pt_.view_distance = 5.0;

    sa_.wPos[0] = 1.0;
    // All three normals agree, so no sample falls under the geometric surface unless a test tilts
    // gNorm.
    for (int i = 0; i < 3; ++i) sa_.wNorm[i] = sa_.gNorm[i] = sa_.wNorm0[i] = kNormal[i];
    sa_.diffuse = 1.0;
    sa_.rayTrace = trace;
    sa_.rayCast = cast;
    sa_.rayShade = shade;

    g_host = Host{};
    g_host.own = own;
    g_host.answer = white_everywhere;
  }
  void TearDown() override {
    std::free(contexts_);
    host_.stop();
  }

  // One engine run from fresh accumulators; the diffuse radiosity.
  Vec run() {
    // Accumulators and flags are cleared so that the sum and kCfRadiosity speak for this run
    // alone. The host's recordings are left as they are.
    std::memset(pt_.acc, 0, sizeof pt_.acc);
    pt_.component_flags = 0;
    compute_radiosity({inst_, &pt_, &sa_});
    return {pt_.acc[kAccRadiosityDiffuse][0], pt_.acc[kAccRadiosityDiffuse][1],
            pt_.acc[kAccRadiosityDiffuse][2]};
  }

  zeltest::ShaderTestHost host_;
  HostItemInfo items_{};
  ShaderInstance *inst_ = nullptr;
  RayContext *contexts_ = nullptr;
  ShadePoint pt_;
  LWShaderAccess sa_{};
};

// Three different channels reveal a swapped or shared one, which white would hide.
double coloured(const double *, const double *, double c[3]) {
  c[0] = 0.4;
  c[1] = 0.6;
  c[2] = 0.8;
  return 2.0;
}

// The cone angle does not matter with a single sample, so pi and 0 must agree. The expected colour
// is answer times addition times base colour times diffuse: red 0.4 x 0.5 x 0.8 = 0.16, and green,
// with base colour 0.5, 0.6 x 0.5 x 0.5 x 0.8 = 0.12.
TEST_F(Radiosity, QualityZeroTakesOneSampleAlongTheNormal) {
  for (double angle : {std::numbers::pi, 0.0}) {
    g_host = Host{};
    g_host.own = pt_.own;
    g_host.answer = coloured;
    inst_->radiosity_angle.value[0] = angle;
    inst_->radiosity_addition.value[0] = 0.5;
    sa_.diffuse = 0.8;
    pt_.base_colour[1] = 0.5;
    const Vec r = run();
    ASSERT_EQ(g_host.directions.size(), 1u) << angle;
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(g_host.directions[0][i], kNormal[i]);
      // The ray starts 1e-6 along the normal, off the surface it leaves.
      EXPECT_DOUBLE_EQ(g_host.origins[0][i], sa_.wPos[i] + 1e-6 * kNormal[i]);
    }
    EXPECT_NEAR(r[0], 0.4 * 0.5 * 0.8, 1e-12);
    EXPECT_NEAR(r[1], 0.6 * 0.5 * 0.5 * 0.8, 1e-12);
    EXPECT_NEAR(r[2], 0.8 * 0.5 * 0.8, 1e-12);
    EXPECT_TRUE(pt_.component_flags & kCfRadiosity);
    // The sample ray's context: a radiosity ray one level down.
    const RayContext &child = g_host.contexts[0];
    EXPECT_EQ(child.kind, kRayRadiosity);
    EXPECT_EQ(child.depth, 1);  // no rings: only the radiosity level
    EXPECT_EQ(child.spread, 1);
    EXPECT_DOUBLE_EQ(child.weight, 0.9);
    EXPECT_EQ(child.lightIndex, -1);
    EXPECT_EQ(child.side, 1);
    EXPECT_EQ(child.incidentIndex, 1.0);
    EXPECT_EQ(child.transmittedIndex, 1.0);  // the parent's
    // Afterwards the own context describes the point again.
    EXPECT_EQ(pt_.own->kind, kRayLight);
    EXPECT_EQ(pt_.own->transmittedIndex, 1.5);
  }
}

TEST_F(Radiosity, SamplesUnderTheGeometricSurfaceDarkenTheAverage) {
  // Quality 1 "Spider net": the centre and six samples at 0.495 rad
  // (cone 1 rad); softness 1 weighs every traced sample 1. A geometric
  // normal tilted 1.3 rad away puts some of the ring under the surface.
  inst_->radiosity_quality = 1;
  inst_->radiosity_angle.value[0] = 1.0;
  EXPECT_NEAR(run()[0], 1.0, 1e-12);
  EXPECT_EQ(g_host.directions.size(), 7u);

  g_host.directions.clear();
  // The centre sample is 1.3 rad from the tilted normal, still under pi/2, and gets traced. A ring
  // sample on the far side reaches 1.3 + 0.495 = 1.795 rad and lies below the surface.
  sa_.gNorm[0] = std::sin(1.3);
  sa_.gNorm[2] = -std::cos(1.3);
  const double r = run()[0];
  const double traced = static_cast<double>(g_host.directions.size());
  // The expected value only says something for a mixture: with all seven traced it would be 1
  // again. With four traced, for example, it is 4 / (4 + 3 x 0.88), about 0.60.
  ASSERT_GT(traced, 1.0);
  ASSERT_LT(traced, 7.0);
  // Under-surface samples add their cosine to the weights, black to the sum.
  EXPECT_NEAR(r, traced / (traced + (7.0 - traced) * std::cos(0.495)), 1e-12);
}

// The threshold admits only the centre: ring samples at 0.495 rad have a z of about -0.88 and
// answer black.
double white_at_the_centre(const double *, const double *d, double c[3]) {
  const double v = d[2] < -0.9999 ? 1.0 : 0.0;
  c[0] = c[1] = c[2] = v;
  return 2.0;
}

TEST_F(Radiosity, SoftnessShapesTheAngularWeight) {
  // Ring samples at 0.495 rad of a 1 rad cone weigh cos(pi x 0.495)^(4 - 4s).
  inst_->radiosity_quality = 1;
  inst_->radiosity_angle.value[0] = 1.0;
  g_host.answer = white_at_the_centre;
  // With a white centre and a black ring, the result is the centre's share of the weights.
  // Softness 1 makes the exponent 0 and all weights equal, giving 1/7; at 0.5 a ring weight is
  // about 0.00025 and the result about 0.9985.
  for (double softness : {1.0, 0.5, 0.0}) {
    inst_->radiosity_softness.value[0] = softness;
    const double w = std::pow(std::cos(std::numbers::pi * 0.495), 4.0 - 4.0 * softness);
    EXPECT_NEAR(run()[0], 1.0 / (1.0 + 6.0 * w), 1e-12) << softness;
  }
}

// Decides by the ray's origin: near the scene it reports a red hit, far away a miss with a blue
// sky.
double red_scene_blue_sky(const double *o, const double *, double c[3]) {
  const bool in_scene = std::fabs(o[0]) + std::fabs(o[1]) + std::fabs(o[2]) < 1e6;
  c[0] = in_scene ? 1.0 : 0.0;
  c[1] = 0.0;
  c[2] = in_scene ? 0.0 : 1.0;
  return in_scene ? 0.5 : -1.0;
}

TEST_F(Radiosity, EnvironmentOnlyNeverSeesSceneGeometry) {
  inst_->radiosity_quality = 2;
  inst_->radiosity_type = 1;
  g_host.answer = red_scene_blue_sky;
  const Vec regular = run();
  EXPECT_NEAR(regular[0], 1.0, 1e-12);

  // The regular run's origins lie near the surface and would fail the distance check below.
  g_host.origins.clear();
  // In this mode the sample rays start about 1e16 units out, so scene geometry cannot be met and
  // only the environment answers.
  inst_->interaction_mode = 4;
  const Vec env = run();
  EXPECT_EQ(env[0], 0.0);
  EXPECT_NEAR(env[2], 1.0, 1e-12);
  ASSERT_FALSE(g_host.origins.empty());
  for (const Vec &o : g_host.origins) EXPECT_GT(std::hypot(o[0], o[1], o[2]), 0.99e16);
}

// Two gates are told apart. The conditions look at the interaction mode, the ray kind and the
// depth; the budget of samples times parent weight is tested later, inside the run. The fourth row
// therefore passes the conditions but traces nothing: 6 x 0.01 = 0.06.
TEST_F(Radiosity, InteractionModesAndTheBudgetDecideWhetherItRuns) {
  struct Case {
    int mode, ray_kind, parent_depth, quality;
    double parent_weight;
    bool conditions, runs;
  } cases[] = {
      {2, kRayRadiosity, 0, 1, 1.0, false, false},  // "Low": samples do not gather
      {2, kRaySoftReflection, 0, 1, 1.0, true, true},
      {0, kRayRadiosity, 0, 1, 1.0, true, true},
      {0, kRayLight, 0, 1, 0.01, true, false},      // 6 samples x 0.01 < 0.1
      {1, kRayLight, 0, 1, 0.01, true, true},       // "High": 2500 x 0.01
      {0, kRayLight, 2, 1, 1.0, false, false},      // deeper than the quality
      {0, kRayLight, 1, 1, 1.0, true, true},
  };
  for (const Case &c : cases) {
    g_host.directions.clear();
    inst_->interaction_mode = c.mode;
    inst_->radiosity_quality = c.quality;
    pt_.ray_kind = c.ray_kind;
    pt_.parent->depth = c.parent_depth;
    pt_.parent->weight = c.parent_weight;
    EXPECT_EQ(radiosity_conditions_hold(inst_, &pt_, &sa_), c.conditions) << c.mode;
    run();
    EXPECT_EQ((pt_.component_flags & kCfRadiosity) != 0, c.runs) << c.mode << " " << c.ray_kind;
    // A skipped run must not only leave the flag unset but also shoot no rays.
    EXPECT_EQ(!g_host.directions.empty(), c.runs);
  }
}

// Each step keeps the state of the one before, so the order matters. diffuse_remains stays 0 to
// the end and only counts while radiosity_sss is set. With no diffuse, a specular amount of 0.5 is
// not enough until specular_calculate is on.
TEST_F(Radiosity, TheOtherRunConditions) {
  EXPECT_TRUE(radiosity_conditions_hold(inst_, &pt_, &sa_));
  inst_->radiosity_sss = 1;
  pt_.diffuse_remains = 0;
  EXPECT_FALSE(radiosity_conditions_hold(inst_, &pt_, &sa_));
  inst_->radiosity_sss = 0;
  EXPECT_TRUE(radiosity_conditions_hold(inst_, &pt_, &sa_));
  inst_->radiosity_addition.value[0] = 0.0;
  EXPECT_FALSE(radiosity_conditions_hold(inst_, &pt_, &sa_));
  inst_->radiosity_addition.value[0] = 1.0;
  sa_.diffuse = 0.0;
  sa_.specular = 0.5;
  EXPECT_FALSE(radiosity_conditions_hold(inst_, &pt_, &sa_));
  inst_->specular_calculate = 1;
  EXPECT_TRUE(radiosity_conditions_hold(inst_, &pt_, &sa_));
}

// In this mode the engine first casts a ray for occlusion. A hit yields the ambient grey times the
// gain, 0.2 x 2 = 0.4, without shading anything; only a miss is followed by a trace.
TEST_F(Radiosity, WithoutInteractionHitsReturnTheAmbientColour) {
  inst_->interaction_mode = 3;
  pt_.own->point_settings[kPsAmbientGain] = 2.0;
  g_host.cast_distance = 4.0;  // everything hits
  EXPECT_NEAR(run()[1], 0.2 * 2.0, 1e-12);  // no light information: grey 0.2
  EXPECT_TRUE(g_host.directions.empty());
  EXPECT_EQ(g_host.casts, 1);
  g_host.cast_distance = -1.0;  // a miss is traced for the environment
  EXPECT_NEAR(run()[1], 1.0, 1e-12);
  EXPECT_EQ(g_host.directions.size(), 1u);
}

int g_calls = 0;
// Raises the retry mark on the first call only, so g_calls must be 0 when a test begins.
double retry_once(const double *, const double *, double c[3]) {
  c[0] = c[1] = c[2] = 0.5;
  if (g_calls++ == 0) {
    g_host.own->retry = 1;  // the nested evaluate started on this surface
    return 5e-7;
  }
  return 3.0;
}

// The first answer is dropped and the ray shot again from another 1e-6 along the normal. Both
// answers are 0.5, so adding them up would give 1.0.
TEST_F(Radiosity, ARayStartingOnTheSurfaceIsRetriedFurtherOut) {
  g_calls = 0;
  g_host.answer = retry_once;
  EXPECT_NEAR(run()[0], 0.5, 1e-12);
  ASSERT_EQ(g_host.origins.size(), 2u);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(g_host.origins[1][i], g_host.origins[0][i] + 1e-6 * kNormal[i], 1e-15);
}

TEST_F(Radiosity, ANeighbourInTheCacheSavesTheSampling) {
  inst_->radiosity_cache[0] = sample_cache_table_create<RadiosityCacheEntry>();
  inst_->radiosity_cache[1] = sample_cache_table_create<RadiosityCacheEntry>();
  // The errors set how far a stored sample may serve. The second run is at the same point with the
  // same normal, so it falls within both.
  inst_->radiosity_position_error = 1.0;
  inst_->radiosity_bearing_error = 0.2;
  inst_->radiosity_quality = 1;
  g_host.answer = coloured;
  const Vec first = run();
  const size_t traced = g_host.directions.size();
  EXPECT_EQ(traced, 7u);
  EXPECT_EQ(inst_->radiosity_cache[0]->count, 1);
  const Vec again = run();
  // Recordings were not cleared, so an unchanged count means the second run took its result from
  // the stored entry. It still has to set the radiosity flag.
  EXPECT_EQ(g_host.directions.size(), traced);  // nothing traced
  EXPECT_TRUE(pt_.component_flags & kCfRadiosity);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(again[i], first[i], 1e-6);
  // A ray of the shader's own stores into table B.
  pt_.has_parent = 1;
  // Moves 3 units away, beyond the position error of 1, so the point needs an entry of its own.
  sa_.wPos[1] = 3.0;
  run();
  EXPECT_EQ(inst_->radiosity_cache[1]->count, 1);
}

TEST_F(Radiosity, PreviewSamplesSeeThePreviewBackdrop) {
  // Without item information the engine takes its samples from the preview backdrop and never
  // calls the host's trace, which the last check confirms.
  shader_handler_services.item_info = nullptr;
  inst_->preview_background = 0;  // "Black"
  EXPECT_EQ(run()[0], 0.0);
  inst_->preview_background = 2;  // the gradient: a horizontal normal
  const Vec r = run();
  EXPECT_NEAR(r[0], 0.7, 1e-12);
  EXPECT_NEAR(r[1], 0.8, 1e-12);
  EXPECT_NEAR(r[2], 1.0, 1e-12);
  EXPECT_TRUE(g_host.directions.empty());
}

// This goes through shader_evaluate, which receives only the instance and the access record, so
// the fixture's pt_ plays no part. Red without radiosity is 0.8 x (0.57735 + 0.2), about 0.622;
// with it, 0.8 x (0.57735 + 0.7), about 1.022.
TEST_F(Radiosity, EvaluateAddsRadiosityWhereItWouldAddAmbient) {
  // Without item information: the built-in light (Lambert 0.57735 on this
  // normal) and preview samples of the gradient, (0.7, 0.8, 1.0) along the
  // horizontal normal. The ambient grey 0.2 is not added when radiosity
  // runs.
  shader_handler_services.item_info = nullptr;
  LWShaderAccess sa = sa_;
  sa.raySource[0] = 1.0;
  sa.raySource[2] = -5.0;
  sa.color[0] = 0.8;
  sa.color[1] = 0.5;
  sa.color[2] = 0.2;
  sa.objID = reinterpret_cast<HostItemID>(2);
  sa.verts[0] = reinterpret_cast<HostPointID>(1);
  sa.verts[1] = reinterpret_cast<HostPointID>(2);
  sa.verts[2] = reinterpret_cast<HostPointID>(3);
  const double sky[3] = {0.7, 0.8, 1.0};
  const double ambient[2] = {0.2, 0.0};  // addition 0 (no radiosity), 1
  for (int with = 0; with < 2; ++with) {
    inst_->radiosity_addition.value[0] = with;
    // The evaluation writes its result into color, so each pass works on a fresh copy and sa keeps
    // the input colour for the comparison.
    LWShaderAccess one = sa;
    shader_evaluate(inst_, &one);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(one.color[i], sa.color[i] * (0.57735 + ambient[with] + with * sky[i]), 1e-9)
          << with;
  }
}

}  // namespace

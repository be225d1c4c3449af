// Soft reflection and refraction driven directly: a shading point and a
// rayTrace supplied by the test, which records every sample ray (origin,
// direction, the caster's context and whether it was registered in the
// hand-off table) and answers from the direction.
#include "shader/engines/soft_reflection.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/item_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "shader/engines/preview_environment.h"
#include "shader/core/handoff_table.h"
#include "shader/core/ray_context.h"
#include "shader/core/shade_point.h"
#include "shader/core/vector_helpers.h"
#include "shader/core/shader_instance.h"

namespace {

using Vec = std::array<double, 3>;

// The four vectors grow in step, one entry per trace, so index n describes the same ray in each.
// Index 0 is the centre ray, which the tests rely on.
struct Host {
  std::vector<Vec> origins, directions;
  std::vector<RayContext> contexts;  // the caster's context at each trace
  std::vector<bool> registered;
  RayContext *own = nullptr;
  int32_t child_flags = 0;  // what the nested evaluate reports back
};
// Global because rayTrace is a plain function that receives only an origin, a direction and a
// colour; there is no argument through which the fixture could be passed.
Host g_host;

// Grey 1 + x: different directions see different colours.
double grey_by_direction(const double *o, const double *d, double c[3]) {
  g_host.origins.push_back({o[0], o[1], o[2]});
  g_host.directions.push_back({d[0], d[1], d[2]});
  // A copy is needed: the engine dresses the caster's own context for the child ray and puts it
  // back afterwards, so a pointer would show only the restored values.
  g_host.contexts.push_back(*g_host.own);
  bool found = false;
  // Registration can be seen only during the trace, so the table is searched here, by the address
  // of the caster's context, and not after the run.
  for (const HandoffSlot &slot : handoff_shared.table->slots)
    found = found || slot.context == g_host.own;
  g_host.registered.push_back(found);
  // Stands in for the nested shader, which reports its flags by writing them into the caster's
  // context before the trace returns.
  g_host.own->componentFlags = g_host.child_flags;
  c[0] = c[1] = c[2] = 1.0 + d[0];
  return 2.0;
}

// The same formula as the tracer's colour, so expected values can be computed from a recorded
// direction. The mirror direction with x = 0.6 gives 1.6.
double grey(const Vec &d) { return 1.0 + d[0]; }

enum Engine { kReflect, kRefract };

class SoftReflection : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = shader_handler_services;
    saved_table_ = handoff_shared.table;
    std::memset(&shader_handler_services, 0, sizeof shader_handler_services);
    shader_handler_services.item_info = &items_;  // trace rather than the preview backdrop
    handoff_shared.table = &table_;
    // Zeroed memory leaves every option that is not set below at 0, so a test can rely on unset
    // settings being off.
    inst_ = static_cast<ShaderInstance *>(std::calloc(1, sizeof(ShaderInstance)));
    ASSERT_NE(inst_, nullptr);
    inst_->reflection_options = inst_->refraction_options = 1;
    inst_->soft_reflection_type = inst_->soft_refraction_type = 1;
    inst_->standard_distance.value[0] = 1.0;
    // Neutral budget: a child's spread and weight are multiples of the parent's, so with 1 and 1
    // they show the engine's own factors directly.
    parent_.spread = 1;
    parent_.weight = 1.0;
    parent_.lightIndex = -1;
    own_.point_side = own_.side = 1;
    own_.incidentIndex = 1.0;
    own_.transmittedIndex = 1.5;
    own_.kind = kRayLight;
    // Differs from the parent's -1, so the tests can tell whether a child ray carried this index
    // along and whether it came back after the run.
    own_.lightIndex = 3;
    own_.point_settings[kPsSoftReflectionAngle] = 0.5;
    own_.point_settings[kPsSoftRefractionAngle] = 0.5;
    pt_.own = &own_;
    pt_.parent = pt_.default_parent = &parent_;
    pt_.host_major = 11;
    pt_.render_options = 6;
    pt_.preview_size = 1.0;
    pt_.glossy_spread = 1.0;
    // With a white base the reflection tint is 1 whatever colorHL is; a test that wants to see the
    // tint lowers a channel.
    for (double &c : pt_.base_colour) c = 1.0;
    view_at(0.6);
    vec_set(sa_.wPos, 1.0, 2.0, 3.0);
    vec_set(sa_.wNorm, 0.0, 0.0, 1.0);
    vec_set(sa_.gNorm, 0.0, 0.0, 1.0);
    sa_.rayTrace = grey_by_direction;
    g_host = Host{};
    g_host.own = &own_;
  }
  void TearDown() override {
    std::free(inst_);
    handoff_shared.table = saved_table_;
    shader_handler_services = saved_;
  }

  // Seen from above, sinNV off the normal; the mirror direction.
  void view_at(double sinNV) {
    // The view runs down into the surface and the mirror direction up from it, both of unit
    // length. For sinNV = 0.6 they are (0.6, 0, -0.8) and (0.6, 0, 0.8).
    vec_set(pt_.view, sinNV, 0.0, -std::sqrt(1.0 - sinNV * sinNV));
    vec_set(mirror_, sinNV, 0.0, std::sqrt(1.0 - sinNV * sinNV));
  }
  void set_quality(int q) { inst_->soft_reflection_quality = inst_->soft_refraction_quality = q; }

  // One engine run from fresh results: the light added.
  Vec run(Engine e, const double centre[3], double amount) {
    g_host.origins.clear();
    g_host.directions.clear();
    g_host.contexts.clear();
    g_host.registered.clear();
    pt_.component_flags = 0;
    double out[3] = {0, 0, 0};
    const double band[3] = {0.8, 0.1, 0.1};
    if (e == kReflect)
      soft_reflection({inst_, &pt_, &sa_}, centre, amount, out);
    else
      soft_refraction({inst_, &pt_, &sa_}, centre, amount, band, internal_, out);
    return {out[0], out[1], out[2]};
  }
  // What one accepted sample along `d` adds before the average.
  Vec sample_value(Engine e, const Vec &d, double amount) const {
    Vec v;
    const double band[3] = {0.8, 0.1, 0.1};
    for (int i = 0; i < 3; ++i)
      v[i] = (e == kReflect ? (1.0 - (1.0 - pt_.base_colour[i]) * sa_.colorHL) : band[i]) *
             grey(d) * amount;
    return v;
  }

  ShaderHandlerServices saved_{};
  HandoffTable *saved_table_ = nullptr;
  HandoffTable table_{};
  HostItemInfo items_{};
  ShaderInstance *inst_ = nullptr;
  RayContext own_{}, parent_{};
  ShadePoint pt_{};
  LWShaderAccess sa_{};
  double mirror_[3] = {};
  bool internal_ = false;  // refraction under total internal reflection
};

// Matches the default view by Snell's law: 0.6 / 1.5 = 0.4 across the surface, and sqrt(1 - 0.16)
// downwards. It is a unit vector, as the engines receive their centre ready made.
const double kRefracted[3] = {0.4, 0.0, -0.9165151389911680};

TEST_F(SoftReflection, QualityZeroIsOneTracedMirrorOrRefractionRay) {
  set_quality(0);
  // A wide cone on purpose: at quality 0 the angle must have no influence, so the single ray still
  // has to equal the centre exactly.
  own_.point_settings[kPsSoftReflectionAngle] = own_.point_settings[kPsSoftRefractionAngle] = 1.0;
  // Only the green channel is darkened, which separates a per-channel tint from one applied to the
  // whole colour.
  pt_.base_colour[1] = 0.5;
  sa_.colorHL = 0.5;
  for (Engine e : {kReflect, kRefract}) {
    const double *centre = e == kReflect ? mirror_ : kRefracted;
    const Vec r = run(e, centre, 0.7);
    ASSERT_EQ(g_host.directions.size(), 1u) << e;
    const Vec d = g_host.directions[0];
    // Exactly the centre, from the point (refraction: just beyond it).
    const double start = e == kReflect ? 0.0 : 1e-5 + 1e-6;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(d[i], centre[i]) << e;
      EXPECT_DOUBLE_EQ(g_host.origins[0][i], sa_.wPos[i] + centre[i] * start) << e;
    }
    const Vec expected = sample_value(e, d, 0.7);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], expected[i], 1e-12) << e;
    EXPECT_EQ(pt_.component_flags & (kCfSoftReflectionRings | kCfSoftRefractionRings), 0u) << e;
  }
}

TEST_F(SoftReflection, RejectedDirectionsAreLeftOutOfTheAverageButTheCentreIsAlwaysTraced) {
  // A grazing centre with a wide cone: much of it lies on the wrong side.
  // The geometric normal is tilted so that the centre itself lies on the
  // wrong side of it too.
  set_quality(3);
  own_.point_settings[kPsSoftReflectionAngle] = own_.point_settings[kPsSoftRefractionAngle] = 1.0;
  // The centre is only about 0.1 above or below the surface, so a cone around it crosses the
  // horizon.
  const double s = 0.995, c = std::sqrt(1.0 - s * s);
  struct Case {
    Engine engine;
    double centre[3];
    // Tilting by 0.2 against the centre turns its dot product with the geometric normal from 0.1
    // into about -0.097 for the reflection and +0.097 for the refraction. Both signs are the wrong
    // side for their engine.
    double tilt;  // of the geometric normal about y
  } cases[] = {
      {kReflect, {s, 0.0, c}, -0.2},
      {kRefract, {s, 0.0, -c}, 0.2},
  };
  for (const Case &k : cases) {
    view_at(s);
    // With both normals along the centre every sample is accepted.
    vec_copy(sa_.wNorm, k.centre);
    if (k.engine == kRefract)
      for (double &v : sa_.wNorm) v = -v;
    vec_copy(sa_.gNorm, sa_.wNorm);
    run(k.engine, k.centre, 1.0);
    const size_t full = g_host.directions.size();

    vec_set(sa_.wNorm, 0.0, 0.0, 1.0);
    vec_set(sa_.gNorm, k.tilt, 0.0, 1.0);
    vec_normalize(sa_.gNorm);
    const Vec r = run(k.engine, k.centre, 1.0);
    const size_t traced = g_host.directions.size();
    ASSERT_GT(traced, 1u) << k.engine;
    EXPECT_LT(traced, full) << k.engine;
    // The centre first, although it is on the wrong side of gNorm.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g_host.directions[0][i], k.centre[i]);
    // Confirms that the set-up really puts the centre on the wrong side; otherwise the check of
    // the first direction would prove nothing.
    const double centre_g = vec_dot(sa_.gNorm, k.centre);
    EXPECT_TRUE(k.engine == kReflect ? centre_g < -0.001 : centre_g > 0.0);
    Vec mean = {0, 0, 0};
    for (size_t n = 0; n < traced; ++n) {
      const Vec &d = g_host.directions[n];
      const double dn = vec_dot(sa_.wNorm, d.data()), dg = vec_dot(sa_.gNorm, d.data());
      // The centre is exempt from the side test. The reflection tolerates a dot product down to
      // -0.001 with either normal, while the refraction has to be strictly negative with both.
      if (n > 0) {
        if (k.engine == kReflect)
          EXPECT_TRUE(dn > -0.001 && dg > -0.001) << n;
        else
          EXPECT_TRUE(dn < 0.0 && dg < 0.0) << n;
      }
      const Vec v = sample_value(k.engine, d, 1.0);
      // The divisor is the number of rays traced, the centre included, and not the pattern's
      // nominal total. Dividing by the total would darken the result wherever samples are
      // rejected.
      for (int i = 0; i < 3; ++i) mean[i] += v[i] / static_cast<double>(traced);
    }
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], mean[i], 1e-12) << k.engine;
  }
}

TEST_F(SoftReflection, LinkToGlossinessWithoutRoughnessCollapsesTheCone) {
  // Quality 3 keeps its rings (and its flag) but every sample is the
  // centre: one per ring index.
  set_quality(3);
  pt_.glossy_spread = 0.0;  // roughness 0, older convention
  struct Case {
    Engine engine;
    int link;
    uint32_t flag;
  } cases[] = {
      {kReflect, 1, kCfSoftReflectionRings},
      {kRefract, 1, kCfSoftRefractionRings},
      {kReflect, 0, kCfSoftReflectionRings},
      {kRefract, 0, kCfSoftRefractionRings},
  };
  for (const Case &k : cases) {
    // The spread of 0 matters only when the link is on. The two unlinked cases keep the same
    // spread and must still fan out, so they show that the link is what closes the cone.
    inst_->reflection_link_gloss = inst_->refraction_link_gloss = k.link;
    const double *centre = k.engine == kReflect ? mirror_ : kRefracted;
    const Vec r = run(k.engine, centre, 1.0);
    EXPECT_TRUE(pt_.component_flags & k.flag) << k.engine;
    bool all_centre = true;
    for (const Vec &d : g_host.directions)
      all_centre = all_centre && d[0] == centre[0] && d[1] == centre[1] && d[2] == centre[2];
    if (k.link) {
      // Ring indices 0 to 3 give four identical rays, and their average equals one sample. The
      // weight still follows the nominal total of 3 x 3 x 3 = 27, not the four rays traced.
      EXPECT_EQ(g_host.directions.size(), 4u) << k.engine;
      EXPECT_TRUE(all_centre) << k.engine;
      const Vec single = sample_value(k.engine, {centre[0], centre[1], centre[2]}, 1.0);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], single[i], 1e-12) << k.engine;
      EXPECT_DOUBLE_EQ(g_host.contexts[0].weight, 1.0 / 27.0);  // the full pattern's share
    } else {
      EXPECT_GT(g_host.directions.size(), 4u) << k.engine;
      EXPECT_FALSE(all_centre) << k.engine;
    }
  }
}

TEST_F(SoftReflection, ARadiositySampleTracesOnlyTheCentre) {
  set_quality(5);
  // Both the point's ray kind and the parent's kind are set, so the two descriptions of the
  // incoming ray agree.
  pt_.ray_kind = parent_.kind = kRayRadiosity;
  parent_.depth = 1;
  parent_.spread = 6;
  parent_.weight = 0.5;
  for (Engine e : {kReflect, kRefract}) {
    const double *centre = e == kReflect ? mirror_ : kRefracted;
    run(e, centre, 0.8);
    ASSERT_EQ(g_host.directions.size(), 1u) << e;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g_host.directions[0][i], centre[i]);
    EXPECT_EQ(pt_.component_flags & (kCfSoftReflectionRings | kCfSoftRefractionRings), 0u);
    const RayContext &child = g_host.contexts[0];
    EXPECT_EQ(child.depth, 1);  // no rings: no level down
    EXPECT_EQ(child.spread, 6);
    // 0.5 x 0.8 = 0.4: the weight is scaled by the amount alone, without any division by a pattern
    // total, just as the spread stays at 6.
    EXPECT_DOUBLE_EQ(child.weight, 0.4);
  }
}

TEST_F(SoftReflection, TheChildRaysCarryKindBudgetSideMediaAndSolidCode) {
  // Quality 2 at parent depth 1 leaves one ring: 3 samples in the adaptive
  // pattern's total.
  set_quality(2);
  parent_.depth = 1;
  parent_.spread = 4;
  parent_.weight = 0.5;
  const double grazing = 0.999;  // reflected just under a tilted gNorm
  struct Case {
    const char *name;
    Engine engine;
    // These five columns describe the point and the surface; from kind onwards the columns hold
    // what the child context must contain.
    int color_mode, surface_side, point_side, point_solid;
    bool below_g;
    int kind, side;
    double ni, nt;
    int solid;
  } cases[] = {
      {"reflection", kReflect, 0, 0, 1, 0, false, kRaySoftReflection, 1, 1.0, 1.5, 0},
      {"reflection off a solid's inside", kReflect, 1, 0, 0, 1, true, kRaySoftReflection, 0, 1.0,
       1.5, 0},
      {"reflection into a solid", kReflect, 1, 0, 1, -1, true, kRaySoftReflection, 0, 1.0, 1.5,
       -1},
      {"reflection into a solid, both sides", kReflect, 1, 3, 1, -1, true, kRaySoftReflection, 1,
       1.0, 1.5, -1},
      {"refraction", kRefract, 1, 0, 1, -1, false, kRaySoftRefraction, 0, 1.5, 1.0, -1},
      {"refraction, both sides", kRefract, 0, 3, 1, 0, false, kRaySoftRefraction, 1, 1.5, 1.0, 0},
  };
  for (const Case &k : cases) {
    inst_->color_mode = k.color_mode;
    inst_->surface_side = k.surface_side;
    own_.point_side = own_.side = k.point_side;
    own_.solidCode = k.point_solid;
    // Reset for every case, since a tilted normal from an earlier case would otherwise change
    // which side the next ray leaves on.
    vec_set(sa_.gNorm, 0.0, 0.0, 1.0);
    view_at(0.6);
    if (k.below_g) {
      view_at(grazing);
      // The mirror direction is (0.999, 0, 0.045), whose dot product with the tilted normal is
      // about -0.15. The reflection therefore leaves below the geometric surface although it lies
      // above the shading normal.
      vec_set(sa_.gNorm, -0.2, 0.0, 1.0);
      vec_normalize(sa_.gNorm);
    }
    const double *centre = k.engine == kReflect ? mirror_ : kRefracted;
    run(k.engine, centre, 0.6);
    ASSERT_FALSE(g_host.contexts.empty()) << k.name;
    const RayContext &child = g_host.contexts[0];  // the centre
    EXPECT_EQ(child.kind, k.kind) << k.name;
    EXPECT_EQ(child.depth, 2) << k.name;
    // The parent's spread of 4 times the total of 3 gives 12, and the weight is 0.5 x 0.6 / 3 =
    // 0.1. Both use the nominal total, whatever number of rays is traced.
    EXPECT_EQ(child.spread, 12) << k.name;
    EXPECT_DOUBLE_EQ(child.weight, 0.5 * 0.6 / 3.0) << k.name;
    EXPECT_EQ(child.lightIndex, -1) << k.name;
    EXPECT_EQ(child.retry, 0) << k.name;
    EXPECT_EQ(child.pathSharpness + child.pathCone + child.pathLength, 0.0) << k.name;
    // A refraction or a reflection below the geometric normal ends on side 0 for surface side 0,
    // while surface side 3 keeps side 1. The two refraction indices are exchanged only for
    // refractions.
    EXPECT_EQ(child.side, k.side) << k.name;
    EXPECT_EQ(child.incidentIndex, k.ni) << k.name;
    EXPECT_EQ(child.transmittedIndex, k.nt) << k.name;
    EXPECT_EQ(child.solidCode, k.solid) << k.name;
    // Afterwards the own context describes the point again.
    EXPECT_EQ(own_.kind, kRayLight) << k.name;
    EXPECT_EQ(own_.side, k.point_side) << k.name;
    EXPECT_EQ(own_.solidCode, k.point_solid) << k.name;
    EXPECT_EQ(own_.transmittedIndex, 1.5) << k.name;
    EXPECT_EQ(own_.lightIndex, 3) << k.name;
  }
}

// Light totally reflected inside glass is refracted light that goes on in
// the same medium: its samples keep the point's side and indices, and the
// cone accepts what leaves the surface on the side the ray came from --
// exactly the directions a reflection cone accepts.
TEST_F(SoftReflection, TotallyReflectedLightStaysInItsMediumOnTheSideItArrivedOn) {
  set_quality(3);
  own_.point_settings[kPsSoftReflectionAngle] = own_.point_settings[kPsSoftRefractionAngle] = 1.0;
  inst_->surface_side = 0;
  own_.point_side = own_.side = 0;
  own_.incidentIndex = 1.5;
  own_.transmittedIndex = 1.0;
  view_at(0.9);  // past the critical angle of 1.5
  run(kReflect, mirror_, 1.0);
  const size_t reflected = g_host.directions.size();
  internal_ = true;
  const Vec r = run(kRefract, mirror_, 0.8);
  ASSERT_GT(g_host.directions.size(), 1u);
  EXPECT_EQ(g_host.directions.size(), reflected);
  Vec expected = {0, 0, 0};
  for (size_t s = 0; s < g_host.directions.size(); ++s) {
    const Vec &d = g_host.directions[s];
    EXPECT_GT(d[2], -0.001) << s;
    const RayContext &child = g_host.contexts[s];
    EXPECT_EQ(child.kind, kRaySoftRefraction);
    EXPECT_EQ(child.side, 0);
    EXPECT_EQ(child.incidentIndex, 1.5);
    EXPECT_EQ(child.transmittedIndex, 1.0);
    const Vec v = sample_value(kRefract, d, 0.8);
    for (int i = 0; i < 3; ++i) expected[i] += v[i] / static_cast<double>(reflected);
  }
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], expected[i], 1e-12);
}

// Against a closed form: the test's colour 1 + x is linear in the
// direction, and the accepted cone (all of it here) is symmetric about its
// centre Z, so the average is 1 + Z.x x (the mean cosine of the samples'
// angles from Z), which lies between cos(0.495 x angle) (the outer ring)
// and 1. The soft result therefore converges to the sharp one as the
// square of the angle.
TEST_F(SoftReflection, ASmallRefractionConeConvergesToTheSharpRefraction) {
  set_quality(3);
  // Both normals opposite the centre: every sample enters the surface.
  for (int i = 0; i < 3; ++i) sa_.wNorm[i] = sa_.gNorm[i] = -kRefracted[i];
  const Vec sharp = sample_value(kRefract, {kRefracted[0], kRefracted[1], kRefracted[2]}, 1.0);
  double previous_gap = 0.0;
  for (double angle : {0.4, 0.1, 0.025}) {
    own_.point_settings[kPsSoftRefractionAngle] = angle;
    const Vec r = run(kRefract, kRefracted, 1.0);
    ASSERT_EQ(g_host.directions.size(), 1u + 6 + 12 + 18) << angle;
    const double outer = std::cos(0.495 * angle);
    const double gap = (sharp[0] - r[0]) / sharp[0];
    for (int i = 0; i < 3; ++i) {
      const double band = sharp[i] / grey({kRefracted[0], kRefracted[1], kRefracted[2]});
      EXPECT_LE(r[i], sharp[i] + 1e-12) << angle;
      EXPECT_GE(r[i], band * (1.0 + kRefracted[0] * outer) - 1e-12) << angle;
    }
    // A quarter of the angle: about a sixteenth of the gap.
    if (previous_gap > 0.0) {
      EXPECT_NEAR(gap / previous_gap, 1.0 / 16.0, 0.005) << angle;
    }
    previous_gap = gap;
  }
}

TEST_F(SoftReflection, TheChildrensFlagsAreShiftedIntoTheFlagWord) {
  set_quality(1);
  g_host.child_flags = 0x5;
  run(kReflect, mirror_, 1.0);
  // The whole word is compared, so no other bit may be set. Several children report 0x5 and the
  // field still holds 0x5, so the flags are merged bitwise and not summed. Reflection children
  // start at bit 10, refraction children at bit 20, which keeps the two groups apart.
  EXPECT_EQ(pt_.component_flags, kCfSoftReflectionRings | (0x5u << 10));
  run(kRefract, kRefracted, 1.0);
  EXPECT_EQ(pt_.component_flags, kCfSoftRefractionRings | (0x5u << 20));
}

TEST_F(SoftReflection, TheQualityAndTheBudgetSetTheSampleCount) {
  // A narrow cone about the normal: every sample is accepted.
  own_.point_settings[kPsSoftReflectionAngle] = 0.2;
  view_at(0.0);
  struct Case {
    // The trace count includes the centre, but the total does not: three rings of 18 trace 55 rays
    // and count as 54. For the adaptive pattern the two differ more, with 7 rays against a total
    // of 3.
    int pattern, quality, depth, spread;
    size_t traces;
    int total;
  } cases[] = {
      {0, 0, 0, 1, 1, 1},
      {0, 3, 0, 1, 1 + 3 * 18, 54},   // "Spider net": 6 x rings per ring
      {0, 3, 2, 1, 1 + 6, 6},         // one ring left below depth 2
      {0, 5, 0, 100, 1 + 2 * 12, 24}, // a wide tree above: two rings
      {1, 1, 0, 1, 1 + 6, 3},         // adaptive: never fewer than six
      {9, 2, 0, 1, 3, 12},            // unknown pattern: one centre per ring
  };
  for (const Case &k : cases) {
    inst_->soft_reflection_type = k.pattern;
    inst_->soft_reflection_quality = k.quality;
    parent_.depth = k.depth;
    parent_.spread = k.spread;
    const Vec r = run(kReflect, mirror_, 1.0);
    EXPECT_EQ(g_host.directions.size(), k.traces) << k.pattern << " q" << k.quality;
    ASSERT_FALSE(g_host.contexts.empty());
    // The budget handed down multiplies along the tree: a parent spread of 100 with two rings
    // becomes 100 x 24 = 2400, which the next level sees as its own spread.
    EXPECT_EQ(g_host.contexts[0].spread, k.spread * k.total) << k.pattern << " q" << k.quality;
    EXPECT_DOUBLE_EQ(g_host.contexts[0].weight, 1.0 / k.total);
    // The cone reaches 0.2 x 0.495 = 0.099 radians from the normal, whose cosine is 0.995, so a
    // looser cone would fail here.
    for (const Vec &d : g_host.directions) EXPECT_GT(d[2], 0.99);
    EXPECT_GT(r[0], 0.5);
  }
}

TEST_F(SoftReflection, PreviewsSeeTheirBackdropUnlessTheyUseTheLayout) {
  // Reflection samples are registered in previews too; preview refraction
  // samples are traced unregistered.
  set_quality(0);
  struct Case {
    // The backdrop is used for a preview with background 1, and also outside a preview when there
    // is no item service. Background 2 traces in the preview, and there only the reflection is
    // registered.
    Engine engine;
    int preview_mode, background;
    bool items;
    size_t traces;
    bool registered;
  } cases[] = {
      {kReflect, 1, 1, true, 0, false},  {kRefract, 1, 1, true, 0, false},
      {kReflect, 0, 1, false, 0, false}, {kRefract, 0, 1, false, 0, false},
      {kReflect, 1, 2, true, 1, true},   {kRefract, 1, 2, true, 1, false},
      {kRefract, 0, 1, true, 1, true},
  };
  for (const Case &k : cases) {
    pt_.preview_mode = k.preview_mode;
    inst_->preview_background = k.background;
    shader_handler_services.item_info = k.items ? &items_ : nullptr;
    const double *centre = k.engine == kReflect ? mirror_ : kRefracted;
    const Vec r = run(k.engine, centre, 1.0);
    ASSERT_EQ(g_host.directions.size(), k.traces) << k.engine << k.preview_mode << k.background;
    if (k.traces) {
      EXPECT_EQ(g_host.registered[0], k.registered) << k.engine << k.preview_mode;
      const double start = k.engine == kReflect ? 0.0 : 1e-5 + 1e-6;
      EXPECT_DOUBLE_EQ(g_host.origins[0][2], sa_.wPos[2] + centre[2] * start);
    } else {
      double backdrop[3];
      preview_environment(k.background, centre, backdrop);
      // With a white base and amount 1 the reflection passes the backdrop unchanged, while the
      // refraction scales its first channel by the band weight of 0.8.
      const double weight = k.engine == kReflect ? 1.0 : 0.8;
      EXPECT_NEAR(r[0], weight * backdrop[0], 1e-12) << k.engine << k.preview_mode;
    }
  }
}

TEST(SoftRefractionExit, RefractsOutOfThePreviewObjectOrMirrorsBackInside) {
  const double h = std::sqrt(0.5);
  struct Case {
    const char *name;
    double d[3];
    // The part of the direction across the normal is multiplied by rho: 0.5 x 1.2 = 0.6 leaves 0.8
    // along it. In the last case 0.7071 x 1.5 = 1.06 exceeds 1, so no refracted direction exists
    // and the ray is mirrored.
    double rho;
    double exit[3];
  } cases[] = {
      {"along the normal", {0, 0, 1}, 1.5, {0, 0, 1}},
      {"matched media", {0.6, 0, 0.8}, 1.0, {0.6, 0, 0.8}},
      {"bent away from the normal", {0.5, 0, std::sqrt(0.75)}, 1.2, {0.6, 0, 0.8}},
      {"total internal reflection", {h, 0, h}, 1.5, {h, 0, -h}},
  };
  const double inward[3] = {0, 0, -1};  // the exit point's normal, facing in
  for (const Case &c : cases) {
    double e[3];
    soft_refraction_exit_direction(c.d, inward, c.rho, e);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(e[i], c.exit[i], 1e-12) << c.name;
  }
}

}  // namespace

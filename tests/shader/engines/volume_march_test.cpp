// Absorption inside a solid and the volumetric marcher.
#include "shader/engines/volume_march.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/micropol.h"
#include "host/shader_access.h"
#include "host/texture_funcs.h"
#include "services/host_services.h"
#include "shader/core/ray_context.h"
#include "shader/core/shade_point.h"
#include "shader/core/shader_random.h"
#include "shader/core/vector_helpers.h"
#include "shader/core/shader_instance.h"

namespace {

// A white solid that lets half the light through per standard distance of 0.5, so a path of length
// d transmits 0.5^(d / 0.5). Paths end at a maximum distance of 10. The tests vary single fields
// of this base.
struct Solid {
  ShaderInstance inst{};
  ShadePoint pt{};
  LWShaderAccess sa{};
  Solid() {
    inst.color_mode = 1;
    inst.standard_distance.value[0] = 0.5;
    inst.maximum_distance.value[0] = 10.0;
    inst.volume_quality = 8;
    for (int i = 0; i < 3; ++i) {
      inst.translucency_filter.value[i] = 1.0;
      sa.color[i] = 1.0;
    }
    sa.transparency = 0.5;
    sa.spotSize = 0.01;
  }
};

TEST(VolumeAbsorb, DistanceFollowsTheClosedForm) {
  struct Case {
    const char *name;
    // The distance d is in scene units, while the case names count standard distances: d = 1.0 is
    // two units and gives 0.5^2 = 0.25. The added transparency of 0.5 over 1.5 gives 0.5^3 =
    // 0.125, and the maximum distance gives 10 / 0.5 = 20 units.
    double transparency, colorFL, add, colour[3], d, expect[3];
  } cases[] = {
      {"clear medium absorbs nothing", 1.0, 0.0, 0.0, {1, 1, 1}, 3.0, {1, 1, 1}},
      {"half transparent over two units", 0.5, 0.0, 0.0, {1, 1, 1}, 1.0, {0.25, 0.25, 0.25}},
      {"filter colour over one unit", 1.0, 1.0, 0.0, {0.5, 1, 0.2}, 0.5, {0.5, 1, 0.2}},
      {"added transparency", 0.0, 0.0, 0.5, {1, 1, 1}, 1.5, {0.125, 0.125, 0.125}},
      {"limited to the maximum distance", 0.5, 0.0, 0.0, {1, 1, 1}, 50.0,
       {std::pow(0.5, 20), std::pow(0.5, 20), std::pow(0.5, 20)}},
      {"no exit: the maximum distance", 0.5, 0.0, 0.0, {1, 1, 1}, -1.0,
       {std::pow(0.5, 20), std::pow(0.5, 20), std::pow(0.5, 20)}},
  };
  for (const Case &c : cases) {
    Solid s;
    s.sa.transparency = c.transparency;
    s.sa.colorFL = c.colorFL;
    s.sa.addTransparency = c.add;
    const double white[3] = {1, 1, 1};
    double colour[3] = {1, 1, 1};
    // The colour is scaled in place, so it starts white to leave the bare transmittance.
    absorb_distance(&s.inst, &s.sa, colour, c.d, c.colour, white);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(colour[i], c.expect[i], 1e-12) << c.name;
  }
}

TEST(VolumeAbsorb, ProhibitOpenSurfacesMakesAMissAlmostFree) {
  Solid s;
  s.inst.prohibit_open_surfaces = 1;
  // A miss is reported as a distance of zero or less. With open surfaces prohibited it becomes a
  // tiny positive length, over which next to nothing is absorbed, instead of the maximum distance;
  // a real hit passes unchanged.
  EXPECT_EQ(volume_solid_distance(&s.inst, -1.0), 1e-6);
  EXPECT_EQ(volume_solid_distance(&s.inst, 0.0), 1e-6);
  EXPECT_EQ(volume_solid_distance(&s.inst, 4.0), 4.0);
}

// A host cast that always finds the exit 1 m away.
double exit_one_metre(const double[3], const double[3]) { return 1.0; }

TEST(VolumeAbsorb, ShadowRayUsesTheTranslucencyFilterWithoutSelfShadow) {
  Solid s;
  s.sa.rayCast = exit_one_metre;
  // Three different filter values, 0.5, 0.7 and 0.9, become 0.25, 0.49 and 0.81 over the two units
  // to the exit. The solid's transparency of 0.5 plays no part while self shadow is off.
  for (int i = 0; i < 3; ++i) s.inst.translucency_filter.value[i] = 0.5 + 0.2 * i;
  const double p[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  double colour[3] = {1, 1, 1};
  EXPECT_EQ(absorb_shadow_ray(&s.inst, &s.pt, &s.sa, {p, up, 1}, colour), 0u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(colour[i], std::pow(0.5 + 0.2 * i, 2.0), 1e-12);
  // With self shadow the medium filter of filter x colour applies instead.
  s.pt.shadow_options = 1;
  double again[3] = {1, 1, 1};
  absorb_shadow_ray(&s.inst, &s.pt, &s.sa, {p, up, 1}, again);
  // All channels now give 0.5^2, so the uneven translucency filter no longer counts.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(again[i], 0.25, 1e-12);
}

TEST(VolumeAbsorb, PreviewShadowRayLeavesTheSphere) {
  Solid s;
  s.pt.preview_mode = 1;
  s.pt.preview_size = 1.0;
  s.pt.shadow_options = 1;
  s.inst.surface_side = 1;
  // From the centre of the preview sphere the exit is one preview size away in every direction,
  // which is two standard distances and gives 0.25.
  const double centre[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  double colour[3] = {1, 1, 1};
  absorb_shadow_ray_preview(&s.inst, &s.pt, &s.sa, {centre, up, 0}, colour);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(colour[i], 0.25, 1e-12);
  // Seen from inside, the distance is at most one unit.
  s.inst.surface_side = 0;
  double inside[3] = {1, 1, 1};
  absorb_shadow_ray_preview(&s.inst, &s.pt, &s.sa, {centre, up, 0}, inside);
  // The path is cut to one standard distance, 0.5, so the transparency applies once.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(inside[i], 0.5, 1e-12);
}

TEST(VolumeAbsorb, ScatterAddsLuminousEmission) {
  Solid s;
  s.sa.luminous = 0.2;
  // The last colour differs per channel, which shows that it tints the emission but not the
  // transmitted part: the results are 0.45, 0.35 and 0.25.
  const double white[3] = {1, 1, 1}, second[3] = {1, 0.5, 0};
  double colour[3] = {1, 1, 1};
  EXPECT_EQ(absorb_and_scatter(&s.inst, &s.pt, &s.sa, {1.0, white, white, second, 1}, colour),
            0u);
  // 0.5^2 plus 0.2 x 2 x 0.5 x second.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(colour[i], 0.25 + 0.2 * second[i], 1e-12);
}

// A texture service whose every texture is one constant value.
double constant_value = 0.3;
double constant_evaluate(HostTextureID, LWMicropol *, double rgb[3]) {
  for (int i = 0; i < 3; ++i) rgb[i] = 0.8;
  return constant_value;
}

// Installs a texture service made of one function and clears all other services, so no item
// service is present either. The generator gets a fixed seed, which makes the marcher's random
// draws repeat from run to run. The globals are restored after each test.
class VolumeMarch : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = shader_handler_services;
    std::memset(&shader_handler_services, 0, sizeof shader_handler_services);
    std::memset(&funcs_, 0, sizeof funcs_);
    funcs_.evaluate = constant_evaluate;
    shader_handler_services.texture_funcs = &funcs_;
    shader_srand(7);
  }
  void TearDown() override { shader_handler_services = saved_; }
  ShaderHandlerServices saved_{};
  HostTextureFuncs funcs_{};
};

TEST_F(VolumeMarch, ConstantTexturesMatchTheClosedForm) {
  Solid s;
  s.inst.use_opacity_texture = 1;
  // The handles are only non-null tokens. The test's evaluate function ignores them, so they are
  // never followed as pointers.
  s.inst.volume_opacity_texture = reinterpret_cast<HostTextureID>(0x10);
  s.inst.use_color_texture = 1;
  s.inst.volume_color_texture = reinterpret_cast<HostTextureID>(0x20);
  s.sa.colorFL = 0.5;
  VolumeRecord v;
  // Setup reads the textures and surface values into the record, so it comes after they are
  // assigned; the ray is then set before marching.
  volume_setup(&s.inst, &s.pt, &s.sa, &v);
  const double start[3] = {0, 0, 0}, dir[3] = {0, 0, 1}, white[3] = {1, 1, 1};
  volume_set_ray(&v, start, dir);
  // 0.73 is not a multiple of the standard distance, so the march must also handle a partial unit:
  // 1.46 units at 0.63 each.
  const double length = 0.73;
  double colour[3] = {1, 1, 1};
  march_transmittance(&v, &s.sa, {length, 0.5, 1.0, 0, white}, colour);
  // Opacity 0.3 gives transparency 0.7; the colour 0.8 filters by half.
  const double x = (1.0 - 0.2 * 0.5) * 0.7;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(colour[i], std::pow(x, length / 0.5), 1e-9);

  // Through the absorption operation, which reports that it marched.
  s.sa.rayCast = exit_one_metre;
  double shadow[3] = {1, 1, 1};
  EXPECT_EQ(absorb_shadow_ray(&s.inst, &s.pt, &s.sa, {start, dir, 1}, shadow), kVolumeMarched);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(shadow[i], std::pow(x, 2.0), 1e-9);
}

TEST_F(VolumeMarch, TwoEqualMediaActLikeOne) {
  Solid s;
  s.inst.use_opacity_texture = 1;
  s.inst.volume_opacity_texture = reinterpret_cast<HostTextureID>(0x10);
  VolumeRecord v;
  volume_setup(&s.inst, &s.pt, &s.sa, &v);
  const double start[3] = {0, 0, 0}, dir[3] = {1, 0, 0}, white[3] = {1, 1, 1};
  volume_set_ray(&v, start, dir);
  // Left unset on purpose: the two-medium march writes its result here, whereas
  // march_transmittance scales the colour it is given.
  double t[3];
  // The same record serves as both media, so the result has to match a single medium over 1.0 /
  // 0.5 = 2 units: 0.7^2 = 0.49.
  march_shadow(&v, &v, &s.sa, {1.0, 0.5, 2.0, 1, white}, t);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(t[i], std::pow(0.7, 2.0), 1e-9);
}

TEST_F(VolumeMarch, PreviewLightWithoutItemsIsWhiteFromAboveAndScatters) {
  Solid s;
  SceneLightRecord light{};
  light.gain = 1.0;
  s.inst.lights = &light;
  s.inst.light_count = 1;
  RayContext own{};
  s.pt.own = &own;
  s.pt.preview_mode = 1;
  s.pt.preview_size = 1.0;
  const double p[3] = {0, 0, 0};
  double in[3];
  // Sampled before any texture is switched on, so the value is the incoming light alone.
  EXPECT_EQ(light_volume_sample(&s.inst, &s.pt, &s.sa, p, in), 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(in[i], 1.0);

  // A diffuse texture scatters that light toward the ray: the transmittance
  // keeps its closed form and the emission is positive.
  s.inst.use_opacity_texture = 1;
  s.inst.volume_opacity_texture = reinterpret_cast<HostTextureID>(0x10);
  s.inst.use_diffuse_texture = 1;
  s.inst.volume_diffuse_texture = reinterpret_cast<HostTextureID>(0x40);
  vec_set(s.pt.view, 0.0, 0.0, 1.0);
  const double white[3] = {1, 1, 1};
  double colour[3] = {1, 1, 1};
  // Only the march bit is tested, since the lighting may report further flags in the same word.
  EXPECT_EQ(absorb_and_scatter(&s.inst, &s.pt, &s.sa, {1.0, white, white, white, 1}, colour) &
                kVolumeMarched,
            kVolumeMarched);
  double scattered[3];
  // The colour holds the transmitted and the scattered light together; taking away 0.7^2 = 0.49
  // leaves the scattered part, for which only the sign is checked.
  for (int i = 0; i < 3; ++i) scattered[i] = colour[i] - std::pow(0.7, 2.0);
  for (int i = 0; i < 3; ++i) EXPECT_GT(scattered[i], 0.0);
}

// Records where the marcher samples.
double sampled_z[4096];
int sampled_count = 0;
// Leaves the colour output untouched, as only the opacity is read from it here. The count goes on
// past the end of the buffer, so it remains the true number of samples.
double recording_evaluate(HostTextureID, LWMicropol *mp, double[3]) {
  if (sampled_count < 4096) sampled_z[sampled_count] = mp->wPos[2];
  ++sampled_count;
  return 0.0;  // a clear medium: the march runs to its end
}

TEST_F(VolumeMarch, SamplesStayInsideTheSegmentAndThickenWithQuality) {
  funcs_.evaluate = recording_evaluate;
  Solid s;
  s.inst.use_opacity_texture = 1;
  s.inst.volume_opacity_texture = reinterpret_cast<HostTextureID>(0x10);
  const double start[3] = {0, 0, 0}, dir[3] = {0, 0, 1}, white[3] = {1, 1, 1};
  int counts[2] = {0, 0};
  for (int q = 0; q < 2; ++q) {
    // The record is set up anew in each pass so that it picks up the changed quality.
    s.inst.volume_quality = 8 + q;
    VolumeRecord v;
    volume_setup(&s.inst, &s.pt, &s.sa, &v);
    volume_set_ray(&v, start, dir);
    sampled_count = 0;
    double emission[3], colour[3] = {1, 1, 1};
    march_emission(&v, &s.sa, {0.5, 0.5, 0.0, 0, white}, colour, emission);
    counts[q] = sampled_count;
    ASSERT_GT(sampled_count, 0);
    for (int i = 0; i < sampled_count && i < 4096; ++i) {
      EXPECT_GE(sampled_z[i], 0.0);
      EXPECT_LE(sampled_z[i], 0.5);
    }
    // The last sample lies exactly at the end of the segment.
    EXPECT_DOUBLE_EQ(sampled_z[sampled_count - 1], 0.5);
  }
  // One more quality step halves the first step; the steps' growth of 1 %
  // per half-step keeps long segments from doubling their cost.
  EXPECT_GT(counts[1] * 10, counts[0] * 14);
  EXPECT_LT(counts[1], counts[0] * 2);
}

// An opacity texture that is opaque where x > 0 and clear elsewhere.
double half_space_opacity(HostTextureID, LWMicropol *mp, double rgb[3]) {
  const double a = mp->wPos[0] > 0.0 ? 1.0 : 0.0;
  for (int i = 0; i < 3; ++i) rgb[i] = a;
  return a;
}

// The sample rays of the engines cross the solid along their own
// directions, not along the view ray: a sample going into the opaque half
// is absorbed, one going into the clear half is not, whatever the view.
TEST_F(VolumeMarch, EngineSamplesAreMarchedAlongTheirOwnRays) {
  funcs_.evaluate = half_space_opacity;
  Solid s;
  s.inst.use_opacity_texture = 1;
  s.inst.volume_opacity_texture = reinterpret_cast<HostTextureID>(0x10);
  vec_set(s.pt.view, 0.0, 0.0, 1.0);  // the view ray stays on x = 0
  const double into_opaque[3] = {1, 0, 0}, into_clear[3] = {-1, 0, 0};
  double opaque[3] = {1, 1, 1}, clear[3] = {1, 1, 1};
  EXPECT_EQ(volume_absorb_sample(&s.inst, &s.pt, &s.sa, into_opaque, opaque, 1.0) &
                kVolumeMarched,
            kVolumeMarched);
  volume_absorb_sample(&s.inst, &s.pt, &s.sa, into_clear, clear, 1.0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_LT(opaque[i], 1e-3) << i;
    EXPECT_NEAR(clear[i], 1.0, 1e-12) << i;
  }
}

// The evaluate's own medium: the view ray's segment, the point's footprint
// and transform; a nested evaluate takes its caster's medium from the
// caster's context.
TEST_F(VolumeMarch, TheOwnRecordFollowsTheViewRayAndReachesNestedCalls) {
  Solid s;
  s.inst.use_color_texture = 1;
  s.inst.volume_color_texture = reinterpret_cast<HostTextureID>(0x20);
  RayContext own{};
  s.pt.own = &own;
  vec_set(s.pt.view, 0.0, 0.6, 0.8);
  vec_set(s.sa.raySource, 1.0, 2.0, 3.0);
  s.sa.wXfrm[0] = 2.0;
  VolumeRecord v;
  volume_entry_setup(&s.inst, &s.pt, &s.sa, &v);
  ASSERT_EQ(own.volumeRecord, &v);
  EXPECT_EQ(v.start[1], 2.0);
  EXPECT_EQ(v.direction[2], 0.8);
  EXPECT_EQ(v.colorTexture, s.inst.volume_color_texture);
  s.sa.spotSize = 0.25;  // as the point stands at dispatch
  volume_record_setup(&s.inst, &s.pt, &s.sa);
  EXPECT_EQ(v.stepBase, 0.25);
  EXPECT_EQ(v.transform, s.sa.wXfrm);

  // The caster's medium as its context holds it, not rebuilt from its
  // instance (which has no textures here).
  v.color[0] = 0.125;
  ShaderInstance plain{};
  LWShaderAccess record{};
  RayContext caster{};
  caster.instance = &plain;
  caster.record = &record;
  caster.volumeRecord = &v;
  VolumeRecord theirs;
  ASSERT_TRUE(volume_parent_setup(&caster, &theirs));
  EXPECT_EQ(theirs.color[0], 0.125);
  EXPECT_EQ(theirs.colorTexture, s.inst.volume_color_texture);
  caster.volumeRecord = nullptr;
  ASSERT_TRUE(volume_parent_setup(&caster, &theirs));
  EXPECT_EQ(theirs.colorTexture, nullptr);
}

}  // namespace

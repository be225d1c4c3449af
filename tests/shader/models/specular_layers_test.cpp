// The specular layers on a flat point with the normal (0, 0, 1): the two
// lobes, the ring, the curve, the diffuse-amount curve and the beams.
// Directions are built from the outward half vector h, so the angle each
// lobe depends on is known exactly.
#include "shader/models/specular_layers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "host/micropol.h"
#include "host/shader_access.h"
#include "host/vparm_funcs.h"
#include "services/host_services.h"
#include "shader/core/ray_context.h"
#include "shader/core/shade_point.h"
#include "shader/core/shader_instance.h"
#include "shader/settings/env_param_table.h"
#include "shader/textures/gradient_inputs.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

struct Dirs {
  double L[3], V[3];  // directions of travel, into the surface
};

// Viewer and light either side of the outward half vector h = (sin a, 0,
// cos a) by d, in the x-z plane.
Dirs around_half_vector(double a, double d) {
  Dirs r{};
  r.V[0] = -std::sin(a + d);
  r.V[2] = -std::cos(a + d);
  r.L[0] = -std::sin(a - d);
  r.L[2] = -std::cos(a - d);
  return r;
}

// Viewer at `view` from the normal; the light `off` away from the viewer's
// mirror direction.
Dirs around_mirror(double view, double off) {
  Dirs r{};
  r.V[0] = -std::sin(view);
  r.V[2] = -std::cos(view);
  const double m = -view + off;  // outward direction towards the light
  r.L[0] = -std::sin(m);
  r.L[2] = -std::cos(m);
  return r;
}

class SpecularLayers : public ::testing::Test {
 protected:
  void SetUp() override {
    inst_ = static_cast<ShaderInstance *>(std::calloc(1, sizeof(ShaderInstance)));
    ASSERT_NE(inst_, nullptr);
    for (int l = 0; l < kSpecularLayers; ++l) {
      inst_->layer_curve.value[l][0] = 0.5;  // no curve
      inst_->layer_direction_u.value[l][0] = inst_->layer_direction_v.value[l][0] = 1.0;
      for (int c = 0; c < 3; ++c) inst_->layer_light_filter.value[l][c] = 1.0;
    }
    inst_->layer_gain.value[0][0] = 1.0;  // one active layer
    pt_.own = &own_;
    pt_.host_major = 11;
    sa_.wNorm[2] = sa_.wNorm0[2] = sa_.gNorm[2] = 1.0;
    sa_.specular = 1.0;
    sa_.roughness = 0.25;  // base gloss 1
    for (int i = 0; i < 3; ++i) sa_.oXfrm[4 * i] = 1.0;
  }
  void TearDown() override { std::free(inst_); }

  double amount(const Dirs &d, double k = 1.0) {
    const double colour[3] = {1, 1, 1}, base[3] = {1, 1, 1};
    acc_[0] = acc_[1] = acc_[2] = 0.0;
    return specular_layers({inst_, &pt_, &sa_}, {d.L, colour, k}, d.V, base, acc_);
  }

  // Counts the local maxima of the lobe as the half vector circles the
  // normal 0.1 rad out, for a viewer 40 deg off the normal.
  int maxima_around_highlight() {
    constexpr int kSteps = 720;
    const double eps = 0.1;
    const double v_out[3] = {std::sin(40 * kDeg), 0.0, std::cos(40 * kDeg)};
    double values[kSteps];
    for (int i = 0; i < kSteps; ++i) {
      const double psi = 2.0 * kPi * i / kSteps;
      const double h[3] = {std::sin(eps) * std::cos(psi), std::sin(eps) * std::sin(psi),
                           std::cos(eps)};
      const double hv = h[0] * v_out[0] + h[1] * v_out[1] + h[2] * v_out[2];
      Dirs d{};
      for (int c = 0; c < 3; ++c) {
        d.V[c] = -v_out[c];
        d.L[c] = -(2.0 * hv * h[c] - v_out[c]);
      }
      values[i] = amount(d);
    }
    int count = 0;
    for (int i = 0; i < kSteps; ++i) {
      const double prev = values[(i + kSteps - 1) % kSteps], next = values[(i + 1) % kSteps];
      if (values[i] > prev + 1e-12 && values[i] + 1e-12 >= next) ++count;
    }
    return count;
  }

  ShaderInstance *inst_ = nullptr;
  RayContext own_{};
  ShadePoint pt_{};
  LWShaderAccess sa_{};
  double acc_[3] = {0, 0, 0};
};

TEST_F(SpecularLayers, GainZeroOrSpecularZeroGivesNothing) {
  struct Case {
    double gain0, gain1, specular;
    bool lit;
  } cases[] = {
      {0.0, 0.0, 1.0, false},  // every layer off
      {1.0, 0.0, 0.0, false},  // the record's specular 0 skips all layers
      {0.0, 1.0, 0.0, false},
      {1.0, 0.0, 1.0, true},
      {0.0, 1.0, 1.0, true},   // any layer may carry the highlight
  };
  const Dirs d = around_half_vector(0.0, 20 * kDeg);
  for (const Case &c : cases) {
    inst_->layer_gain.value[0][0] = c.gain0;
    inst_->layer_gain.value[1][0] = c.gain1;
    sa_.specular = c.specular;
    const double a = amount(d);
    EXPECT_EQ(a > 0.0, c.lit) << c.gain0 << " " << c.gain1 << " " << c.specular;
    EXPECT_EQ(acc_[0] > 0.0, c.lit);
    if (!c.lit) {
      EXPECT_EQ(a, 0.0);
    }
  }
}

TEST_F(SpecularLayers, TheReturnedSumHoldsTheAmountsAndTheAccumulatorTheColour) {
  inst_->layer_gain.value[0][0] = 3.0;
  inst_->layer_gain.value[2][0] = 2.0;
  inst_->layer_highlight_amount.value[0][0] = 0.5;
  inst_->layer_light_filter.value[0][1] = 0.5;
  sa_.colorHL = 1.0;
  const Dirs d = around_half_vector(0.0, 20 * kDeg);  // both layers peak: A = 1
  const double colour[3] = {1.0, 2.0, 4.0}, base[3] = {0.2, 1.0, 0.6};
  double acc[3] = {0.5, 0.5, 0.5};
  const double a = specular_layers({inst_, &pt_, &sa_}, {d.L, colour, 1.0}, d.V, base, acc);
  EXPECT_NEAR(a, 2.0, 1e-12);  // the gains scale only the colour
  // Layer 0: tint 1 - (1 - base) x 1 x 0.5, filter (1, 0.5, 1), gain 3;
  // layer 2: tint 1 - (1 - base) x 1 x 0 (amount 0), gain 2.
  const double expected[3] = {0.5 + (1 - 0.8 * 0.5) * 1.0 * 3 + 1.0 * 2,
                              0.5 + 1.0 * 2.0 * 0.5 * 3 + 2.0 * 2,
                              0.5 + (1 - 0.4 * 0.5) * 4.0 * 3 + 4.0 * 2};
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(acc[c], expected[c], 1e-12) << c;
}

TEST_F(SpecularLayers, TheHalfVectorLobeIsCosToTheFourGOfTheHalfVectorAngle) {
  struct Case {
    double roughness, alpha, spread, exponent;
  } cases[] = {
      {0.25, 0.0, 20 * kDeg, 4},   // g = 1: at the peak
      {0.25, 20 * kDeg, 10 * kDeg, 4},
      {0.25, 50 * kDeg, 30 * kDeg, 4},
      {0.125, 30 * kDeg, 15 * kDeg, 8},  // g = 2
      {0.5, 30 * kDeg, 5 * kDeg, 2},     // g = 0.5
  };
  for (const Case &c : cases) {
    sa_.roughness = c.roughness;
    EXPECT_NEAR(amount(around_half_vector(c.alpha, c.spread)),
                std::pow(std::cos(c.alpha), c.exponent), 1e-12)
        << c.roughness << " " << c.alpha;
  }
}

TEST_F(SpecularLayers, TheMirrorLobeIsCosToTheTwoGOfTheMirrorAngle) {
  inst_->layer_model.value[0][0] = 1.0;
  struct Case {
    double roughness, view, off, exponent;
  } cases[] = {
      {0.25, 30 * kDeg, 0.0, 2},
      {0.25, 30 * kDeg, 20 * kDeg, 2},
      {0.25, 60 * kDeg, -25 * kDeg, 2},
      {0.125, 45 * kDeg, 10 * kDeg, 4},
  };
  for (const Case &c : cases) {
    sa_.roughness = c.roughness;
    EXPECT_NEAR(amount(around_mirror(c.view, c.off)), std::pow(std::cos(c.off), c.exponent),
                1e-12)
        << c.view << " " << c.off;
  }
  // Half and half: the mean of both lobes.
  inst_->layer_model.value[0][0] = 0.5;
  sa_.roughness = 0.25;
  const Dirs d = around_mirror(30 * kDeg, 20 * kDeg);
  // The half vector of this pair is 10 deg from the normal.
  EXPECT_NEAR(amount(d), 0.5 * std::pow(std::cos(10 * kDeg), 4) +
                             0.5 * std::pow(std::cos(20 * kDeg), 2),
              1e-12);
}

TEST_F(SpecularLayers, ARingOfFortyFiveDegreesPeaksAtAHalfVectorFortyFiveDegreesOut) {
  inst_->layer_ring.value[0][0] = kPi / 4;
  int best = -1;
  double best_value = -1.0;
  for (int a = 2; a <= 88; ++a) {
    const double v = amount(around_half_vector(a * kDeg, 5 * kDeg));
    if (v > best_value) {
      best_value = v;
      best = a;
    }
  }
  EXPECT_EQ(best, 45);
  EXPECT_NEAR(best_value, 1.0, 1e-12);
  // Either side of the ring the lobe falls off with the angle from it.
  EXPECT_NEAR(amount(around_half_vector(25 * kDeg, 5 * kDeg)), std::pow(std::cos(20 * kDeg), 4),
              1e-12);
  EXPECT_NEAR(amount(around_half_vector(65 * kDeg, 5 * kDeg)), std::pow(std::cos(20 * kDeg), 4),
              1e-12);
}

TEST_F(SpecularLayers, CurvePeakRoundShapesTheLobe) {
  const double alpha = 30 * kDeg;
  const double s2 = std::sin(alpha) * std::sin(alpha);
  struct Case {
    double curve, x;
  } cases[] = {
      {0.5, s2},                      // no curve
      {1.0, std::pow(s2, 3.0)},       // rounder
      {0.0, std::pow(s2, 1.0 / 3)},   // more peaked
  };
  for (const Case &c : cases) {
    inst_->layer_curve.value[0][0] = c.curve;
    EXPECT_NEAR(amount(around_half_vector(alpha, 10 * kDeg)), std::pow(1.0 - c.x, 2.0), 1e-12)
        << c.curve;
  }
}

TEST_F(SpecularLayers, TheAmountCurveShapesTheDiffuseFactor) {
  struct Case {
    double diffuse_amount, curve, k, factor;
  } cases[] = {
      {0.0, 0.0, 0.25, 1.0},    // the highlight ignores the diffuse factor
      {1.0, 0.0, 0.25, 0.25},
      {1.0, 0.2, 0.25, 0.5},    // k^(32^-0.2) = k^(1/2)
      {1.0, -0.2, 0.25, 0.0625},
      {0.5, 0.2, 0.25, 0.75},   // half follows: 0.5 x 0.5 + 0.5
  };
  const Dirs peak = around_half_vector(0.0, 20 * kDeg);
  for (const Case &c : cases) {
    inst_->layer_diffuse_amount.value[0][0] = c.diffuse_amount;
    inst_->layer_amount_curve.value[0][0] = c.curve;
    EXPECT_NEAR(amount(peak, c.k), c.factor, 1e-12) << c.diffuse_amount << " " << c.curve;
  }
}

TEST_F(SpecularLayers, BeamsUnderLightAndCameraBreakTheHighlightIntoSpokes) {
  struct Case {
    int mode, beams, spokes;
  } cases[] = {
      {1, 6, 12},  // "Fan (Beam X 2)": two spokes per beam
      {1, 3, 6},
      {2, 6, 12},  // "Band (Beam X 2)"
      {0, 6, 6},   // "Halation": a six-pointed star
  };
  inst_->layer_beam_length.value[0][0] = 0.5;
  inst_->layer_angle_control[0] = 0;  // "Light&Camera"
  for (const Case &c : cases) {
    inst_->layer_specular_mode[0] = c.mode;
    inst_->layer_beam_count[0] = c.beams;
    EXPECT_EQ(maxima_around_highlight(), c.spokes)
        << c.mode << " " << c.beams;
  }
  // Without beams the highlight is round: the same all the way round.
  inst_->layer_beam_count[0] = 0;
  EXPECT_EQ(maxima_around_highlight(), 0);
}

// A layer's textured "Specular gain" whose texture is a gradient over one
// of the light inputs: the stand-in envelope service evaluates the input on
// the sample it is handed and remembers what it read.
int g_gradient_input = 0;
double g_gradient_read = -1.0;
uint32_t g_gradient_flags = 0;

double gain_from_gradient(HostVParmID, HostTime, LWMicropol *mp, double value[3]) {
  g_gradient_read = gradient_inputs_surface_value(g_gradient_input, nullptr, mp);
  const auto *light = static_cast<const TextureLightRecord *>(mp->context);
  g_gradient_flags = light && light->tag == kTextureLightTag ? light->flags : 0u;
  value[0] = value[1] = value[2] = 1.0;
  return 1.0;
}

TEST_F(SpecularLayers, TheLayersTexturesReadTheLightBeingEvaluated) {
  const EnvParamDesc *gain = env_param_find_control(0x802D);
  ASSERT_NE(gain, nullptr);
  const int slot = env_param_texture_slot(gain, 0);
  ASSERT_GE(slot, 0);
  inst_->texture_active[slot] = 1;
  *env_param_handle(inst_, gain, 0) = reinterpret_cast<HostVParmID>(static_cast<intptr_t>(1));
  HostVParmFuncs vparm{};
  vparm.getVal = gain_from_gradient;
  HostVParmFuncs *saved = shader_handler_services.vparm_funcs;
  shader_handler_services.vparm_funcs = &vparm;
  struct Case {
    int input;
    double alpha, spread;  // half vector alpha from the normal, light and viewer d either side
    double expected;
    uint32_t flags;
  } cases[] = {
      // "Light Indicate Angle": the light's angle from the normal, a - d.
      {18, 30 * kDeg, 10 * kDeg, 20 * kDeg, 1u},
      {18, 0.0, 60 * kDeg, 60 * kDeg, 1u},
      // "Specular Angle": the half vector's angle from the normal.
      {19, 30 * kDeg, 10 * kDeg, 30 * kDeg, 0u},
      {19, 0.0, 40 * kDeg, 0.0, 0u},
      // "Specular Level": the plain highlight cos^(4 g0) there (g0 = 1).
      {20, 30 * kDeg, 10 * kDeg, std::pow(std::cos(30 * kDeg), 4.0), 0u},
      {20, 0.0, 40 * kDeg, 1.0, 0u},
  };
  for (const Case &c : cases) {
    g_gradient_input = c.input;
    g_gradient_read = -1.0;
    amount(around_half_vector(c.alpha, c.spread));
    EXPECT_NEAR(g_gradient_read, c.expected, 1e-9) << c.input << " at " << c.alpha;
    EXPECT_EQ(g_gradient_flags, c.flags) << c.input;
  }
  shader_handler_services.vparm_funcs = saved;
}

// The UV map of the controller cases, (u, v) = (a x + b y, c x + d y) on
// the plane z = 0, answered to the UV gradient probe's requests.
double g_uv_map[4] = {1, 0, 0, 1};
RayContext *g_uv_context = nullptr;

double answer_layer_uv(const double *origin, const double *dir, double colour[3]) {
  colour[0] = colour[1] = colour[2] = 0.0;
  if (dir[2] == 0.0) return -1.0;
  const double d = -origin[2] / dir[2];
  const double x = origin[0] + d * dir[0], y = origin[1] + d * dir[1];
  g_uv_context->uvRequest = 1;
  g_uv_context->answered_uv_found[0] = 1;
  g_uv_context->answered_uvs[0][0] = static_cast<float>(g_uv_map[0] * x + g_uv_map[1] * y);
  g_uv_context->answered_uvs[0][1] = static_cast<float>(g_uv_map[2] * x + g_uv_map[3] * y);
  return d;
}
double no_shade(const double *, const double *, LWShaderAccess *) { return -1.0; }

// One fan beam (n = 1, beam length 0) and the half vector 0.1 rad off the
// normal towards azimuth psi, the viewer straight above: the lobe is the
// round one's (1 - s2^0.1)^2 times cos^4 of the beam angle. For the axis
// controllers that is sin^4(psi - alpha), alpha the azimuth of the
// controller's axis in the surface: dark along the axis, bright across it.
// The UV gradient controller is bright along the UV map's u direction.
TEST_F(SpecularLayers, AngleControllersTurnTheBeamsByTheirAxis) {
  constexpr double kAllBright = 1000, kAllDark = 2000;
  const double c45 = std::sqrt(0.5);
  struct Case {
    const char *name;
    int controller;
    double H, P, rotation;
    bool uv_found;
    double uv[2];
    double map[4];
    double rows[2][3];  // the object's X and Y axes in the world
    int preview;
    bool trace;
    double alpha;  // degrees, or kAllBright, kAllDark
    bool exact_only_on_axes;
  } cases[] = {
      {"1 Light&Object Y-axis", 1, 0, 0, 0, false, {0, 0}, {1, 0, 0, 1}, {{1, 0, 0}, {0, 1, 0}}, 0,
       true, 90, true},
      {"1 with the axis along x", 1, kPi / 2, kPi / 2, 0, false, {0, 0}, {1, 0, 0, 1},
       {{1, 0, 0}, {0, 1, 0}}, 0, true, 0, true},
      {"2 Object Y-axis", 2, 0, 0, 0, false, {0, 0}, {1, 0, 0, 1}, {{1, 0, 0}, {0, 1, 0}}, 0, true,
       90, false},
      {"2 heading and pitch 90: axis x", 2, kPi / 2, kPi / 2, 0, false, {0, 0}, {1, 0, 0, 1},
       {{1, 0, 0}, {0, 1, 0}}, 0, true, 0, false},
      {"2 on an object turned 45 deg about z", 2, 0, 0, 0, false, {0, 0}, {1, 0, 0, 1},
       {{c45, -c45, 0}, {c45, c45, 0}}, 0, true, 45, false},
      {"2 with beam rotation 90", 2, 0, 0, kPi / 2, false, {0, 0}, {1, 0, 0, 1},
       {{1, 0, 0}, {0, 1, 0}}, 0, true, 0, false},
      {"3 without the layer's map: as 2", 3, kPi / 2, 0, 0, false, {0.25, 0.75}, {1, 0, 0, 1},
       {{1, 0, 0}, {0, 1, 0}}, 0, true, 90, false},
      {"3 at v 0.5: no pitch offset", 3, kPi / 2, 0, 0, true, {0.25, 0.5}, {1, 0, 0, 1},
       {{1, 0, 0}, {0, 1, 0}}, 0, true, 90, false},
      {"3 at v 0.75: pitch + 45 deg", 3, kPi / 2, 0, 0, true, {0.25, 0.75}, {1, 0, 0, 1},
       {{1, 0, 0}, {0, 1, 0}}, 0, true, 45, false},
      // Heading -45 deg, pitch 45: the axis (-1/2, 1/sqrt 2, 1/2).
      {"3 at u 0.375: heading - 45 deg", 3, 0, kPi / 4, 0, true, {0.375, 0.5}, {1, 0, 0, 1},
       {{1, 0, 0}, {0, 1, 0}}, 0, true, std::atan2(c45, -0.5) / kDeg, false},
      {"4 in preview: as 3", 4, kPi / 2, 0, 0, true, {0.25, 0.75}, {1, 0, 0, 1},
       {{1, 0, 0}, {0, 1, 0}}, 1, true, 45, false},
      {"4 without the layer's map: angle 0", 4, 0, 0, 0, false, {0, 0}, {1, 0, 0, 1},
       {{1, 0, 0}, {0, 1, 0}}, 0, true, kAllBright, false},
      {"4 without rayTrace: gradient (0, 1)", 4, 0, 0, 0, true, {0, 0}, {1, 0, 0, 1},
       {{1, 0, 0}, {0, 1, 0}}, 0, false, kAllDark, false},
      {"4 UV gradient of u = x", 4, 0, 0, 0, true, {0, 0}, {1, 0, 0, 1}, {{1, 0, 0}, {0, 1, 0}}, 0,
       true, 90, false},
      {"2 with beam rotation 45", 2, 0, 0, kPi / 4, false, {0, 0}, {1, 0, 0, 1},
       {{1, 0, 0}, {0, 1, 0}}, 0, true, 135, false},
      {"4 UV gradient of u = x, beam rotation 45", 4, 0, 0, kPi / 4, true, {0, 0}, {1, 0, 0, 1},
       {{1, 0, 0}, {0, 1, 0}}, 0, true, 45, false},
      {"4 UV gradient of u = y", 4, 0, 0, 0, true, {0, 0}, {0, 1, 1, 0}, {{1, 0, 0}, {0, 1, 0}}, 0,
       true, 0, false},
  };
  const double eps = 0.1;
  const double s2 = std::sin(eps) * std::sin(eps);
  const double bright = std::pow(1.0 - std::pow(s2, 0.1), 2.0);
  inst_->layer_specular_mode[0] = 1;  // "Fan (Beam X 2)"
  inst_->layer_beam_count[0] = 1;
  sa_.weights[0] = 1.0f;
  sa_.rayShade = no_shade;
  // The polygon's diagonals 0.2 long: probes 0.02 either side.
  sa_.vertsWPos[0][0] = 0.1;
  sa_.vertsWPos[2][0] = -0.1;
  sa_.vertsWPos[1][1] = 0.1;
  sa_.vertsWPos[3][1] = -0.1;
  g_uv_context = &own_;
  for (const Case &c : cases) {
    inst_->layer_angle_control[0] = c.controller;
    inst_->layer_axis_h.value[0][0] = c.H;
    inst_->layer_axis_p.value[0][0] = c.P;
    inst_->layer_beam_rotation.value[0][0] = c.rotation;
    own_.layer_uv_found[0] = c.uv_found;
    own_.layer_vertex_uvs[0][0][0] = static_cast<float>(c.uv[0]);
    own_.layer_vertex_uvs[0][0][1] = static_cast<float>(c.uv[1]);
    std::memcpy(g_uv_map, c.map, sizeof g_uv_map);
    for (int i = 0; i < 3; ++i) {
      sa_.oXfrm[i] = c.rows[0][i];
      sa_.oXfrm[3 + i] = c.rows[1][i];
      sa_.oXfrm[6 + i] = i == 2 ? 1.0 : 0.0;
    }
    pt_.preview_mode = c.preview;
    sa_.rayTrace = c.trace ? answer_layer_uv : nullptr;
    for (int deg : {0, 30, 60, 90, 135, 200, 270}) {
      if (c.exact_only_on_axes && deg % 90 != 0) continue;
      const double psi = deg * kDeg;
      const double h[3] = {std::sin(eps) * std::cos(psi), std::sin(eps) * std::sin(psi),
                           std::cos(eps)};
      Dirs d{};
      d.V[2] = -1.0;
      for (int k = 0; k < 3; ++k) d.L[k] = -(2.0 * h[2] * h[k] - (k == 2 ? 1.0 : 0.0));
      const double sn = std::sin(psi - c.alpha * kDeg);
      const double shape = c.alpha == kAllBright ? 1.0
                           : c.alpha == kAllDark ? 0.0
                                                 : sn * sn * sn * sn;
      EXPECT_NEAR(amount(d), bright * shape, 1e-6 * bright) << c.name << " at psi " << deg;
    }
  }
}

}  // namespace

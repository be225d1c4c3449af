/*
 * Checks diffuse_term against closed-form values for a surface facing +z, with the light swung
 * around it in the xz plane. Two tables of cases run through factor, which builds fresh shader
 * inputs per call, so no state passes between cases. They cover the lit side, the translucent side
 * and the two swapped. Two further tests call diffuse_term directly, for the flag telling which
 * way the direction vector points and for the tint on light coming through the surface.
 */
#include "shader/models/diffuse_term.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "host/shader_access.h"
#include "shader/core/ray_context.h"
#include "shader/core/shader_instance.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Angles and ranges are in radians. The last three members have defaults, so the first table can
// stop at the expected value and still run unflipped.
struct Case {
  const char *name;
  double theta;          // angle between the normal and the light
  double translucency;
  double diffuse_range;
  double diffuse_curve;
  int mode;
  double sharpness;
  double expected;
  double translucency_range = 0.0;
  double translucency_curve = 0.0;
  int side = 3;  // "Surface(Camera) side"; 2 is "Inside(Fliped)"
};

// Light arriving at angle theta from the normal (0, 0, 1); L is the
// direction towards the light.
double factor(const Case &c) {
  LWShaderAccess sa{};
  sa.wNorm[2] = 1.0;
  sa.translucency = c.translucency;
  sa.difSharpness = c.sharpness;
  RayContext own{};
  own.point_settings[kPsDiffuseRange] = c.diffuse_range;
  own.point_settings[kPsDiffuseCurve] = c.diffuse_curve;
  own.point_settings[kPsTranslucencyRange] = c.translucency_range;
  own.point_settings[kPsTranslucencyCurve] = c.translucency_curve;
  ShaderInstance inst{};
  inst.diffuse_mode = c.mode;
  inst.surface_side = c.side;
  // A unit vector whose dot product with the normal is cos(theta); past 90 degrees its z turns
  // negative and the light is behind the surface.
  const double L[3] = {std::sin(c.theta), 0.0, std::cos(c.theta)};
  double colour[3] = {1, 1, 1};
  const double k = diffuse_term(L, false, colour, &sa, &own, &inst);
  // The colour starts white, so once scaled its red channel must equal the returned factor.
  // colorFL is zero here, so translucent light stays untinted.
  EXPECT_NEAR(colour[0], k, 1e-12) << c.name;
  return k;
}

TEST(DiffuseTerm, ModesRangesCurvesAndSharpness) {
  const double k1 = 0.6;  // cos theta for the sharpness case
  const double th = std::acos(k1);
  // A range stretches the angle before the cosine: with pi/2 the lit side spans 180 degrees, so 90
  // becomes 45 and gives 0.707. The curve case squares a = sin 60 = 0.866 to 0.75, giving sqrt(1 -
  // 0.5625) = 0.661. Sharpness 2 turns k = 0.6 into 1.2 over the length of (1.2, sin theta = 0.8),
  // which is 0.832.
  const Case cases[] = {
      {"Lambert lit side", kPi / 3, 0, 0, 0, 0, 0, 0.5},
      {"Lambert at the normal", 0, 0, 0, 0, 0, 0, 1.0},
      {"Lambert far side, no translucency", 2 * kPi / 3, 0, 0, 0, 0, 0, 0.0},
      {"translucency 0.5 on the far side", 2 * kPi / 3, 0.5, 0, 0, 0, 0, 0.25},
      {"range pi/2 moves the terminator to 180 deg", kPi / 2, 0, kPi / 2, 0, 0, 0,
       std::cos(kPi / 4)},
      {"Invert gives sin theta", kPi / 6, 0, 0, 0, 1, 0, 0.5},
      {"curve 0.2 squares a first", kPi / 3, 0, 0, 0.2, 0, 0,
       std::sqrt(1.0 - std::pow(std::sin(kPi / 3), 4.0))},
      {"sharpness 2", th, 0, 0, 0, 0, 2.0, 1.2 / std::sqrt(1.44 + 0.64)},
      // At its panel minimum the range closes the lit side: even light
      // straight onto the surface gives the limit 0, never 0 / 0.
      {"range -pi/2, light at the normal", 0, 0, -kPi / 2, 0, 0, 0, 0.0},
      {"range -pi/2, grazing light", kPi / 3, 0, -kPi / 2, 0, 0, 0, 0.0},
  };
  for (const Case &c : cases) EXPECT_NEAR(factor(c), c.expected, 1e-9) << c.name;
}

// The translucent side begins at 90 deg - "Translucency range"; inside
// flipped, the lit side is the translucent one (scaled by translucency) and
// the far side lights fully.
TEST(DiffuseTerm, TranslucencyRangeAndInsideFlipped) {
  // Translucent angles count from straight behind and are stretched over 90 degrees plus the
  // range. With range 45 and light at 135, 45 / 135 * 90 = 30, so b = 0.5 and the factor is 0.5 *
  // sqrt(0.75) = 0.433. Where both sides overlap they add up: light at 60 gets 0.5 + 0.5 * cos 80
  // = 0.587.
  const double deg = kPi / 180.0;
  // name, theta, translucency, diffuse range, diffuse curve, mode, sharpness, expected,
  // translucency range, translucency curve, side
  const Case cases[] = {
      {"range 45: far side, b = sin 30", 135 * deg, 0.5, 0, 0, 0, 0, 0.5 * std::sqrt(0.75),
       kPi / 4},
      {"range 45: translucency already on the lit side at 60", 60 * deg, 0.5, 0, 0, 0, 0,
       0.5 + 0.5 * std::cos(80 * deg), kPi / 4},
      {"range -45: nothing before 135", 120 * deg, 0.5, 0, 0, 0, 0, 0.0, -kPi / 4},
      {"range -45: b = sin 60 at 150", 150 * deg, 0.5, 0, 0, 0, 0, 0.25, -kPi / 4},
      {"range -45 with curve 0.2 squares b", 150 * deg, 0.5, 0, 0, 0, 0,
       0.5 * std::sqrt(1.0 - 0.5625), -kPi / 4, 0.2},
      {"range -90 closes the far side, light from straight behind", kPi, 0.5, 0, 0, 0, 0, 0.0,
       -kPi / 2},
      {"range 90 at the normal: Lambert only", 0, 0.5, 0, 0, 0, 0, 1.0, kPi / 2},
      {"range 90 at the terminator", 90 * deg, 0.5, 0, 0, 0, 0, 0.5 * std::cos(kPi / 4),
       kPi / 2},
      {"range -45 without translucency lights nothing behind", 150 * deg, 0, 0, 0, 0, 0, 0.0,
       -kPi / 4},
      {"both ranges: diffuse range 45 and translucency range 45 at 120", 120 * deg, 0.5,
       kPi / 4, 0, 0, 0,
       std::sqrt(1.0 - std::pow(std::sin(120.0 / 135.0 * kPi / 2), 2.0)) +
           0.5 * std::sqrt(1.0 - std::pow(std::sin(60.0 / 135.0 * kPi / 2), 2.0)),
       kPi / 4},
      {"flipped: the lit side scaled by translucency", 60 * deg, 0.5, 0, 0, 0, 0, 0.25, 0, 0, 2},
      {"flipped: the far side lights fully", 120 * deg, 0.5, 0, 0, 0, 0, 0.5, 0, 0, 2},
      {"flipped without translucency: the far side still lights", 120 * deg, 0, 0, 0, 0, 0,
       0.5, 0, 0, 2},
      {"flipped without translucency: the lit side is dark", 60 * deg, 0, 0, 0, 0, 0, 0.0, 0, 0,
       2},
      {"flipped with range 45: far side unscaled", 135 * deg, 0.2, 0, 0, 0, 0, std::sqrt(0.75),
       kPi / 4, 0, 2},
  };
  for (const Case &c : cases) EXPECT_NEAR(factor(c), c.expected, 1e-9) << c.name;
}

TEST(DiffuseTerm, TravelDirectionIsTheOppositeOfTheDirectionToTheLight) {
  LWShaderAccess sa{};
  sa.wNorm[2] = 1.0;
  RayContext own{};
  ShaderInstance inst{};
  inst.surface_side = 3;
  const double travel[3] = {0, 0, -1};  // light coming straight down onto +z
  double colour[3] = {0.5, 0.5, 0.5};
  // Passing true marks the vector as pointing away from the light. Read the other way, this light
  // would be behind the surface and, without translucency, give 0.
  EXPECT_NEAR(diffuse_term(travel, true, colour, &sa, &own, &inst), 1.0, 1e-12);
  EXPECT_NEAR(colour[0], 0.5, 1e-12);
}

TEST(DiffuseTerm, TranslucentLightIsFilteredByTheColourFilterInSurfaceMode) {
  LWShaderAccess sa{};
  sa.wNorm[2] = 1.0;
  sa.translucency = 1.0;
  // At 1 the filter applies in full, so white light leaves as (1, 0.5, 0). The returned factor
  // stays 1; the tint shows in the colour alone.
  sa.colorFL = 1.0;
  RayContext own{};
  own.point_settings[kPsTranslucencyFilter + 0] = 1.0;
  own.point_settings[kPsTranslucencyFilter + 1] = 0.5;
  own.point_settings[kPsTranslucencyFilter + 2] = 0.0;
  ShaderInstance inst{};
  inst.surface_side = 3;
  const double L[3] = {0, 0, -1};  // from behind
  double colour[3] = {1, 1, 1};
  EXPECT_NEAR(diffuse_term(L, false, colour, &sa, &own, &inst), 1.0, 1e-12);
  EXPECT_NEAR(colour[0], 1.0, 1e-12);
  EXPECT_NEAR(colour[1], 0.5, 1e-12);
  EXPECT_NEAR(colour[2], 0.0, 1e-12);
}

}  // namespace

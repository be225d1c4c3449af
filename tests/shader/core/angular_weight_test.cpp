// The angular weight's shortcuts for a 180-degree cone and the common
// softness values give the general formula's value.
#include "shader/core/angular_weight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

double general(double c, double cone, double softness) {
  const double w = std::cos(std::numbers::pi * std::acos(c) / cone);
  return w <= 0.0 ? 0.0 : std::pow(w, 4.0 - 4.0 * softness);
}

TEST(AngularWeight, ShortcutsMatchTheGeneralFormula) {
  const double pi = std::numbers::pi;
  const double cones[] = {pi, pi / 2, 1.0, 0.1};
  const double softnesses[] = {0.75, 0.5, 1.0, 0.0, 0.3};
  const double cosines[] = {1.0, 0.999, 0.7, 0.2, 1e-9, 1e-13, 0.0, -1e-13, -0.4, -1.0};
  for (double cone : cones)
    for (double s : softnesses)
      for (double c : cosines)
        EXPECT_NEAR(angular_weight(c, cone, s), general(c, cone, s), 1e-14)
            << "cone " << cone << " softness " << s << " cosine " << c;
}

TEST(AngularWeight, TheDefaultSoftnessIsTheBaseItself) {
  // Softness 0.75 makes the power 1: the weight is the base, bit for bit.
  for (double c : {0.99, 0.95, 0.9})
    EXPECT_EQ(angular_weight(c, 1.0, 0.75), std::cos(std::numbers::pi * std::acos(c) / 1.0));
  EXPECT_EQ(angular_weight(0.3, std::numbers::pi, 0.75), 0.3);
  EXPECT_EQ(angular_weight(-0.3, std::numbers::pi, 0.75), 0.0) << "behind the cone's rim";
}

}  // namespace

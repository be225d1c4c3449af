#include "shader/engines/light_eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "extralight/extra_light_records.h"
#include "shader/settings/shader_instance.h"

namespace {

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
  EXPECT_NEAR(cone_weight(std::cos(angle / 2), angle, 0.0),
              std::pow(std::cos(std::numbers::pi / 4), std::pow(2.0, -2.5)), 1e-12);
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
  ExtraLightBlock *blocks[] = {&block, nullptr};
  inst.extra_lights = blocks;
  inst.extra_light_count = 1;

  const double origin[3] = {0, 0, 0};
  double dir[3];
  EXPECT_EQ(light_direction(&inst, 0, -1, origin, dir), kDistantLightDistance);
  EXPECT_NEAR(dir[1], 1.0, 1e-12);
  EXPECT_NEAR(light_direction(&inst, 1, -1, origin, dir), 5.0, 1e-12);
  EXPECT_NEAR(dir[0], 0.6, 1e-12);
  EXPECT_NEAR(light_direction(&inst, 0, 0, origin, dir), 2.0, 1e-12);
  EXPECT_NEAR(dir[1], 1.0, 1e-12);
  double keep[3] = {7, 7, 7};
  EXPECT_EQ(light_direction(&inst, -1, -1, origin, keep), kDistantLightDistance);
  EXPECT_EQ(keep[0], 7.0);

  const double normal[3] = {1, 0, 0};
  double Z[3], X[3], Y[3];
  light_frame(&inst, 1, -1, origin, normal, Z, X, Y);
  EXPECT_NEAR(Z[0] * X[0] + Z[1] * X[1] + Z[2] * X[2], 0.0, 1e-12);
  EXPECT_NEAR(Y[0] * Y[0] + Y[1] * Y[1] + Y[2] * Y[2], 1.0, 1e-12);
}

}  // namespace

// The light loop's thinning of vertex-light groups by density: a group of
// density d lights each vertex element with probability d at 1 / d of its
// brightness, so that on average the point is as bright as at density 1.
// Eight vertex lights hang two units above a point facing them (Lambert 1).
#include "shader/pipeline/light_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/shader_access.h"
#include "services/host_services.h"
#include "shader/core/ray_context.h"
#include "shader/core/shade_point.h"
#include "shader/core/shader_random.h"
#include "shader/core/shader_instance.h"

namespace {

constexpr int kElements = 8;
constexpr float kElementColour = 0.1f;

class LightLoopDensity : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = shader_handler_services;
    std::memset(&shader_handler_services, 0, sizeof shader_handler_services);
    inst_ = static_cast<ShaderInstance *>(std::calloc(1, sizeof(ShaderInstance)));
    ASSERT_NE(inst_, nullptr);
    inst_->surface_side = 3;
    inst_->receive_vertex_light = 1;
    inst_->receive_particle_light = 1;
    for (int i = 0; i < kElements; ++i) {
      elements_[i].worldPosition[0] = 0.01f * static_cast<float>(i);
      elements_[i].worldPosition[2] = 2.0f;
      for (float &c : elements_[i].color) c = kElementColour;
    }
    block_.enabled = 1;
    block_.vertexElements = elements_;
    block_.vertexFlags = EXTRA_LIGHT_DIFFUSE;
    block_.particleElements = elements_;
    block_.particleFlags = EXTRA_LIGHT_DIFFUSE;
    blocks_[0] = &block_;
    inst_->extra_lights = blocks_;
    inst_->extra_light_count = 1;

    parent_.spread = 1;
    parent_.weight = 1.0;
    own_.point_side = 1;
    pt_.own = &own_;
    pt_.parent = pt_.default_parent = &parent_;
    pt_.host_major = 11;
    pt_.view[2] = -1.0;
    pt_.view_distance = 1.0;
    for (double &c : pt_.base_colour) c = 1.0;
    sa_.wNorm[2] = sa_.wNorm0[2] = sa_.gNorm[2] = 1.0;
    sa_.diffuse = 1.0;
  }
  void TearDown() override {
    std::free(inst_);
    shader_handler_services = saved_;
  }

  // Direct diffuse (red) of one loop with the generator seeded by `seed`.
  double lit(uint32_t seed) {
    std::memset(pt_.acc, 0, sizeof pt_.acc);
    pt_.component_flags = 0;
    pt_.lum_diffuse = pt_.lum_specular = pt_.lum_seen = 0.0;
    shader_srand(seed);
    light_loop({inst_, &pt_, &sa_});
    return pt_.acc[kAccDirectDiffuse][0];
  }

  ShaderHandlerServices saved_{};
  ShaderInstance *inst_ = nullptr;
  ExtraLightElement elements_[kElements]{};
  ExtraLightBlock block_{};
  ExtraLightBlock *blocks_[2] = {nullptr, nullptr};
  RayContext own_{}, parent_{};
  ShadePoint pt_{};
  LWShaderAccess sa_{};
};

// Lambert of an element slightly off the normal: the full group's light.
double full_light(const ExtraLightElement *elements) {
  double sum = 0.0;
  for (int i = 0; i < kElements; ++i) {
    const double x = elements[i].worldPosition[0], z = elements[i].worldPosition[2];
    sum += kElementColour * z / std::sqrt(x * x + z * z);
  }
  return sum;
}

TEST_F(LightLoopDensity, HalfTheDensityIsAsBrightOnAverage) {
  block_.vertexCount = kElements;
  const double full = full_light(elements_);
  constexpr int kSeeds = 4000;
  struct Case {
    double density;
    bool stochastic;
  } cases[] = {{1.0, false}, {0.5, true}, {0.25, true}};
  for (const Case &c : cases) {
    block_.vertexDensity = c.density;
    double sum = 0.0;
    bool flagged = true;
    for (int s = 0; s < kSeeds; ++s) {
      sum += lit(static_cast<uint32_t>(s) * 7919u + 13u);
      flagged = flagged && (pt_.component_flags & kCfExtraLightStochastic) != 0;
    }
    EXPECT_NEAR(sum / kSeeds, full, 0.03 * full) << c.density;
    EXPECT_EQ(flagged, c.stochastic) << c.density;
  }
}

TEST_F(LightLoopDensity, AThinnedElementIsEitherDarkOrBrighterByOneOverTheDensity) {
  // One element straight above: each loop gives 0 or 2 x its light.
  block_.vertexCount = 1;
  block_.vertexDensity = 0.5;
  int lit_count = 0;
  constexpr int kSeeds = 2000;
  for (int s = 0; s < kSeeds; ++s) {
    const double v = lit(static_cast<uint32_t>(s) * 104729u + 1u);
    if (v != 0.0) {
      ++lit_count;
      ASSERT_NEAR(v, 2.0 * kElementColour, 1e-7);
    }
  }
  EXPECT_NEAR(static_cast<double>(lit_count) / kSeeds, 0.5, 0.05);
}

TEST_F(LightLoopDensity, ParticleElementsAreNeverThinned) {
  block_.particleCount = kElements;
  block_.vertexDensity = 0.25;
  const double full = full_light(elements_);
  for (uint32_t seed : {1u, 2u, 3u}) EXPECT_NEAR(lit(seed), full, 1e-6) << seed;
  // The group is thinned, so direct light counts as sampled light.
  EXPECT_NE(pt_.component_flags & kCfExtraLightStochastic, 0u);
}

TEST_F(LightLoopDensity, APointWithoutDiffuseTranslucencyOrSpecularReceivesNothing) {
  block_.vertexCount = kElements;
  block_.vertexDensity = 1.0;
  sa_.diffuse = 0.0;
  EXPECT_EQ(lit(5), 0.0);
  EXPECT_EQ(pt_.lum_seen, 0.0);
}

}  // namespace

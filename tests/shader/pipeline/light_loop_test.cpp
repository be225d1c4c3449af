// The light loop's and object-light loop's use of the sample caches: a
// neighbour's result stands in for the loop, and what a loop computes is
// stored for its neighbours.
#include "shader/pipeline/light_loop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "host/shader_access.h"
#include "services/host_services.h"
#include "refhost/services/mutex_service.h"
#include "shader/core/sample_cache.h"
#include "shader/core/ray_context.h"
#include "shader/core/shade_point.h"
#include "shader/settings/shader_lifecycle.h"
#include "shader/settings/shader_render_prep.h"

namespace {

const double kNormal[3] = {0, 0, -1};

// Without item information the only light is the built-in preview light,
// white along (1, -1, 1) / sqrt 3: Lambert 0.57735 on this normal.
class LightLoopCache : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = shader_handler_services;
    std::memset(&shader_handler_services, 0, sizeof shader_handler_services);
    shader_handler_services.mt_util = refhost::mutex_service_record();
    shader_handler_services.product_word = 11u << 20;
    HostError err = nullptr;
    inst_ = static_cast<ShaderInstance *>(
        shader_create(nullptr, reinterpret_cast<HostSurfaceID>(5), &err));
    ASSERT_NE(inst_, nullptr);
    ASSERT_EQ(shader_init(inst_, 1), nullptr);
    ASSERT_EQ(shader_new_time(inst_, 0, 0.0), nullptr);
    inst_->lights = static_cast<SceneLightRecord *>(std::calloc(1, sizeof(SceneLightRecord)));
    inst_->lights[0].gain = 1.0;
    inst_->lights[0].falloff = -1;
    inst_->light_count = 1;
    inst_->caustics_position_error = inst_->extra_light_position_error = 1.0;
    inst_->caustics_bearing_error = inst_->extra_light_bearing_error = 0.2;

    contexts_ = static_cast<RayContext *>(std::calloc(2, sizeof(RayContext)));
    contexts_[1].spread = 1;
    contexts_[1].weight = 1.0;
    contexts_[0].point_side = 1;
    std::memset(&pt_, 0, sizeof pt_);
    pt_.own = &contexts_[0];
    pt_.parent = pt_.default_parent = &contexts_[1];
    pt_.host_major = 11;
    pt_.base_colour[0] = 1.0;
    pt_.base_colour[1] = 0.5;
    pt_.base_colour[2] = 0.25;
    pt_.view[2] = 1.0;
    pt_.view_distance = 5.0;
    for (int i = 0; i < 3; ++i) sa_.wNorm[i] = sa_.gNorm[i] = sa_.wNorm0[i] = kNormal[i];
    sa_.diffuse = 0.5;
  }
  void TearDown() override {
    std::free(contexts_);
    shader_cleanup(inst_);
    shader_destroy(inst_);
    shader_handler_services = saved_;
  }
  void reset() {
    std::memset(pt_.acc, 0, sizeof pt_.acc);
    pt_.lum_diffuse = pt_.lum_specular = pt_.lum_seen = 0.0;
  }

  ShaderHandlerServices saved_{};
  ShaderInstance *inst_ = nullptr;
  RayContext *contexts_ = nullptr;
  ShadePoint pt_;
  LWShaderAccess sa_{};
};

TEST_F(LightLoopCache, ANeighbourInTheCausticsCacheStandsInForTheWholeLoop) {
  inst_->caustics_cache = sample_cache_table_create<ColourPairCacheEntry>();
  light_loop({inst_, &pt_, &sa_});
  const double lit = 0.57735 * 0.5;  // Lambert x diffuse
  EXPECT_NEAR(pt_.acc[kAccDirectDiffuse][1], lit * 0.5, 1e-5);
  EXPECT_EQ(inst_->caustics_cache->count, 1);
  const double lum_diffuse = pt_.lum_diffuse, lum_seen = pt_.lum_seen;

  // With the light gone the loop alone would give black; the cached
  // result comes back, and takes the base colour and amount again.
  inst_->lights[0].gain = 0.0;
  reset();
  light_loop({inst_, &pt_, &sa_});
  EXPECT_NEAR(pt_.acc[kAccDirectDiffuse][0], lit, 1e-6);
  EXPECT_NEAR(pt_.acc[kAccDirectDiffuse][2], lit * 0.25, 1e-6);
  EXPECT_NEAR(pt_.lum_diffuse, lum_diffuse, 1e-6);
  EXPECT_NEAR(pt_.lum_seen, lum_seen, 1e-6);
  EXPECT_EQ(inst_->caustics_cache->count, 1);  // a hit stores nothing

  // Elsewhere the loop runs again.
  sa_.wPos[0] = 1.0;
  reset();
  light_loop({inst_, &pt_, &sa_});
  EXPECT_EQ(pt_.acc[kAccDirectDiffuse][0], 0.0);
  EXPECT_EQ(inst_->caustics_cache->count, 2);
}

TEST_F(LightLoopCache, TheExtraLightCacheCoversEveryExtraLightGroup) {
  ExtraLightBlock *blocks[2] = {
      static_cast<ExtraLightBlock *>(std::calloc(1, sizeof(ExtraLightBlock))), nullptr};
  inst_->extra_lights = static_cast<ExtraLightBlock **>(std::calloc(2, sizeof(ExtraLightBlock *)));
  inst_->extra_lights[0] = blocks[0];
  inst_->extra_light_count = 1;
  inst_->extra_light_cache[0] = sample_cache_table_create<ColourPairCacheEntry>();
  inst_->caustics_quality = 0;
  // The loop's key without caustics: rings -1, key 3.
  const double d[3] = {0.2, 0.2, 0.2}, s[3] = {0, 0, 0};
  const float lum[3] = {0.2f, 0.0f, 0.3f};
  cache_insert(inst_->extra_light_cache[0], 3, sa_.wPos, kNormal, d, s, lum);
  light_loop({inst_, &pt_, &sa_});
  // Host light plus the cached extra lights, then x base colour x diffuse.
  EXPECT_NEAR(pt_.acc[kAccDirectDiffuse][0], (0.57735 + 0.2) * 0.5, 1e-6);
  EXPECT_EQ(inst_->extra_light_cache[0]->count, 1);
  // Elsewhere only the extra-light part (nothing here) is stored.
  sa_.wPos[1] = 2.0;
  reset();
  light_loop({inst_, &pt_, &sa_});
  EXPECT_EQ(inst_->extra_light_cache[0]->count, 2);
  const double far[3] = {0, 2, 0};
  double fd[3], fs[3];
  float fl[3];
  ASSERT_EQ(cache_lookup(inst_->extra_light_cache[0], 3, far, kNormal, 0.0, {1.0, 0.2}, fd, fs, fl),
            1);
  EXPECT_EQ(fd[0], 0.0);
  std::free(blocks[0]);
}

TEST_F(LightLoopCache, ACachedObjectLightResultTakesTheDiffuseAmountAndBaseColour) {
  inst_->extra_light_cache[1] = sample_cache_table_create<ColourPairCacheEntry>();
  pt_.last_rings = 2;
  const double d[3] = {0.4, 0.4, 0.4}, s[3] = {0.1, 0.2, 0.3};
  const float lum[3] = {0, 0, 0};
  cache_insert(inst_->extra_light_cache[1], 2 * 2 + 5, sa_.wPos, kNormal, d, s, lum);
  object_light_loop({inst_, &pt_, &sa_});
  EXPECT_NEAR(pt_.acc[kAccObjectDiffuse][1], 0.4 * 0.5 * 0.5, 1e-6);
  EXPECT_NEAR(pt_.acc[kAccObjectSpecular][2], 0.3, 1e-6);
  EXPECT_EQ(inst_->extra_light_cache[1]->count, 1);
  // Asked for two more rings the entry is not good enough: the loop runs
  // (no blocks here) and stores its own result.
  pt_.last_rings = 4;
  reset();
  object_light_loop({inst_, &pt_, &sa_});
  EXPECT_EQ(pt_.acc[kAccObjectDiffuse][1], 0.0);
  EXPECT_EQ(inst_->extra_light_cache[1]->count, 2);
}

// Object-light sampling itself: one block, a small glowing box 2 units in
// front of the point along its normal, every sample ray answered by the
// test's rayShade. A ray that hits the box brings |N . d| x luminous x
// "Light intensity" x falloff x the box's colour; a ray that finds nothing
// is not counted at all.
int g_object_shade_calls = 0;
bool g_alternate_misses = false;
constexpr int32_t kObjectLightItem = 7;

double shade_object_light(const double *origin, const double *dir, LWShaderAccess *hit) {
  ++g_object_shade_calls;
  if (g_alternate_misses && g_object_shade_calls % 2 == 0) return -1.0;
  for (int i = 0; i < 3; ++i) hit->wPos[i] = origin[i] + dir[i] * 2.0;
  hit->wNorm[0] = hit->wNorm[1] = 0.0;
  hit->wNorm[2] = 1.0;
  hit->objID = reinterpret_cast<HostItemID>(static_cast<uintptr_t>(kObjectLightItem));
  hit->luminous = 1.0;
  hit->color[0] = 1.0;
  hit->color[1] = 0.5;
  hit->color[2] = 0.25;
  return 2.0;
}

double hit_colour(int i) { return i == 0 ? 1.0 : i == 1 ? 0.5 : 0.25; }

TEST_F(LightLoopCache, ObjectLightSamplesAverageTheLightTheirRaysFind) {
  ExtraLightBlock block{};
  block.item = kObjectLightItem;
  block.boxCenter[2] = -2.0;
  block.boxXMin[0] = block.boxYMin[1] = block.boxZMin[2] = -0.01;
  block.boxXMax[0] = block.boxYMax[1] = block.boxZMax[2] = 0.01;
  ExtraLightBlock *blocks[2] = {&block, nullptr};
  inst_->extra_lights = blocks;
  inst_->extra_light_count = 1;
  sa_.rayShade = shade_object_light;
  struct Case {
    const char *name;
    double intensity;
    int flags, quality, falloff;
    bool misses;
    double scale;  // of intensity x colour x diffuse x base colour
    bool sampled;
  } cases[] = {
      {"diffuse object light", 2.0, 1, 3, 0, false, 1.0, true},
      {"rays that find nothing do not count", 2.0, 1, 3, 0, true, 1.0, true},
      {"linear falloff over range 4 at distance 2", 2.0, 1, 3, 1, false, 0.5, true},
      {"specular only, on a surface without specular", 2.0, 2, 3, 0, false, 0.0, true},
      {"quality 0 samples nothing", 2.0, 1, 0, 0, false, 0.0, false},
      {"intensity 0 samples nothing", 0.0, 1, 3, 0, false, 0.0, false},
      {"neither diffuse nor specular", 2.0, 4, 3, 0, false, 0.0, false},
  };
  for (const Case &c : cases) {
    block.objectIntensity = c.intensity;
    block.objectFlags = c.flags;
    block.objectQuality = c.quality;
    block.objectFalloff = c.falloff;
    block.objectRange = 4.0;
    g_alternate_misses = c.misses;
    g_object_shade_calls = 0;
    pt_.component_flags = 0;
    reset();
    object_light_loop({inst_, &pt_, &sa_});
    EXPECT_EQ((pt_.component_flags & kCfObjectLights) != 0, c.sampled) << c.name;
    EXPECT_EQ(g_object_shade_calls > 0, c.sampled) << c.name;
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(pt_.acc[kAccObjectDiffuse][i],
                  c.scale * c.intensity * hit_colour(i) * sa_.diffuse * pt_.base_colour[i], 1e-4)
          << c.name << " channel " << i;
    EXPECT_EQ(pt_.acc[kAccObjectSpecular][0], 0.0) << c.name;
  }
  inst_->extra_lights = nullptr;
  inst_->extra_light_count = 0;
}

}  // namespace

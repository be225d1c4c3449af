/*
 * Checks how a frame's lights are gathered and classified: which extra-light blocks are picked out
 * of the host's render memory, what the instance holds afterwards, and which falloff code a host
 * light is given. Each test runs against a zeroed service table holding only the render memory, so
 * item information is absent unless the test supplies it. Blocks are published into that memory by
 * name first, then collected directly or through the gathering call, which leaves its lists in the
 * instance.
 */
#include "shader/pipeline/frame_lights.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <cstring>

#include "extralight/extra_light_records.h"
#include "host/item_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "refhost/services/memory_pool.h"
#include "shader/core/shade_point.h"
#include "shader/core/shader_instance.h"

namespace {

class FrameLights : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = shader_handler_services;
    std::memset(&shader_handler_services, 0, sizeof shader_handler_services);
    refhost::render_memory_reset();
    shader_handler_services.render_memory = refhost::render_memory_record();
  }
  // The light list, block list and caches are heap memory held by the instance and are freed here,
  // while the blocks themselves belong to the render memory and go with its reset.
  void TearDown() override {
    std::free(inst_.lights);
    std::free(inst_.extra_lights);
    for (auto *c : inst_.extra_light_cache) std::free(c);
    refhost::render_memory_reset();
    shader_handler_services = saved_;
  }
  ExtraLightBlock *publish(const char *name, int enabled) {
    auto *b = static_cast<ExtraLightBlock *>(
        shader_handler_services.render_memory->create(name, sizeof(ExtraLightBlock)));
    b->enabled = enabled;
    return b;
  }
  ShaderHandlerServices saved_{};
  ShaderInstance inst_{};
  ShadePoint pt_{};
};

// A block is matched by the prefix ZELEL alone: "ZELE" is one letter short, while "ZELELanything"
// passes without digits. The list keeps publishing order and ends with a null.
TEST_F(FrameLights, OnlyEnabledBlocksWithTheFullPrefixAreCollected) {
  publish("ZELEL00000001", 1);
  publish("ZELEL00000002", 0);
  publish("ZELE", 1);
  ExtraLightBlock *odd = publish("ZELELanything", 1);
  int32_t count = -1;
  ExtraLightBlock **blocks = collect_extra_light_blocks(&count);
  ASSERT_NE(blocks, nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(blocks[1], odd);
  EXPECT_EQ(blocks[2], nullptr);
  std::free(blocks);
}

// The callbacks report a scene with no items. The list is then an allocated array holding just its
// terminator, not the null pointer left when item information is absent.
TEST_F(FrameLights, AllBlocksDisabledGivesAnEmptyListAndStillTheCaches) {
  publish("ZELEL00000001", 0);
  HostItemInfo items{};
  items.first = [](int, HostItemID) -> HostItemID { return nullptr; };
  items.next = [](HostItemID) -> HostItemID { return nullptr; };
  items.param = [](HostItemID, int, HostTime, double v[3]) { v[0] = v[1] = v[2] = 0; };
  shader_handler_services.item_info = &items;
  inst_.extra_light_position_error = 1.0;
  inst_.extra_light_bearing_error = 0.5;
  gather_frame_lights(&inst_, &pt_);
  ASSERT_NE(inst_.extra_lights, nullptr);
  EXPECT_EQ(inst_.extra_lights[0], nullptr);
  EXPECT_EQ(inst_.extra_light_count, 0);
  EXPECT_NE(inst_.extra_light_cache[0], nullptr);
  EXPECT_NE(inst_.extra_light_cache[1], nullptr);
}

// The enabled block is ignored here, because item_info is still null from SetUp.
TEST_F(FrameLights, WithoutItemInformationOneWhitePreviewLight) {
  publish("ZELEL00000001", 1);
  gather_frame_lights(&inst_, &pt_);
  ASSERT_EQ(inst_.light_count, 1);
  const SceneLightRecord &l = inst_.lights[0];
  EXPECT_EQ(l.type, 0);
  EXPECT_EQ(l.color[0], 1.0);
  EXPECT_EQ(l.falloff, 0);
  EXPECT_EQ(inst_.extra_light_count, 0);
  EXPECT_EQ(inst_.extra_lights, nullptr);
  EXPECT_NEAR(l.right[0] * l.forward[0] + l.right[1] * l.forward[1] + l.right[2] * l.forward[2],
              0.0, 1e-5);  // the stored forward axis is unit to five digits
}

// The probe classifies a light by its illumination a millionth of a unit
// in front of it; the test's illuminate applies a chosen falloff.
int g_falloff = 0;
// At distance 0.000001 the factor is 1 for code 0, 0.9999998 for code 1, 5 million for code 2 and
// 2.5e13 for code 3, so constant and linear differ only in the seventh decimal.
int illuminate(HostItemID, const double p[3], double dir[3], double colour[3]) {
  const double d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  const double range = 5.0;
  double f = 1.0;
  if (g_falloff == 1) f = d >= range ? 0.0 : 1.0 - d / range;
  if (g_falloff == 2) f = range / d;
  if (g_falloff == 3) f = range * range / (d * d);
  dir[0] = dir[1] = 0;
  dir[2] = 1;
  colour[0] = colour[1] = colour[2] = 0.5 * f;
  return 1;
}

TEST_F(FrameLights, ProbeClassifiesTheHostsFalloff) {
  SceneLightRecord light{};
  light.forward[2] = 1.0;
  light.color[0] = light.color[1] = light.color[2] = 0.5;
  inst_.lights = static_cast<SceneLightRecord *>(std::calloc(1, sizeof light));
  inst_.light_count = 1;
  LWShaderAccess sa{};
  sa.illuminate = illuminate;
  for (int code : {0, 1, 2, 3}) {
    g_falloff = code;
    // Restoring the whole record keeps the code found in one pass from carrying into the next.
    inst_.lights[0] = light;
    probe_light_falloff(&inst_, &pt_, &sa);
    EXPECT_EQ(inst_.lights[0].falloff, code);
  }
}

}  // namespace

// Per-point settings: the frame's values of untextured settings come in one
// block made at newTime; a setting whose texture is active is evaluated at
// every point (with the point's position) and clamped.
#include "shader/models/point_settings.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "host/micropol.h"
#include "host/shader_access.h"
#include "host/vparm_funcs.h"
#include "shader/core/ray_context.h"
#include "shader/core/shade_point.h"
#include "shader/settings/env_param_table.h"
#include "shader/settings/point_setting_rows.h"
#include "shader/settings/shader_render_prep.h"
#include "tests/support/shader_test_host.h"

namespace {

HostVParmID handle(uintptr_t n) { return reinterpret_cast<HostVParmID>(n); }
const HostVParmID kTextured = handle(1), kAnimated = handle(2);

int g_point_evaluations = 0;

// The textured setting reads the point's x position; the animated one has
// the value 0.3 at any time; the textured one's frame value is 0.5.
double get_val(HostVParmID parm, HostTime, LWMicropol *mp, double *v) {
  if (parm == kTextured) {
    if (!mp) {
      v[0] = 0.5;
      return 0.5;
    }
    ++g_point_evaluations;
    v[0] = mp->wPos[0];
  } else {
    v[0] = 0.3;
  }
  return v[0];
}
unsigned int get_state(HostVParmID parm) { return parm == kTextured ? HOST_VPSF_TEXTURE : 0u; }

class PointSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    vp_.getVal = get_val;
    vp_.getState = get_state;
    inst_ = host_.start();
    ASSERT_NE(inst_, nullptr);
    shader_handler_services.vparm_funcs = &vp_;
    // Mixing (row 0x8046) textured, ambient gain (0x8037) animated.
    *env_param_handle(inst_, env_param_find_control(0x8046), 0) = kTextured;
    *env_param_handle(inst_, env_param_find_control(0x8037), 0) = kAnimated;
    inst_->edge_width.value[0] = 0.25;
    ASSERT_EQ(shader_new_time(inst_, 0, 0.0), nullptr);
    pt_.own = &own_;
  }
  void TearDown() override {
    shader_handler_services.vparm_funcs = nullptr;
    host_.stop();
  }
  double at(double x, int setting) {
    LWShaderAccess sa{};
    sa.wPos[0] = x;
    point_settings_evaluate(inst_, &pt_, &sa);
    return own_.point_settings[setting];
  }

  zeltest::ShaderTestHost host_;
  ShaderInstance *inst_ = nullptr;
  HostVParmFuncs vp_{};
  ShadePoint pt_{};
  RayContext own_{};
};

TEST_F(PointSettings, OnlyTheTexturedSettingIsEvaluatedAtEachPoint) {
  struct Case {
    double x;
    double mixing;  // the texture's value, clamped to 0..1
  } cases[] = {{0.2, 0.2}, {0.9, 0.9}, {-3.0, 0.0}, {7.0, 1.0}};
  for (const Case &c : cases) {
    g_point_evaluations = 0;
    EXPECT_DOUBLE_EQ(at(c.x, kPsInsideMixing), c.mixing) << c.x;
    EXPECT_EQ(g_point_evaluations, 1) << "one texture look-up per point";
    EXPECT_DOUBLE_EQ(own_.point_settings[kPsAmbientGain], 0.3) << "the frame's value";
    EXPECT_DOUBLE_EQ(own_.point_settings[kPsEdgeWidth], 0.25) << "the stored value";
  }
}

TEST_F(PointSettings, ASettingWithoutTextureNeverCallsTheHost) {
  *env_param_handle(inst_, env_param_find_control(0x8046), 0) = kAnimated;
  ASSERT_EQ(shader_new_time(inst_, 0, 0.0), nullptr);
  EXPECT_EQ(inst_->textured_point_rows, 0u);
  g_point_evaluations = 0;
  EXPECT_DOUBLE_EQ(at(0.7, kPsInsideMixing), 0.3);
  EXPECT_EQ(g_point_evaluations, 0);
}

}  // namespace

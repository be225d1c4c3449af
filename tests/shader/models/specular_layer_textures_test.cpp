// The specular layers' textures through the reference host's envelope and
// texture services: a layer setting with a gradient over one of the light
// inputs takes, light by light, the value the gradient gives for the light
// being evaluated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "host/shader_access.h"
#include "host/texture_funcs.h"
#include "host/vparm_funcs.h"
#include "refhost/anim/vparm_service.h"
#include "refhost/texture/texture_layer_tags.h"
#include "refhost/texture/texture_service.h"
#include "shader/core/ray_context.h"
#include "shader/core/shade_point.h"
#include "shader/models/specular_layers.h"
#include "shader/settings/shader_render_prep.h"
#include "tests/support/vireon_host.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

class SpecularLayerTextures : public zeltest::VireonHost {
 protected:
  // Attaches to `handle` a texture of one gradient layer over `input`
  // (0-based in the setting's input set) rising from 0 to `top` over 0..`span`.
  void attach_gradient(HostVParmID handle, int input, double span, double top) {
    const HostVParmFuncs *vp = refhost::vparm_funcs();
    const HostTextureFuncs *tf = refhost::texture_funcs();
    vp->setState(handle, HOST_VPSF_TEXTURE);
    HostTextureID texture = vp->getTex(handle);
    ASSERT_NE(texture, nullptr);
    HostTLayerID layer = tf->layerAdd(texture, HOST_TLT_GRAD);
    ASSERT_TRUE(tf->setParam(layer, REFHOST_TXTAG_GRAD_INPUT, &input));
    const RefhostGradKey keys[2] = {{0.0, {0, 0, 0}}, {span, {top, top, top}}};
    const RefhostGradKeys k{2, keys};
    ASSERT_TRUE(tf->setParam(layer, REFHOST_TXTAG_GRAD_KEYS, &k));
  }

  // The layers' light for a light and a viewer either side of the outward
  // half vector (sin a, 0, cos a) by d, on a surface with the normal +z.
  double lit(ShaderInstance *inst, double a, double d, double acc[3]) {
    RayContext own{};
    ShadePoint pt{};
    pt.own = &own;
    pt.host_major = 11;
    LWShaderAccess sa{};
    sa.wNorm[2] = sa.wNorm0[2] = sa.gNorm[2] = 1.0;
    sa.specular = 1.0;
    sa.roughness = 0.25;
    for (int i = 0; i < 3; ++i) sa.oXfrm[4 * i] = 1.0;
    const double V[3] = {-std::sin(a + d), 0.0, -std::cos(a + d)};
    const double L[3] = {-std::sin(a - d), 0.0, -std::cos(a - d)};
    const double colour[3] = {1, 1, 1}, base[3] = {1, 1, 1};
    acc[0] = acc[1] = acc[2] = 0.0;
    return specular_layers({inst, &pt, &sa}, {L, colour, 1.0}, V, base, acc);
  }
};

TEST_F(SpecularLayerTextures, AGradientOverALightInputFollowsTheLight) {
  struct Case {
    const char *name;
    int input;     // 0-based: 17 "Light Indicate Angle", 18 "Specular Angle", 19 "Specular Level"
    bool filter;   // on "Light filter" (input set 3) rather than "Specular gain" (set 2)
    double span;   // the gradient rises from 0 at 0 to 1 at span
    double a, d;   // half vector a from the normal, light and viewer d either side
    double expected;
  } cases[] = {
      {"gain by the light's angle", 17, false, kPi, 30 * kDeg, 10 * kDeg, 20.0 / 180.0},
      {"gain by the light's angle, light at 50", 17, false, kPi, 20 * kDeg, -30 * kDeg, 50.0 / 180.0},
      {"gain by the specular angle", 18, false, kPi / 2, 30 * kDeg, 10 * kDeg, 30.0 / 90.0},
      {"gain by the specular angle near the peak", 18, false, kPi / 2, 6 * kDeg, 25 * kDeg, 6.0 / 90.0},
      {"filter by the specular level", 19, true, 1.0, 30 * kDeg, 10 * kDeg,
       std::pow(std::cos(30 * kDeg), 4.0)},
  };
  for (const Case &c : cases) {
    ShaderInstance *plain = create();
    ShaderInstance *textured = create();
    attach_gradient(c.filter ? textured->layer_light_filter.handle[0]
                             : textured->layer_gain.handle[0],
                    c.input, c.span, 1.0);
    ASSERT_EQ(shader_new_time(plain, 0, 0.0), nullptr);
    ASSERT_EQ(shader_new_time(textured, 0, 0.0), nullptr);
    double acc_plain[3], acc_textured[3];
    const double a_plain = lit(plain, c.a, c.d, acc_plain);
    const double a_textured = lit(textured, c.a, c.d, acc_textured);
    EXPECT_NEAR(a_textured, a_plain, 1e-12) << c.name << ": the amount takes no gain or filter";
    ASSERT_GT(acc_plain[0], 0.0) << c.name;
    EXPECT_NEAR(acc_textured[0] / acc_plain[0], c.expected, 1e-6) << c.name;
    destroy(plain);
    destroy(textured);
  }
}

}  // namespace

// Undercoat and normal control on a unit square whose "Norm. control
// UV-map" is u = x, v = y, so that Tu = +x and Tv = +y. The probe's ray
// function is the test's: it answers like the nested evaluate of the
// surface hit, writing the UV answer into the caster's context.
#include "shader/models/undercoat_normal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "host/shader_access.h"
#include "shader/core/ray_context.h"
#include "shader/core/shade_point.h"
#include "shader/core/shader_instance.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

// What the probed surface answers.
struct ProbeAnswer {
  // Negative for a miss. Only a hit close enough to belong to this surface counts for the normal:
  // the cases accept 1e-4 and reject 2e-4.
  double distance;
  // Whether the surface hit also reports a normal-map UV, sent back as bit 2 of uvRequest.
  bool normal_bit;
  double uv[2];
  double colour[3];
};
ProbeAnswer g_answer{};
// The ray function receives no pointer to the casting context, so the fixture stores it here. It
// must be set before anything can call probe_trace.
RayContext *g_caster = nullptr;
int g_traces = 0;

double probe_trace(const double *, const double *, double colour[3]) {
  ++g_traces;
  // Replaces the request with the reply: 3 when a normal-map UV was answered, 1 when not. The code
  // under test has to clear it afterwards, which the normal test checks for every case.
  g_caster->uvRequest = 1 | (g_answer.normal_bit ? 2 : 0);
  g_caster->answered_normal_uv[0] = static_cast<float>(g_answer.uv[0]);
  g_caster->answered_normal_uv[1] = static_cast<float>(g_answer.uv[1]);
  for (int i = 0; i < 3; ++i) colour[i] = g_answer.colour[i];
  return g_answer.distance;
}
// Only needs to exist: undercoat_and_normal casts no probe when the record has no rayShade.
double shade(const double *, const double *, LWShaderAccess *) { return -1.0; }

// Position, UV and weight share the corner index k, with the corners in order round the quad. The
// weights say where in the quad the shaded point lies.
void set_quad(LWShaderAccess &sa, RayContext &ctx, const double p[4][3], const double uv[4][2],
              const float w[4]) {
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 3; ++i) sa.vertsWPos[k][i] = static_cast<float>(p[k][i]);
    ctx.normal_vertex_uvs[k][0] = static_cast<float>(uv[k][0]);
    ctx.normal_vertex_uvs[k][1] = static_cast<float>(uv[k][1]);
    sa.weights[k] = w[k];
  }
}

class UndercoatNormal : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zeroed memory in place of a constructor, so a setting that a test leaves alone is 0;
    // undercoat mixing, for one, starts switched off. It has to be released with free, not delete.
    inst_ = static_cast<ShaderInstance *>(std::calloc(1, sizeof(ShaderInstance)));
    ASSERT_NE(inst_, nullptr);
    // Borrowed from the fixture, so freeing the instance leaves the name alone.
    inst_->norm_uv_name = name_;
    inst_->norm_u_delta.value[0] = inst_->norm_v_delta.value[0] = 1.0;
    pt_.own = &own_;
    pt_.host_major = 11;
    g_caster = &own_;
    // The globals outlive each test, so the counter and the answer are put back here.
    g_traces = 0;
    // By default a hit near enough to count, with the same UV as the shaded point, so the normal
    // stays put unless a test changes the answer.
    g_answer = ProbeAnswer{1e-4, true, {0.5, 0.5}, {0.1, 0.2, 0.3}};
    const double p[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Equal weights mean the centre of the square, which matches wPos and gives the point the UV
    // (0.5, 0.5).
    const float w[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    set_quad(sa_, own_, p, uv, w);
    own_.normal_uv_found = 1;
    sa_.wPos[0] = sa_.wPos[1] = 0.5;
    sa_.wNorm[2] = 1.0;
    sa_.color[0] = 0.9;
    sa_.color[1] = 0.8;
    sa_.color[2] = 0.7;
    sa_.rayTrace = probe_trace;
    sa_.rayShade = shade;
  }
  void TearDown() override { std::free(inst_); }

  char name_[3] = "uv";
  ShaderInstance *inst_ = nullptr;
  RayContext own_{};
  ShadePoint pt_{};
  LWShaderAccess sa_{};
};

// The tilt follows (answered UV - own UV) / delta along each tangent, and half a delta tilts by 45
// degrees. With u = 1.0 against 0.5 and delta 1 the quotient is 0.5, giving (r, 0, r). A delta
// nearer to zero than 0.001 is widened to that size with its sign kept: 0.0005 / 0.001 is again
// 0.5, and -0.0004 becomes -0.001, which tilts the other way.
TEST_F(UndercoatNormal, TheNormalTurnsByTheMapsChangeOverItsDelta) {
  const double r = std::sqrt(0.5);
  struct Case {
    const char *name;
    double u_delta, v_delta;
    ProbeAnswer answer;
    double normal[3];
  } cases[] = {
      {"same value", 1, 1, {1e-4, true, {0.5, 0.5}, {}}, {0, 0, 1}},
      {"u half a delta", 1, 1, {1e-4, true, {1.0, 0.5}, {}}, {r, 0, r}},
      {"v half a delta", 1, 1, {1e-4, true, {0.5, 1.0}, {}}, {0, r, r}},
      {"delta 0 used as 0.001", 0, 1, {1e-4, true, {0.5005, 0.5}, {}}, {r, 0, r}},
      {"small negative delta as -0.001", -0.0004, 1, {1e-4, true, {0.5005, 0.5}, {}}, {-r, 0, r}},
      {"a miss", 1, 1, {-1.0, true, {1.0, 0.5}, {}}, {0, 0, 1}},
      {"too far to be this surface", 1, 1, {2e-4, true, {1.0, 0.5}, {}}, {0, 0, 1}},
      {"no normal-map answer", 1, 1, {1e-4, false, {1.0, 0.5}, {}}, {0, 0, 1}},
  };
  for (const Case &c : cases) {
    inst_->norm_u_delta.value[0] = c.u_delta;
    inst_->norm_v_delta.value[0] = c.v_delta;
    g_answer = c.answer;
    // undercoat_and_normal turns the normal in place, so without this reset each case would start
    // from the tilt of the one before.
    sa_.wNorm[0] = sa_.wNorm[1] = 0.0;
    sa_.wNorm[2] = 1.0;
    double base[3];
    undercoat_and_normal(inst_, &pt_, &sa_, base);
    // The answered UV is single precision: 0.5005 - 0.5 is off by 5e-5 of
    // the thousandth, well inside 1e-4 of the normal.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(sa_.wNorm[i], c.normal[i], 1e-4) << c.name << " " << i;
    EXPECT_EQ(own_.uvRequest, 0) << c.name;  // the request is withdrawn again
  }
}

// One ray serves both purposes, so a map together with mixing still costs a single trace. It is
// cast if either needs it, but its colour is used only with mixing above 0 and a hit; otherwise
// base receives the surface's own colour.
TEST_F(UndercoatNormal, TheUndercoatTakesTheProbedColourOnlyWhenMixing) {
  struct Case {
    const char *name;
    int map_found;
    double mixing, distance;
    int traces;
    bool probed_colour;
  } cases[] = {
      {"no mixing, no map: no ray", 0, 0.0, 1e-4, 0, false},
      {"mixing without map", 0, 0.5, 1e-4, 1, true},
      {"mixing without map, a miss", 0, 0.5, -1.0, 1, false},
      {"map without mixing: the normal only", 1, 0.0, 1e-4, 1, false},
      {"map and mixing", 1, 0.5, 1e-4, 1, true},
  };
  for (const Case &c : cases) {
    own_.normal_uv_found = c.map_found;
    inst_->undercoat_mixing.value[0] = c.mixing;
    g_answer.distance = c.distance;
    g_traces = 0;
    double base[3];
    undercoat_and_normal(inst_, &pt_, &sa_, base);
    EXPECT_EQ(g_traces, c.traces) << c.name;
    EXPECT_EQ(base[0], c.probed_colour ? 0.1 : 0.9) << c.name;
    EXPECT_EQ(base[2], c.probed_colour ? 0.3 : 0.7) << c.name;
  }
}

TEST_F(UndercoatNormal, WithoutRayShadeNoProbeIsCast) {
  sa_.rayShade = nullptr;
  inst_->undercoat_mixing.value[0] = 1.0;
  // Had a probe been cast, this answer would tilt the normal by 45 degrees and the mixing would
  // bring in the probed colour, so both checks below would notice.
  g_answer.uv[0] = 1.0;
  double base[3];
  undercoat_and_normal(inst_, &pt_, &sa_, base);
  EXPECT_EQ(g_traces, 0);
  EXPECT_EQ(base[0], 0.9);
  EXPECT_NEAR(sa_.wNorm[2], 1.0, 1e-12);
}

// The map u = x, v = y is linear, so every case must give Tu = +x and
// Tv = +y; the collapsed cases are points where the general blend of
// opposite edges would use a zero-length edge.
TEST(UvTangents, GeneralAndCollapsedEdges) {
  struct Case {
    const char *name;
    double p[4][3];
    double uv[4][2];
    // The weights give the position in the quad: s = w1 + w2 runs from side 0-3 to side 1-2, and t
    // = w2 + w3 from side 0-1 to side 3-2. (0, 0.5, 0.5, 0) is thus s = 1, t = 0.5, right on the
    // collapsed side 1-2.
    float w[4];
    // The directions in space in which u and v grow. In the swapped map v rises along x and u
    // along y, so the two trade places; with mirrored u only the u tangent changes sign.
    double tu[3], tv[3];
  } cases[] = {
      {"square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
       {0.25f, 0.25f, 0.25f, 0.25f}, {1, 0, 0}, {0, 1, 0}},
      {"swapped map", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}},
       {0.25f, 0.25f, 0.25f, 0.25f}, {0, 1, 0}, {1, 0, 0}},
      {"mirrored u", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
       {{0, 0}, {-1, 0}, {-1, 1}, {0, 1}}, {0.25f, 0.25f, 0.25f, 0.25f}, {-1, 0, 0}, {0, 1, 0}},
      {"side 0-3 collapsed, s = 0", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}},
       {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, {1, 0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
      {"side 1-2 collapsed, s = 1", {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}},
       {{0, 0}, {1, 0}, {1, 0}, {0, 1}}, {0, 0.5f, 0.5f, 0}, {1, 0, 0}, {0, 1, 0}},
      {"side 0-1 collapsed, t = 0", {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}},
       {{0, 0}, {0, 0}, {1, 1}, {0, 1}}, {1, 0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
      {"side 3-2 collapsed, t = 1", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}},
       {{0, 0}, {1, 0}, {0, 1}, {0, 1}}, {0, 0, 0.5f, 0.5f}, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case &c : cases) {
    LWShaderAccess sa{};
    RayContext ctx{};
    set_quad(sa, ctx, c.p, c.uv, c.w);
    double tu[3], tv[3];
    uv_tangents(&sa, &ctx, tu, tv);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(tu[i], c.tu[i], 1e-6) << c.name << " Tu " << i;
      EXPECT_NEAR(tv[i], c.tv[i], 1e-6) << c.name << " Tv " << i;
    }
  }
}

// The weight is (phi - min) / (max - min), clamped to 0..1. For 30 to 60 at 45 degrees that is 15
// / 30 = 0.5. The reversed range needs no special case: -15 / -30 is 0.5 too, and 20 degrees gives
// -40 / -30, clamped to 1.
TEST_F(UndercoatNormal, TheUndercoatBlendFollowsTheViewingAngleBetweenMinAndMax) {
  struct Case {
    double min, max, phi, f;
  } cases[] = {
      {30, 60, 20, 0.0}, {30, 60, 45, 0.5}, {30, 60, 60, 1.0}, {30, 60, 80, 1.0},
      {60, 30, 20, 1.0}, {60, 30, 45, 0.5}, {60, 30, 70, 0.0},  // the range reversed
  };
  const double m = 0.8;
  inst_->undercoat_mixing.value[0] = m;
  const double probed[3] = {0.1, 0.2, 0.3};
  for (const Case &c : cases) {
    inst_->undercoat_min.value[0] = c.min * kDeg;
    inst_->undercoat_max.value[0] = c.max * kDeg;
    // The view vector travels into the surface, so it is the negative of the direction phi degrees
    // off the normal.
    pt_.view[0] = -std::sin(c.phi * kDeg);
    pt_.view[1] = 0.0;
    pt_.view[2] = -std::cos(c.phi * kDeg);
    // The blend overwrites base, so each case starts again from the probed colour.
    double base[3] = {probed[0], probed[1], probed[2]};
    undercoat_blend(inst_, &pt_, &sa_, base);
    // Mixing scales the angle weight. At 0.5 x 0.8 = 0.4 red becomes 0.1 x 0.4 + 0.9 x 0.6 = 0.58,
    // so with mixing 0.8 the surface's own colour keeps at least a fifth.
    const double f = c.f * m;
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(base[i], probed[i] * f + sa_.color[i] * (1 - f), 1e-9)
          << c.min << " " << c.max << " " << c.phi;
  }
  // Without mixing the probed colour stays as undercoat_and_normal left it.
  inst_->undercoat_mixing.value[0] = 0.0;
  double base[3] = {probed[0], probed[1], probed[2]};
  undercoat_blend(inst_, &pt_, &sa_, base);
  EXPECT_EQ(base[1], 0.2);
}

}  // namespace

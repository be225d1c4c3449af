// The UV gradient probe on a flat polygon in the plane z = 0 (normal +z)
// whose layer map is a linear function of x and y: the test's rayTrace
// answers each probe's UV request with the map's value where the probe
// meets the plane, as the nested evaluate of the surface would.
#include "shader/models/layer_uvs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/shader_access.h"
#include "shader/core/ray_context.h"
#include "shader/core/shade_point.h"
#include "shader/core/shader_instance.h"
#include "tests/support/shader_test_host.h"

namespace {

// The map: (u, v) = (a x + b y, c x + d y).
double g_map[4] = {1, 0, 0, 1};
// The rayTrace callback gets no context argument, so globals hand it the context, layer and map.
// SetUp aims this one at the fixture's context; g_layer must match the layer given to the probe,
// or the answer lands in another layer's slot.
RayContext *g_probing = nullptr;  // the context whose requests are answered
int g_layer = 0;
bool g_miss = false;

// Returns the distance along dir to the plane, or -1 for a miss, which leaves the context
// untouched. From z = 0.01 along (0, 0, -1) the distance is 0.01.
double answer_uv_request(const double *origin, const double *dir, double colour[3]) {
  colour[0] = colour[1] = colour[2] = 0.0;
  if (g_miss || dir[2] == 0.0) return -1.0;
  const double d = -origin[2] / dir[2];
  if (d < 0.0) return -1.0;
  const double x = origin[0] + d * dir[0], y = origin[1] + d * dir[1];
  g_probing->uvRequest = 1;
  g_probing->answered_uv_found[g_layer] = 1;
  g_probing->answered_uvs[g_layer][0] = static_cast<float>(g_map[0] * x + g_map[1] * y);
  g_probing->answered_uvs[g_layer][1] = static_cast<float>(g_map[2] * x + g_map[3] * y);
  return d;
}

double no_shade(const double *, const double *, LWShaderAccess *) { return -1.0; }

class UvGradientProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    inst_ = host_.start();
    ASSERT_NE(inst_, nullptr);
    std::memset(&pt_, 0, sizeof pt_);
    std::memset(&own_, 0, sizeof own_);
    pt_.own = &own_;
    pt_.host_major = 11;
    g_probing = &own_;
    sa_.wPos[0] = 0.3;
    sa_.wPos[1] = -0.2;
    // Full weight on vertex 0 makes the point's own UV equal that vertex's entry, so a test fills
    // in one vertex per layer.
    sa_.weights[0] = 1.0f;  // the point is the first vertex's
    sa_.rayTrace = answer_uv_request;
    sa_.rayShade = no_shade;
  }
  // g_miss outlives the fixture; left set, it would make the probes of later tests miss.
  void TearDown() override {
    host_.stop();
    g_miss = false;
  }

  zeltest::ShaderTestHost host_;
  ShaderInstance *inst_ = nullptr;
  RayContext own_{};
  ShadePoint pt_;
  LWShaderAccess sa_{};
};

// The expected value is the tangent's in-plane part sent through the map, divided by the deltas
// and normalised. U-delta 2 turns (1, 1) into (0.5, 1), hence (1, 2) / sqrt(5); the z of 0.3 in
// the first case drops out.
TEST_F(UvGradientProbe, TheHighlightsTangentInUvSpace) {
  const double N[3] = {0, 0, 1};
  struct Case {
    const char *name;
    double T[3];
    double map[4];
    double u_delta, v_delta;
    double expected[2];
  } cases[] = {
      {"along x, identity map", {1, 0, 0.3}, {1, 0, 0, 1}, 1, 1, {1, 0}},
      {"oblique tangent", {0.6, 0.8, 0}, {1, 0, 0, 1}, 1, 1, {0.6, 0.8}},
      {"v runs against y", {0.6, 0.8, 0}, {1, 0, 0, -1}, 1, 1, {0.6, -0.8}},
      {"u and v swapped", {1, 0, 0}, {0, 1, 1, 0}, 1, 1, {0, 1}},
      {"a map twice as dense in u", {1, 1, 0}, {2, 0, 0, 1}, 1, 1,
       {2 / std::sqrt(5.0), 1 / std::sqrt(5.0)}},
      {"U-delta 2 halves the u part", {1, 1, 0}, {1, 0, 0, 1}, 2, 1,
       {1 / std::sqrt(5.0), 2 / std::sqrt(5.0)}},
      {"a negative V-delta turns v", {0, 1, 0}, {1, 0, 0, 1}, 1, -3, {0, -1}},
  };
  for (const Case &c : cases) {
    for (int layer : {0, 4}) {
      g_layer = layer;
      std::memcpy(g_map, c.map, sizeof g_map);
      own_.layer_uv_found[layer] = 1;
      // Applies the case's map at wPos (0.3, -0.2), so the stored UV agrees with what the probes
      // are told.
      own_.layer_vertex_uvs[layer][0][0] = static_cast<float>(c.map[0] * 0.3 + c.map[1] * -0.2);
      own_.layer_vertex_uvs[layer][0][1] = static_cast<float>(c.map[2] * 0.3 + c.map[3] * -0.2);
      inst_->layer_direction_u.value[layer][0] = c.u_delta;
      inst_->layer_direction_v.value[layer][0] = c.v_delta;
      double g[2] = {9, 9};
      uv_gradient_probe({inst_, &pt_, &sa_}, layer, c.T, N, 0.01, g);
      EXPECT_NEAR(g[0], c.expected[0], 1e-4) << c.name << " layer " << layer;
      EXPECT_NEAR(g[1], c.expected[1], 1e-4) << c.name << " layer " << layer;
      // answer_uv_request leaves uvRequest at 1, so a 0 here shows that the probe clears it after
      // tracing.
      EXPECT_EQ(own_.uvRequest, 0) << "the request is withdrawn";
      EXPECT_EQ(own_.hitRecord, nullptr);
    }
  }
}

TEST_F(UvGradientProbe, WithoutAMeasurementTheAnswerIsZeroOne) {
  const double N[3] = {0, 0, 1}, T[3] = {1, 0, 0};
  g_layer = 1;
  own_.layer_uv_found[1] = 1;
  // The first case clears the layer's found flag while tracing still works; the other two keep the
  // flag and take away the answers instead.
  struct Case {
    const char *name;
    bool found, miss, trace;
  } cases[] = {
      {"the layer's map is not at the point", false, false, true},
      {"every probe misses", true, true, true},
      {"no rayTrace", true, false, false},
  };
  for (const Case &c : cases) {
    own_.layer_uv_found[1] = c.found;
    g_miss = c.miss;
    sa_.rayTrace = c.trace ? answer_uv_request : nullptr;
    // Starting from 9 makes an output that the probe leaves unwritten fail the checks.
    double g[2] = {9, 9};
    uv_gradient_probe({inst_, &pt_, &sa_}, 1, T, N, 0.01, g);
    EXPECT_EQ(g[0], 0.0) << c.name;
    EXPECT_EQ(g[1], 1.0) << c.name;
  }
}

}  // namespace

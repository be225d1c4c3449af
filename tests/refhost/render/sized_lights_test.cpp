// Area and linear lights: the soft shadow of a straight edge spreads over
// the width that the light's size and the distances give, the same at any
// thread count, and a small light matches the point light at its centre.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "refhost/render/ray_functions.h"
#include "refhost/render/render_loop.h"
#include "tests/refhost/render/render_scenes.h"

namespace refhost {
namespace {

using test::add_light;
using test::add_object;
using test::add_surface;
using test::base_scene;
using test::make_context;

constexpr int kSide = 48;
constexpr double kHfov = 20.0;  // degrees
constexpr double kWallZ = 10.0;

struct EdgeScene {
  Scene s;
  Light *light = nullptr;
};

// A wall at z = 10 facing the camera and, above the view, a shelf at y = 2
// reaching from the wall to z = 8, whose front edge runs along X. The light
// sits at (0, 4, 6) facing the wall: every point of it at height y throws
// the edge's shadow to the wall's height 4 - y, so a light of extent h in Y
// shades a penumbra from -h/2 to h/2, linear in between.
EdgeScene edge_scene(LightType type, double size) {
  EdgeScene e{base_scene(kSide, kSide, kHfov)};
  uint32_t white = add_surface(e.s, "White", {1.0, 1.0, 1.0});
  Object &wall = add_object(e.s, "Wall", primitive_plane(20, 20, 1, 1, white, "uv"), {0, 0, kWallZ});
  wall.item.rotation[1].value = -test::kPi / 2;
  add_object(e.s, "Shelf", primitive_plane(100, 2, 1, 1, white, "uv"), {0, 2, 9});
  Light &l = add_light(e.s, type, {0, 4, 6}, {0, 0, 1}, 1.0);
  l.samples = 64;
  if (type == LightType::Area) {
    l.width = 3.0;  // along the edge: no effect on the penumbra
    l.height = size;
  } else {
    l.length = size;
    l.item.rotation[2].value = test::kPi / 2;  // bank: its right axis along +Y
  }
  scene_assign_ids(e.s);
  e.light = &e.s.lights.back();
  return e;
}

// The image row's height on the wall, metres from the view's centre line.
double row_height(const RenderContext &ctx, int row) {
  return kWallZ * (1.0 - 2.0 * (row + 0.5) / ctx.height) * ctx.tan_half_y;
}

struct PenumbraCase {
  LightType type;
  double size;
};

class Penumbra : public ::testing::TestWithParam<PenumbraCase> {};

TEST_P(Penumbra, WidthMatchesTheLightsSize) {
  const PenumbraCase c = GetParam();
  EdgeScene e = edge_scene(c.type, c.size);
  // The share of the light that reaches each pixel: the shadowed image over
  // the one without shadows.
  RenderBuffers lit, open;
  auto ctx = make_context(e.s);
  render_frame(*ctx, lit);
  e.s.render.shadows = false;
  render_frame(*make_context(e.s), open);
  const int x = kSide / 2;
  // Down the image from the shadowed top: where the share passes 10 % and
  // 90 %, interpolated between rows.
  double rise10 = -1.0, rise90 = -1.0;
  double previous = 0.0;
  for (int y = 0; y < kSide; ++y) {
    double a = lit.plane(0)[y * kSide + x], b = open.plane(0)[y * kSide + x];
    ASSERT_GT(b, 0.0) << "row " << y;
    double share = a / b;
    if (y == 0) {
      ASSERT_LT(share, 0.01) << "the top row lies in the full shadow";
    }
    auto cross = [&](double level, double &at) {
      if (at < 0.0 && share >= level) at = (y - 1) + (level - previous) / (share - previous);
    };
    cross(0.1, rise10);
    cross(0.9, rise90);
    previous = share;
  }
  ASSERT_GE(rise10, 0.0);
  ASSERT_GE(rise90, 0.0);
  // Rows are a fixed height on the wall; the share rises linearly across
  // the penumbra, so 10 % to 90 % is 0.8 of its width.
  double pixel = row_height(*ctx, 0) - row_height(*ctx, 1);
  double measured = rise90 - rise10;
  double expected = 0.8 * c.size / pixel;
  EXPECT_NEAR(measured, expected, 2.0) << "measured " << measured << " px, expected " << expected;
  // Its middle lies where the light's centre throws the edge: height 0.
  double middle = 0.5 * (rise10 + rise90);
  EXPECT_NEAR(middle + 0.5, kSide / 2.0, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Lights, Penumbra,
                         ::testing::Values(PenumbraCase{LightType::Area, 1.0},
                                           PenumbraCase{LightType::Area, 2.0},
                                           PenumbraCase{LightType::Linear, 1.0},
                                           PenumbraCase{LightType::Linear, 0.4}));

TEST(SizedLights, TinyLightMatchesThePointLightAtItsCentre) {
  for (LightType type : {LightType::Area, LightType::Linear}) {
    EdgeScene small = edge_scene(type, 1e-6);
    small.light->width = 1e-6;
    small.light->samples = 4;
    EdgeScene point = edge_scene(LightType::Point, 1.0);
    RenderBuffers a, b;
    render_frame(*make_context(small.s), a);
    render_frame(*make_context(point.s), b);
    for (int i = 0; i < kSide * kSide; ++i)
      ASSERT_NEAR(a.plane(0)[i], b.plane(0)[i], 1e-4 + 1e-4 * b.plane(0)[i]) << "pixel " << i;
  }
}

TEST(SizedLights, SoftShadowsDoNotDependOnTheThreads) {
  EdgeScene e = edge_scene(LightType::Area, 1.0);
  e.light->samples = 5;
  RenderBuffers one, eight;
  render_frame(*make_context(e.s, 1, 4), one);
  render_frame(*make_context(e.s, 8, 4), eight);
  for (int plane = 0; plane < kBufferPlanes; ++plane)
    EXPECT_EQ(std::memcmp(one.plane(plane), eight.plane(plane), sizeof(float) * kSide * kSide), 0)
        << "plane " << plane;
}

TEST(SizedLights, AnswerAtAPointDoesNotDependOnEarlierQueries) {
  // Shaders keep answers in caches shared between threads, so the light
  // seen from a point must not depend on which queries came before it.
  for (LightType type : {LightType::Area, LightType::Linear}) {
    EdgeScene e = edge_scene(type, 1.0);
    e.light->samples = 3;
    auto ctx = make_context(e.s);
    RenderThread t;
    t.ctx = ctx.get();
    RenderThreadBinding bind(t);
    const double p[3] = {0.1, 0.05, kWallZ - 1e-3}, q[3] = {-0.2, 0.3, kWallZ - 1e-3};
    double dir[3], first[3], again[3], other[3];
    ray_light(t, ctx->lights[0], p, dir, first);
    for (int i = 0; i < 5; ++i) ray_light(t, ctx->lights[0], q, dir, other);
    ray_light(t, ctx->lights[0], p, dir, again);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(first[c], again[c]);
    EXPECT_GT(first[0], 0.0);
    EXPECT_LT(first[0], ctx->lights[0].color[0]);  // in the penumbra
  }
}

}  // namespace
}  // namespace refhost

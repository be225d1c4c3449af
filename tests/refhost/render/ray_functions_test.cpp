// What a shader relies on of the host's records and ray functions: the
// origin handed back bit for bit, the nesting count, the casting item,
// barycentric weights, self-lit answers, misses, and the preview object.
#include "refhost/render/ray_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "refhost/render/render_loop.h"
#include "tests/refhost/render/render_scenes.h"

namespace refhost {
namespace {

using test::add_light;
using test::add_object;
using test::add_surface;
using test::base_scene;
using test::make_context;

// A record seen by the recording shader.
struct Seen {
  LWShaderAccess sa;
};
std::vector<Seen> g_seen;
double g_cast_origin[3];
double g_cast_dir[3];
double g_cast_result[3];
double g_cast_distance;

// Records every call but shadow queries; on a camera hit it casts one ray of its own (from an
// origin that is not a float value) and answers self-lit with a fixed colour.
void recording_shader(void *, LWShaderAccess *sa) {
  if (sa->flags & HOST_SHADE_SHADOW_RAY) return;  // shadow queries stay opaque
  g_seen.push_back({*sa});
  if (sa->bounces == 0) {
    for (int c = 0; c < 3; ++c) g_cast_origin[c] = sa->wPos[c] + sa->wNorm[c] * 1e-6 + 1.0 / 3.0 * 1e-9;
    g_cast_distance = sa->rayTrace(g_cast_origin, g_cast_dir, g_cast_result);
  }
  sa->color[0] = 0.3, sa->color[1] = 0.6, sa->color[2] = 0.9;
  sa->luminous = 1.0;
  sa->diffuse = sa->specular = sa->mirror = sa->transparency = 0.0;
  sa->translucency = sa->addTransparency = 0.0;
}

struct TwoWalls {
  Scene s;
  uint32_t near_surface = 0, far_surface = 0;
};

// A wall facing the camera at z = 5 and a second one behind the camera at
// z = -5 facing it, both with the recording shader.
TwoWalls two_walls() {
  TwoWalls w{base_scene(8, 8, 20.0)};
  w.near_surface = add_surface(w.s, "Near", {0.5, 0.5, 0.5});
  w.far_surface = add_surface(w.s, "Far", {0.2, 0.2, 0.2});
  Object &a = add_object(w.s, "NearWall", primitive_plane(20, 20, 2, 2, w.near_surface, "uv"), {0, 0, 5});
  a.item.rotation[1].value = -test::kPi / 2;
  Object &b = add_object(w.s, "FarWall", primitive_plane(40, 40, 1, 1, w.far_surface, "uv"), {0, 0, -5});
  b.item.rotation[1].value = test::kPi / 2;
  add_light(w.s, LightType::Distant, {0, 0, 0}, {0, 0, 1}, 1.0);
  scene_assign_ids(w.s);
  return w;
}

TEST(RayFunctions, NestedHitCarriesTheCastersOriginAndItem) {
  TwoWalls w = two_walls();
  auto ctx = make_context(w.s);
  ctx->surfaces[w.near_surface].shaders.push_back({recording_shader, nullptr});
  ctx->surfaces[w.far_surface].shaders.push_back({recording_shader, nullptr});
  g_cast_dir[0] = 0.1, g_cast_dir[1] = 0.05, g_cast_dir[2] = -1.0;
  double l = std::sqrt(0.01 + 0.0025 + 1.0);
  for (double &d : g_cast_dir) d /= l;

  RenderThread t;
  t.ctx = ctx.get();
  RenderThreadBinding bind(t);
  BufferValues out;
  g_seen.clear();
  ray_camera_sample(t, 3.5, 4.5, out);

  ASSERT_EQ(g_seen.size(), 2u);
  const LWShaderAccess &cam = g_seen[0].sa;
  const LWShaderAccess &nested = g_seen[1].sa;
  // Camera hit: from the eye, by the camera, at the pixel.
  EXPECT_EQ(cam.bounces, 0);
  EXPECT_EQ(cam.sourceID, item_handle(ctx->camera));
  EXPECT_EQ(cam.sx, 3);
  EXPECT_EQ(cam.sy, 4);
  EXPECT_EQ(cam.flags, 0);
  EXPECT_EQ(std::memcmp(cam.raySource, ctx->eye.data(), sizeof cam.raySource), 0);
  // Nested hit: the caster's origin to the bit, one bounce, the caster's object.
  EXPECT_EQ(std::memcmp(nested.raySource, g_cast_origin, sizeof g_cast_origin), 0);
  EXPECT_EQ(nested.bounces, 1);
  EXPECT_EQ(nested.sourceID, cam.objID);
  EXPECT_NE(nested.objID, cam.objID);
  EXPECT_EQ(nested.sx, 3);
  EXPECT_NEAR(g_cast_distance, nested.rayLength, 1e-12);
  EXPECT_NEAR(nested.wPos[2], -5.0, 1e-9);
  // The nested shader answered self-lit: its colour comes back exactly.
  EXPECT_EQ(g_cast_result[0], 0.3);
  EXPECT_EQ(g_cast_result[1], 0.6);
  EXPECT_EQ(g_cast_result[2], 0.9);
  EXPECT_EQ(out[0], static_cast<float>(0.3));
  EXPECT_EQ(out[2], static_cast<float>(0.9));
  EXPECT_EQ(out[3], 1.0f);
  // The buffers hold the host's own view of the surface.
  EXPECT_EQ(out[render_buffer_plane(HOST_BUF_RAW_RED)], 0.5f);
  EXPECT_EQ(out[render_buffer_plane(HOST_BUF_DIFFUSE)], 1.0f);
}

TEST(RayFunctions, RecordDescribesThePolygonPoint) {
  TwoWalls w = two_walls();
  auto ctx = make_context(w.s);
  ctx->surfaces[w.near_surface].shaders.push_back({recording_shader, nullptr});
  ctx->surfaces[w.far_surface].shaders.push_back({recording_shader, nullptr});
  RenderThread t;
  t.ctx = ctx.get();
  RenderThreadBinding bind(t);
  BufferValues out;
  for (double px : {0.3, 2.7, 5.1, 7.9}) {
    g_seen.clear();
    g_cast_dir[0] = 0, g_cast_dir[1] = 0, g_cast_dir[2] = -1;
    ray_camera_sample(t, px, 6.2, out);
    ASSERT_FALSE(g_seen.empty());
    const LWShaderAccess &sa = g_seen[0].sa;
    float sum = 0.0f;
    double p[3] = {0, 0, 0};
    int count = 0;
    for (int i = 0; i < 4; ++i) {
      if (!sa.verts[i]) continue;
      ++count;
      sum += sa.weights[i];
      for (int c = 0; c < 3; ++c) p[c] += sa.weights[i] * sa.vertsWPos[i][c];
    }
    EXPECT_EQ(count, 4);
    EXPECT_EQ(sum, 1.0f);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], sa.wPos[c], 1e-5);
    // The wall faces the camera: normals along -Z, the view cosine positive.
    EXPECT_NEAR(sa.gNorm[2], -1.0, 1e-12);
    EXPECT_NEAR(sa.wNorm[2], -1.0, 1e-12);
    EXPECT_GT(sa.cosine, 0.9);
    EXPECT_NE(sa.surface, nullptr);
    EXPECT_NE(sa.polygon, nullptr);
    EXPECT_GT(sa.spotSize, 0.0);
    EXPECT_NE(sa.illuminate, nullptr);
    EXPECT_NE(sa.rayShade, nullptr);
  }
}

TEST(RayFunctions, MissGivesNegativeDistanceAndBackdrop) {
  Scene s = base_scene(4, 4, 20.0);
  s.backdrop.color = {0.1, 0.2, 0.3};
  scene_assign_ids(s);
  auto ctx = make_context(s);
  RenderThread t;
  t.ctx = ctx.get();
  RenderThreadBinding bind(t);
  const double o[3] = {0, 0, 0}, d[3] = {0, 1, 0};
  double color[3];
  EXPECT_LT(ray_host_trace(o, d, color), 0.0);
  EXPECT_EQ(color[1], 0.2);
  EXPECT_LT(ray_host_cast(o, d), 0.0);
  LWShaderAccess sa{};
  EXPECT_LT(ray_host_shade(o, d, &sa), 0.0);
  // Without a bound render thread nothing is traced.
  render_thread_bind(nullptr);
  EXPECT_LT(ray_host_trace(o, d, color), 0.0);
  EXPECT_EQ(color[0], 0.0);
  render_thread_bind(&t);
}

TEST(RayFunctions, RayShadeFillsWithoutShading) {
  TwoWalls w = two_walls();
  auto ctx = make_context(w.s);
  ctx->surfaces[w.far_surface].shaders.push_back({recording_shader, nullptr});
  RenderThread t;
  t.ctx = ctx.get();
  RenderThreadBinding bind(t);
  g_seen.clear();
  const double o[3] = {0.25, 0.5, 0.0}, d[3] = {0, 0, -1};
  LWShaderAccess sa{};
  double dist = ray_host_shade(o, d, &sa);
  EXPECT_NEAR(dist, 5.0, 1e-9);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(std::memcmp(sa.raySource, o, sizeof o), 0);
  EXPECT_EQ(sa.color[0], 0.2);
  EXPECT_NEAR(ray_host_cast(o, d), 5.0, 1e-5);
}

// Preview hits: no object, no surface, no vertices; exact shape normals.
struct PreviewCase {
  PreviewShape shape;
};

class PreviewRecord : public ::testing::TestWithParam<PreviewShape> {};

TEST_P(PreviewRecord, HasNoVerticesAndExactNormals) {
  Scene s = base_scene(16, 16, 30.0);
  s.cameras[0].item.position[2].value = -4.0;
  uint32_t surf = add_surface(s, "Preview", {0.7, 0.2, 0.1});
  add_light(s, LightType::Distant, {0, 0, 0}, {0, 0, 1}, 1.0);
  scene_assign_ids(s);
  auto ctx = std::make_unique<RenderContext>();
  ctx->preview = true;
  RenderOptions o;
  render_context_prepare(*ctx, s, o);
  ctx->tracer.set_preview(GetParam(), 0.5);
  ctx->preview_surface = ctx->surfaces[surf];
  ctx->preview_surface.shaders.push_back({recording_shader, nullptr});
  render_context_frame(*ctx, 1);
  RenderThread t;
  t.ctx = ctx.get();
  RenderThreadBinding bind(t);
  g_seen.clear();
  g_cast_dir[0] = 0, g_cast_dir[1] = 0, g_cast_dir[2] = -1;
  BufferValues out;
  ray_camera_sample(t, 8.3, 7.6, out);
  ASSERT_FALSE(g_seen.empty());
  const LWShaderAccess &sa = g_seen[0].sa;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sa.verts[i], nullptr);
  EXPECT_EQ(sa.surface, nullptr);
  EXPECT_EQ(sa.objID, nullptr);
  EXPECT_EQ(sa.color[0], 0.7);
  if (GetParam() == PreviewShape::Sphere) {
    double r = std::sqrt(sa.wPos[0] * sa.wPos[0] + sa.wPos[1] * sa.wPos[1] + sa.wPos[2] * sa.wPos[2]);
    EXPECT_NEAR(r, 0.5, 1e-12);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(sa.gNorm[c], sa.wPos[c] / r, 1e-12);
  } else {
    EXPECT_NEAR(sa.wPos[2], -0.5, 1e-12);
    EXPECT_EQ(sa.gNorm[2], -1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PreviewRecord,
                         ::testing::Values(PreviewShape::Sphere, PreviewShape::Cube));

}  // namespace
}  // namespace refhost

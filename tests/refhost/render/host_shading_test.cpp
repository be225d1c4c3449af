// Analytic checks of the host's own shading through the whole tracer: a
// Lambert sphere, a mirror showing the backdrop, a transparent pane
// filtering a shadow, and determinism across thread counts.
#include "refhost/render/host_shading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "refhost/image/image_list_service.h"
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
using test::pixel_dir;

// Renders small scenes and compares the pixels with values worked out by hand. Most tests build a
// scene, assign its ids, make a context from it and call render_frame, then read the planes of the
// buffers. The pane scene serves several tests: one checks the filtered shadow in the image, one
// calls ray_light directly with a recording shader on the pane, and one renders an extended
// version with different thread counts. Expected values come from closed formulas, so the scenes
// use simple shapes and round numbers.
double dot3(const Vec3 &a, const Vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Needs a vector of non-zero length, since it divides by that length.
Vec3 unit3(Vec3 v) {
  double l = std::sqrt(dot3(v, v));
  return {v[0] / l, v[1] / l, v[2] / l};
}

struct LambertCase {
  Vec3 light_dir;  // direction of travel
  double intensity;
};

class LambertSphere : public ::testing::TestWithParam<LambertCase> {};

TEST_P(LambertSphere, MatchesLambertPerPixel) {
  const LambertCase &lc = GetParam();
  Scene s = base_scene(64, 64, 30.0);
  uint32_t surf = add_surface(s, "Matte", {0.8, 0.6, 0.4});
  add_object(s, "Ball", primitive_sphere(1.0, 192, 96, surf, "uv"), {0.0, 0.0, 5.0});
  add_light(s, LightType::Distant, {0, 0, 0}, lc.light_dir, lc.intensity);
  scene_assign_ids(s);
  auto ctx = make_context(s);
  RenderBuffers buf;
  render_frame(*ctx, buf);

  // Lambert's cosine needs the direction towards the light, the reverse of its travel.
  Vec3 to_light = unit3({-lc.light_dir[0], -lc.light_dir[1], -lc.light_dir[2]});
  const Vec3 centre{0.0, 0.0, 5.0};
  int compared = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      Vec3 d = pixel_dir(*ctx, x, y);
      // Analytic sphere hit from the origin.
      double b = dot3(d, centre);
      // Solves the ray equation for a unit sphere, with d of unit length. For a ray straight ahead
      // b is 5 and disc is 25 - 24 = 1, so the near hit is at t = 4 with normal (0, 0, -1).
      double disc = b * b - (dot3(centre, centre) - 1.0);
      float alpha = buf.plane(3)[y * 64 + x];
      if (disc < 0.05) continue;  // near the outline the mesh and sphere differ
      ASSERT_EQ(alpha, 1.0f) << x << "," << y;
      double t = b - std::sqrt(disc);
      Vec3 n{d[0] * t - centre[0], d[1] * t - centre[1], d[2] * t - centre[2]};
      // The radius is 1, so n is already a unit vector and this is the cosine itself.
      double cosl = dot3(n, to_light);
      // The shadow terminator of a faceted sphere is not Lambert's.
      if (cosl > -0.05 && cosl < 0.1) continue;
      // Points turned away from the light must come out black, not negative. No division by pi is
      // expected: a white surface facing a light of intensity 1 gives 1.
      double k = std::max(0.0, cosl) * lc.intensity;
      const Vec3 color{0.8, 0.6, 0.4};
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(buf.plane(c)[y * 64 + x], color[c] * k, 4e-3) << x << "," << y << " c" << c;
      ++compared;
    }
  // Guards against a pass in which the two skips above left almost nothing to compare.
  EXPECT_GT(compared, 500);
}

// The lights shine along the view, obliquely and mostly from the side. At intensity 1.5 the red
// channel exceeds 1 on the bright side, so the buffer must hold unclamped values.
INSTANTIATE_TEST_SUITE_P(Lights, LambertSphere,
                         ::testing::Values(LambertCase{{0.0, 0.0, 1.0}, 1.0},
                                           LambertCase{{1.0, -1.0, 1.0}, 0.7},
                                           LambertCase{{-1.0, 0.5, 0.2}, 1.5}));

TEST(HostMirror, ShowsTheReflectedBackdrop) {
  // An environment whose colour changes smoothly with direction.
  ImageRGB env;
  env.width = 64;
  env.height = 32;
  env.rgb.resize(64 * 32 * 3);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      float *p = env.pixel(x, y);
      p[0] = x / 63.0f, p[1] = y / 31.0f, p[2] = 0.5f;
    }
  HostImageID id = ImageLibrary::instance().add("mirror_test_env", env);

  Scene s = base_scene(48, 32, 40.0);
  s.images.push_back({"env", "", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(id))});
  s.backdrop.environment = 0;
  uint32_t surf = add_surface(s, "Mirror", {1.0, 1.0, 1.0});
  // With no diffuse part and full white reflection, a pixel shows the backdrop's colour and
  // nothing else.
  s.surfaces[surf].diffuse = 0.0;
  s.surfaces[surf].reflection = 1.0;
  s.surfaces[surf].reflection_options = 1;
  // A plane facing the camera (pitched so that its +Y normal looks down -Z).
  Object &o = add_object(s, "Mirror", primitive_plane(40.0, 40.0, 1, 1, surf, "uv"), {0, 0, 5});
  o.item.rotation[1].value = -test::kPi / 2;
  scene_assign_ids(s);
  auto ctx = make_context(s);
  RenderBuffers buf;
  render_frame(*ctx, buf);

  // The expectation samples the library's stored image, the one the scene refers to, and not the
  // local env.
  const ImageRGB *img = ImageLibrary::instance().image(id);
  ASSERT_NE(img, nullptr);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) {
      Vec3 d = pixel_dir(*ctx, x, y);
      // Reflection in a plane facing along Z just reverses the z component, so the exact direction
      // is known without tracing.
      double r[3] = {d[0], d[1], -d[2]};
      float expect[3];
      image_sample_equirect(*img, r, expect);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(buf.plane(c)[y * 48 + x], expect[c], 2e-5) << x << "," << y;
    }
}

// A floor lit at 45 degrees under a pane; the camera looks straight down.
struct PaneScene {
  Scene s;
  // Index of the pane in the scene's surfaces, also used on the context's surfaces to attach a
  // shader.
  uint32_t pane_surface = 0;
};

PaneScene pane_scene(double transparency, double color_filter) {
  PaneScene p{base_scene(100, 100, 60.0)};
  Scene &s = p.s;
  s.cameras[0].item.position[1].value = 5.0;
  s.cameras[0].item.rotation[1].value = test::kPi / 2;  // +Z turned to -Y
  uint32_t floor_surf = add_surface(s, "Floor", {1.0, 1.0, 1.0});
  p.pane_surface = add_surface(s, "Pane", {1.0, 0.5, 0.25});
  // Taken after both surfaces are added, so that no later insertion can leave the reference
  // dangling.
  Surface &pane = s.surfaces[p.pane_surface];
  pane.transparency = transparency;
  pane.color_filter = color_filter;
  pane.sidedness = 3;
  add_object(s, "Floor", primitive_plane(20.0, 20.0, 1, 1, floor_surf, "uv"), {0, 0, 0});
  add_object(s, "Pane", primitive_plane(1.0, 1.0, 1, 1, p.pane_surface, "uv"), {0, 1, 0});
  // The light falls one unit in y for each unit in x, so the pane's centre at (0, 1, 0) casts its
  // shadow on floor point (1, 0, 0).
  add_light(s, LightType::Distant, {0, 0, 0}, {1.0, -1.0, 0.0}, 1.0);
  scene_assign_ids(s);
  return p;
}

// The pixel that sees floor point (x, 0, z) from the camera 5 above.
int pixel_of(const RenderContext &ctx, double x, double z) {
  // Turns the slope from the camera into image coordinates from -1 to 1. With a half-angle tangent
  // of 0.577, x = 1 gives 0.346 and column 67 of 100, and z = 0 gives row 50. Rows count downward
  // while +Z is up in the image, hence the 1 - ny below. The point must lie in view, as the index
  // is not checked.
  double nx = (x / 5.0) / ctx.tan_half_x, ny = (z / 5.0) / ctx.tan_half_y;
  int px = static_cast<int>(std::floor((nx + 1.0) / 2.0 * ctx.width));
  int py = static_cast<int>(std::floor((1.0 - ny) / 2.0 * ctx.height));
  return py * ctx.width + px;
}

struct ShadowCase {
  double transparency, color_filter;
  Vec3 filter;  // expected transmission
};

class PaneShadow : public ::testing::TestWithParam<ShadowCase> {};

TEST_P(PaneShadow, FiltersTheLight) {
  const ShadowCase &sc = GetParam();
  PaneScene p = pane_scene(sc.transparency, sc.color_filter);
  auto ctx = make_context(p.s);
  RenderBuffers buf;
  render_frame(*ctx, buf);
  // The cosine of the 45 degree light on a white floor, about 0.707.
  const double lit = std::sqrt(0.5);
  // The camera's ray to (1, 0, 0) crosses the pane's height at x = 0.8, beside the pane, so the
  // floor is seen directly and only the light is filtered.
  int in_shadow = pixel_of(*ctx, 1.0, 0.0), outside = pixel_of(*ctx, -2.0, 1.0);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(buf.plane(c)[in_shadow], lit * sc.filter[c], 1e-5) << "c" << c;
    EXPECT_NEAR(buf.plane(c)[outside], lit, 1e-5) << "c" << c;
  }
  // The shadow buffer tells how much light was missing.
  float shadow = buf.plane(render_buffer_plane(HOST_BUF_SHADOW))[in_shadow];
  // The light has intensity 1, so the missing part is one minus the luminance of the filter; an
  // opaque pane gives exactly 1.
  double arriving[3] = {sc.filter[0], sc.filter[1], sc.filter[2]};
  EXPECT_NEAR(shadow, std::max(0.0, 1.0 - ray_luminance(arriving)), 1e-5);
}

// Transmission is transparency times a blend from white to the pane's colour by color_filter. In
// the last case green is 1 * (0.5 + 0.5 * 0.5) = 0.75 and blue is 0.5 + 0.5 * 0.25 = 0.625.
INSTANTIATE_TEST_SUITE_P(Panes, PaneShadow,
                         ::testing::Values(ShadowCase{0.5, 1.0, {0.5, 0.25, 0.125}},
                                           ShadowCase{0.5, 0.0, {0.5, 0.5, 0.5}},
                                           ShadowCase{0.0, 1.0, {0.0, 0.0, 0.0}},
                                           ShadowCase{1.0, 0.5, {1.0, 0.75, 0.625}}));

// A shader on the pane: answers shadow rays with its own transparency and
// records what the host handed it.
struct ShadowProbe {
  int shadow_calls = 0, other_calls = 0;
  bool source_ok = true;
  double origin[3] = {0, 0, 0};
};
// Global because the shader is attached with a null instance and has no other place to record to.
// The test resets it before use.
ShadowProbe g_probe;

void probe_evaluate(void *, LWShaderAccess *sa) {
  if (sa->flags & HOST_SHADE_SHADOW_RAY) {
    ++g_probe.shadow_calls;
    sa->transparency = 0.25;
    // Compared bit for bit: the shader must see the very point given to ray_light, not one nudged
    // along the ray. One mismatch keeps source_ok false.
    if (std::memcmp(sa->raySource, g_probe.origin, sizeof g_probe.origin) != 0) g_probe.source_ok = false;
  } else {
    ++g_probe.other_calls;
  }
}

TEST(PaneShadow, ShadersOfCrossedSurfacesAnswerAsShadowRays) {
  PaneScene p = pane_scene(0.0, 1.0);  // opaque to the host: the shader decides
  auto ctx = make_context(p.s);
  // Attached to the context, after it was built, so the scene itself knows nothing of this shader.
  ctx->surfaces[p.pane_surface].shaders.push_back({probe_evaluate, nullptr});
  g_probe = ShadowProbe{};
  // One shading point on the floor, reached by a camera ray.
  RenderThread t;
  t.ctx = ctx.get();
  RenderThreadBinding bind(t);
  // Lies just above the floor. Going back towards the light, the ray reaches height 1 at x = 0,
  // the middle of the pane.
  const double origin[3] = {1.0, 1e-9, 0.0};
  for (int c = 0; c < 3; ++c) g_probe.origin[c] = origin[c];
  double dir[3], color[3];
  ASSERT_TRUE(ray_light(t, ctx->lights[0], origin, dir, color));
  EXPECT_EQ(g_probe.shadow_calls, 1);
  EXPECT_TRUE(g_probe.source_ok);
  // The shader's 0.25 replaces the surface's transparency of 0, and the full colour filter
  // multiplies it by the pane's (1, 0.5, 0.25).
  EXPECT_NEAR(color[0], 0.25, 1e-12);
  EXPECT_NEAR(color[1], 0.125, 1e-12);
  EXPECT_NEAR(color[2], 0.0625, 1e-12);
  // The direction returned is the light's travel, down and towards +X, not the way back to the
  // light.
  EXPECT_NEAR(dir[0], std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(dir[1], -std::sqrt(0.5), 1e-12);
}

TEST(RenderDeterminism, OneAndEightThreadsGiveTheSameBits) {
  PaneScene p = pane_scene(0.6, 0.5);
  Scene &s = p.s;
  s.render.width = 96;
  s.render.height = 64;
  uint32_t chrome = add_surface(s, "Chrome", {0.9, 0.9, 1.0});
  s.surfaces[chrome].reflection = 0.7;
  s.surfaces[chrome].specular = 0.5;
  s.surfaces[chrome].reflection_options = 1;
  add_object(s, "Ball", primitive_sphere(0.7, 32, 16, chrome, "uv"), {-1.0, 0.7, 0.5});
  add_light(s, LightType::Point, {0.0, 3.0, -1.0}, {0, -1, 0}, 0.8);
  // Needed again, because pane_scene assigned ids before the ball and the point light existed.
  scene_assign_ids(s);
  RenderBuffers one, eight;
  // The two contexts differ only in the thread count.
  render_frame(*make_context(s, 1, 4), one);
  render_frame(*make_context(s, 8, 4), eight);
  for (int plane = 0; plane < kBufferPlanes; ++plane)
    EXPECT_EQ(std::memcmp(one.plane(plane), eight.plane(plane), sizeof(float) * 96 * 64), 0)
        << "plane " << plane;
}

}  // namespace
}  // namespace refhost

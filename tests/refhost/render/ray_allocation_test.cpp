// The render threads' hot path allocates nothing: once a thread's state
// exists, shading camera samples (nested rays, shadow rays through
// transparent surfaces, soft shadows of area lights, mirrors) makes no
// call to operator new. The test binary's operator new counts the calls of
// the thread that asks it to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "refhost/render/ray_functions.h"
#include "refhost/scene/scene_services.h"
#include "tests/refhost/render/render_scenes.h"

namespace {
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
}  // namespace

// Every plain form is replaced, so that whatever one form allocates another
// frees (the aligned forms stay the library's, matched among themselves).
namespace {
void *counted_alloc(std::size_t size) noexcept {
  if (t_counting) ++t_allocations;
  return std::malloc(size ? size : 1);
}
void *counted_alloc_or_throw(std::size_t size) {
  if (void *p = counted_alloc(size)) return p;
  throw std::bad_alloc();
}
}  // namespace

void *operator new(std::size_t size) { return counted_alloc_or_throw(size); }
void *operator new[](std::size_t size) { return counted_alloc_or_throw(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return counted_alloc(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return counted_alloc(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace refhost {
namespace {

using test::add_light;
using test::add_object;
using test::add_surface;
using test::base_scene;
using test::make_context;

TEST(RayAllocation, CameraSamplesAllocateNothing) {
  Scene s = base_scene(24, 16, 50.0);
  uint32_t floor = add_surface(s, "Floor", {0.8, 0.8, 0.8});
  uint32_t glass = add_surface(s, "Glass", {0.9, 1.0, 0.9});
  s.surfaces[glass].transparency = 0.7;
  s.surfaces[glass].reflection = 0.2;
  s.surfaces[glass].reflection_options = 1;
  s.surfaces[glass].specular = 0.5;
  Object &wall = add_object(s, "Wall", primitive_plane(20, 20, 2, 2, floor, "uv"), {0, 0, 6});
  wall.item.rotation[1].value = -test::kPi / 2;
  add_object(s, "Ball", primitive_sphere(1.0, 24, 12, glass, "uv"), {0.5, 0, 4});
  add_light(s, LightType::Point, {0, 3, 0}, {0, -1, 0}, 0.7);
  Light &area = add_light(s, LightType::Area, {-1, 2, 1}, {0.2, -0.3, 1}, 0.6);
  area.width = 1.0, area.height = 0.5, area.samples = 6;
  Light &tube = add_light(s, LightType::Linear, {1, 2, 1}, {0, -0.3, 1}, 0.4);
  tube.length = 2.0, tube.samples = 3;
  scene_assign_ids(s);
  auto ctx = make_context(s);

  auto t = std::make_unique<RenderThread>();
  t->ctx = ctx.get();
  RenderThreadBinding bind(*t);
  BufferValues out;
  long rays_before = 0;
  for (int pass = 0; pass < 2; ++pass) {
    // The first pass warms up whatever is made on first use.
    rays_before = static_cast<long>(t->counters.rays);
    t_allocations = 0;
    t_counting = pass == 1;
    for (int y = 0; y < ctx->height; ++y)
      for (int x = 0; x < ctx->width; ++x) {
        t->depth = -1;
        ray_camera_sample(*t, x + 0.5, y + 0.5, out);
      }
    t_counting = false;
  }
  EXPECT_GT(static_cast<long>(t->counters.rays) - rays_before, 4L * ctx->width * ctx->height);
  EXPECT_EQ(t_allocations, 0);
}

TEST(RayAllocation, ItemInformationCallsAllocateNothing) {
  // What shaders ask per shading sample: item positions and axes, at the
  // frame time and at others, of items with parents.
  Scene s = base_scene(4, 4, 50.0);
  uint32_t grey = add_surface(s, "Grey", {0.5, 0.5, 0.5});
  add_object(s, "Base", primitive_plane(1, 1, 1, 1, grey, "uv"), {1, 0, 0});
  Object &arm = add_object(s, "Arm", primitive_plane(1, 1, 1, 1, grey, "uv"), {0, 1, 0});
  arm.item.parent = 1;
  add_light(s, LightType::Spot, {0, 2, 0}, {0, -1, 0}, 1.0).item.parent = 2;
  scene_assign_ids(s);
  scene_services_install();
  scene_services_set_scene(&s);
  scene_services_set_time(0.25);
  const HostItemInfo *items = scene_item_info();
  double v[3], sum = 0.0;
  t_allocations = 0;
  t_counting = true;
  for (double time : {0.25, 0.5})
    for (ItemRef id = 1; id <= 4; ++id)
      for (int code : {HOST_IP_W_POSITION, HOST_IP_W_RIGHT, HOST_IP_UP, HOST_IP_FORWARD}) {
        items->param(item_handle(id), code, time, v);
        sum += v[0] + v[1] + v[2];
      }
  t_counting = false;
  scene_services_set_scene(nullptr);
  EXPECT_TRUE(std::isfinite(sum));
  EXPECT_EQ(t_allocations, 0);
}

}  // namespace
}  // namespace refhost

// Small hand-built scenes for the render tests: a camera at the origin
// looking down +Z, no ambient light, black backdrop, and helpers that add
// objects, surfaces and lights.
#pragma once

#include <cmath>
#include <memory>
#include <string>

#include "refhost/render/render_context.h"
#include "refhost/render/render_loop.h"
#include "refhost/scene/primitives.h"
#include "refhost/scene/scene.h"

namespace refhost::test {

inline constexpr double kPi = 3.14159265358979323846;

inline Scene base_scene(int width, int height, double hfov_degrees) {
  Scene s;
  s.render.width = width;
  s.render.height = height;
  s.render.samples = 1;
  s.render.threads = 1;
  Camera cam;
  cam.item.type = ItemType::Camera;
  cam.item.name = "Camera";
  cam.hfov = hfov_degrees * kPi / 180.0;
  s.cameras.push_back(cam);
  s.ambient_intensity = 0.0;
  return s;
}

inline uint32_t add_surface(Scene &s, const std::string &name, const Vec3 &color) {
  Surface surf;
  surf.name = name;
  surf.color = color;
  s.surfaces.push_back(surf);
  return static_cast<uint32_t>(s.surfaces.size() - 1);
}

inline Object &add_object(Scene &s, const std::string &name, Mesh mesh, const Vec3 &position) {
  Object o;
  o.item.type = ItemType::Object;
  o.item.name = name;
  for (int c = 0; c < 3; ++c) o.item.position[c].value = position[c];
  o.mesh = std::move(mesh);
  s.objects.push_back(std::move(o));
  return s.objects.back();
}

// Rotation (heading, pitch) in radians that points an item's +Z along `dir`.
inline Vec3 aim(const Vec3 &dir) {
  double l = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  double h = std::atan2(dir[0], dir[2]);
  double p = -std::asin(dir[1] / l);
  return {h, p, 0.0};
}

inline Light &add_light(Scene &s, LightType type, const Vec3 &position, const Vec3 &dir,
                        double intensity) {
  Light l;
  l.item.type = ItemType::Light;
  l.item.name = "Light" + std::to_string(s.lights.size() + 1);
  l.type = type;
  Vec3 r = aim(dir);
  for (int c = 0; c < 3; ++c) {
    l.item.position[c].value = position[c];
    l.item.rotation[c].value = r[c];
  }
  l.intensity.value = intensity;
  s.lights.push_back(l);
  return s.lights.back();
}

// A context ready to render frame 1 of the scene (no plug-ins, no services).
inline std::unique_ptr<RenderContext> make_context(const Scene &s, int threads = 1, int samples = 1) {
  auto ctx = std::make_unique<RenderContext>();
  RenderOptions o;
  o.threads = threads;
  o.samples = samples;
  o.shadows = s.render.shadows;
  o.reflection = s.render.reflection;
  o.refraction = s.render.refraction;
  o.recursion_limit = s.render.recursion_limit;
  render_context_prepare(*ctx, s, o);
  render_context_frame(*ctx, 1);
  return ctx;
}

// The unit camera-ray direction through the centre of pixel (x, y).
inline Vec3 pixel_dir(const RenderContext &ctx, int x, int y) {
  double nx = (2.0 * (x + 0.5) / ctx.width - 1.0) * ctx.tan_half_x;
  double ny = (1.0 - 2.0 * (y + 0.5) / ctx.height) * ctx.tan_half_y;
  Vec3 d{nx, ny, 1.0};
  double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return {d[0] / l, d[1] / l, d[2] / l};
}

}  // namespace refhost::test

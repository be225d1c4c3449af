// Per-render and per-frame preparation of what the render threads read.
#include "refhost/render/render_context.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "host/object_info.h"
#include "refhost/image/image_list_service.h"

namespace refhost {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Turns a scene image index into loaded pixels. An index outside the list, such as -1, means no
// image and gives null.
const ImageRGB *scene_image(const Scene &scene, int index) {
  if (index < 0 || static_cast<size_t>(index) >= scene.images.size()) return nullptr;
  const SceneImage &si = scene.images[static_cast<size_t>(index)];
  ImageLibrary &lib = ImageLibrary::instance();
  HostImageID id = nullptr;
  if (si.host_id != 0)
    id = reinterpret_cast<HostImageID>(static_cast<uintptr_t>(si.host_id));
  // The stored id is used only if the library still knows it. Otherwise the path is looked up
  // before anything is added, so an image already in the list is not added a second time.
  if (!id || !lib.image(id)) {
    id = lib.find_path(si.path);
    if (!id) id = lib.add(si.path);  // throws with the path in the text
  }
  return lib.image(id);
}

Vec3 unit(const Vec3 &v) {
  double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero-length axis becomes +Z instead of dividing by zero.
  if (l <= 0.0) return {0.0, 0.0, 1.0};
  return {v[0] / l, v[1] / l, v[2] / l};
}

}  // namespace

// Glossiness 0 gives an exponent of 4, 0.5 gives 128 and 1 gives 4096; values outside 0..1 are
// clamped first.
double render_specular_exponent(double glossiness) {
  double g = std::clamp(glossiness, 0.0, 1.0);
  return std::pow(2.0, 10.0 * g + 2.0);
}

double render_surface_roughness(const Surface &s) {
  // A surface without its own roughness takes the one its glossiness
  // implies: a highlight exponent of 2^(10 g + 2) is cos^(4 / (4 r)).
  return s.roughness > 0.0 ? s.roughness : std::pow(2.0, -10.0 * s.glossiness - 2.0);
}

// Set `ctx.preview` before calling, since the backdrop choice at the end reads it. The context
// keeps pointers to the scene, its surfaces and its UV maps, so the scene must outlive it and
// those lists must not change meanwhile.
void render_context_prepare(RenderContext &ctx, const Scene &scene, const RenderOptions &options) {
  ctx.scene = &scene;
  ctx.options = options;
  ctx.options.threads = std::clamp(options.threads, 1, kMaxRenderThreads);
  ctx.options.samples = std::max(1, options.samples);
  ctx.options.recursion_limit = std::clamp(options.recursion_limit, 1, 48);
  ctx.width = std::max(1, scene.render.width);
  ctx.height = std::max(1, scene.render.height);

  frame_geometry_prepare(ctx.geometry, scene);
  // Makes the first `render_context_frame` build the tracer even if placing the geometry reports
  // no movement.
  ctx.tracer_built = false;

  // Resets the shader lists too, so shaders have to be attached after this call, as `render_run`
  // does.
  ctx.surfaces.assign(scene.surfaces.size(), SurfaceState{});
  for (size_t i = 0; i < scene.surfaces.size(); ++i) {
    const Surface &s = scene.surfaces[i];
    SurfaceState &st = ctx.surfaces[i];
    st.surface = &s;
    // Tests one bit: sidedness 2 and 3 count as double-sided, 1 does not.
    st.double_sided = (s.sidedness & 2) != 0;
    st.specular_exponent = render_specular_exponent(s.glossiness);
    st.roughness = render_surface_roughness(s);
    st.color_texture = scene_image(scene, s.color_texture);
    st.reflection_image = scene_image(scene, s.reflection_image);
    st.refraction_image = scene_image(scene, s.refraction_image);
  }
  // The UV map each object's textured surfaces read: the named one, else
  // the object's first "TXUV" map.
  ctx.texture_uvs.assign(scene.objects.size(), {});
  for (size_t oi = 0; oi < scene.objects.size(); ++oi) {
    const Mesh &mesh = scene.objects[oi].mesh;
    auto &row = ctx.texture_uvs[oi];
    row.assign(scene.surfaces.size(), nullptr);
    const VMap *first = nullptr;
    for (const VMap &m : mesh.vmaps)
      if (m.type == HOST_VMAP_TXUV) { first = &m; break; }
    for (size_t si = 0; si < scene.surfaces.size(); ++si) {
      if (!ctx.surfaces[si].color_texture) continue;
      const std::string &name = scene.surfaces[si].color_texture_uv;
      // The first map stands in only when the surface names none; a named map is whatever the
      // lookup finds, with no fallback to the first.
      row[si] = name.empty() ? first : mesh_find_vmap(mesh, HOST_VMAP_TXUV, name);
    }
  }

  ctx.backdrop_color = scene.backdrop.color;
  ctx.environment = scene_image(scene, scene.backdrop.environment);
  ctx.environment_intensity = scene.backdrop.environment_intensity;
  ctx.environment_heading = scene.backdrop.environment_heading;
  ctx.backdrop = ctx.environment ? BackdropKind::Environment : BackdropKind::Color;
  // Comes last so that a preview shows the checker even when the scene has an environment image.
  if (ctx.preview) ctx.backdrop = BackdropKind::PreviewChecker;
}

void render_context_frame(RenderContext &ctx, int frame) {
  const Scene &scene = *ctx.scene;
  ctx.frame = frame;
  ctx.time = scene_frame_time(scene, frame);
  double t = ctx.time;

  // Placing must stay on the left of the `||`: the other way round, an unbuilt tracer would skip
  // it and be built from unplaced geometry.
  if (frame_geometry_place(ctx.geometry, t) || !ctx.tracer_built) {
    ctx.tracer.build(ctx.geometry);
    ctx.tracer_built = true;
  }

  ctx.lights.clear();
  ItemRef max_id = 0;
  for (const Light &l : scene.lights) max_id = std::max(max_id, l.item.id);
  // A direct table from item id to light index, with -1 for ids that are no light. It has at least
  // one entry even in a scene without lights.
  ctx.light_by_item.assign(static_cast<size_t>(max_id) + 1, -1);
  for (const Light &l : scene.lights) {
    LightState ls;
    ls.id = l.item.id;
    ls.type = l.type;
    ItemXform x = item_transform(scene, l.item.id, t);
    ls.position = x.position;
    ls.forward = unit(x.forward);
    ls.right = unit(x.right);
    ls.up = unit(x.up);
    if (l.type == LightType::Area) ls.width = l.width, ls.height = l.height;
    if (l.type == LightType::Linear) ls.width = l.length;
    ls.samples = std::clamp(l.samples, 1, 1024);
    double intensity = track_at(l.intensity, t);
    for (int c = 0; c < 3; ++c) ls.color[c] = l.color[c] * intensity;
    ls.falloff = l.falloff;
    ls.range = std::max(1e-12, track_at(l.range, t));
    double cone = std::clamp(track_at(l.cone_angle, t), 0.0, kPi);
    // The edge is cut to the cone so that the inner angle never goes below 0. A 30 degree cone
    // with a 10 degree edge gives cosines of 0.866 outside and 0.940 inside.
    double edge = std::clamp(track_at(l.cone_edge, t), 0.0, cone);
    ls.cos_outer = std::cos(cone);
    ls.cos_inner = std::cos(cone - edge);
    ls.shadows = l.shadows && l.shadow_type != 0;
    ls.affect_diffuse = l.affect_diffuse;
    ls.affect_specular = l.affect_specular;
    // Taken before the push, while the list's size is still the index this light will get.
    ctx.light_by_item[l.item.id] = static_cast<int32_t>(ctx.lights.size());
    ctx.lights.push_back(ls);
  }
  for (int c = 0; c < 3; ++c) ctx.ambient[c] = scene.ambient_color[c] * scene.ambient_intensity;

  // Camera: the scene's render camera, else the first one, else a default
  // view down +Z from the origin.
  const Camera *cam = scene_camera(scene, scene.render_camera);
  if (!cam && !scene.cameras.empty()) cam = &scene.cameras.front();
  // About 34.7 degrees, used when the scene has no camera.
  double hfov = 2.0 * std::atan(1.0 / 3.2);
  if (cam) {
    ItemXform x = item_transform(scene, cam->item.id, t);
    ctx.camera = cam->item.id;
    ctx.eye = x.position;
    ctx.right = unit(x.right);
    ctx.up = unit(x.up);
    ctx.forward = unit(x.forward);
    hfov = camera_hfov(*cam);
    ctx.lens_radius = camera_lens_radius(*cam);
    ctx.focal_distance = cam->focal_distance;
  } else {
    // The eye and axes are not touched here; they keep the context's initial values, which are the
    // default view.
    ctx.camera = 0;
    ctx.lens_radius = 0.0;
  }
  // Keeps the half angle away from 0 and a right angle, so that its tangent stays finite and above
  // 0.
  hfov = std::clamp(hfov, 1e-4, kPi - 1e-4);
  double aspect = scene.render.pixel_aspect > 0.0 ? scene.render.pixel_aspect : 1.0;
  ctx.tan_half_x = std::tan(hfov / 2.0);
  // Height follows from width and pixel shape: a 90 degree view at 1920 x 1080 with square pixels
  // has half extents of 1 and 0.5625.
  ctx.tan_half_y = ctx.tan_half_x * ctx.height / (ctx.width * aspect);
  ctx.pixel_angle = hfov / ctx.width;
}

void render_backdrop(const RenderContext &ctx, const double dir[3], double color[3]) {
  switch (ctx.backdrop) {
    case BackdropKind::Color:
      for (int c = 0; c < 3; ++c) color[c] = ctx.backdrop_color[c];
      return;
    case BackdropKind::Environment: {
      // The heading turns the map about +Y: look the direction up turned back.
      double ch = std::cos(ctx.environment_heading), sh = std::sin(ctx.environment_heading);
      // Heading 0 leaves the direction alone; at 90 degrees a look along +X reads the map at +Z.
      double d[3] = {dir[0] * ch - dir[2] * sh, dir[1], dir[0] * sh + dir[2] * ch};
      float rgb[3];
      image_sample_equirect(*ctx.environment, d, rgb);
      for (int c = 0; c < 3; ++c) color[c] = rgb[c] * ctx.environment_intensity;
      return;
    }
    case BackdropKind::PreviewChecker: {
      // A grey checker board over the sphere of directions, 96 x 48 squares.
      double l = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
      // The clamp keeps rounding from pushing `acos` out of its domain; a zero direction counts as
      // straight up.
      double y = l > 0.0 ? std::clamp(dir[1] / l, -1.0, 1.0) : 1.0;
      double u = 0.5 + std::atan2(dir[0], -dir[2]) / (2.0 * kPi);
      double v = std::acos(y) / kPi;
      // One step in either index flips the parity, so neighbouring squares differ, also across the
      // seam since 96 is even. Looking along -Z gives 48 + 24 = 72, an even sum and the lighter
      // grey.
      int k = static_cast<int>(std::floor(u * 96.0)) + static_cast<int>(std::floor(v * 48.0));
      double g = (k & 1) ? 0.25 : 0.5;
      color[0] = color[1] = color[2] = g;
      return;
    }
  }
}

int render_machine_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  // The library answers 0 when it cannot tell the core count; that becomes one thread.
  return n < 1 ? 1 : static_cast<int>(std::min<unsigned>(n, kMaxRenderThreads));
}

}  // namespace refhost

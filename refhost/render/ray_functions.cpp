// Tracing, shadow transmission and the four ray functions of the record.
#include "refhost/render/ray_functions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/pixel_access.h"
#include "refhost/render/camera_lens.h"
#include "refhost/render/host_shading.h"
#include "refhost/render/shading_record.h"

namespace refhost {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A shadow ray gives up (the light is blocked) after this many crossings.
constexpr int kMaxShadowCrossings = 32;

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool unit_dir(const double in[3], double out[3]) {
  double l = std::sqrt(dot(in, in));
  if (!(l > 0.0) || !std::isfinite(l)) return false;
  for (int c = 0; c < 3; ++c) out[c] = in[c] / l;
  return true;
}

bool finite3(const double v[3]) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The level being shaded, if the origin lies on its point: a ray leaving
// that point must not find the point's own polygon again.
const ShadeLevel *origin_level(const RenderThread &t, const double origin[3]) {
  if (t.depth < 0) return nullptr;
  const ShadeLevel &cur = t.levels[t.depth];
  if (cur.hit.object >= t.ctx->geometry.objects.size()) return nullptr;
  double tol = 1e-4 * (1.0 + std::max({std::fabs(cur.sa.wPos[0]), std::fabs(cur.sa.wPos[1]),
                                       std::fabs(cur.sa.wPos[2])}));
  for (int c = 0; c < 3; ++c)
    if (std::fabs(origin[c] - cur.sa.wPos[c]) > tol) return nullptr;
  return &cur;
}

TraceQuery query_from(const RenderThread &t, const double origin[3]) {
  TraceQuery q;
  if (const ShadeLevel *l = origin_level(t, origin)) {
    q.ignore_object = l->hit.object;
    q.ignore_prim = l->hit.prim;
  }
  return q;
}

HostItemID caster_of(const RenderThread &t) {
  if (t.depth < 0) return item_handle(t.ctx->camera);
  return t.levels[t.depth].sa.objID;
}

double spot_of(const RenderThread &t) {
  return t.depth < 0 ? 0.0 : t.levels[t.depth].sa.spotSize;
}

// Runs the surface's shaders on the level, then the host's shading of what
// they left. `view` asks for the host's own view of the light, taken from
// the record before any shader changed it.
void shade_level(RenderThread &t, int level, double color[3], HostLightView *view) {
  int saved = t.depth;
  t.depth = level;
  ShadeLevel &l = t.levels[level];
  if (l.surface && !l.surface->shaders.empty()) {
    if (view && t.ctx->options.light_buffers) host_light_view(t, *view);
    for (const SurfaceShader &sh : l.surface->shaders) {
      ++t.counters.shader_calls;
      sh.evaluate(sh.instance, &l.sa);
    }
    host_shade(t, color, nullptr);
  } else {
    host_shade(t, color, view);
  }
  t.depth = saved;
}

// Fraction of light that passes from `origin` along `dir` over `dist`:
// opaque surfaces block it, transparent ones filter it by what their
// shaders (called as for a shadow ray) or the host's values say.
// `from` is origin_level(t, origin), which the caller already knows.
bool shadow_transmit(RenderThread &t, const ShadeLevel *from, const double origin[3], const double dir[3],
                     double dist, double transmit[3]) {
  transmit[0] = transmit[1] = transmit[2] = 1.0;
  int level = t.depth + 1;
  TraceQuery q;
  q.shadow = true;
  HostItemID source = caster_of(t);
  if (from) {
    q.ignore_object = from->hit.object;
    q.ignore_prim = from->hit.prim;
    const PlacedObject &po = t.ctx->geometry.objects[from->hit.object];
    if (!po.self_shadows) q.no_self = from->hit.object;
  }
  const double *seg = origin;
  double remaining = dist;
  for (int crossing = 0; crossing < kMaxShadowCrossings; ++crossing) {
    render_thread_count_ray(t);
    ++t.counters.shadow_rays;
    TraceHit hit = t.ctx->tracer.intersect(seg, dir, remaining, q);
    if (!hit.hit) return true;
    if (level >= kMaxShadeLevels) return false;
    ShadeLevel &l = t.levels[level];
    RecordRay ray{seg, dir, t.sx, t.sy, level, HOST_SHADE_SHADOW_RAY, source, spot_of(t)};
    l.hit = hit;
    l.surface = shading_record_fill(*t.ctx, hit, ray, l.sa);
    bool shaded = l.surface && !l.surface->shaders.empty();
    if (!shaded && !(l.sa.transparency > 0.0)) return false;
    if (shaded) {
      int saved = t.depth;
      t.depth = level;
      for (const SurfaceShader &sh : l.surface->shaders) {
        ++t.counters.shader_calls;
        sh.evaluate(sh.instance, &l.sa);
      }
      t.depth = saved;
    }
    double tr = std::clamp(l.sa.transparency, 0.0, 1.0);
    if (!(tr > 0.0)) return false;
    for (int c = 0; c < 3; ++c)
      transmit[c] *= tr * (1.0 - (1.0 - l.sa.color[c]) * std::clamp(l.sa.colorFL, 0.0, 1.0));
    if (transmit[0] <= 0.0 && transmit[1] <= 0.0 && transmit[2] <= 0.0) return false;
    // The next segment starts exactly at the crossed point.
    double step[3] = {l.sa.wPos[0] - seg[0], l.sa.wPos[1] - seg[1], l.sa.wPos[2] - seg[2]};
    remaining -= std::sqrt(dot(step, step));
    if (!(remaining > 0.0)) return true;
    seg = l.sa.wPos;
    q.ignore_object = hit.object;
    q.ignore_prim = hit.prim;
    // Deeper segments use the next record so this one stays valid.
    ++level;
  }
  return false;
}

}  // namespace

namespace {

// The planes a camera sample writes, looked up once rather than per sample.
const int kLuminousPlane = render_buffer_plane(HOST_BUF_LUMINOUS);
const int kDiffusePlane = render_buffer_plane(HOST_BUF_DIFFUSE);
const int kSpecularPlane = render_buffer_plane(HOST_BUF_SPECULAR);
const int kMirrorPlane = render_buffer_plane(HOST_BUF_MIRROR);
const int kTransPlane = render_buffer_plane(HOST_BUF_TRANS);
const int kRawRedPlane = render_buffer_plane(HOST_BUF_RAW_RED);
const int kDiffshadePlane = render_buffer_plane(HOST_BUF_DIFFSHADE);
const int kSpecshadePlane = render_buffer_plane(HOST_BUF_SPECSHADE);
const int kShadingPlane = render_buffer_plane(HOST_BUF_SHADING);
const int kShadowPlane = render_buffer_plane(HOST_BUF_SHADOW);

}  // namespace

double ray_luminance(const double c[3]) { return (77.0 * c[0] + 155.0 * c[1] + 23.0 * c[2]) / 255.0; }

double ray_trace(RenderThread &t, const double origin[3], const double dir_in[3], double color[3]) {
  color[0] = color[1] = color[2] = 0.0;
  double dir[3];
  if (!finite3(origin) || !unit_dir(dir_in, dir)) return -1.0;
  const RenderContext &ctx = *t.ctx;
  render_thread_count_ray(t);
  ++t.counters.traced_rays;
  TraceHit hit = ctx.tracer.intersect(origin, dir, kInf, query_from(t, origin));
  if (!hit.hit) {
    render_backdrop(ctx, dir, color);
    return -1.0;
  }
  int level = t.depth + 1;
  if (level >= kMaxShadeLevels) return hit.t;  // too deep: black
  ShadeLevel &l = t.levels[level];
  RecordRay ray{origin, dir, t.sx, t.sy, level, 0, caster_of(t), spot_of(t)};
  l.hit = hit;
  l.surface = shading_record_fill(ctx, hit, ray, l.sa);
  double distance = l.sa.rayLength;
  shade_level(t, level, color, nullptr);
  return distance;
}

double ray_cast(RenderThread &t, const double origin[3], const double dir_in[3]) {
  double dir[3];
  if (!finite3(origin) || !unit_dir(dir_in, dir)) return -1.0;
  render_thread_count_ray(t);
  ++t.counters.cast_rays;
  TraceHit hit = t.ctx->tracer.intersect(origin, dir, kInf, query_from(t, origin));
  if (!hit.hit) return -1.0;
  return hit.t;
}

namespace {

double falloff_factor(const LightState &light, double dist) {
  switch (light.falloff) {
    case Falloff::None: return 1.0;
    case Falloff::Linear: return std::max(0.0, 1.0 - dist / light.range);
    case Falloff::InvDist: return dist > 0.0 ? light.range / dist : 1e30;
    case Falloff::InvDist2: return dist > 0.0 ? (light.range / dist) * (light.range / dist) : 1e30;
  }
  return 1.0;
}

// Whether the light's shadow rays run from the point (the lit point's own
// object, the one of `from`, may receive none).
bool shadow_tested(const RenderThread &t, const LightState &light, const ShadeLevel *from) {
  const RenderContext &ctx = *t.ctx;
  bool receives = !from || ctx.geometry.objects[from->hit.object].receives_shadows;
  return ctx.options.shadows && light.shadows && receives;
}

// The random rotation of a sized light's samples at a point: a hash of the
// point and the light, so that the light's answer at a point is a function
// of the point alone, as a point light's is. A shader that keeps answers in
// caches shared between threads then gets the same values whichever thread
// asked first, and a pixel does not depend on the threads or on what was
// shaded before it.
void sample_rotation(const LightState &light, const double position[3], double &r1, double &r2) {
  auto mix = [](uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  uint64_t h = mix(light.id + 0x9E3779B97F4A7C15ull);
  for (int c = 0; c < 3; ++c) {
    uint64_t bits;
    std::memcpy(&bits, &position[c], sizeof bits);
    h = mix(h ^ bits);
  }
  r1 = static_cast<double>(h >> 11) * 0x1.0p-53;
  r2 = static_cast<double>(mix(h) >> 11) * 0x1.0p-53;
}

// Light from an area or linear light: the mean over its shadow samples of
// colour x falloff x transmission, each sample a point of the light's
// rectangle (segment) seen from `position`. The samples lie on a rotated
// lattice (stratified along the light and, for rectangles, across it), one
// random rotation per point, so that a few samples already spread evenly.
// `dir` is the direction from the light's centre, as for a point light. An
// area light shines on its forward side only.
bool sized_light(RenderThread &t, const LightState &light, const double position[3], double dir[3],
                 double color[3]) {
  double d[3] = {position[0] - light.position[0], position[1] - light.position[1],
                 position[2] - light.position[2]};
  double centre_dist = std::sqrt(dot(d, d));
  if (!(centre_dist > 0.0)) {
    dir[0] = 0.0, dir[1] = -1.0, dir[2] = 0.0;
  } else {
    for (int c = 0; c < 3; ++c) dir[c] = d[c] / centre_dist;
  }
  const bool area = light.type == LightType::Area;
  const ShadeLevel *from = origin_level(t, position);
  const bool shadows = shadow_tested(t, light, from);
  const int n = light.samples;
  double r1, r2;
  sample_rotation(light, position, r1, r2);
  // The fractional part of the golden ratio spreads the second coordinate.
  constexpr double kGolden = 0.6180339887498949;
  double sum[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < n; ++i) {
    double a = (i + 0.5) / n + r1;
    a -= std::floor(a);
    double b = i * kGolden + r2;
    b -= std::floor(b);
    double ox = (a - 0.5) * light.width;
    double oy = area ? (b - 0.5) * light.height : 0.0;
    double to_light[3], dist2 = 0.0;
    for (int c = 0; c < 3; ++c) {
      double p = light.position[c] + ox * light.right[c] + oy * light.up[c];
      to_light[c] = p - position[c];
      dist2 += to_light[c] * to_light[c];
    }
    double dist = std::sqrt(dist2);
    if (!(dist > 0.0)) continue;
    for (int c = 0; c < 3; ++c) to_light[c] /= dist;
    if (area && -dot(to_light, light.forward.data()) <= 0.0) continue;
    double factor = falloff_factor(light, dist);
    if (!(factor > 0.0)) continue;
    double transmit[3] = {1.0, 1.0, 1.0};
    if (shadows && !shadow_transmit(t, from, position, to_light, dist, transmit)) continue;
    for (int c = 0; c < 3; ++c) sum[c] += light.color[c] * factor * transmit[c];
  }
  for (int c = 0; c < 3; ++c) color[c] = sum[c] / n;
  return color[0] > 0.0 || color[1] > 0.0 || color[2] > 0.0;
}

}  // namespace

bool ray_light(RenderThread &t, const LightState &light, const double position[3], double dir[3],
               double color[3]) {
  color[0] = color[1] = color[2] = 0.0;
  if (light.type == LightType::Area || light.type == LightType::Linear)
    return sized_light(t, light, position, dir, color);
  double dist = kInf;
  double factor = 1.0;
  if (light.type == LightType::Distant) {
    for (int c = 0; c < 3; ++c) dir[c] = light.forward[c];
  } else {
    double d[3] = {position[0] - light.position[0], position[1] - light.position[1],
                   position[2] - light.position[2]};
    dist = std::sqrt(dot(d, d));
    if (!(dist > 0.0)) {
      dir[0] = 0.0, dir[1] = -1.0, dir[2] = 0.0;
      dist = 0.0;
    } else {
      for (int c = 0; c < 3; ++c) dir[c] = d[c] / dist;
    }
    factor = falloff_factor(light, dist);
    if (light.type == LightType::Spot) {
      double ca = dot(dir, light.forward.data());
      if (ca < light.cos_outer) factor = 0.0;
      else if (ca < light.cos_inner && light.cos_inner > light.cos_outer)
        factor *= (ca - light.cos_outer) / (light.cos_inner - light.cos_outer);
    }
  }
  if (!(factor > 0.0)) return false;
  for (int c = 0; c < 3; ++c) color[c] = light.color[c] * factor;
  const ShadeLevel *from = origin_level(t, position);
  if (shadow_tested(t, light, from)) {
    double to_light[3] = {-dir[0], -dir[1], -dir[2]};
    double transmit[3];
    if (!shadow_transmit(t, from, position, to_light, dist, transmit)) {
      color[0] = color[1] = color[2] = 0.0;
      return false;
    }
    for (int c = 0; c < 3; ++c) color[c] *= transmit[c];
  }
  return color[0] > 0.0 || color[1] > 0.0 || color[2] > 0.0;
}

void ray_camera_sample(RenderThread &t, double px, double py, BufferValues &out) {
  const RenderContext &ctx = *t.ctx;
  out.fill(0.0f);
  t.sx = std::clamp(static_cast<int>(std::floor(px)), 0, ctx.width - 1);
  t.sy = std::clamp(static_cast<int>(std::floor(py)), 0, ctx.height - 1);
  double nx = (2.0 * px / ctx.width - 1.0) * ctx.tan_half_x;
  double ny = (1.0 - 2.0 * py / ctx.height) * ctx.tan_half_y;
  double d[3], dir[3], eye[3];
  for (int c = 0; c < 3; ++c) d[c] = ctx.forward[c] + nx * ctx.right[c] + ny * ctx.up[c];
  camera_lens_ray(ctx, px, py, d, eye, dir);
  render_thread_count_ray(t);
  ++t.counters.camera_rays;
  TraceQuery camera_query;
  camera_query.coherent = true;
  camera_query.cull_back = true;
  TraceHit hit = ctx.tracer.intersect(eye, dir, kInf, camera_query);
  double color[3];
  t.camera_data.fill(0.0f);
  t.camera_passes.fill(0.0);
  t.passes_reported = false;
  if (!hit.hit) {
    t.camera_data[kPlaneDepth - kBufferPlanes] = std::numeric_limits<float>::infinity();
    render_backdrop(ctx, dir, color);
    for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(color[c]);
    for (int c = 0; c < 3; ++c) t.camera_passes[static_cast<size_t>(3 * kPassHost + c)] = color[c];
    return;
  }
  ShadeLevel &l = t.levels[0];
  RecordRay ray{eye, dir, t.sx, t.sy, 0, 0, item_handle(ctx.camera), 0.0};
  l.hit = hit;
  l.surface = shading_record_fill(ctx, hit, ray, l.sa);
  // The host's own view of the surface, before any shader changes it.
  const LWShaderAccess &sa = l.sa;
  {
    DataValues &d = t.camera_data;
    double depth = 0.0;
    for (int c = 0; c < 3; ++c) depth += (sa.wPos[c] - eye[c]) * ctx.forward[c];
    d[kPlaneDepth - kBufferPlanes] = static_cast<float>(depth);
    for (int c = 0; c < 3; ++c) {
      d[static_cast<size_t>(kPlaneNormalX - kBufferPlanes + c)] = static_cast<float>(sa.wNorm[c]);
      d[static_cast<size_t>(kPlanePositionX - kBufferPlanes + c)] = static_cast<float>(sa.wPos[c]);
    }
    d[kPlaneObjectId - kBufferPlanes] = hit.object == kPreviewObject ? 1.0f : static_cast<float>(hit.object + 1);
    const SurfaceState *first = ctx.surfaces.data();
    if (l.surface == &ctx.preview_surface) d[kPlaneSurfaceId - kBufferPlanes] = 1.0f;
    else if (l.surface >= first && l.surface < first + ctx.surfaces.size())
      d[kPlaneSurfaceId - kBufferPlanes] = static_cast<float>(l.surface - first + 1);
  }
  out[3] = 1.0f;
  out[kLuminousPlane] = static_cast<float>(sa.luminous);
  out[kDiffusePlane] = static_cast<float>(sa.diffuse);
  out[kSpecularPlane] = static_cast<float>(sa.specular);
  out[kMirrorPlane] = static_cast<float>(sa.mirror);
  out[kTransPlane] = static_cast<float>(sa.transparency);
  for (int c = 0; c < 3; ++c) out[kRawRedPlane + c] = static_cast<float>(sa.color[c]);
  HostLightView view;
  shade_level(t, 0, color, &view);
  for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(color[c]);
  // A sample the shader did not take apart is the host's.
  if (!t.passes_reported)
    for (int c = 0; c < 3; ++c) t.camera_passes[static_cast<size_t>(3 * kPassHost + c)] = color[c];
  out[kDiffshadePlane] = static_cast<float>(view.diffuse_shading);
  out[kSpecshadePlane] = static_cast<float>(view.specular_shading);
  out[kShadingPlane] = static_cast<float>(view.diffuse_shading + view.specular_shading);
  out[kShadowPlane] = static_cast<float>(std::max(0.0, 1.0 - view.arriving));
}

// ---------------------------------------------------------------- record functions

int ray_host_illuminate(HostItemID light, const double position[3], double direction[3],
                        double color[3]) {
  RenderThread *t = render_thread_current();
  color[0] = color[1] = color[2] = 0.0;
  if (!t || !t->ctx || !finite3(position)) return 0;
  ItemRef id = item_ref(light);
  const auto &index = t->ctx->light_by_item;
  if (id >= index.size() || index[id] < 0) return 0;
  ++t->counters.light_queries;
  return ray_light(*t, t->ctx->lights[static_cast<size_t>(index[id])], position, direction, color) ? 1 : 0;
}

double ray_host_trace(const double position[3], const double direction[3], double color[3]) {
  RenderThread *t = render_thread_current();
  if (!t || !t->ctx) {
    color[0] = color[1] = color[2] = 0.0;
    return -1.0;
  }
  return ray_trace(*t, position, direction, color);
}

double ray_host_cast(const double position[3], const double direction[3]) {
  RenderThread *t = render_thread_current();
  if (!t || !t->ctx) return -1.0;
  return ray_cast(*t, position, direction);
}

double ray_host_shade(const double position[3], const double direction[3], LWShaderAccess *sa) {
  RenderThread *t = render_thread_current();
  if (!t || !t->ctx || !sa || !finite3(position)) return -1.0;
  double dir[3];
  if (!unit_dir(direction, dir)) return -1.0;
  render_thread_count_ray(*t);
  ++t->counters.cast_rays;
  TraceHit hit = t->ctx->tracer.intersect(position, dir, kInf, query_from(*t, position));
  if (!hit.hit) return -1.0;
  RecordRay ray{position, dir, t->sx, t->sy, t->depth + 1, 0, caster_of(*t), spot_of(*t)};
  shading_record_fill(*t->ctx, hit, ray, *sa);
  return sa->rayLength;
}

}  // namespace refhost

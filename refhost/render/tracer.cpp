// Embree scene building and single-ray queries; the analytic preview shape.
#include "refhost/render/tracer.h"

#include <embree3/rtcore.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

namespace refhost {

namespace {

// The query's skip rules travel with the intersection context, so that the
// filter can read them without any shared state.
struct FilterContext {
  RTCIntersectContext base;
  const TraceQuery *query;
  const FrameGeometry *geometry;
};

// The world face normal as the shading record makes it (the object-space
// face normal through the normal map) points along the ray: the back.
bool back_of_single_sided(const PlacedObject &po, unsigned prim, float dx, float dy, float dz) {
  if (prim >= po.single_sided.size() || !po.single_sided[prim] || prim >= po.face_normals.size())
    return false;
  const auto &f = po.face_normals[prim];
  const Mat3 &m = po.normal_map;
  double d = 0.0;
  const float dir[3] = {dx, dy, dz};
  for (int r = 0; r < 3; ++r) d += (m[r * 3] * f[0] + m[r * 3 + 1] * f[1] + m[r * 3 + 2] * f[2]) * dir[r];
  return d > 0.0;
}

void filter_hits(const RTCFilterFunctionNArguments *args) {
  const auto *ctx = reinterpret_cast<const FilterContext *>(args->context);
  const TraceQuery &q = *ctx->query;
  for (unsigned i = 0; i < args->N; ++i) {
    if (args->valid[i] == 0) continue;
    unsigned geom = RTCHitN_geomID(args->hit, args->N, i);
    unsigned prim = RTCHitN_primID(args->hit, args->N, i);
    bool skip = geom == q.ignore_object && prim == q.ignore_prim;
    if (q.shadow && geom < ctx->geometry->objects.size()) {
      if (!ctx->geometry->objects[geom].casts_shadows || geom == q.no_self) skip = true;
    }
    if (!skip && q.cull_back && geom < ctx->geometry->objects.size())
      skip = back_of_single_sided(ctx->geometry->objects[geom], prim,
                                  RTCRayN_dir_x(args->ray, args->N, i),
                                  RTCRayN_dir_y(args->ray, args->N, i),
                                  RTCRayN_dir_z(args->ray, args->N, i));
    if (skip) args->valid[i] = 0;
  }
}

// Embree reports through a C callback, which must not throw: the text is
// kept and the build that follows turns it into an exception.
thread_local std::string t_device_error;

void device_error(void *, RTCError code, const char *text) {
  t_device_error = "Embree error " + std::to_string(static_cast<int>(code)) + ": " + (text ? text : "");
}

// Out of line, so that queries without a log carry none of its code.
[[gnu::noinline]] void log_ray(RayLog &log, const RTCRay &ray, const TraceQuery &query) {
  LoggedRay r{{ray.org_x, ray.org_y, ray.org_z}, {ray.dir_x, ray.dir_y, ray.dir_z}, ray.tfar, query};
  std::lock_guard<std::mutex> lock(log.mutex);
  log.rays.push_back(r);
}

}  // namespace

RTCDeviceTy *tracer_device() {
  static RTCDevice device = [] {
    // Builds run on the calling thread: Embree's own worker threads would
    // keep spinning for work after a build, taking the cores from the render
    // threads that start right after it. ZEL_EMBREE_CONFIG overrides this
    // (Embree's device configuration string, e.g. "threads=16").
    const char *config = std::getenv("ZEL_EMBREE_CONFIG");
    RTCDevice d = rtcNewDevice(config && *config ? config : "threads=1,verbose=0");
    if (!d) throw std::runtime_error("cannot create the Embree device");
    rtcSetDeviceErrorFunction(d, device_error, nullptr);
    return d;
  }();
  return device;
}

Tracer::Tracer() = default;

Tracer::~Tracer() {
  if (scene_) rtcReleaseScene(scene_);
}

void Tracer::set_preview(PreviewShape shape, double size) {
  preview_ = shape;
  preview_size_ = size > 0.0 ? size : 1.0;
}

void Tracer::build(const FrameGeometry &geometry) {
  if (scene_) rtcReleaseScene(scene_);
  geometry_ = &geometry;
  RTCDevice device = tracer_device();
  scene_ = rtcNewScene(device);
  // Robust traversal stays: without it rays that graze edges find other
  // hits, and every radiosity sample after such a ray changes.
  rtcSetSceneFlags(scene_, RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION | RTC_SCENE_FLAG_ROBUST);
  rtcSetSceneBuildQuality(scene_, RTC_BUILD_QUALITY_HIGH);
  for (size_t oi = 0; oi < geometry.objects.size(); ++oi) {
    const PlacedObject &po = geometry.objects[oi];
    const Mesh &mesh = po.object->mesh;
    RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_QUAD);
    size_t np = po.world_points.size();
    auto *verts = static_cast<float *>(rtcSetNewGeometryBuffer(
        geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), np ? np : 1));
    for (size_t i = 0; i < np; ++i)
      for (int c = 0; c < 3; ++c) verts[i * 3 + c] = static_cast<float>(po.world_points[i][c]);
    if (np == 0) verts[0] = verts[1] = verts[2] = 0.0f;
    size_t nq = mesh.polygons.size();
    auto *quads = static_cast<unsigned *>(rtcSetNewGeometryBuffer(
        geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, 4 * sizeof(unsigned), nq ? nq : 1));
    for (size_t p = 0; p < nq; ++p) {
      const Polygon &poly = mesh.polygons[p];
      bool ok = (poly.count == 3 || poly.count == 4);
      for (int i = 0; ok && i < poly.count; ++i) ok = poly.v[i] < np;
      if (!ok) {
        // A broken polygon becomes a degenerate quad that nothing hits.
        for (int i = 0; i < 4; ++i) quads[p * 4 + i] = 0;
        continue;
      }
      for (int i = 0; i < 4; ++i)
        quads[p * 4 + i] = poly.v[i < poly.count ? i : poly.count - 1];
    }
    if (nq == 0)
      for (int i = 0; i < 4; ++i) quads[i] = 0;
    rtcCommitGeometry(geom);
    rtcAttachGeometryByID(scene_, geom, static_cast<unsigned>(oi));
    rtcReleaseGeometry(geom);
  }
  rtcCommitScene(scene_);
  if (rtcGetDeviceError(device) != RTC_ERROR_NONE || !t_device_error.empty()) {
    std::string text = t_device_error.empty() ? "Embree could not build the scene" : t_device_error;
    t_device_error.clear();
    rtcReleaseScene(scene_);
    scene_ = nullptr;
    throw std::runtime_error(text);
  }
}

TraceHit Tracer::intersect_preview(const double o[3], const double d[3], double tfar) const {
  TraceHit hit;
  double r = preview_size_;
  double t = -1.0;
  if (preview_ == PreviewShape::Sphere) {
    double a = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    double b = o[0] * d[0] + o[1] * d[1] + o[2] * d[2];
    double c = o[0] * o[0] + o[1] * o[1] + o[2] * o[2] - r * r;
    double disc = b * b - a * c;
    if (disc < 0.0 || a <= 0.0) return hit;
    double s = std::sqrt(disc);
    double eps = 1e-9 * r;
    double t0 = (-b - s) / a, t1 = (-b + s) / a;
    t = t0 > eps ? t0 : (t1 > eps ? t1 : -1.0);
  } else if (preview_ == PreviewShape::Cube) {
    double tmin = -1e300, tmax = 1e300;
    for (int c = 0; c < 3; ++c) {
      if (d[c] == 0.0) {
        if (std::fabs(o[c]) > r) return hit;
        continue;
      }
      double ta = (-r - o[c]) / d[c], tb = (r - o[c]) / d[c];
      if (ta > tb) std::swap(ta, tb);
      tmin = std::max(tmin, ta);
      tmax = std::min(tmax, tb);
    }
    if (tmin > tmax) return hit;
    double eps = 1e-9 * r;
    t = tmin > eps ? tmin : (tmax > eps ? tmax : -1.0);
  }
  if (t <= 0.0 || t >= tfar) return hit;
  hit.hit = true;
  hit.t = t;
  hit.object = kPreviewObject;
  return hit;
}

TraceHit Tracer::intersect(const double origin[3], const double dir[3], double tfar,
                           const TraceQuery &query) const {
  TraceHit best;
  if (preview_ != PreviewShape::None) best = intersect_preview(origin, dir, tfar);
  if (!scene_ || !geometry_ || geometry_->objects.empty()) return best;

  // One context per thread, initialised once; a query sets only what it
  // changes.
  thread_local FilterContext ctx = [] {
    FilterContext c;
    rtcInitIntersectContext(&c.base);
    return c;
  }();
  ctx.query = &query;
  ctx.geometry = geometry_;
  ctx.base.flags = query.coherent ? RTC_INTERSECT_CONTEXT_FLAG_COHERENT
                                  : RTC_INTERSECT_CONTEXT_FLAG_INCOHERENT;
  ctx.base.filter = (query.ignore_object != kNoObject || query.shadow ||
                     (query.cull_back && geometry_->any_single_sided))
                        ? filter_hits
                        : nullptr;

  RTCRayHit rh;
  rh.ray.org_x = static_cast<float>(origin[0]);
  rh.ray.org_y = static_cast<float>(origin[1]);
  rh.ray.org_z = static_cast<float>(origin[2]);
  rh.ray.dir_x = static_cast<float>(dir[0]);
  rh.ray.dir_y = static_cast<float>(dir[1]);
  rh.ray.dir_z = static_cast<float>(dir[2]);
  rh.ray.tnear = 0.0f;
  double limit = best.hit ? best.t : tfar;
  rh.ray.tfar = limit >= 3.0e38 ? std::numeric_limits<float>::infinity() : static_cast<float>(limit);
  rh.ray.time = 0.0f;
  rh.ray.mask = 0xFFFFFFFFu;
  rh.ray.id = 0;
  rh.ray.flags = 0;
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  if (log_) [[unlikely]] log_ray(*log_, rh.ray, query);
  rtcIntersect1(scene_, &ctx.base, &rh);
  if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return best;
  TraceHit hit;
  hit.hit = true;
  hit.t = rh.ray.tfar;
  hit.object = rh.hit.geomID;
  hit.prim = rh.hit.primID;
  hit.u = rh.hit.u;
  hit.v = rh.hit.v;
  return hit;
}

}  // namespace refhost

// What the benchmarks share for comparing the host with bare Embree: the
// rays of one frame, recorded once through the tracer's log, and their
// replay on a scene built as the host builds it, either straight through
// rtcIntersect1 (no skip rules, nothing around it) or through the host's
// tracer queries (with the skip rules of each query).
#pragma once

#include <embree3/rtcore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "refhost/render/frame_geometry.h"
#include "refhost/render/render_session.h"
#include "refhost/render/tracer.h"

namespace bench {

// A recorded query as Embree's single-ray record, with no hit yet.
inline RTCRayHit logged_ray_hit(const refhost::LoggedRay &lr) {
  RTCRayHit rh;
  rh.ray.org_x = lr.org[0], rh.ray.org_y = lr.org[1], rh.ray.org_z = lr.org[2];
  rh.ray.dir_x = lr.dir[0], rh.ray.dir_y = lr.dir[1], rh.ray.dir_z = lr.dir[2];
  rh.ray.tnear = 0.0f;
  rh.ray.tfar = lr.tfar;
  rh.ray.time = 0.0f;
  rh.ray.mask = 0xFFFFFFFFu;
  rh.ray.id = 0;
  rh.ray.flags = 0;
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  return rh;
}

// The rays of the first frame of the session's scene, in the order one
// render thread casts them.
inline std::vector<refhost::LoggedRay> record_frame_rays(refhost::RenderSession &session, int samples) {
  refhost::RayLog log;
  int frame = session.scene().render.frame_start;
  refhost::RenderJob job = session.job(session.options(1, samples), frame, frame);
  job.ray_log = &log;
  refhost::render_run(job);
  return std::move(log.rays);
}

// The frame's geometry and its tracer, built as the render builds them.
struct ReplayScene {
  refhost::FrameGeometry geometry;
  refhost::Tracer tracer;
};

inline std::unique_ptr<ReplayScene> replay_scene(const refhost::Scene &scene) {
  auto r = std::make_unique<ReplayScene>();
  refhost::frame_geometry_prepare(r->geometry, scene);
  refhost::frame_geometry_place(r->geometry, refhost::scene_frame_time(scene, scene.render.frame_start));
  r->tracer.build(r->geometry);
  return r;
}

enum class ReplayMode { BareEmbree, HostTracer };

// Rays per second of tracing `rays` on `threads` threads, best of `repeat`;
// the threads take blocks of consecutive rays, as render threads take tiles.
inline double replay_rays_per_second(const ReplayScene &scene, const std::vector<refhost::LoggedRay> &rays,
                                     int threads, ReplayMode mode, int repeat = 3) {
  constexpr size_t kBlock = 4096;
  const size_t blocks = (rays.size() + kBlock - 1) / kBlock;
  double best = 1e30;
  std::atomic<uint64_t> sink{0};
  for (int k = 0; k < repeat; ++k) {
    std::atomic<size_t> next{0};
    auto work = [&] {
      RTCIntersectContext ctx;
      rtcInitIntersectContext(&ctx);
      uint64_t hits = 0;
      for (size_t b; (b = next.fetch_add(1)) < blocks;) {
        size_t end = std::min(rays.size(), (b + 1) * kBlock);
        for (size_t i = b * kBlock; i < end; ++i) {
          const refhost::LoggedRay &lr = rays[i];
          if (mode == ReplayMode::HostTracer) {
            double o[3] = {lr.org[0], lr.org[1], lr.org[2]};
            double d[3] = {lr.dir[0], lr.dir[1], lr.dir[2]};
            double tfar = std::isinf(lr.tfar) ? std::numeric_limits<double>::infinity() : lr.tfar;
            hits += scene.tracer.intersect(o, d, tfar, lr.query).hit;
            continue;
          }
          ctx.flags = lr.query.coherent ? RTC_INTERSECT_CONTEXT_FLAG_COHERENT
                                        : RTC_INTERSECT_CONTEXT_FLAG_INCOHERENT;
          RTCRayHit rh = logged_ray_hit(lr);
          rtcIntersect1(scene.tracer.embree_scene(), &ctx, &rh);
          hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
      }
      sink += hits;
    };
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back(work);
    for (auto &th : pool) th.join();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return rays.size() / best;
}

// Camera rays alone on one thread, one at a time or in packets of 8 (as
// they come, 8 consecutive camera rays of one tile), for choosing between
// rtcIntersect1 and rtcIntersect8.
inline double camera_rays_per_second(const ReplayScene &scene, const std::vector<refhost::LoggedRay> &all,
                                     bool packets, int repeat = 3) {
  std::vector<refhost::LoggedRay> rays;
  for (const auto &r : all)
    if (r.query.coherent) rays.push_back(r);
  if (rays.empty()) return 0.0;
  RTCScene rs = scene.tracer.embree_scene();
  double best = 1e30;
  uint64_t hits = 0;
  for (int k = 0; k < repeat; ++k) {
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    ctx.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    auto t0 = std::chrono::steady_clock::now();
    if (packets) {
      for (size_t i = 0; i < rays.size(); i += 8) {
        alignas(32) RTCRayHit8 rh;
        alignas(32) int valid[8];
        for (int j = 0; j < 8; ++j) {
          size_t n = i + j;
          valid[j] = n < rays.size() ? -1 : 0;
          const refhost::LoggedRay &lr = rays[n < rays.size() ? n : i];
          rh.ray.org_x[j] = lr.org[0], rh.ray.org_y[j] = lr.org[1], rh.ray.org_z[j] = lr.org[2];
          rh.ray.dir_x[j] = lr.dir[0], rh.ray.dir_y[j] = lr.dir[1], rh.ray.dir_z[j] = lr.dir[2];
          rh.ray.tnear[j] = 0.0f;
          rh.ray.tfar[j] = lr.tfar;
          rh.ray.time[j] = 0.0f;
          rh.ray.mask[j] = 0xFFFFFFFFu;
          rh.ray.id[j] = 0;
          rh.ray.flags[j] = 0;
          rh.hit.geomID[j] = RTC_INVALID_GEOMETRY_ID;
          rh.hit.instID[0][j] = RTC_INVALID_GEOMETRY_ID;
        }
        rtcIntersect8(valid, rs, &ctx, &rh);
        for (int j = 0; j < 8; ++j) hits += valid[j] && rh.hit.geomID[j] != RTC_INVALID_GEOMETRY_ID;
      }
    } else {
      for (const refhost::LoggedRay &lr : rays) {
        RTCRayHit rh = logged_ray_hit(lr);
        rtcIntersect1(rs, &ctx, &rh);
        hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
      }
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  volatile uint64_t keep = hits;
  (void)keep;
  return rays.size() / best;
}

}  // namespace bench

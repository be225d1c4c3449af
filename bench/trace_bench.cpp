// Trace benchmark: records the rays that one frame of a scene casts (once,
// on one render thread, the module doing its shading) and traces the same
// rays again through bare Embree and through the host's tracer queries, on
// 1 and 8 threads; prints rays per second of each. The difference between
// the two is the cost of the host's skip rules; the difference to a full
// render (render_bench) is the cost of shading. The camera rays alone are
// also traced one by one and in packets of 8.
//
//   trace_bench [--scene FILE]... [--samples N] [--repeat N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "bench/ray_replay.h"

int main(int argc, char **argv) {
  std::vector<std::string> scenes;
  int samples = 0, repeat = 3;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--scene") && i + 1 < argc) scenes.push_back(argv[++i]);
    else if (!std::strcmp(argv[i], "--samples") && i + 1 < argc) samples = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) repeat = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: trace_bench [--scene FILE]... [--samples N] [--repeat N]\n");
      return 1;
    }
  }
  if (scenes.empty()) {
    scenes.push_back(std::string(ZEL_SOURCE_DIR) + "/examples/cornell_box/cornell_box.json");
    scenes.push_back(std::string(ZEL_SOURCE_DIR) + "/bench/horse.json");
  }
  try {
    for (const std::string &path : scenes) {
      refhost::RenderSession session(path, ZEL_MODULE_PATH);
      std::vector<refhost::LoggedRay> rays = bench::record_frame_rays(session, samples);
      size_t camera = 0;
      for (const auto &r : rays) camera += r.query.coherent;
      std::printf("%s: %zu rays (%zu camera rays)\n", path.c_str(), rays.size(), camera);
      auto scene = bench::replay_scene(session.scene());
      std::printf("  camera rays, 1 thread: rtcIntersect1 %12.0f rays/s, rtcIntersect8 %12.0f rays/s\n",
                  bench::camera_rays_per_second(*scene, rays, false, repeat),
                  bench::camera_rays_per_second(*scene, rays, true, repeat));
      for (int threads : {1, 8}) {
        double bare = bench::replay_rays_per_second(*scene, rays, threads, bench::ReplayMode::BareEmbree, repeat);
        double host = bench::replay_rays_per_second(*scene, rays, threads, bench::ReplayMode::HostTracer, repeat);
        std::printf("  %d thread%s: bare Embree %12.0f rays/s, host tracer queries %12.0f rays/s (%.0f %%)\n",
                    threads, threads == 1 ? " " : "s", bare, host, 100.0 * host / bare);
      }
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "trace_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}

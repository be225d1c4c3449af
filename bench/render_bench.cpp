// Render benchmark: the Cornell box example and the horse scan, each
// rendered with 1 and with 8 threads through the module's shader, and the
// Cornell box once more with the host shading every surface; prints rays
// per second, shader calls per second, the speed-up of 8 threads over 1 and
// the host's rays per second as a share of bare Embree's for the same rays
// (recorded from one more render, see bench/ray_replay.h). Run from
// anywhere: the scenes are found through ZEL_SOURCE_DIR.
//
//   render_bench [--repeat N] [--samples N] [--scene FILE]...
//
// With --scene, each named scene is measured with the module's shaders and
// again with the host shading every surface.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "bench/ray_replay.h"
#include "refhost/render/render_session.h"

namespace {

struct Measure {
  double seconds = 1e30;  // best of the repeats
  refhost::RenderCounters counters;
};

Measure measure(refhost::RenderSession &session, int threads, int samples, int repeat, bool host_only) {
  Measure best;
  for (int i = 0; i < repeat; ++i) {
    refhost::RenderJob job = session.job(session.options(threads, samples),
                                         session.scene().render.frame_start,
                                         session.scene().render.frame_start);
    if (host_only) job.plugins.surface_shaders.clear();
    refhost::RenderStats s = refhost::render_run(job);
    if (s.seconds < best.seconds) {
      best.seconds = s.seconds;
      best.counters = s.counters;
    }
  }
  return best;
}

void bench_scene(const char *label, const std::string &path, int samples, int repeat, bool host_only = false) {
  refhost::RenderSession session(path, ZEL_MODULE_PATH);
  const auto &r = session.scene().render;
  size_t triangles = 0;
  for (const auto &o : session.scene().objects)
    for (const auto &p : o.mesh.polygons) triangles += p.count == 4 ? 2 : 1;
  std::printf("%s: %dx%d, %d samples, %zu triangles\n", label, r.width, r.height,
              samples > 0 ? samples : r.samples, triangles);
  Measure one = measure(session, 1, samples, repeat, host_only);
  Measure eight = measure(session, 8, samples, repeat, host_only);
  // The same rays through bare Embree.
  double bare[2] = {0.0, 0.0};
  {
    refhost::RayLog log;
    int frame = r.frame_start;
    refhost::RenderJob job = session.job(session.options(1, samples), frame, frame);
    if (host_only) job.plugins.surface_shaders.clear();
    job.ray_log = &log;
    refhost::render_run(job);
    auto scene = bench::replay_scene(session.scene());
    bare[0] = bench::replay_rays_per_second(*scene, log.rays, 1, bench::ReplayMode::BareEmbree, repeat);
    bare[1] = bench::replay_rays_per_second(*scene, log.rays, 8, bench::ReplayMode::BareEmbree, repeat);
  }
  for (const auto &[threads, m] : {std::pair{1, one}, std::pair{8, eight}}) {
    std::printf("  %d thread%s: %8.3f s  %12.0f rays/s  %12.0f shader calls/s  (%llu rays, %llu calls)\n",
                threads, threads == 1 ? " " : "s", m.seconds, m.counters.rays / m.seconds,
                m.counters.shader_calls / m.seconds, static_cast<unsigned long long>(m.counters.rays),
                static_cast<unsigned long long>(m.counters.shader_calls));
  }
  std::printf("  speed-up of 8 threads over 1: %.2fx\n", one.seconds / eight.seconds);
  std::printf("  bare Embree, same rays: %12.0f rays/s (1 thread), %12.0f rays/s (8 threads)\n", bare[0],
              bare[1]);
  std::printf("  host share of bare Embree: %.1f %% (1 thread), %.1f %% (8 threads)\n",
              100.0 * one.counters.rays / one.seconds / bare[0],
              100.0 * eight.counters.rays / eight.seconds / bare[1]);
}

}  // namespace

int main(int argc, char **argv) {
  int repeat = 3, samples = 0;
  std::vector<std::string> scenes;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) repeat = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--samples") && i + 1 < argc) samples = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--scene") && i + 1 < argc) scenes.push_back(argv[++i]);
    else {
      std::fprintf(stderr, "usage: render_bench [--repeat N] [--samples N] [--scene FILE]...\n");
      return 1;
    }
  }
  if (repeat < 1) repeat = 1;
  const std::string box = std::string(ZEL_SOURCE_DIR) + "/examples/cornell_box/cornell_box.json";
  struct Entry {
    std::string label, path;
    bool host_only;
  };
  std::vector<Entry> entries;
  if (scenes.empty()) {
    entries = {{"Cornell box", box, false},
               {"Horse", std::string(ZEL_SOURCE_DIR) + "/bench/horse.json", false},
               {"Cornell box, host shading only", box, true}};
  } else {
    for (const std::string &path : scenes) {
      entries.push_back({path, path, false});
      entries.push_back({path + ", host shading only", path, true});
    }
  }
  // A scene that cannot be loaded (a missing asset) is reported and the
  // others still run.
  int status = 0;
  for (const Entry &e : entries) {
    try {
      bench_scene(e.label.c_str(), e.path, samples, repeat, e.host_only);
    } catch (const std::exception &ex) {
      std::fprintf(stderr, "render_bench: %s\n", ex.what());
      status = 1;
    }
  }
  return status;
}

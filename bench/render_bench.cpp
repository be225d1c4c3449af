// Render benchmark: the Cornell box example and the horse scan, each
// rendered with 1 and with 8 threads through the module's shader; prints
// rays per second, shader calls per second and the speed-up of 8 threads
// over 1. Run from anywhere: the scenes are found through ZEL_SOURCE_DIR.
//
//   render_bench [--repeat N] [--samples N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "refhost/render/render_session.h"

namespace {

struct Measure {
  double seconds = 1e30;  // best of the repeats
  refhost::RenderCounters counters;
};

Measure measure(refhost::RenderSession &session, int threads, int samples, int repeat) {
  Measure best;
  for (int i = 0; i < repeat; ++i) {
    refhost::RenderJob job = session.job(session.options(threads, samples),
                                         session.scene().render.frame_start,
                                         session.scene().render.frame_start);
    refhost::RenderStats s = refhost::render_run(job);
    if (s.seconds < best.seconds) {
      best.seconds = s.seconds;
      best.counters = s.counters;
    }
  }
  return best;
}

void bench_scene(const char *label, const std::string &path, int samples, int repeat) {
  refhost::RenderSession session(path, ZEL_MODULE_PATH);
  const auto &r = session.scene().render;
  size_t triangles = 0;
  for (const auto &o : session.scene().objects)
    for (const auto &p : o.mesh.polygons) triangles += p.count == 4 ? 2 : 1;
  std::printf("%s: %dx%d, %d samples, %zu triangles\n", label, r.width, r.height,
              samples > 0 ? samples : r.samples, triangles);
  Measure one = measure(session, 1, samples, repeat);
  Measure eight = measure(session, 8, samples, repeat);
  for (const auto &[threads, m] : {std::pair{1, one}, std::pair{8, eight}}) {
    std::printf("  %d thread%s: %8.3f s  %12.0f rays/s  %12.0f shader calls/s  (%llu rays, %llu calls)\n",
                threads, threads == 1 ? " " : "s", m.seconds, m.counters.rays / m.seconds,
                m.counters.shader_calls / m.seconds, static_cast<unsigned long long>(m.counters.rays),
                static_cast<unsigned long long>(m.counters.shader_calls));
  }
  std::printf("  speed-up of 8 threads over 1: %.2fx\n", one.seconds / eight.seconds);
}

}  // namespace

int main(int argc, char **argv) {
  int repeat = 3, samples = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) repeat = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--samples") && i + 1 < argc) samples = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: render_bench [--repeat N] [--samples N]\n");
      return 1;
    }
  }
  if (repeat < 1) repeat = 1;
  try {
    bench_scene("Cornell box", std::string(ZEL_SOURCE_DIR) + "/examples/cornell_box/cornell_box.json", samples, repeat);
    bench_scene("Horse", std::string(ZEL_SOURCE_DIR) + "/bench/horse.json", samples, repeat);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "render_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}

// The radiosity cache on the Cornell box with "ZEL_Vireon" walls
// ("Radiosity quality" 4): time per frame without the cache and with
// "Radiosity position error" 10 and "Radiosity bearing error" 0.2, the
// shader calls each needs (the cache's hits are the calls it saves), and
// the difference of the cached image from the uncached one (RMSE, also as
// a fraction of the mean pixel value).
//
//   radiosity_cache_bench [--threads N]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "refhost/render/render_session.h"

namespace {

struct Result {
  double seconds = 0.0;
  refhost::RenderCounters counters;
  refhost::RenderBuffers image;
};

Result render(const std::string &path, int threads) {
  refhost::RenderSession session(path, ZEL_MODULE_PATH);
  refhost::RenderJob job = session.job(session.options(threads, 0), 1, 1);
  Result r;
  job.on_frame = [&](int, const refhost::RenderBuffers &b) { r.image = b; };
  refhost::RenderStats s = refhost::render_run(job);
  r.seconds = s.seconds;
  r.counters = s.counters;
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  int threads = 8;
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::atoi(argv[++i]);
  try {
    const std::string dir = std::string(ZEL_SOURCE_DIR) + "/bench/";
    Result plain = render(dir + "cornell_radiosity.json", threads);
    Result cached = render(dir + "cornell_radiosity_cached.json", threads);
    const int w = plain.image.width(), h = plain.image.height();
    double sum2 = 0.0, mean = 0.0;
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < w * h; ++i) {
        const double a = plain.image.plane(c)[i], b = cached.image.plane(c)[i];
        sum2 += (a - b) * (a - b);
        mean += a;
      }
    const double n = 3.0 * w * h;
    const double rmse = std::sqrt(sum2 / n);
    mean /= n;
    std::printf("Cornell box, radiosity quality 4, %dx%d, %d threads\n", w, h, threads);
    std::printf("  without cache: %7.3f s/frame  %10llu shader calls  %12llu rays\n", plain.seconds,
                static_cast<unsigned long long>(plain.counters.shader_calls),
                static_cast<unsigned long long>(plain.counters.rays));
    std::printf("  with cache   : %7.3f s/frame  %10llu shader calls  %12llu rays\n", cached.seconds,
                static_cast<unsigned long long>(cached.counters.shader_calls),
                static_cast<unsigned long long>(cached.counters.rays));
    std::printf("  speed-up %.2fx; rays saved %.1f %%\n", plain.seconds / cached.seconds,
                100.0 * (1.0 - static_cast<double>(cached.counters.rays) /
                                   static_cast<double>(plain.counters.rays)));
    std::printf("  RMSE %.5f = %.2f %% of the mean pixel value %.4f\n", rmse, 100.0 * rmse / mean,
                mean);
    return 0;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "radiosity_cache_bench: %s\n", e.what());
    return 1;
  }
}

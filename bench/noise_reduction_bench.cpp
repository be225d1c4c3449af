// The noise-reduction filter's process over a 1920 x 1080 frame of shader
// cells, for each "Reduction type". The frame is what a radiosity render
// leaves: four surfaces in vertical bands, normals bending slowly across
// each band, a noisy grey level around 0.5 in every cell, one write per
// pixel, the component flag of radiosity and a smoothing angle of 89.5
// degrees, with "Use Smooth angle" and "Do indirect" on. Between passes the
// cells are marked pending again (untimed). Reported per pixel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "filters/noise_reduction/nr_filter.h"
#include "filters/noise_reduction/nr_index_buffer.h"
#include "filters/noise_reduction/nr_process.h"
#include "refhost/services/core_services.h"
#include "refhost/services/memory_pool.h"
#include "refhost/services/scene_info_service.h"
#include "refhost/services/service_registry.h"

namespace {

constexpr int kW = 1920, kH = 1080;

std::vector<float> g_rgba;  // four floats per pixel
int g_x = 0, g_y = 0;

void get_val(int type, int count, float *values) {
  if (type != HOST_BUF_RGBA) return;
  const float *p = &g_rgba[(static_cast<size_t>(g_y) * kW + g_x) * 4];
  for (int i = 0; i < count && i < 4; ++i) values[i] = p[i];
}
void set_val(int, int, const float *) {}
void set_rgba(const float rgba[4]) {
  float *p = &g_rgba[(static_cast<size_t>(g_y) * kW + g_x) * 4];
  for (int i = 0; i < 4; ++i) p[i] = rgba[i];
}

struct Frame {
  NoiseReductionFilter *filter = nullptr;
  std::vector<float> original;

  Frame() {
    refhost::ServiceRegistry::instance().enable_all();
    refhost::core_services_install();
    refhost::scene_info_reset();
    refhost::scene_info().frameWidth = kW;
    refhost::scene_info().frameHeight = kH;
    HostError error = nullptr;
    filter = static_cast<NoiseReductionFilter *>(
        nr_create(reinterpret_cast<void *>(&refhost::global_lookup), nullptr, &error));
    nr_init(filter, 1);
    nr_new_time(filter, 1, 0.0);
    original.resize(static_cast<size_t>(kW) * kH * 4);
    std::srand(7);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const double g = 0.5 + 0.2 * (std::rand() / 32767.0 - 0.5);
        const double colour[3] = {g, g * 0.9, g * 0.8};
        const double a = (x % 480) / 480.0 - 0.5;  // a bend across each band
        const double normal[3] = {std::sin(a), 0.0, std::cos(a)};
        const int surface = 1 + x / 480;
        nr_write_sample(filter->table, kW, kH, x, y, colour, normal,
                        reinterpret_cast<HostSurfaceID>(static_cast<uintptr_t>(surface)), 0x1, 1.5621);
        float *p = &original[(static_cast<size_t>(y) * kW + x) * 4];
        p[0] = static_cast<float>(colour[0]) + 0.1f;
        p[1] = static_cast<float>(colour[1]) + 0.1f;
        p[2] = static_cast<float>(colour[2]) + 0.1f;
        p[3] = 1.0f;
      }
  }
  ~Frame() {
    nr_cleanup(filter);
    nr_destroy(filter);
    refhost::render_memory_reset();
  }
  void rearm() {
    g_rgba = original;
    const PixelTileTable *t = nr_table_of(filter->table);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) nr_cell(t, kW, kH, x, y)->pending = 1;
  }
};

void BM_NoiseReductionProcess(benchmark::State &state) {
  static Frame frame;
  frame.filter->reductionType = static_cast<int32_t>(state.range(0));
  frame.filter->useSmoothAngle = static_cast<int32_t>(state.range(1));
  LWPixelAccess pa{};
  pa.getVal = get_val;
  pa.setVal = set_val;
  pa.setRGBA = set_rgba;
  for (auto _ : state) {
    state.PauseTiming();
    frame.rearm();
    state.ResumeTiming();
    for (g_y = 0; g_y < kH; ++g_y)
      for (g_x = 0; g_x < kW; ++g_x) {
        pa.sx = g_x;
        pa.sy = g_y;
        nr_process(frame.filter, &pa);
      }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kW) * kH);
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NoiseReductionProcess)
    ->ArgNames({"type", "smooth"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
BENCHMARK_MAIN();

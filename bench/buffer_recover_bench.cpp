// The buffer-recover filter's process over a 1920 x 1080 frame of shader
// cells, every pixel written once, with host buffers held in memory the
// way the reference host holds them (the access functions index a plain
// array). Reported per pixel, to set beside the noise-reduction filter's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "filters/buffer_recover/br_filter.h"
#include "filters/buffer_recover/br_index_buffer.h"
#include "refhost/services/core_services.h"
#include "refhost/services/memory_pool.h"
#include "refhost/services/scene_info_service.h"
#include "refhost/services/service_registry.h"

namespace {

constexpr int kW = 1920, kH = 1080, kCodes = 36;

std::vector<float> g_buffers;  // kCodes floats per pixel
int g_x = 0, g_y = 0;

float *at(int code) { return &g_buffers[(static_cast<size_t>(g_y) * kW + g_x) * kCodes + static_cast<size_t>(code)]; }
void get_val(int type, int count, float *values) {
  for (int i = 0; i < count; ++i) values[i] = at(type)[i];
}
void set_val(int type, int count, const float *values) {
  for (int i = 0; i < count; ++i) at(type)[i] = values[i];
}
void set_rgba(const float rgba[4]) { set_val(HOST_BUF_RGBA, 4, rgba); }

struct Frame {
  BufferRecoverFilter *filter = nullptr;
  Frame() {
    refhost::ServiceRegistry::instance().enable_all();
    refhost::core_services_install();
    refhost::scene_info_reset();
    refhost::scene_info().frameWidth = kW;
    refhost::scene_info().frameHeight = kH;
    HostError error = nullptr;
    filter = static_cast<BufferRecoverFilter *>(
        br_create(reinterpret_cast<void *>(&refhost::global_lookup), nullptr, &error));
    br_init(filter, 1);
    br_new_time(filter, 1, 0.0);
    g_buffers.assign(static_cast<size_t>(kW) * kH * kCodes, 0.25f);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        float values[12];
        for (int i = 0; i < 12; ++i) values[i] = 0.01f * static_cast<float>((x + y + i) % 100);
        br_write_sample(filter->table, kW, kH, x, y,
                        reinterpret_cast<HostSurfaceID>(static_cast<uintptr_t>(1 + x / 480)), values);
      }
  }
  ~Frame() {
    br_cleanup(filter);
    std::free(filter);  // the instance owns nothing else
    refhost::render_memory_reset();
  }
};

void BM_BufferRecoverProcess(benchmark::State &state) {
  static Frame frame;
  LWPixelAccess pa{};
  pa.getVal = get_val;
  pa.setVal = set_val;
  pa.setRGBA = set_rgba;
  for (auto _ : state)
    for (g_y = 0; g_y < kH; ++g_y)
      for (g_x = 0; g_x < kW; ++g_x) {
        pa.sx = g_x;
        pa.sy = g_y;
        br_process(frame.filter, &pa);
      }
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BufferRecoverProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();

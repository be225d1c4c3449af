// The direction stepper per sample, and one radiosity-cache lookup in a
// full table (500 entries) when a neighbour is found and when none is.
#include <benchmark/benchmark.h>

#include <cstring>

#include "services/host_services.h"
#include "refhost/services/mutex_service.h"
#include "shader/core/sample_cache.h"
#include "shader/engines/sampling.h"
#include "shader/core/shader_random.h"
#include "shader/settings/shader_render_prep.h"

namespace {

// One full pattern of 16 rings per iteration batch; reported per sample.
void BM_NextSampleDirection(benchmark::State &state) {
  const int pattern = static_cast<int>(state.range(0));
  const int rings = 16;
  const double Z[3] = {0, 0, 1}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
  shader_srand(12345);
  int64_t samples = 0;
  for (auto _ : state) {
    double counter = 0.0, out[3];
    for (int ring = 0; ring <= rings; ++ring) {
      double azimuth = 0.0;
      while (next_sample_direction({Z, X, Y, pattern, rings, 0, 1, 3.14159}, ring, &counter,
                                   &azimuth, out)) {
        benchmark::DoNotOptimize(out);
      }
    }
    samples += static_cast<int64_t>(counter);
  }
  state.SetItemsProcessed(samples);
  state.counters["samples_per_pattern"] =
      static_cast<double>(samples) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_NextSampleDirection)->DenseRange(0, 3)->ArgName("pattern");

// A radiosity table filled with 500 entries along a line, 1 cm apart, all
// with the same normal and key, under the reference host's mutexes.
struct FullTable {
  RadiosityCacheTable *tables[2] = {nullptr, nullptr};
  HostMutexID saved_group;
  ShaderHandlerServices saved;
  FullTable() : saved_group(shader_mutex_group), saved(shader_handler_services) {
    std::memset(&shader_handler_services, 0, sizeof shader_handler_services);
    shader_handler_services.mt_util = refhost::mutex_service_record();
    shader_mutex_group = shader_handler_services.mt_util->create();
    tables[0] = sample_cache_table_create<RadiosityCacheEntry>();
    const double n[3] = {0, 1, 0}, d[3] = {0.5, 0.5, 0.5}, s[3] = {0.1, 0.1, 0.1};
    for (int i = 0; i < kSampleCacheSize; ++i) {
      const double p[3] = {i * 0.01, 0.0, 0.0};
      cache_insert(tables, 0, 9, p, n, d, s);
    }
  }
  ~FullTable() {
    sample_cache_table_free(tables[0]);
    shader_handler_services.mt_util->destroy(shader_mutex_group);
    shader_mutex_group = saved_group;
    shader_handler_services = saved;
  }
};

// Spot size 0.02 x position error 2: entries within 4 cm match and one
// suffices; the first match, near x = 2.54, is half a ring from the newest.
void BM_CacheLookupHit(benchmark::State &state) {
  FullTable full;
  const double p[3] = {2.5, 0.001, 0.0}, n[3] = {0, 1, 0};
  const SampleCacheTolerance tol{2.0, 0.2};
  int64_t hits = 0;
  for (auto _ : state) {
    double d[3], s[3];
    hits += cache_lookup(full.tables, 0, 9, p, n, 0.02, tol, 0, d, s);
    benchmark::DoNotOptimize(d);
  }
  state.counters["hit_rate"] =
      static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CacheLookupHit);

// The same table asked far from every entry: all 500 are scanned, each
// rejected at its first coordinate.
void BM_CacheLookupMiss(benchmark::State &state) {
  FullTable full;
  const double p[3] = {-10.0, 0.0, 0.0}, n[3] = {0, 1, 0};
  const SampleCacheTolerance tol{2.0, 0.2};
  int64_t hits = 0;
  for (auto _ : state) {
    double d[3], s[3];
    hits += cache_lookup(full.tables, 0, 9, p, n, 0.02, tol, 0, d, s);
    benchmark::DoNotOptimize(d);
  }
  state.counters["hit_rate"] =
      static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CacheLookupMiss);

}  // namespace

BENCHMARK_MAIN();

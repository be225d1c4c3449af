// The cost of the specular layers for one arriving light, with one and with
// all six layers active. Each active layer mixes both lobes, curves the
// lobe and breaks it into six fan beams under "Light&Camera", the common
// signature look; the settings are untextured frame values.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "host/shader_access.h"
#include "shader/core/ray_context.h"
#include "shader/core/shade_point.h"
#include "shader/models/specular_layers.h"
#include "shader/core/shader_instance.h"

namespace {

void BM_SpecularLayersOneLight(benchmark::State &state) {
  const int layers = static_cast<int>(state.range(0));
  auto *inst = static_cast<ShaderInstance *>(std::calloc(1, sizeof(ShaderInstance)));
  for (int l = 0; l < layers; ++l) {
    inst->layer_gain.value[l][0] = 1.0;
    inst->layer_model.value[l][0] = 0.3;
    inst->layer_curve.value[l][0] = 0.7;
    inst->layer_diffuse_amount.value[l][0] = 0.5;
    inst->layer_beam_length.value[l][0] = 0.5;
    inst->layer_beam_count[l] = 6;
    inst->layer_specular_mode[l] = 1;
    inst->layer_angle_control[l] = 0;
    inst->layer_highlight_amount.value[l][0] = 1.0;
    for (int c = 0; c < 3; ++c) inst->layer_light_filter.value[l][c] = 1.0;
  }
  RayContext own{};
  ShadePoint pt{};
  pt.own = &own;
  pt.host_major = 11;
  LWShaderAccess sa{};
  sa.wNorm[2] = 1.0;
  sa.specular = 1.0;
  sa.roughness = 0.1;
  sa.colorHL = 0.5;
  const double s = std::sin(0.5), c = std::cos(0.5);
  const double V[3] = {-s, 0.0, -c}, L[3] = {s * 0.9, 0.1, -c};
  const double colour[3] = {1.0, 0.9, 0.8}, base[3] = {0.6, 0.5, 0.4};
  for (auto _ : state) {
    double acc[3] = {0, 0, 0};
    const double a = specular_layers({inst, &pt, &sa}, {L, colour, 0.8}, V, base, acc);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(acc[0]);
  }
  std::free(inst);
}
BENCHMARK(BM_SpecularLayersOneLight)->Arg(1)->Arg(6);

}  // namespace

BENCHMARK_MAIN();

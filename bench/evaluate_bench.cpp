// The cost of one evaluate of a camera sample with every sampling stage
// off, and of one registration, lookup and clearing in the hand-off table.
#include <benchmark/benchmark.h>

#include <cstring>

#include "host/scene_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "refhost/services/mutex_service.h"
#include "shader/core/ray_context.h"
#include "shader/core/ray_handoff.h"
#include "shader/pipeline/shader_evaluate.h"
#include "shader/settings/shader_lifecycle.h"
#include "shader/settings/shader_render_prep.h"

namespace {

double trace(const double *, const double *, double c[3]) {
  c[0] = c[1] = c[2] = 0.5;
  return 2.0;
}
double cast(const double *, const double *) { return 2.0; }
double shade(const double *, const double *, LWShaderAccess *) { return 2.0; }

struct Fixture {
  HostSceneInfo scene{};
  ShaderInstance *inst = nullptr;
  Fixture() {
    std::memset(&shader_handler_services, 0, sizeof shader_handler_services);
    scene.recursionDepth = 16;
    scene.renderOpts = 6;
    scene.numThreads = 8;
    shader_handler_services.scene_info = &scene;
    shader_handler_services.mt_util = refhost::mutex_service_record();
    shader_handler_services.product_word = 11u << 20;
    HostError err = nullptr;
    inst = static_cast<ShaderInstance *>(
        shader_create(nullptr, reinterpret_cast<HostSurfaceID>(5), &err));
    inst->surface = reinterpret_cast<HostSurfaceID>(5);
    shader_init(inst, 1);
    shader_new_time(inst, 0, 0.0);
  }
  ~Fixture() {
    shader_cleanup(inst);
    shader_destroy(inst);
  }
};

void BM_EvaluateCameraSample(benchmark::State &state) {
  Fixture f;
  LWShaderAccess base{};
  base.raySource[2] = -5.0;
  base.wNorm[2] = base.gNorm[2] = -1.0;
  base.color[0] = base.color[1] = base.color[2] = 0.7;
  base.diffuse = 1.0;
  base.eta = 1.0;
  base.verts[0] = reinterpret_cast<HostPointID>(1);
  base.rayTrace = trace;
  base.rayCast = cast;
  base.rayShade = shade;
  for (auto _ : state) {
    LWShaderAccess sa = base;
    shader_evaluate(f.inst, &sa);
    benchmark::DoNotOptimize(sa.color[0]);
  }
}
BENCHMARK(BM_EvaluateCameraSample);

void BM_HandoffRegisterFindClear(benchmark::State &state) {
  Fixture f;
  RayContext ctx{};
  ctx.kind = kRayMirror;
  const double origin[3] = {1, 2, 3}, dir[3] = {0, 0, 1};
  LWShaderAccess sa{};
  sa.raySource[0] = 1;
  sa.raySource[1] = 2;
  sa.raySource[2] = 3;
  for (auto _ : state) {
    const int32_t tag = handoff_register(&ctx, f.inst, 0, origin, dir, 1, &sa);
    benchmark::DoNotOptimize(handoff_find(&sa, dir));
    handoff_clear(tag);
  }
}
BENCHMARK(BM_HandoffRegisterFindClear);

}  // namespace

BENCHMARK_MAIN();

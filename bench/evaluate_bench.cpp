// The cost of one evaluate of a camera sample with every sampling stage
// off, of one registration, lookup and clearing in the hand-off table, and,
// through the reference host on the radiosity Cornell box (quality 4, one
// point light, no cache), of one camera sample at a point of the back wall:
// its radiosity gather with every nested evaluate that answers a sample
// (each with its light loop and shadow ray). The per-call counter of that
// benchmark is the time of one evaluate call, camera or nested.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/scene_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "refhost/render/ray_functions.h"
#include "refhost/render/render_context.h"
#include "refhost/render/render_session.h"
#include "refhost/render/render_thread.h"
#include "refhost/scene/scene_services.h"
#include "refhost/services/memory_pool.h"
#include "refhost/services/mutex_service.h"
#include "refhost/services/scene_info_service.h"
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

// The frame set up as the render loop does, up to its first camera sample,
// and torn down as it does after the frame.
struct CornellFrame {
  std::unique_ptr<refhost::RenderSession> session;
  refhost::RenderJob job;
  std::unique_ptr<refhost::RenderContext> ctx;

  CornellFrame() {
    session = std::make_unique<refhost::RenderSession>(
        std::string(ZEL_SOURCE_DIR) + "/bench/cornell_radiosity.json", ZEL_MODULE_PATH);
    job = session->job(session->options(1, 1), 1, 1);
    const refhost::Scene &scene = *job.scene;
    ctx = std::make_unique<refhost::RenderContext>();
    refhost::render_context_prepare(*ctx, scene, job.options);
    for (size_t i = 0; i < ctx->surfaces.size() && i < job.plugins.surface_shaders.size(); ++i)
      ctx->surfaces[i].shaders = job.plugins.surface_shaders[i];
    refhost::scene_services_set_scene(&scene);
    fill_scene_info();
    if (job.plugins.init) job.plugins.init();
    const double time = refhost::scene_frame_time(scene, 1);
    refhost::scene_services_set_time(time);
    if (job.plugins.new_time) job.plugins.new_time(1, time);
    refhost::render_context_frame(*ctx, 1);
    fill_scene_info();
    refhost::scene_info_set_camera(refhost::item_handle(ctx->camera));
  }
  ~CornellFrame() {
    if (job.plugins.cleanup) job.plugins.cleanup();
    refhost::render_memory_reset();
    refhost::scene_services_set_scene(nullptr);
  }
  void fill_scene_info() {
    HostSceneInfo &info = refhost::scene_info();
    info.frameWidth = ctx->width;
    info.frameHeight = ctx->height;
    info.numThreads = ctx->options.threads;
    info.recursionDepth = ctx->options.recursion_limit;
    info.minSamplesPerPixel = info.maxSamplesPerPixel = ctx->options.samples;
    unsigned opts = 0;
    if (ctx->options.shadows) opts |= HOST_ROPT_SHADOWTRACE;
    if (ctx->options.reflection) opts |= HOST_ROPT_REFLECTTRACE;
    if (ctx->options.refraction) opts |= HOST_ROPT_REFRACTTRACE;
    info.renderOpts = opts;
    for (int c = 0; c < 3; ++c) info.ambient[c] = ctx->ambient[c];
  }
};

void BM_CornellRadiosityGather(benchmark::State &state) {
  CornellFrame f;
  auto thread = std::make_unique<refhost::RenderThread>();
  thread->ctx = f.ctx.get();
  refhost::RenderThreadBinding bind(*thread);
  // A point of the back wall, away from the light's reflection.
  const double px = f.ctx->width * 0.3 + 0.5, py = f.ctx->height * 0.4 + 0.5;
  refhost::BufferValues out;
  const uint64_t calls0 = thread->counters.shader_calls;
  for (auto _ : state) {
    thread->depth = -1;
    refhost::ray_camera_sample(*thread, px, py, out);
    benchmark::DoNotOptimize(out[0]);
  }
  const double calls = static_cast<double>(thread->counters.shader_calls - calls0);
  state.counters["evaluates_per_sample"] = calls / static_cast<double>(state.iterations());
  state.counters["per_evaluate"] =
      benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CornellRadiosityGather)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// The state of one render thread. The shading record's ray functions carry
// no context, so each render thread binds its state in a thread-local slot
// and the functions find the frame, the pixel and the nesting of the ray
// being traced there.
//
// Shading is re-entrant: a ray that a shader casts is shaded, on the same
// thread, before the cast returns. Every nested hit gets the next level of
// a fixed stack of shading records, allocated once per thread, so the hot
// path allocates nothing; a cast deeper than the stack comes back black.
#pragma once

#include <array>
#include <chrono>

#include "host/shader_access.h"
#include "refhost/render/render_buffers.h"
#include "refhost/render/render_context.h"
#include "refhost/render/tracer.h"

namespace refhost {

inline constexpr int kMaxShadeLevels = 64;

struct ShadeLevel {
  LWShaderAccess sa;
  TraceHit hit;
  const SurfaceState *surface = nullptr;
  bool receives_shadows = true;
};

// The effect whose stage the shader runs at the level it began at: rays and
// time count under it until it ends. A stage begun at that same level (the
// caustics inside the light loop) takes over until it ends; stages that the
// hits of its rays run, deeper down, count under it.
struct RayEffectTrack {
  static constexpr int kDepth = 8;
  int current = -1;  // -1: no effect runs
  int level = -1;    // the shading level `current` began at
  std::array<int, kDepth> interrupted{};
  int stacked = 0;
  int ignored = 0;  // deeper begins not yet ended
  std::chrono::steady_clock::time_point since{};
};

struct RenderThread {
  const RenderContext *ctx = nullptr;
  int sx = 0, sy = 0;
  int depth = -1;  // level being shaded; -1 outside shading
  RenderCounters counters;
  // What the last camera sample saw, for the data planes, and its light
  // passes (set by the light-pass service when the shader reports them).
  DataValues camera_data{};
  PassValues camera_passes{};
  bool passes_reported = false;
  RayEffectTrack effects;
  std::array<ShadeLevel, kMaxShadeLevels> levels{};
};

// One more ray traced, under the effect that runs.
inline void render_thread_count_ray(RenderThread &t) {
  ++t.counters.rays;
  if (t.effects.current >= 0) ++t.counters.effect_rays[static_cast<size_t>(t.effects.current)];
}

// Binds (or, with null, unbinds) the calling thread's state.
void render_thread_bind(RenderThread *thread);
RenderThread *render_thread_current();

// Binds a thread state for the lifetime of the guard.
class RenderThreadBinding {
 public:
  explicit RenderThreadBinding(RenderThread &thread) : previous_(render_thread_current()) {
    render_thread_bind(&thread);
  }
  ~RenderThreadBinding() { render_thread_bind(previous_); }
  RenderThreadBinding(const RenderThreadBinding &) = delete;
  RenderThreadBinding &operator=(const RenderThreadBinding &) = delete;

 private:
  RenderThread *previous_;
};

}  // namespace refhost

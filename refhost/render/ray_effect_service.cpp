// Rays and time by effect, kept per render thread: no lock, no allocation.
#include "refhost/render/ray_effect_service.h"

#include "refhost/render/render_thread.h"

namespace refhost {

namespace {

// The time since the last switch goes to the effect that ran.
void account(RenderThread &t, std::chrono::steady_clock::time_point now) {
  RayEffectTrack &e = t.effects;
  t.counters.effect_seconds[static_cast<size_t>(e.current)] +=
      std::chrono::duration<double>(now - e.since).count();
  e.since = now;
}

void begin_effect(int effect) {
  RenderThread *t = render_thread_current();
  if (!t) return;
  RayEffectTrack &e = t->effects;
  // An unknown effect is carried as a deeper begin so that its end matches.
  const bool known = effect >= 0 && effect < HOST_EFFECT_COUNT;
  if (known && e.current < 0) {
    e.current = effect;
    e.level = t->depth;
    e.since = std::chrono::steady_clock::now();
  } else if (known && t->depth == e.level && e.stacked < RayEffectTrack::kDepth) {
    account(*t, std::chrono::steady_clock::now());
    e.interrupted[static_cast<size_t>(e.stacked++)] = e.current;
    e.current = effect;
  } else {
    ++e.ignored;
  }
}

void end_effect(int) {
  RenderThread *t = render_thread_current();
  if (!t) return;
  RayEffectTrack &e = t->effects;
  if (e.ignored > 0) {
    --e.ignored;
    return;
  }
  if (e.current < 0) return;
  account(*t, std::chrono::steady_clock::now());
  e.current = e.stacked > 0 ? e.interrupted[static_cast<size_t>(--e.stacked)] : -1;
}

HostRayEffects g_record{begin_effect, end_effect};

}  // namespace

HostRayEffects *ray_effect_service_record() { return &g_record; }

}  // namespace refhost

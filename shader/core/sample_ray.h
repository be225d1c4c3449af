// The caster's side of a sample ray: the own-context fields a sample ray
// overwrites, saved before the engine's samples and put back after them;
// the child context's share of the parent's ray tree; and the one trace
// loop that steps past a double-sided surface the ray starts on.
//
// The nested evaluate of a point that a ray leaves from answers "retry"
// when the ray hit that same surface; the caster then casts again from a
// little further on. The step is the engine's choice (along the ray, along
// the normal), the bound is not.
#pragma once

#include <cstdint>

#include "shader/core/ray_context.h"
#include "shader/core/shade_call.h"

// A sample ray that keeps starting on a double-sided surface is stepped
// past it at most this many times; a stack of coincident surfaces must not
// hold a render thread for ever.
constexpr int kMaxRetries = 64;

// The own-context fields that describe the shading point and that a sample
// ray's child context overwrites. The answer fields (hit code, answered
// values, component flags) are the child's and are not part of it.
struct SampleRayFields {
  int32_t kind, depth, spread, side, volumeFlag;
  double weight, incidentIndex, transmittedIndex;
  int32_t lightIndex, lightGroup;
  double pathSharpness, pathCone, pathLength;
  int32_t retry, solidCode;
};

SampleRayFields sample_ray_save(const RayContext *c);
void sample_ray_restore(RayContext *c, const SampleRayFields &f);

// The child context of one of `total` sample rays below `parent`: its
// kind, depth and weight, and the spread of the whole pattern.
void sample_ray_child(RayContext *ctx, const RayContext *parent, int32_t kind, int32_t depth,
                      double weight, int total);

// Casts once through `trace_once(origin)` and again, with the origin moved
// 1e-6 along `step`, while the ray hit the surface it started on (distance
// below 1e-6) and the nested evaluate asked for a retry, at most
// kMaxRetries times. `origin` is moved in place. Returns the last distance
// (negative for a miss).
template <class TraceOnce>
double sample_ray_retry(RayContext *ctx, double origin[3], const double step[3],
                        TraceOnce &&trace_once) {
  for (int attempt = 0;; ++attempt) {
    ctx->retry = 0;
    const double dist = trace_once(static_cast<const double *>(origin));
    if (!(dist >= 0.0 && dist < 1e-6 && ctx->retry && attempt < kMaxRetries)) return dist;
    for (int i = 0; i < 3; ++i) origin[i] += 1e-6 * step[i];
  }
}

// One host rayTrace with `ctx` registered for the nested evaluate (query
// 1); the raw host distance (negative on a miss; -1, and `colour` left as
// it was, without rayTrace).
double sample_ray_trace_once(const ShadeCall &call, RayContext *ctx, const double origin[3],
                             const double direction[3], double colour[3]);

// The registered trace of a sample ray from `origin` along `direction`,
// cast again from 1e-6 further along `step` while it starts on a
// double-sided surface. Returns the raw host distance (negative on a miss)
// and the colour seen (black without rayTrace).
double sample_ray_trace(const ShadeCall &call, RayContext *ctx, const double origin[3],
                        const double direction[3], const double step[3], double colour[3]);

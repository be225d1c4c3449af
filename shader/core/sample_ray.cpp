/*
 * Lets a caller reuse its own context for sample rays: it saves the shading-point fields, has them
 * overwritten for each child ray, traces, and restores them afterwards. A trace registers that
 * context with the hand-off before calling the host, so the nested evaluate can find it and answer
 * through it.
 */
#include "shader/core/sample_ray.h"

#include "host/shader_access.h"
#include "shader/core/ray_cast.h"
#include "shader/core/ray_handoff.h"
#include "shader/core/shade_point.h"
#include "shader/core/vector_helpers.h"

SampleRayFields sample_ray_save(const RayContext *c) {
  return {c->kind,          c->depth,          c->spread,        c->side,
          c->volumeFlag,    c->weight,         c->incidentIndex, c->transmittedIndex,
          c->lightIndex,    c->lightGroup,     c->pathSharpness, c->pathCone,
          c->pathLength,    c->retry,          c->solidCode};
}

void sample_ray_restore(RayContext *c, const SampleRayFields &f) {
  c->kind = f.kind;
  c->depth = f.depth;
  c->spread = f.spread;
  c->side = f.side;
  c->volumeFlag = f.volumeFlag;
  c->weight = f.weight;
  c->incidentIndex = f.incidentIndex;
  c->transmittedIndex = f.transmittedIndex;
  c->lightIndex = f.lightIndex;
  c->lightGroup = f.lightGroup;
  c->pathSharpness = f.pathSharpness;
  c->pathCone = f.pathCone;
  c->pathLength = f.pathLength;
  c->retry = f.retry;
  c->solidCode = f.solidCode;
}

void sample_ray_child(RayContext *ctx, const RayContext *parent, int32_t kind, int32_t depth,
                      double weight, int total) {
  ctx->kind = kind;
  ctx->depth = depth;
  ctx->weight = weight;
  // Multiplies down the ray tree: a parent spread of 4 with 9 samples gives each child 36.
  ctx->spread = parent->spread * total;
}

double sample_ray_trace_once(const ShadeCall &call, RayContext *ctx, const double origin[3],
                             const double direction[3], double colour[3]) {
  LWShaderAccess *sa = call.sa;
  if (!sa->rayTrace) return -1.0;
  // Registration must come before rayTrace, because the nested evaluate runs inside that call; the
  // tag is cleared once it returns.
  const int32_t tag =
      handoff_register(ctx, call.inst, call.pt->vertexless, origin, direction, 1, sa);
  ray_cast_host_lock(call.pt);
  const double dist = sa->rayTrace(origin, direction, colour);
  ray_cast_host_unlock(call.pt);
  handoff_clear(tag);
  return dist;
}

double sample_ray_trace(const ShadeCall &call, RayContext *ctx, const double origin[3],
                        const double direction[3], const double step[3], double colour[3]) {
  vec_set(colour, 0.0, 0.0, 0.0);
  if (!call.sa->rayTrace) return -1.0;
  // The retry loop moves its origin in place, so it works on a copy. With the bound of 64 that
  // means at most 65 casts, the last from 64e-6 times step away.
  double o[3];
  vec_copy(o, origin);
  return sample_ray_retry(ctx, o, step, [&](const double *from) {
    return sample_ray_trace_once(call, ctx, from, direction, colour);
  });
}

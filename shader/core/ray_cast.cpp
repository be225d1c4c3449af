/*
 * Wraps two optional host callbacks so that callers get a defined result even where one is absent:
 * black and 0 for a light, kMissDistance for a distance.
 */
#include "shader/core/ray_cast.h"

#include "host/shader_access.h"
#include "shader/core/ray_context.h"
#include "shader/core/ray_handoff.h"
#include "shader/core/shade_point.h"
#include "shader/core/shader_locks.h"
#include "shader/core/vector_helpers.h"

void ray_cast_host_lock(const ShadePoint *pt) {
  // Version 6 locks, 7 does not; the unlock repeats this test, so a pair needs the same
  // host_major.
  if (pt->host_major < 7) shader_lock(kLockHostCalls);
}

void ray_cast_host_unlock(const ShadePoint *pt) {
  if (pt->host_major < 7) shader_unlock(kLockHostCalls);
}

int ray_cast_illuminate(ShaderInstance *inst, const ShadePoint *pt,
                        LWShaderAccess *sa, RayContext *ctx, HostItemID light,
                        const double position[3], double direction[3],
                        double colour[3]) {
  vec_set(colour, 0.0, 0.0, 0.0);
  if (!sa->illuminate) return 0;
  ctx->retry = 0;
  // Query 1 keeps handoff_find from adding the shadow-ray flag.
  const int32_t tag = handoff_register(ctx, inst, pt->vertexless, position, nullptr, 1, sa);
  ray_cast_host_lock(pt);
  const int lit = sa->illuminate(light, position, direction, colour);
  ray_cast_host_unlock(pt);
  // Does nothing for tag 0, returned when no slot came free.
  handoff_clear(tag);
  return lit;
}

double ray_cast_distance(const ShadePoint *pt, LWShaderAccess *sa,
                         const double origin[3], const double direction[3]) {
  if (!sa->rayCast) return kMissDistance;
  ray_cast_host_lock(pt);
  const double d = sa->rayCast(origin, direction);
  ray_cast_host_unlock(pt);
  // A distance of 0 stays a hit; -1 becomes 1e16.
  return d < 0.0 ? kMissDistance : d;
}

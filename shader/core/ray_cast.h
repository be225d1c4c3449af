// The caster's side of every host ray call: register the own context in the
// hand-off table, call the host (under lock 3 on hosts older than major
// version 7), clear the registration, read back what the nested evaluate
// answered, and step past a double-sided surface that the ray started on.
#pragma once

#include "host/host_types.h"

struct LWShaderAccess;
struct RayContext;
struct ShadePoint;
struct ShaderInstance;

// Distance returned for a ray that hit nothing.
constexpr double kMissDistance = 1e16;

// rayTrace from `origin` along the unit `direction`; the caller has filled
// the context's kind, depth, spread, weight, side, indices, light slot and
// solid code. `query` is 1 for the pipeline's own rays. Returns the hit
// distance (kMissDistance on a miss) and the colour seen.
double ray_cast_trace(ShaderInstance *inst, const ShadePoint *pt,
                      LWShaderAccess *sa, RayContext *ctx,
                      const double origin[3], const double direction[3],
                      int query, double colour[3]);

// illuminate of one host light at `position`, registered without a
// direction so that every surface the shadow query crosses answers it.
// Returns the host's 0/1 result.
int ray_cast_illuminate(ShaderInstance *inst, const ShadePoint *pt,
                        LWShaderAccess *sa, RayContext *ctx, HostItemID light,
                        const double position[3], double direction[3],
                        double colour[3]);

// rayCast (distance only, unregistered); kMissDistance on a miss.
double ray_cast_distance(const ShadePoint *pt, LWShaderAccess *sa,
                         const double origin[3], const double direction[3]);

// Lock 3 around host calls that older hosts do not allow concurrently.
void ray_cast_host_lock(const ShadePoint *pt);
void ray_cast_host_unlock(const ShadePoint *pt);

// The caster's side of the host's light and distance calls: register the
// own context in the hand-off table where a nested answer is wanted, call
// the host (under lock 3 on hosts older than major version 7) and clear the
// registration. Sample rays are traced through shader/core/sample_ray.h.
#pragma once

#include "host/host_types.h"

struct LWShaderAccess;
struct RayContext;
struct ShadePoint;
struct ShaderInstance;

// Distance returned for a ray that hit nothing.
constexpr double kMissDistance = 1e16;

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

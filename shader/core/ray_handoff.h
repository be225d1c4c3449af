// Registration, lookup and clearing of the rays the shader casts through
// the host, so that the nested evaluate of a hit point finds its caster.
#pragma once

#include <cstdint>

#include "shader/core/handoff_table.h"

struct LWShaderAccess;
struct RayContext;
struct ShaderInstance;

// Number of slots in use: the host's render thread count (1 without the
// scene-information service, never more than 8). The table itself and its
// counters are `handoff_shared`, set up by render preparation.
int handoff_slot_count();

// Registers `context` for a ray from `origin` in `direction` (null = any
// direction). Returns the tag, or 0 when no slot came free (the ray is then
// cast unregistered).
int32_t handoff_register(RayContext *context, ShaderInstance *instance,
                         int32_t vertexless, const double origin[3],
                         const double *direction, int32_t query,
                         const LWShaderAccess *record);

// Frees the slot of `tag` unless it has been reused since.
void handoff_clear(int32_t tag);

// The caster of the ray that reached `record` travelling along `view`, or
// null. May update `record` (sourceID, shadow flag) as the match requires.
RayContext *handoff_find(LWShaderAccess *record, const double view[3]);

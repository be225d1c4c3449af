// Filling the shader's record for a hit: the host's description of the
// point (positions, normals, transforms, polygon vertices and barycentric
// weights), of the ray that reached it, and the host's surface values.
//
// `raySource` is the caller's origin copied bit for bit, so a shader that
// registered the origin of its ray recognises the nested call. Normals of
// double-sided surfaces face the incoming ray; single-sided ones keep the
// polygon's own side. Preview hits have no object, surface or vertices.
#pragma once

#include "host/shader_access.h"
#include "refhost/render/render_context.h"
#include "refhost/render/tracer.h"

namespace refhost {

struct RecordRay {
  const double *origin;  // the caller's origin, copied exactly
  const double *dir;     // unit direction
  int sx = 0, sy = 0;
  int bounces = 0;
  int flags = 0;
  HostItemID source = nullptr;
  double spot_at_origin = 0.0;  // footprint already spread at the origin
};

// Fills `sa` (cleared first) for `hit`; returns the hit's surface state
// (the preview surface for preview hits, null for a polygon without a
// known surface, which then gets the host's default values).
const SurfaceState *shading_record_fill(const RenderContext &ctx, const TraceHit &hit,
                                        const RecordRay &ray, LWShaderAccess &sa);

// Stores the four ray functions of the host into a record.
void shading_record_set_functions(LWShaderAccess &sa);

}  // namespace refhost

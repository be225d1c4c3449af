// The host's four ray functions of the shading record, the camera sample and
// the shading of a hit: nearest hit, then the surface's shaders, then the
// host's own shading of what they left.
//
// Ray geometry a shader relies on: a hit reached by a ray from origin O has
// `raySource` = O bit for bit; shadow rays run from the lit point toward the
// light, each segment past a transparent surface starting at that surface's
// `wPos`, and the records they shade have `flags` bit 0 set; `sourceID` is
// the camera for camera rays and the casting object otherwise; `bounces`
// counts the nesting. A miss answers a negative distance and the backdrop.
#pragma once

#include "host/shader_access.h"
#include "refhost/render/render_buffers.h"
#include "refhost/render/render_thread.h"

namespace refhost {

// What the record holds; they work on the calling thread's bound state.
int ray_host_illuminate(HostItemID light, const double position[3], double direction[3],
                        double color[3]);
double ray_host_trace(const double position[3], const double direction[3], double color[3]);
double ray_host_cast(const double position[3], const double direction[3]);
double ray_host_shade(const double position[3], const double direction[3], LWShaderAccess *sa);

// The same with the thread explicit.
double ray_trace(RenderThread &t, const double origin[3], const double dir[3], double color[3]);
double ray_cast(RenderThread &t, const double origin[3], const double dir[3]);
// Light from `light` reaching `position` (falloff, cone and shadows): true
// when some arrives; `dir` is the unit direction of travel from the light.
bool ray_light(RenderThread &t, const LightState &light, const double position[3], double dir[3],
               double color[3]);

// One camera sample at image position (px, py) (pixel (x, y) covers
// [x, x + 1) x [y, y + 1)): its colour, alpha and the host's buffer values.
void ray_camera_sample(RenderThread &t, double px, double py, BufferValues &out);

// Luminance as the per-pixel buffers sum light.
double ray_luminance(const double c[3]);

}  // namespace refhost

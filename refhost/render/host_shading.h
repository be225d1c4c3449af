// The host's own shading of a point from the values in its record: Lambert
// diffuse, a glossiness-driven specular highlight, luminosity, translucency,
// ray-traced mirror reflection and refraction with `eta`, within the render
// options and the recursion limit. A shader that answers self-lit
// (`luminous` 1, every other amount 0) gets exactly its `color` back.
#pragma once

#include "refhost/render/render_thread.h"

namespace refhost {

// The host's view of the light at a point, for the per-pixel buffers.
struct HostLightView {
  double diffuse_shading = 0.0;   // luminance of the diffuse light x diffuse
  double specular_shading = 0.0;  // luminance of the highlight x specular
  double arriving = 0.0;          // luminance of all light arriving
};

// Shades the thread's current level (t.depth) into `color`; with `view`,
// also reports the host's view of the light there.
void host_shade(RenderThread &t, double color[3], HostLightView *view);
// Only the light view of the current level, without shading.
void host_light_view(RenderThread &t, HostLightView &view);

}  // namespace refhost

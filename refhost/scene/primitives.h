// Built-in meshes: a plane, a box and a sphere, each with a "TXUV" map.
//
// All three are centred on the object's origin. The plane lies in XZ and
// faces +Y; the box and sphere face outward. UVs run 0 to 1 with v upward
// (OBJ's convention): the plane maps X to u and Z to v, every box face maps
// its own square, and the sphere maps longitude (from +Z toward +X) to u and
// latitude (v = 1 at the +Y pole) to v, with per-corner values along the
// seam and at the poles so that no polygon straddles the wrap.
#pragma once

#include <array>
#include <string>

#include "refhost/scene/scene.h"

namespace refhost {

// Segment counts below 1 count as 1. `surface` goes into every polygon.
Mesh primitive_plane(double width, double depth, int segments_x, int segments_z,
                     uint32_t surface, const std::string &uv_name);
Mesh primitive_box(const Vec3 &size, const std::array<int, 3> &segments,
                   uint32_t surface, const std::string &uv_name);
// `segments` around the Y axis (at least 3), `rings` from pole to pole (at
// least 2).
Mesh primitive_sphere(double radius, int segments, int rings, uint32_t surface,
                      const std::string &uv_name);

}  // namespace refhost

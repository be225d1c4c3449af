// Object-space normals of a mesh: one per polygon and one per polygon
// corner, the corner's smoothed within its surface's smoothing angle.
//
// A corner whose normal the mesh file gives (Mesh::corner_normals) keeps
// it. Any other corner's normal averages the normals of the polygons around its point
// that share its surface and lie within that surface's smoothing angle of
// its own polygon's normal. The work is linear in the mesh: the polygons
// around every point are listed once, and at a point shared by very many
// polygons (a fan from one long OBJ face, a sphere's pole) the angle tests
// run between groups of equal normals rather than between every pair.
#pragma once

#include <array>
#include <vector>

#include "refhost/scene/scene.h"

namespace refhost {

struct MeshNormals {
  std::vector<std::array<float, 3>> face;    // per polygon, unit
  std::vector<std::array<float, 3>> corner;  // polygon * 4 + corner, unit
};

// Polygons that are not triangles or quads, or that name a point the mesh
// does not have, keep (0, 0, 1) for their face and corners.
MeshNormals mesh_normals(const Mesh &mesh, const std::vector<Surface> &surfaces);

}  // namespace refhost

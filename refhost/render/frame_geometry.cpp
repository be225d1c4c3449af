// Placement of the scene's meshes at a frame time.
#include "refhost/render/frame_geometry.h"

#include <algorithm>
#include <cmath>

#include "host/object_info.h"
#include "refhost/render/mesh_normals.h"

namespace refhost {

Vec3 mat3_apply(const Mat3 &m, const double v[3]) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2],
          m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Mat3 mat3_transpose(const Mat3 &m) {
  return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
}

Mat3 mat3_inverse(const Mat3 &m) {
  // These are the cofactors of the first row. They give the determinant here and, scaled by 1 /
  // det, the first column of the inverse.
  double c00 = m[4] * m[8] - m[5] * m[7];
  double c01 = m[5] * m[6] - m[3] * m[8];
  double c02 = m[3] * m[7] - m[4] * m[6];
  double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  // A collapsed item (zero scale) keeps an identity inverse rather than
  // spreading infinities through every record.
  if (det == 0.0 || !std::isfinite(det)) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double k = 1.0 / det;
  return {c00 * k, (m[2] * m[7] - m[1] * m[8]) * k, (m[1] * m[5] - m[2] * m[4]) * k,
          c01 * k, (m[0] * m[8] - m[2] * m[6]) * k, (m[2] * m[3] - m[0] * m[5]) * k,
          c02 * k, (m[1] * m[6] - m[0] * m[7]) * k, (m[0] * m[4] - m[1] * m[3]) * k};
}

void frame_geometry_prepare(FrameGeometry &geometry, const Scene &scene) {
  // Starting afresh also clears placed, so the next placement fills every world array and reports
  // a move.
  geometry = FrameGeometry{};
  // The geometry points into the scene here and in each placed object, so the scene must outlive
  // it and its object list must not be reallocated.
  geometry.scene = &scene;
  geometry.objects.resize(scene.objects.size());
  for (size_t oi = 0; oi < scene.objects.size(); ++oi) {
    const Object &obj = scene.objects[oi];
    const Mesh &mesh = obj.mesh;
    PlacedObject &po = geometry.objects[oi];
    po.item = obj.item.id;
    po.object = &obj;
    po.casts_shadows = (obj.shadow_opts & HOST_OSHAD_CAST) != 0;
    po.receives_shadows = (obj.shadow_opts & HOST_OSHAD_RECEIVE) != 0;
    po.self_shadows = (obj.shadow_opts & HOST_OSHAD_SELF) != 0;

    MeshNormals normals = mesh_normals(mesh, scene.surfaces);
    po.face_normals = std::move(normals.face);
    po.corner_normals = std::move(normals.corner);
    po.single_sided.assign(mesh.polygons.size(), 0);
    for (size_t p = 0; p < mesh.polygons.size(); ++p) {
      const uint32_t s = mesh.polygons[p].surface;
      // Bit 2 of sidedness shows the back: a value of 3 gives 3 & 2 = 2, not single-sided, while 1
      // gives 0, single-sided. A surface index out of range counts as single-sided.
      const bool single = s >= scene.surfaces.size() || (scene.surfaces[s].sidedness & 2) == 0;
      po.single_sided[p] = single ? 1 : 0;
      geometry.any_single_sided = geometry.any_single_sided || single;
    }
  }
}

// Needs frame_geometry_prepare to have run, as it reads the scene pointer and face normals set
// there. Objects whose transform is unchanged keep their world data; the others are recomputed in
// full.
bool frame_geometry_place(FrameGeometry &geometry, double time) {
  const Scene &scene = *geometry.scene;
  bool moved = !geometry.placed;
  // The extent is rebuilt on each call and does not fall below 1, even for an empty or tiny scene.
  double extent = 1.0;
  for (PlacedObject &po : geometry.objects) {
    ItemXform x = item_transform(scene, po.item, time);
    Mat3 world;
    // The indices swap because linear holds one column per entry while world is row-major:
    // linear[1][0] goes to world[1].
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) world[r * 3 + c] = x.linear[c][r];
    // The comparison is exact and must come before xform and world are overwritten below.
    if (!geometry.placed || world != po.world || x.position != po.xform.position) moved = true;
    else {
      // An unmoved object still has to count towards the extent, which started again from 1.
      for (const Vec3 &p : po.world_points)
        for (int c = 0; c < 3; ++c) extent = std::max(extent, std::fabs(p[c]));
      continue;
    }
    po.xform = x;
    po.world = world;
    po.inverse = mat3_inverse(world);
    // The inverse transpose keeps normals perpendicular under uneven scale. With x doubled, the
    // edge (1, 1, 0) becomes (2, 1, 0) and the normal (1, -1, 0) becomes (0.5, -1, 0); their dot
    // product is still 0.
    po.normal_map = mat3_transpose(po.inverse);
    const auto &pts = po.object->mesh.points;
    po.world_points.resize(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
      double p[3] = {pts[i][0], pts[i][1], pts[i][2]};
      Vec3 w = mat3_apply(world, p);
      for (int c = 0; c < 3; ++c) {
        w[c] += x.position[c];
        extent = std::max(extent, std::fabs(w[c]));
      }
      po.world_points[i] = w;
    }
    // Face normals in world space, as every hit on the polygon reads them.
    po.world_face_normals.resize(po.face_normals.size());
    for (size_t p = 0; p < po.face_normals.size(); ++p) {
      const auto &fn = po.face_normals[p];
      double g[3] = {fn[0], fn[1], fn[2]};
      Vec3 n = mat3_apply(po.normal_map, g);
      double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // The map can change a normal's length, so it is made unit again; one with no usable length
      // becomes +z instead of a division by zero.
      if (l > 0.0) n = {n[0] / l, n[1] / l, n[2] / l};
      else n = {0.0, 0.0, 1.0};
      po.world_face_normals[p] = n;
    }
  }
  geometry.extent = extent;
  // Set only after the loop, which reads it for each object to know whether there is an earlier
  // placement to compare with.
  geometry.placed = true;
  return moved;
}

}  // namespace refhost

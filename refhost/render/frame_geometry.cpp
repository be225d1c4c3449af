// Placement of the scene's meshes at a frame time; smoothing of normals.
#include "refhost/render/frame_geometry.h"

#include <algorithm>
#include <cmath>

#include "host/object_info.h"

namespace refhost {

namespace {

std::array<double, 3> face_normal_of(const Mesh &mesh, const Polygon &poly) {
  auto p = [&](int i) {
    const auto &q = mesh.points[poly.v[i]];
    return std::array<double, 3>{q[0], q[1], q[2]};
  };
  // Newell's normal covers triangles and slightly bent quads alike.
  std::array<double, 3> n{0.0, 0.0, 0.0};
  for (int i = 0; i < poly.count; ++i) {
    auto a = p(i), b = p((i + 1) % poly.count);
    n[0] += (a[1] - b[1]) * (a[2] + b[2]);
    n[1] += (a[2] - b[2]) * (a[0] + b[0]);
    n[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (len <= 0.0) return {0.0, 0.0, 1.0};
  return {n[0] / len, n[1] / len, n[2] / len};
}

bool polygon_valid(const Mesh &mesh, const Polygon &poly) {
  if (poly.count != 3 && poly.count != 4) return false;
  for (int i = 0; i < poly.count; ++i)
    if (poly.v[i] >= mesh.points.size()) return false;
  return true;
}

}  // namespace

Vec3 mat3_apply(const Mat3 &m, const double v[3]) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2],
          m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Mat3 mat3_transpose(const Mat3 &m) {
  return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
}

Mat3 mat3_inverse(const Mat3 &m) {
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
  geometry = FrameGeometry{};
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

    size_t np = mesh.polygons.size();
    po.face_normals.assign(np, {0.0f, 0.0f, 1.0f});
    po.corner_normals.assign(np * 4, {0.0f, 0.0f, 1.0f});
    std::vector<std::array<double, 3>> fn(np, {0.0, 0.0, 1.0});
    // Polygons around every point, for smoothing.
    std::vector<uint32_t> start(mesh.points.size() + 1, 0), ring;
    for (size_t p = 0; p < np; ++p) {
      const Polygon &poly = mesh.polygons[p];
      if (!polygon_valid(mesh, poly)) continue;
      fn[p] = face_normal_of(mesh, poly);
      for (int c = 0; c < 3; ++c) po.face_normals[p][c] = static_cast<float>(fn[p][c]);
      for (int i = 0; i < poly.count; ++i) ++start[poly.v[i] + 1];
    }
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    ring.resize(start.back());
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t p = 0; p < np; ++p) {
      const Polygon &poly = mesh.polygons[p];
      if (!polygon_valid(mesh, poly)) continue;
      for (int i = 0; i < poly.count; ++i) ring[fill[poly.v[i]]++] = static_cast<uint32_t>(p);
    }
    // A corner's normal averages the faces around its point whose normals
    // lie within the surface's smoothing angle of its own face's normal;
    // surfaces with no smoothing keep the face normal.
    for (size_t p = 0; p < np; ++p) {
      const Polygon &poly = mesh.polygons[p];
      if (!polygon_valid(mesh, poly)) continue;
      const Surface *surf = poly.surface < scene.surfaces.size() ? &scene.surfaces[poly.surface] : nullptr;
      double angle = surf ? surf->smoothing_angle : 0.0;
      for (int i = 0; i < poly.count; ++i) {
        std::array<double, 3> sum = fn[p];
        if (angle > 0.0) {
          double limit = std::cos(std::min(angle, 3.14159265358979));
          sum = {0.0, 0.0, 0.0};
          uint32_t pt = poly.v[i];
          for (uint32_t k = start[pt]; k < start[pt + 1]; ++k) {
            uint32_t q = ring[k];
            if (mesh.polygons[q].surface != poly.surface) continue;
            double d = fn[q][0] * fn[p][0] + fn[q][1] * fn[p][1] + fn[q][2] * fn[p][2];
            if (q == p || d >= limit)
              for (int c = 0; c < 3; ++c) sum[c] += fn[q][c];
          }
        }
        double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        if (len <= 0.0) sum = fn[p], len = 1.0;
        for (int c = 0; c < 3; ++c) po.corner_normals[p * 4 + i][c] = static_cast<float>(sum[c] / len);
      }
    }
  }
}

bool frame_geometry_place(FrameGeometry &geometry, double time) {
  const Scene &scene = *geometry.scene;
  bool moved = !geometry.placed;
  double extent = 1.0;
  for (PlacedObject &po : geometry.objects) {
    ItemXform x = item_transform(scene, po.item, time);
    Mat3 world;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) world[r * 3 + c] = x.linear[c][r];
    if (!geometry.placed || world != po.world || x.position != po.xform.position) moved = true;
    else {
      for (const Vec3 &p : po.world_points)
        for (int c = 0; c < 3; ++c) extent = std::max(extent, std::fabs(p[c]));
      continue;
    }
    po.xform = x;
    po.world = world;
    po.inverse = mat3_inverse(world);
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
      if (l > 0.0) n = {n[0] / l, n[1] / l, n[2] / l};
      else n = {0.0, 0.0, 1.0};
      po.world_face_normals[p] = n;
    }
  }
  geometry.extent = extent;
  geometry.placed = true;
  return moved;
}

}  // namespace refhost

// Built-in meshes. Polygons are built in a convenient order and then turned
// to face away from the centre (or +Y for the plane), so the winding rule
// lives in one place.
#include "refhost/scene/primitives.h"

#include <algorithm>
#include <cmath>

#include "host/object_info.h"

namespace refhost {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Collects points, polygons and UVs for one mesh. Points come first, then polygons that index
// them, then any corner UVs; orient() runs last, since polygons added after it would keep whatever
// winding they were built with.
struct MeshBuilder {
  Mesh mesh;
  VMap *uv = nullptr;

  explicit MeshBuilder(const std::string &uv_name) {
    mesh.vmaps.push_back(VMap{HOST_VMAP_TXUV, uv_name, 2, {}, {}, {}, {}});
    // This pointer refers to an element of mesh.vmaps, so adding another map could leave it
    // dangling, and a copied builder would still point into the mesh it was copied from.
    uv = &mesh.vmaps.back();
  }

  // Position, UV and set flag are appended together, which keeps the map's point arrays in step
  // with mesh.points. The returned index is what polygon() takes.
  uint32_t point(double x, double y, double z, float u, float v) {
    mesh.points.push_back({static_cast<float>(x), static_cast<float>(y),
                           static_cast<float>(z)});
    uv->point_values.push_back(u);
    uv->point_values.push_back(v);
    uv->point_set.push_back(1);
    return static_cast<uint32_t>(mesh.points.size() - 1);
  }

  size_t polygon(std::initializer_list<uint32_t> v, uint32_t surface) {
    Polygon p;
    p.count = static_cast<uint8_t>(v.size());
    std::copy(v.begin(), v.end(), p.v.begin());
    p.surface = surface;
    mesh.polygons.push_back(p);
    return mesh.polygons.size() - 1;
  }

  // Gives one corner of a polygon its own UV (seams, poles).
  void corner_uv(size_t polygon, int corner, float u, float v) {
    // The corner arrays are created on first use and grow to cover the polygons that exist now, so
    // the polygon must be added before its corner UVs.
    size_t slots = mesh.polygons.size() * 4;
    if (uv->corner_set.size() < slots) {
      uv->corner_set.resize(slots, 0);
      uv->corner_values.resize(slots * 2, 0.0f);
    }
    size_t slot = polygon * 4 + corner;
    uv->corner_set[slot] = 1;
    uv->corner_values[slot * 2] = u;
    uv->corner_values[slot * 2 + 1] = v;
  }

  // Cross product of two edges from corner 0. It is not normalised, since orient() needs only the
  // sign of a dot product.
  std::array<double, 3> normal(const Polygon &p) const {
    const auto &a = mesh.points[p.v[0]];
    const auto &b = mesh.points[p.v[1]];
    const auto &c = mesh.points[p.v[2]];
    double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
            e1[0] * e2[1] - e1[1] * e2[0]};
  }

  // Reverses a polygon's corners (and their own UVs) in place.
  void flip(size_t index) {
    // Reversing turns (0, 1, 2, 3) into (3, 2, 1, 0), which swaps the front side but also changes
    // which corner comes first. The corner UVs must follow or they would end up on other points.
    Polygon &p = mesh.polygons[index];
    std::reverse(p.v.begin(), p.v.begin() + p.count);
    if (uv->corner_set.size() >= (index + 1) * 4) {
      std::reverse(uv->corner_set.begin() + index * 4,
                   uv->corner_set.begin() + index * 4 + p.count);
      // Corners swap in pairs from the outside in. For a triangle only 0 and 2 change places and
      // the middle one stays.
      for (int c = 0; c < p.count / 2; ++c) {
        int d = p.count - 1 - c;
        std::swap(uv->corner_values[(index * 4 + c) * 2],
                  uv->corner_values[(index * 4 + d) * 2]);
        std::swap(uv->corner_values[(index * 4 + c) * 2 + 1],
                  uv->corner_values[(index * 4 + d) * 2 + 1]);
      }
    }
  }

  // Turns every polygon to face along `outward(centroid)`.
  template <class F>
  void orient(F outward) {
    for (size_t i = 0; i < mesh.polygons.size(); ++i) {
      const Polygon &p = mesh.polygons[i];
      std::array<double, 3> centre{0.0, 0.0, 0.0};
      for (int c = 0; c < p.count; ++c)
        for (int k = 0; k < 3; ++k) centre[k] += mesh.points[p.v[c]][k] / p.count;
      auto n = normal(p);
      auto o = outward(centre);
      // A dot product of exactly 0, as for a polygon without area, leaves the winding as built.
      if (n[0] * o[0] + n[1] * o[1] + n[2] * o[2] < 0.0) flip(i);
    }
    // Maps without any corner values stay per point only.
    if (uv->corner_set.size() < mesh.polygons.size() * 4 &&
        !uv->corner_set.empty()) {
      uv->corner_set.resize(mesh.polygons.size() * 4, 0);
      uv->corner_values.resize(mesh.polygons.size() * 8, 0.0f);
    }
  }

  // A grid of quads from `origin` along `a` (u) and `b` (v).
  void grid(const Vec3 &origin, const Vec3 &a, const Vec3 &b, int na, int nb,
            uint32_t surface) {
    // Adds (na + 1) * (nb + 1) new points with UVs from 0 to 1, so grids never share points. Both
    // counts must be at least 1, because they are divisors below; the callers clamp them.
    uint32_t base = static_cast<uint32_t>(mesh.points.size());
    for (int j = 0; j <= nb; ++j)
      for (int i = 0; i <= na; ++i) {
        double fu = static_cast<double>(i) / na, fv = static_cast<double>(j) / nb;
        point(origin[0] + a[0] * fu + b[0] * fv, origin[1] + a[1] * fu + b[1] * fv,
              origin[2] + a[2] * fu + b[2] * fv, static_cast<float>(fu),
              static_cast<float>(fv));
      }
    // Points lie row by row along `a`. With na = 2 a row has 3 points, so at(1, 1) is base + 4.
    auto at = [&](int i, int j) { return base + static_cast<uint32_t>(j * (na + 1) + i); };
    for (int j = 0; j < nb; ++j)
      for (int i = 0; i < na; ++i)
        polygon({at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)}, surface);
  }
};

}  // namespace

Mesh primitive_plane(double width, double depth, int segments_x, int segments_z,
                     uint32_t surface, const std::string &uv_name) {
  MeshBuilder b(uv_name);
  // Zero or negative segment counts are raised to 1, giving a single quad.
  int nx = std::max(1, segments_x), nz = std::max(1, segments_z);
  b.grid({-width / 2, 0.0, -depth / 2}, {width, 0.0, 0.0}, {0.0, 0.0, depth}, nx,
         nz, surface);
  b.orient([](const std::array<double, 3> &) { return std::array<double, 3>{0, 1, 0}; });
  return std::move(b.mesh);
}

Mesh primitive_box(const Vec3 &size, const std::array<int, 3> &segments,
                   uint32_t surface, const std::string &uv_name) {
  // The six grids keep their own points along the shared edges, so each face has a full 0 to 1 UV
  // square. With one segment per axis that makes 24 points and 6 quads.
  MeshBuilder b(uv_name);
  double hx = size[0] / 2, hy = size[1] / 2, hz = size[2] / 2;
  int nx = std::max(1, segments[0]), ny = std::max(1, segments[1]),
      nz = std::max(1, segments[2]);
  // Each face seen from outside: u to the right, v upward (top and bottom:
  // v toward +Z and -Z).
  b.grid({hx, -hy, -hz}, {0, 0, 2 * hz}, {0, 2 * hy, 0}, nz, ny, surface);   // +X
  b.grid({-hx, -hy, hz}, {0, 0, -2 * hz}, {0, 2 * hy, 0}, nz, ny, surface);  // -X
  b.grid({-hx, hy, -hz}, {2 * hx, 0, 0}, {0, 0, 2 * hz}, nx, nz, surface);   // +Y
  b.grid({-hx, -hy, hz}, {2 * hx, 0, 0}, {0, 0, -2 * hz}, nx, nz, surface);  // -Y
  b.grid({hx, -hy, hz}, {-2 * hx, 0, 0}, {0, 2 * hy, 0}, nx, ny, surface);   // +Z
  b.grid({-hx, -hy, -hz}, {2 * hx, 0, 0}, {0, 2 * hy, 0}, nx, ny, surface);  // -Z
  // The box is centred on the origin, so a polygon's centroid itself points outward from its face.
  b.orient([](const std::array<double, 3> &c) { return c; });
  return std::move(b.mesh);
}

Mesh primitive_sphere(double radius, int segments, int rings, uint32_t surface,
                      const std::string &uv_name) {
  MeshBuilder b(uv_name);
  // The smallest sphere has 3 segments and 2 rings: two caps of triangles around one ring of
  // points, with no quads between.
  int s = std::max(3, segments), r = std::max(2, rings);
  auto ring_point = [&](int i, int j) {  // j in 1..r-1
    // theta runs down from +Y and phi starts at +Z and turns toward +X. The poles are left out
    // because sin(theta) is 0 there and all s points would coincide.
    double theta = kPi * j / r, phi = 2.0 * kPi * i / s;
    double rho = radius * std::sin(theta);
    return b.point(rho * std::sin(phi), radius * std::cos(theta), rho * std::cos(phi),
                   static_cast<float>(static_cast<double>(i) / s),
                   static_cast<float>(1.0 - static_cast<double>(j) / r));
  };
  uint32_t north = b.point(0.0, radius, 0.0, 0.5f, 1.0f);
  std::vector<uint32_t> ring;  // (r - 1) rings of s points
  for (int j = 1; j < r; ++j)
    for (int i = 0; i < s; ++i) ring.push_back(ring_point(i, j));
  uint32_t south = b.point(0.0, -radius, 0.0, 0.5f, 0.0f);
  // j counts from 1, and i wraps so that the last column closes onto the first. With s = 4, at(4,
  // 2) is ring[4], the same point as at(0, 2).
  auto at = [&](int i, int j) { return ring[(j - 1) * s + (i % s)]; };

  for (int i = 0; i < s; ++i) {
    // The wrapped points carry u = 0, but the last column needs 1 on its right side. With s = 4 it
    // runs from 0.75 to 1; without corner UVs it would run from 0.75 back to 0.
    float u0 = static_cast<float>(static_cast<double>(i) / s);
    float u1 = static_cast<float>(static_cast<double>(i + 1) / s);
    // All cap triangles share one pole point, so each gives that corner the u of its own column's
    // middle: 0.125 for the first of 4 columns.
    float um = static_cast<float>((i + 0.5) / s);
    float v1 = static_cast<float>(1.0 - 1.0 / r);
    size_t p = b.polygon({north, at(i, 1), at(i + 1, 1)}, surface);
    b.corner_uv(p, 0, um, 1.0f);
    b.corner_uv(p, 1, u0, v1);
    b.corner_uv(p, 2, u1, v1);
    for (int j = 1; j + 1 < r; ++j) {
      float va = static_cast<float>(1.0 - static_cast<double>(j) / r);
      float vb = static_cast<float>(1.0 - static_cast<double>(j + 1) / r);
      size_t q = b.polygon({at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)},
                           surface);
      b.corner_uv(q, 0, u0, va);
      b.corner_uv(q, 1, u0, vb);
      b.corner_uv(q, 2, u1, vb);
      b.corner_uv(q, 3, u1, va);
    }
    // The last ring has j = r - 1, so its v of 1 - (r - 1) / r comes to 1 / r.
    float vl = static_cast<float>(1.0 / r);
    size_t t = b.polygon({south, at(i + 1, r - 1), at(i, r - 1)}, surface);
    b.corner_uv(t, 0, um, 0.0f);
    b.corner_uv(t, 1, u1, vl);
    b.corner_uv(t, 2, u0, vl);
  }
  b.orient([](const std::array<double, 3> &c) { return c; });
  return std::move(b.mesh);
}

}  // namespace refhost

// Face and smoothed corner normals of a mesh, in time linear in its size.
#include "refhost/render/mesh_normals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>

namespace refhost {

namespace {

using Normal = std::array<double, 3>;

// Up to this many polygons around a point, every corner there compares its
// polygon with each of the others directly (the cost per corner is bounded
// by it). Ordinary meshes stay below it, poles of finely divided spheres
// included; above it the polygons are first gathered into groups.
constexpr size_t kPairwiseLimit = 256;
// Up to this many distinct (surface, normal) pairs around a point the groups
// are exact; beyond it normals are gathered by direction into cells of a
// cube map (kCells a side), so that the tests per corner stay bounded.
constexpr size_t kExactGroupLimit = 256;
constexpr int kCells = 8;

Normal face_normal_of(const Mesh &mesh, const Polygon &poly) {
  auto p = [&](int i) {
    const auto &q = mesh.points[poly.v[i]];
    return Normal{q[0], q[1], q[2]};
  };
  // Newell's normal covers triangles and slightly bent quads alike.
  Normal n{0.0, 0.0, 0.0};
  for (int i = 0; i < poly.count; ++i) {
    auto a = p(i), b = p((i + 1) % poly.count);
    n[0] += (a[1] - b[1]) * (a[2] + b[2]);
    n[1] += (a[2] - b[2]) * (a[0] + b[0]);
    n[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // Also catches a normal made of infinities or NaN (points too far out).
  if (!(len > 0.0) || !std::isfinite(len)) return {0.0, 0.0, 1.0};
  return {n[0] / len, n[1] / len, n[2] / len};
}

bool polygon_valid(const Mesh &mesh, const Polygon &poly) {
  if (poly.count != 3 && poly.count != 4) return false;
  for (int i = 0; i < poly.count; ++i)
    if (poly.v[i] >= mesh.points.size()) return false;
  return true;
}

double dot(const Normal &a, const Normal &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The cube-map cell of a direction: its dominant axis and sign, then the
// other two components over the dominant one, each cut into kCells.
int direction_cell(const Normal &n) {
  int axis = 0;
  for (int c = 1; c < 3; ++c)
    if (std::fabs(n[c]) > std::fabs(n[axis])) axis = c;
  const double major = std::fabs(n[axis]);
  int cell = axis * 2 + (n[axis] < 0.0 ? 1 : 0);
  for (int c = 0; c < 3; ++c) {
    if (c == axis) continue;
    double t = major > 0.0 ? (n[c] / major + 1.0) * 0.5 : 0.5;
    cell = cell * kCells + std::clamp(static_cast<int>(t * kCells), 0, kCells - 1);
  }
  return cell;
}

// Bitwise identity of normals, so that sorting never meets a NaN order.
std::array<uint64_t, 3> normal_bits(const Normal &n) {
  std::array<uint64_t, 3> b;
  std::memcpy(b.data(), n.data(), sizeof b);
  return b;
}

// The polygons around every point: ring[start[p] .. start[p + 1]) in
// increasing polygon order, a polygon listed once per corner it has there.
struct PointRings {
  std::vector<uint32_t> start, ring;
};

PointRings point_rings(const Mesh &mesh, const std::vector<uint8_t> &valid) {
  PointRings r;
  r.start.assign(mesh.points.size() + 1, 0);
  const size_t np = mesh.polygons.size();
  for (size_t p = 0; p < np; ++p) {
    if (!valid[p]) continue;
    const Polygon &poly = mesh.polygons[p];
    for (int i = 0; i < poly.count; ++i) ++r.start[poly.v[i] + 1];
  }
  for (size_t i = 1; i < r.start.size(); ++i) r.start[i] += r.start[i - 1];
  r.ring.resize(r.start.back());
  std::vector<uint32_t> fill(r.start.begin(), r.start.end() - 1);
  for (size_t p = 0; p < np; ++p) {
    if (!valid[p]) continue;
    const Polygon &poly = mesh.polygons[p];
    for (int i = 0; i < poly.count; ++i) r.ring[fill[poly.v[i]]++] = static_cast<uint32_t>(p);
  }
  return r;
}

// The smoothing limit (cosine of the angle) of a polygon's surface; none
// (below -1, never met) when the surface does not smooth.
struct SmoothingLimits {
  const Mesh &mesh;
  const std::vector<Surface> &surfaces;
  bool smooths(uint32_t polygon) const { return angle(polygon) > 0.0; }
  double angle(uint32_t polygon) const {
    uint32_t s = mesh.polygons[polygon].surface;
    return s < surfaces.size() ? surfaces[s].smoothing_angle : 0.0;
  }
  double limit(uint32_t polygon) const {
    return std::cos(std::min(angle(polygon), 3.14159265358979));
  }
};

// The unnormalised smoothed sum for every ring entry of one crowded point
// (`sums[k]` for ring entry start + k). Polygons of one surface with
// bitwise equal normals form one class, whose members all get the same sum;
// classes are compared with groups (the classes themselves, or their
// direction cells when there are too many), never polygon with polygon.
void crowded_point_sums(const std::vector<uint32_t> &ring, uint32_t begin, uint32_t end,
                        const Mesh &mesh, const std::vector<Normal> &fn,
                        const SmoothingLimits &limits, std::vector<Normal> &sums) {
  const uint32_t k = end - begin;
  std::vector<uint32_t> order(k);
  std::iota(order.begin(), order.end(), 0u);
  auto surface_of = [&](uint32_t e) { return mesh.polygons[ring[begin + e]].surface; };
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    uint32_t sa = surface_of(a), sb = surface_of(b);
    if (sa != sb) return sa < sb;
    return normal_bits(fn[ring[begin + a]]) < normal_bits(fn[ring[begin + b]]);
  });
  // Classes: runs of equal (surface, normal) in that order.
  struct Class {
    uint32_t surface, count, group, first;  // first: a ring entry of it
    Normal n;
  };
  std::vector<Class> classes;
  std::vector<uint32_t> class_of(k);
  for (uint32_t i = 0; i < k; ++i) {
    uint32_t e = order[i];
    const Normal &n = fn[ring[begin + e]];
    if (classes.empty() || classes.back().surface != surface_of(e) ||
        normal_bits(classes.back().n) != normal_bits(n))
      classes.push_back(Class{surface_of(e), 0, 0, e, n});
    ++classes.back().count;
    class_of[e] = static_cast<uint32_t>(classes.size() - 1);
  }
  // Groups, in surface order like the classes, with the range of each
  // surface's groups.
  struct Group {
    uint32_t surface;
    Normal sum, dir;
  };
  std::vector<Group> groups;
  if (classes.size() <= kExactGroupLimit) {
    for (Class &c : classes) {
      c.group = static_cast<uint32_t>(groups.size());
      groups.push_back(Group{c.surface, {c.n[0] * c.count, c.n[1] * c.count, c.n[2] * c.count}, c.n});
    }
  } else {
    std::vector<uint32_t> by_cell(classes.size());
    std::vector<int> cell(classes.size());
    for (size_t c = 0; c < classes.size(); ++c) cell[c] = direction_cell(classes[c].n);
    std::iota(by_cell.begin(), by_cell.end(), 0u);
    std::stable_sort(by_cell.begin(), by_cell.end(), [&](uint32_t a, uint32_t b) {
      if (classes[a].surface != classes[b].surface) return classes[a].surface < classes[b].surface;
      return cell[a] < cell[b];
    });
    for (size_t i = 0; i < by_cell.size(); ++i) {
      Class &c = classes[by_cell[i]];
      bool fresh = i == 0 || classes[by_cell[i - 1]].surface != c.surface ||
                   cell[by_cell[i - 1]] != cell[by_cell[i]];
      if (fresh) groups.push_back(Group{c.surface, {0.0, 0.0, 0.0}, c.n});
      Group &g = groups.back();
      for (int j = 0; j < 3; ++j) g.sum[j] += c.n[j] * c.count;
      c.group = static_cast<uint32_t>(groups.size() - 1);
    }
    // A cell is tested by its mean direction (its first normal when the
    // members cancel out).
    for (Group &g : groups) {
      double len = std::sqrt(dot(g.sum, g.sum));
      if (len > 0.0 && std::isfinite(len)) g.dir = {g.sum[0] / len, g.sum[1] / len, g.sum[2] / len};
    }
  }
  // Each class sums the groups of its surface within its angle, its own
  // group always.
  std::vector<Normal> class_sum(classes.size(), Normal{0.0, 0.0, 0.0});
  size_t g0 = 0;
  for (size_t ci = 0; ci < classes.size(); ++ci) {
    const Class &c = classes[ci];
    while (groups[g0].surface != c.surface) ++g0;
    Normal &sum = class_sum[ci];
    const uint32_t polygon = ring[begin + c.first];
    if (limits.smooths(polygon)) {
      const double limit = limits.limit(polygon);
      for (size_t g = g0; g < groups.size() && groups[g].surface == c.surface; ++g)
        if (g == c.group || dot(groups[g].dir, c.n) >= limit)
          for (int j = 0; j < 3; ++j) sum[j] += groups[g].sum[j];
    }
  }
  for (uint32_t e = 0; e < k; ++e) sums[begin + e] = class_sum[class_of[e]];
}

}  // namespace

MeshNormals mesh_normals(const Mesh &mesh, const std::vector<Surface> &surfaces) {
  const size_t np = mesh.polygons.size();
  MeshNormals out;
  out.face.assign(np, {0.0f, 0.0f, 1.0f});
  out.corner.assign(np * 4, {0.0f, 0.0f, 1.0f});
  std::vector<Normal> fn(np, {0.0, 0.0, 1.0});
  std::vector<uint8_t> valid(np, 0);
  for (size_t p = 0; p < np; ++p) {
    const Polygon &poly = mesh.polygons[p];
    if (!polygon_valid(mesh, poly)) continue;
    valid[p] = 1;
    fn[p] = face_normal_of(mesh, poly);
    for (int c = 0; c < 3; ++c) out.face[p][c] = static_cast<float>(fn[p][c]);
  }
  const PointRings rings = point_rings(mesh, valid);
  const SmoothingLimits limits{mesh, surfaces};

  // Crowded points get their sums per ring entry up front.
  std::vector<Normal> crowded;
  for (size_t pt = 0; pt < mesh.points.size(); ++pt) {
    const uint32_t b = rings.start[pt], e = rings.start[pt + 1];
    if (e - b <= kPairwiseLimit) continue;
    if (crowded.empty()) crowded.resize(rings.ring.size());
    crowded_point_sums(rings.ring, b, e, mesh, fn, limits, crowded);
  }

  // A corner's normal averages the polygons around its point whose normals
  // lie within the surface's smoothing angle of its own polygon's normal;
  // surfaces with no smoothing keep the face normal.
  for (size_t p = 0; p < np; ++p) {
    if (!valid[p]) continue;
    const Polygon &poly = mesh.polygons[p];
    const bool smooth = limits.smooths(static_cast<uint32_t>(p));
    const double limit = smooth ? limits.limit(static_cast<uint32_t>(p)) : 0.0;
    for (int i = 0; i < poly.count; ++i) {
      // A normal the mesh's file gives for this corner is the artist's:
      // it is kept as it is (made unit), not smoothed again.
      const size_t slot = p * 4 + static_cast<size_t>(i);
      if (slot < mesh.corner_normal_set.size() && mesh.corner_normal_set[slot] &&
          slot < mesh.corner_normals.size()) {
        const auto &a = mesh.corner_normals[slot];
        const double l = std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]);
        if (l > 0.0 && std::isfinite(l)) {
          for (int c = 0; c < 3; ++c) out.corner[slot][c] = static_cast<float>(a[c] / l);
          continue;
        }
      }
      Normal sum = fn[p];
      if (smooth) {
        const uint32_t pt = poly.v[i];
        const uint32_t b = rings.start[pt], e = rings.start[pt + 1];
        if (e - b > kPairwiseLimit) {
          // The ring is in polygon order: find this polygon's entry.
          auto at = std::lower_bound(rings.ring.begin() + b, rings.ring.begin() + e,
                                     static_cast<uint32_t>(p));
          sum = crowded[static_cast<size_t>(at - rings.ring.begin())];
        } else {
          sum = {0.0, 0.0, 0.0};
          for (uint32_t k = b; k < e; ++k) {
            uint32_t q = rings.ring[k];
            if (mesh.polygons[q].surface != poly.surface) continue;
            double d = fn[q][0] * fn[p][0] + fn[q][1] * fn[p][1] + fn[q][2] * fn[p][2];
            if (q == p || d >= limit)
              for (int c = 0; c < 3; ++c) sum[c] += fn[q][c];
          }
        }
      }
      double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
      if (len <= 0.0) sum = fn[p], len = 1.0;
      for (int c = 0; c < 3; ++c) out.corner[p * 4 + i][c] = static_cast<float>(sum[c] / len);
    }
  }
  return out;
}

}  // namespace refhost

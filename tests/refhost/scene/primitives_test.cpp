// Built-in meshes: counts, outward faces and their "TXUV" maps.
#include "refhost/scene/primitives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "host/object_info.h"

namespace refhost {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Cross product of the first two edges, not normalised because callers use just its sign. A quad's
// fourth corner is not looked at, and a triangle without area gives zero, which fails the test for
// facing outward.
Vec3 normal_of(const Mesh &m, const Polygon &p) {
  const auto &a = m.points[p.v[0]], &b = m.points[p.v[1]], &c = m.points[p.v[2]];
  double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  return {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
          e1[0] * e2[1] - e1[1] * e2[0]};
}

// The average of the polygon's corners, used as the direction away from the origin.
Vec3 centre_of(const Mesh &m, const Polygon &p) {
  Vec3 c{0, 0, 0};
  for (int i = 0; i < p.count; ++i)
    for (int k = 0; k < 3; ++k) c[k] += m.points[p.v[i]][k] / p.count;
  return c;
}

// One shape with its expected counts. The mesh is built by a function, so construction happens
// inside the running test and not while the cases are being registered.
struct PrimitiveCase {
  const char *name;
  std::function<Mesh()> make;
  size_t points, polygons;
  bool outward_from_centre;  // else faces +Y
  float max_u_span;          // one segment's width: no polygon wraps the map
};

class PrimitiveTest : public ::testing::TestWithParam<PrimitiveCase> {};

TEST_P(PrimitiveTest, CountsFacesAndUVs) {
  const PrimitiveCase &c = GetParam();
  Mesh m = c.make();
  EXPECT_EQ(m.points.size(), c.points);
  EXPECT_EQ(m.polygons.size(), c.polygons);
  const VMap *uv = mesh_find_vmap(m, HOST_VMAP_TXUV, "uv");
  ASSERT_NE(uv, nullptr);
  EXPECT_EQ(uv->dim, 2);
  for (size_t i = 0; i < m.polygons.size(); ++i) {
    const Polygon &p = m.polygons[i];
    ASSERT_TRUE(p.count == 3 || p.count == 4);
    // Each case passes 7 as the surface, a value that cannot be mistaken for a default of 0.
    EXPECT_EQ(p.surface, 7u);
    // Checked before normal_of and centre_of use these indices to read the points.
    for (int k = 0; k < p.count; ++k) ASSERT_LT(p.v[k], m.points.size());
    Vec3 n = normal_of(m, p), ctr = centre_of(m, p);
    // The box and sphere are centred on the origin, so the vector to a polygon's centre points out
    // of the shape. The plane has no inside and must face up.
    Vec3 out = c.outward_from_centre ? ctr : Vec3{0, 1, 0};
    EXPECT_GT(n[0] * out[0] + n[1] * out[1] + n[2] * out[2], 0.0) << c.name << " polygon " << i;
    // Every corner has a UV in [0, 1], and no polygon spans more than its
    // segment (none wraps across the sphere's seam).
    float umin = 2, umax = -1;
    for (int k = 0; k < p.count; ++k) {
      float v[2];
      ASSERT_TRUE(vmap_corner_value(*uv, m, static_cast<uint32_t>(i), k, v));
      EXPECT_GE(v[0], 0.0f);
      EXPECT_LE(v[0], 1.0f);
      EXPECT_GE(v[1], 0.0f);
      EXPECT_LE(v[1], 1.0f);
      umin = std::min(umin, v[0]);
      umax = std::max(umax, v[0]);
    }
    // A sphere polygon that wrapped round the seam would hold u values such as 0.875 and 0, a span
    // of 0.875 against the allowed 1/8. The small margin is for float rounding.
    EXPECT_LE(umax - umin, c.max_u_span + 1e-6f) << c.name << " polygon " << i;
  }
}

// The plane of 2 by 3 segments has 3 * 4 = 12 points. The sphere has two poles and three rings of
// 8, with no doubled points at the seam, so the u of 1 there has to be stored per corner. Its caps
// are 8 triangles each, with two bands of 8 quads between them.
INSTANTIATE_TEST_SUITE_P(
    All, PrimitiveTest,
    ::testing::Values(
        PrimitiveCase{"plane", [] { return primitive_plane(2.0, 4.0, 2, 3, 7, "uv"); }, 12, 6,
                      false, 0.5f},
        PrimitiveCase{"box", [] { return primitive_box({1, 2, 3}, {1, 2, 1}, 7, "uv"); },
                      // faces: +-X (nz=1, ny=2): 6 points, 2 quads; +-Y (1x1): 4, 1;
                      // +-Z (1x2): 6, 2
                      2 * 6 + 2 * 4 + 2 * 6, 2 * 2 + 2 * 1 + 2 * 2, true, 1.0f},
        PrimitiveCase{"sphere", [] { return primitive_sphere(1.5, 8, 4, 7, "uv"); },
                      2 + 8 * 3, 8 * 2 + 8 * 2, true, 1.0f / 8}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PrimitiveGeometryTest, SphereAndPlaneMeasures) {
  Mesh s = primitive_sphere(1.5, 16, 8, 0, "uv");
  for (const auto &p : s.points)
    EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.5, 1e-5);
  Mesh pl = primitive_plane(2.0, 4.0, 1, 1, 0, "uv");
  float minx = 9, maxx = -9, minz = 9, maxz = -9;
  for (const auto &p : pl.points) {
    EXPECT_FLOAT_EQ(p[1], 0.0f);
    minx = std::min(minx, p[0]);
    maxx = std::max(maxx, p[0]);
    minz = std::min(minz, p[2]);
    maxz = std::max(maxz, p[2]);
  }
  EXPECT_FLOAT_EQ(minx, -1.0f);
  EXPECT_FLOAT_EQ(maxx, 1.0f);
  EXPECT_FLOAT_EQ(minz, -2.0f);
  EXPECT_FLOAT_EQ(maxz, 2.0f);
  // The plane maps X to u and Z to v.
  const VMap *uv = mesh_find_vmap(pl, HOST_VMAP_TXUV, "uv");
  for (uint32_t i = 0; i < pl.points.size(); ++i) {
    float v[2];
    ASSERT_TRUE(vmap_point_value(*uv, i, v));
    // X runs from -1 to 1 and Z from -2 to 2, so adding half the size and dividing by the size
    // gives 0 to 1.
    EXPECT_FLOAT_EQ(v[0], (pl.points[i][0] + 1.0f) / 2.0f);
    EXPECT_FLOAT_EQ(v[1], (pl.points[i][2] + 2.0f) / 4.0f);
  }
}

TEST(PrimitiveGeometryTest, SphereUVFollowsLongitudeAndLatitude) {
  Mesh s = primitive_sphere(1.0, 12, 6, 0, "uv");
  const VMap *uv = mesh_find_vmap(s, HOST_VMAP_TXUV, "uv");
  for (uint32_t i = 0; i < s.points.size(); ++i) {
    const auto &p = s.points[i];
    float v[2];
    ASSERT_TRUE(vmap_point_value(*uv, i, v));
    // v is 1 at the top pole, 0.5 at the equator and 0 at the bottom. The clamp is needed because
    // rounding can put y just outside -1 to 1, where acos gives NaN.
    EXPECT_NEAR(v[1], 1.0 - std::acos(std::clamp<double>(p[1], -1, 1)) / kPi, 1e-5);
    // A pole has no longitude, so its u is left unchecked. With six bands the nearest ring lies at
    // y = cos 30 degrees, about 0.866, so no other points are passed over.
    if (std::fabs(p[1]) < 0.999f) {
      double phi = std::atan2(p[0], p[2]);
      // atan2 gives -pi to pi while u runs once round from +Z through +X. A point on -X has -pi /
      // 2, which becomes 3 * pi / 2 and so u = 0.75.
      if (phi < 0) phi += 2 * kPi;
      EXPECT_NEAR(v[0], phi / (2 * kPi), 1e-5);
    }
  }
}

}  // namespace
}  // namespace refhost

// Smoothed corner normals at points shared by very many polygons: the same
// answers as at ordinary points, and a long OBJ face that once took minutes.
#include "refhost/render/mesh_normals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "refhost/scene/obj_loader.h"

namespace refhost {
namespace {

constexpr double kPi = 3.14159265358979323846;

void expect_normal(const std::array<float, 3> &n, double x, double y, double z, double tol,
                   const std::string &where) {
  EXPECT_NEAR(n[0], x, tol) << where;
  EXPECT_NEAR(n[1], y, tol) << where;
  EXPECT_NEAR(n[2], z, tol) << where;
}

Surface smoothing(double degrees) {
  Surface s;
  s.smoothing_angle = degrees * kPi / 180.0;
  return s;
}

// "f 1 2 3 1 2 3 ..." with 100 000 corners: a fan of degenerate and flat
// triangles that all share the same three points.
TEST(MeshNormals, LongRepeatedObjFaceGetsSoundNormals) {
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
  for (int i = 0; i < 33334; ++i) text += " 1 2 3";
  const Mesh mesh = obj_parse(text + "\n", "long.obj", ".").mesh;
  ASSERT_EQ(mesh.polygons.size(), 100000u);
  const MeshNormals n = mesh_normals(mesh, {smoothing(89.5)});
  ASSERT_EQ(n.corner.size(), mesh.polygons.size() * 4);
  for (size_t p = 0; p < mesh.polygons.size(); ++p)
    for (int i = 0; i < 3; ++i) {
      const auto &c = n.corner[p * 4 + i];
      ASSERT_TRUE(c[0] == 0.0f && c[1] == 0.0f && c[2] == 1.0f)
          << "polygon " << p << " corner " << i << ": " << c[0] << " " << c[1] << " " << c[2];
    }
}

// Two fans of `count` triangles around the origin, one in the z = 0 plane
// and one in a plane tilted 60 degrees about x, the first on surface 0 and
// the second on `second_surface`. The origin is shared by all of them.
Mesh two_fans(int count, uint32_t second_surface) {
  Mesh m;
  m.points.push_back({0.0f, 0.0f, 0.0f});
  const double tilt = 60.0 * kPi / 180.0;
  for (int fan = 0; fan < 2; ++fan) {
    const uint32_t first = static_cast<uint32_t>(m.points.size());
    for (int i = 0; i <= count; ++i) {
      // Half a disc, so that neighbouring triangles all face the same way.
      double a = kPi * i / count, x = std::cos(a), y = std::sin(a);
      if (fan == 0)
        m.points.push_back({static_cast<float>(x), static_cast<float>(y), 0.0f});
      else
        m.points.push_back({static_cast<float>(x), static_cast<float>(y * std::cos(tilt)),
                            static_cast<float>(y * std::sin(tilt))});
    }
    for (int i = 0; i < count; ++i) {
      Polygon p;
      p.count = 3;
      p.v = {0, first + i, first + i + 1, 0};
      p.surface = fan == 0 ? 0 : second_surface;
      m.polygons.push_back(p);
    }
  }
  return m;
}

// Fans of 20 triangles stay on the direct path; fans of 600 put 1200
// polygons around the origin. Both must give the same normals there.
TEST(MeshNormals, CrowdedPointAveragesAsAnOrdinaryOne) {
  struct Case {
    int count;
    double degrees;
    bool two_surfaces;
    bool averaged;  // origin corners get the mean of the two planes
  };
  const Case cases[] = {
      {20, 45.0, false, false},  {600, 45.0, false, false}, {20, 89.5, false, true},
      {600, 89.5, false, true},  {20, 89.5, true, false},   {600, 89.5, true, false},
      {600, 0.0, false, false},
  };
  // The tilted plane's normal: (0, -sin 60, cos 60).
  const double by = -std::sin(60.0 * kPi / 180.0), bz = std::cos(60.0 * kPi / 180.0);
  for (const Case &c : cases) {
    const Mesh mesh = two_fans(c.count, c.two_surfaces ? 1 : 0);
    const MeshNormals n = mesh_normals(mesh, {smoothing(c.degrees), smoothing(c.degrees)});
    const double len = std::sqrt(by * by + (1.0 + bz) * (1.0 + bz));
    for (size_t p = 0; p < mesh.polygons.size(); ++p) {
      const bool tilted = p >= static_cast<size_t>(c.count);
      const std::string where = "count " + std::to_string(c.count) + ", angle " +
                                std::to_string(c.degrees) + ", polygon " + std::to_string(p);
      if (c.averaged)
        expect_normal(n.corner[p * 4], 0.0, by / len, (1.0 + bz) / len, 1e-5, where);
      else if (tilted)
        expect_normal(n.corner[p * 4], 0.0, by, bz, 1e-5, where);
      else
        expect_normal(n.corner[p * 4], 0.0, 0.0, 1.0, 1e-6, where);
    }
  }
}

// A shallow cone of 2000 sides: every triangle at the apex has its own
// normal, all within 34 degrees of each other, so a smoothing angle of
// 89.5 degrees averages all of them into the axis.
TEST(MeshNormals, ConeApexOfManyDistinctNormalsAveragesToTheAxis) {
  const int sides = 2000;
  Mesh m;
  m.points.push_back({0.0f, 0.0f, 0.3f});
  for (int i = 0; i < sides; ++i) {
    double a = 2.0 * kPi * i / sides;
    m.points.push_back({static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f});
  }
  for (int i = 0; i < sides; ++i) {
    Polygon p;
    p.count = 3;
    p.v = {0, static_cast<uint32_t>(1 + i), static_cast<uint32_t>(1 + (i + 1) % sides), 0};
    m.polygons.push_back(p);
  }
  const MeshNormals n = mesh_normals(m, {smoothing(89.5)});
  for (int p = 0; p < sides; ++p) {
    expect_normal(n.corner[p * 4], 0.0, 0.0, 1.0, 1e-4, "apex of polygon " + std::to_string(p));
    // Away from the apex a corner sees two neighbours at most.
    const auto &f = n.face[p];
    const auto &rim = n.corner[p * 4 + 1];
    EXPECT_GT(f[0] * rim[0] + f[1] * rim[1] + f[2] * rim[2], 0.999f) << p;
  }
}

}  // namespace
}  // namespace refhost

// Smoothed corner normals within the surface's smoothing angle, and the
// per-frame placement that tells the tracer when to rebuild.
#include "refhost/render/frame_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "refhost/scene/primitives.h"
#include "tests/refhost/render/render_scenes.h"

namespace refhost {
namespace {

// A cube whose faces share its eight corner points (smoothing follows
// shared points), every face turned outward.
Mesh shared_cube(uint32_t surface) {
  Mesh m;
  // The three low bits of the index pick the signs of x, y and z, so point 5 is (1, -1, 1).
  for (int i = 0; i < 8; ++i)
    m.points.push_back({(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f});
  // Each row walks round its face, but not always in the outward direction. The loop below
  // corrects that.
  const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
  for (const auto &f : faces) {
    Polygon poly;
    poly.count = 4;
    poly.surface = surface;
    for (int i = 0; i < 4; ++i) poly.v[i] = static_cast<uint32_t>(f[i]);
    const auto &a = m.points[poly.v[0]], &b = m.points[poly.v[1]], &c = m.points[poly.v[2]];
    float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    float centre[3] = {0, 0, 0};
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) centre[k] += m.points[poly.v[i]][k];
    // The cube is centred on the origin, so the sum of a face's corners points outward. Face {0,
    // 1, 3, 2} has normal (0, 0, 4) and corner sum (0, 0, -4), a negative product, so it becomes
    // {0, 2, 3, 1} with its normal along -Z.
    if (n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2] < 0) std::swap(poly.v[1], poly.v[3]);
    m.polygons.push_back(poly);
  }
  return m;
}

struct SmoothCase {
  double angle_degrees;
  bool corners_averaged;  // box corners get the mean of their three faces
};

class BoxSmoothing : public ::testing::TestWithParam<SmoothCase> {};

TEST_P(BoxSmoothing, NormalsAverageOnlyWithinTheAngle) {
  Scene s = test::base_scene(4, 4, 30.0);
  uint32_t surf = test::add_surface(s, "Box", {1, 1, 1});
  s.surfaces[surf].smoothing_angle = GetParam().angle_degrees * test::kPi / 180.0;
  test::add_object(s, "Box", shared_cube(surf), {0, 0, 0});
  scene_assign_ids(s);
  FrameGeometry g;
  frame_geometry_prepare(g, s);
  const PlacedObject &po = g.objects[0];
  const Mesh &mesh = s.objects[0].mesh;
  ASSERT_EQ(mesh.polygons.size(), 6u);
  for (size_t p = 0; p < mesh.polygons.size(); ++p) {
    const auto &fn = po.face_normals[p];
    for (int i = 0; i < mesh.polygons[p].count; ++i) {
      // Corner normals are stored four to a polygon, whatever its corner count.
      const auto &cn = po.corner_normals[p * 4 + i];
      const auto &pt = mesh.points[mesh.polygons[p].v[i]];
      for (int c = 0; c < 3; ++c) {
        // The three faces at a corner have axis normals with the signs of the point's coordinates.
        // Their mean, scaled to unit length, has components of plus or minus 0.577. Without
        // averaging a corner keeps its face's normal.
        float expect = GetParam().corners_averaged ? (pt[c] > 0 ? 1.0f : -1.0f) / std::sqrt(3.0f) : fn[c];
        EXPECT_NEAR(cn[c], expect, 1e-6) << "polygon " << p << " corner " << i;
      }
    }
  }
}

// Neighbouring faces of a cube meet at 90 degrees, so 89.5 and 90.5 bracket the threshold.
INSTANTIATE_TEST_SUITE_P(Angles, BoxSmoothing,
                         ::testing::Values(SmoothCase{0.0, false}, SmoothCase{89.5, false},
                                           SmoothCase{90.5, true}));

TEST(FramePlacement, ReportsMovementOnlyWhenSomethingMoved) {
  Scene s = test::base_scene(4, 4, 30.0);
  s.render.fps = 1.0;
  uint32_t surf = test::add_surface(s, "S", {1, 1, 1});
  test::add_object(s, "Still", primitive_plane(1, 1, 1, 1, surf, "uv"), {0, 0, 0});
  Object &moving = test::add_object(s, "Moving", primitive_plane(1, 1, 1, 1, surf, "uv"), {0, 0, 0});
  // Moves x from 0 at time 0 to 4 at time 2, and so to 2 at time 1.
  moving.item.position[0].keys = {{0.0, 0.0, false}, {2.0, 4.0, false}};
  scene_assign_ids(s);
  FrameGeometry g;
  frame_geometry_prepare(g, s);
  // Each call is compared with the placement left in g by the one before, so the order of these
  // checks matters.
  EXPECT_TRUE(frame_geometry_place(g, 0.0));   // first placement
  EXPECT_FALSE(frame_geometry_place(g, 0.0));  // same time: nothing moved
  EXPECT_TRUE(frame_geometry_place(g, 1.0));
  // Subtracting the mesh point leaves just the object's offset, halfway between the two keys.
  EXPECT_NEAR(g.objects[1].world_points[0][0] - s.objects[1].mesh.points[0][0], 2.0, 1e-12);
  EXPECT_FALSE(frame_geometry_place(g, 1.0));
  // Time 3 moves the object from 2 to 4, and time 5 finds it still at 4, so the second call makes
  // the whole expression false.
  EXPECT_FALSE(frame_geometry_place(g, 3.0) && frame_geometry_place(g, 5.0));  // held after the last key
}

}  // namespace
}  // namespace refhost

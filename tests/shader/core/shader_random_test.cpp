// The per-point seed: the same point always draws the same numbers, and
// nearby points on any plane draw different ones.
#include "shader/core/shader_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// The planes are chosen to defeat simple mixing: on x + y + z = 1 a plain sum of coordinates is
// nearly constant, and on x = y an XOR of the first two cancels u.
TEST(PointSeed, NearbyPointsOnAnyPlaneGetTheirOwnSeeds) {
  struct Plane {
    const char *name;
    // Grid spacing; indices run 0 to 63, so z = 3 spans just 63e-6 while x = -2 spans 31.5.
    double step;
    // A point of the plane from two grid coordinates.
    void (*point)(double u, double v, double p[3]);
  } planes[] = {
      {"x + y + z = 1", 0.01,
       [](double u, double v, double p[3]) { p[0] = u; p[1] = v; p[2] = 1.0 - u - v; }},
      {"z = 3", 1e-6, [](double u, double v, double p[3]) { p[0] = u; p[1] = v; p[2] = 3.0; }},
      {"x = -2", 0.5, [](double u, double v, double p[3]) { p[0] = -2.0; p[1] = u; p[2] = v; }},
      {"x = y", 1e-3, [](double u, double v, double p[3]) { p[0] = u; p[1] = u; p[2] = v; }},
  };
  for (const Plane &plane : planes) {
    std::set<uint32_t> seeds;
    for (int i = 0; i < 64; ++i)
      for (int j = 0; j < 64; ++j) {
        double p[3];
        plane.point(i * plane.step, j * plane.step, p);
        seeds.insert(shader_random_point_seed(p));
      }
    // The set drops duplicates, so one collision among the 4096 points leaves 4095 and fails.
    // Seeds may repeat between planes, since each starts a new set.
    EXPECT_EQ(seeds.size(), 64u * 64u) << plane.name;
  }
}

TEST(PointSeed, TheSamePointAlwaysGetsTheSameSeed) {
  const double p[3] = {0.1, -0.2, 3.5};
  const double q[3] = {0.1, -0.2, 3.5};
  EXPECT_EQ(shader_random_point_seed(p), shader_random_point_seed(q));
  // 0.0 and -0.0 compare equal but differ in their sign bit, so hashing the raw bits would split
  // one point into two seeds.
  const double zero[3] = {0.0, 0.0, 1.0}, minus_zero[3] = {-0.0, 0.0, 1.0};
  EXPECT_EQ(shader_random_point_seed(zero), shader_random_point_seed(minus_zero));
  // One non-finite coordinate is enough to give the fixed seed 0.
  const double bad[3] = {0.0, NAN, 1.0}, inf[3] = {INFINITY, 0.0, 0.0};
  EXPECT_EQ(shader_random_point_seed(bad), 0u);
  EXPECT_EQ(shader_random_point_seed(inf), 0u);
}

}  // namespace

/*
 * Runs the vector helpers on small hand-worked inputs, among them degenerate ones such as a zero
 * vector, a parallel pair and a zero divisor, and compares components within an absolute
 * tolerance.
 */
#include "shader/core/vector_helpers.h"

#include <numbers>
#include <gtest/gtest.h>

#include <cmath>

namespace {

void expect_vec(const double v[3], double x, double y, double z, double tol = 1e-12) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

TEST(VectorHelpers, NormalisingZeroOrRejectingAParallelVectorGivesZAxis) {
  double zero[3] = {0, 0, 0};
  vec_normalize(zero);
  expect_vec(zero, 0, 0, 1);
  double along[3] = {0, 2, 0};
  const double n[3] = {0, 1, 0};
  // Removing the part along n from (0, 2, 0) leaves nothing to normalise, so the call returns
  // false yet still leaves a usable unit vector.
  EXPECT_FALSE(vec_reject_normalize(along, n));
  expect_vec(along, 0, 0, 1);
  double below[3] = {1, -1, 0};
  EXPECT_TRUE(vec_reject_normalize(below, n));
  expect_vec(below, 1, 0, 0);
}

TEST(VectorHelpers, ComponentSquareRootsClampNegativesAndDivideByZeroIsANoOp) {
  double v[3] = {-0.25, 0.25, 4};
  vec_sqrt_components(v);
  expect_vec(v, 0, 0.5, 2);
  double w[3] = {1, 2, 3};
  vec_divide(w, 0.0);
  expect_vec(w, 1, 2, 3);
  vec_divide(w, 2.0);
  expect_vec(w, 0.5, 1, 1.5);
}

TEST(VectorHelpers, FilterTintStrengthZeroScalesStrengthOneMultipliesByFilter) {
  const double f[3] = {0.5, 0.25, 1.0};
  // Each channel is s * (1 + k * (f - 1)): with k = 0.5, s = 1 and f = 0.25 that is 0.625.
  struct Case {
    double k, s, r, g, b;
  } cases[] = {{0.0, 2.0, 2.0, 2.0, 2.0}, {1.0, 1.0, 0.5, 0.25, 1.0}, {0.5, 1.0, 0.75, 0.625, 1.0}};
  for (const Case &c : cases) {
    double col[3] = {1, 1, 1};
    filter_tint(col, f, c.k, c.s);
    expect_vec(col, c.r, c.g, c.b);
    double out[3];
    filter_tint_to(out, f, c.k, c.s);
    expect_vec(out, c.r, c.g, c.b);
  }
}

TEST(VectorHelpers, SphericalDirectionsAndTangentFramesAreOrthonormal) {
  const double u[3] = {1, 0, 0}, a[3] = {0, 0, 1}, w[3] = {0, 1, 0};
  double d[3];
  // A first angle of 0 gives the axis a whatever the second angle is; at pi/2 the second angle
  // turns from u towards w.
  vec_from_spherical(u, a, w, 0.0, 1.0, d);
  expect_vec(d, 0, 0, 1);
  vec_from_spherical(u, a, w, std::numbers::pi / 2, std::numbers::pi / 2, d);
  expect_vec(d, 0, 1, 0);
  const double n[3] = {0, 0, 1}, r[3] = {1, 1, -1};
  double t[3], b[3];
  EXPECT_TRUE(tangent_frame(n, r, t, b));
  EXPECT_NEAR(vec_dot(t, n), 0, 1e-12);
  EXPECT_NEAR(vec_dot(b, n), 0, 1e-12);
  EXPECT_NEAR(vec_dot(t, b), 0, 1e-12);
  EXPECT_NEAR(vec_length(b), 1, 1e-12);
}

TEST(VectorHelpers, BasisRotateTurnsThePairInItsPlane) {
  double a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
  // A quarter turn takes a onto the old b and b onto the negated old a, so both results must come
  // from the values before the call.
  basis_rotate(a, b, std::numbers::pi / 2);
  expect_vec(a, 0, 1, 0);
  expect_vec(b, -1, 0, 0);
}

}  // namespace

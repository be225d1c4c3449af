/*
 * Checks how a sampling pattern is sized and walked: first the ring count and nominal total, then
 * the directions handed out for a ring until the generator returns zero. A helper drives one ring
 * to its end with fixed axes, so the polar angle can be read straight from the z component. The
 * counter and azimuth carry the progress between calls and start at zero for each ring.
 */
#include "shader/engines/sampling.h"

#include <gtest/gtest.h>

#include <cmath>

#include "shader/core/shader_random.h"

namespace {

TEST(Sampling, RingAndTotalCounts) {
  // With r rings the total is 6 r^2 for pattern 0 and 3 r^2 for pattern 1, so 16 rings give 1536
  // and 768. Zero rings still count as one sample, and a negative quality gives zero rings.
  struct Case {
    int pattern, quality, spread, rings, total;
  } cases[] = {
      {1, 16, 1, 16, 768}, {0, 16, 1, 16, 1536}, {0, 16, 100, 2, 24}, {0, 1, 100, 1, 6},
      {1, 0, 1, 0, 1},     {3, -2, 1, 0, 1},
  };
  for (const Case &c : cases) {
    const int rings = sample_ring_count(c.pattern, c.quality, c.spread);
    EXPECT_EQ(rings, c.rings) << c.pattern << " " << c.quality << " " << c.spread;
    EXPECT_EQ(sample_total_count(rings, c.pattern), c.total);
  }
}

int ring_samples(int pattern, int ring, int rings, int min_per_ring, double cone,
                 double *first_theta = nullptr) {
  const double Z[3] = {0, 0, 1}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
  double azimuth = 0.0, counter = 0.0, out[3];
  int n = 0;
  while (next_sample_direction({Z, X, Y, pattern, rings, 0, min_per_ring, cone}, ring, &counter,
                               &azimuth, out)) {
    if (n == 0 && first_theta) *first_theta = std::acos(out[2]);
    EXPECT_NEAR(out[0] * out[0] + out[1] * out[1] + out[2] * out[2], 1.0, 1e-12);
    ++n;
    // Ends the loop for a ring that never reports its end.
    if (n > 100000) break;
  }
  EXPECT_EQ(counter, n);
  return n;
}

TEST(Sampling, SpiderNetRingsHoldSixPerRingCount) {
  double theta = 0;
  EXPECT_EQ(ring_samples(0, 2, 3, 6, 1.2, &theta), 18);
  // Ring 2 of 3 lies at 2 x 1.2 x 0.495 / 3 = 0.396 radians.
  EXPECT_NEAR(theta, 2 * 1.2 * 0.495 / 3, 1e-12);
}

TEST(Sampling, AdaptiveRingsNeverFallBelowTheMinimum) {
  for (int ring = 1; ring <= 8; ++ring) EXPECT_GE(ring_samples(1, ring, 8, 6, 0.3), 6);
  EXPECT_EQ(ring_samples(1, 1, 8, 1, 0.3), 6);  // 2 pi sin(G) / G rounds down to 6
}

TEST(Sampling, RadiosityMinimumOfOneAllowsSingleSampleRings) {
  // One ring over the whole sphere: G = 2 pi x 0.495, and 2 pi sin(G) / G
  // truncates to 0, so the minimum per ring decides.
  const double cone = 2 * 3.141592653589793;
  EXPECT_EQ(ring_samples(1, 1, 1, 1, cone), 1);
  EXPECT_EQ(ring_samples(1, 1, 1, 6, cone), 6);
}

TEST(Sampling, CoarseModePutsTheOuterRingsOnTheFirst) {
  const double Z[3] = {0, 0, 1}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
  double azimuth = 0.0, counter = 0.0, out[3];
  // Ring 3 of 4 is requested, yet the expected angle is that of ring 1: 0.495 / 4 = 0.12375
  // instead of 0.37125.
  ASSERT_EQ(next_sample_direction({Z, X, Y, 1, 4, 1, 6, 1.0}, 3, &counter, &azimuth, out), 1);
  EXPECT_NEAR(std::acos(out[2]), 1.0 * 0.495 / 4, 1e-12);
}

TEST(Sampling, CentreSamplesForZeroConeRingZeroAndUnknownPatterns) {
  EXPECT_EQ(ring_samples(0, 0, 4, 6, 1.0), 1);
  EXPECT_EQ(ring_samples(1, 3, 4, 6, 0.0), 1);
  EXPECT_EQ(ring_samples(9, 3, 4, 6, 1.0), 1);
  double theta = 1;
  ring_samples(9, 3, 4, 6, 1.0, &theta);
  EXPECT_EQ(theta, 0.0);
}

TEST(Sampling, JitteredSamplesStayInTheirCellsAndDrawTwoNumbersEach) {
  shader_srand(77);
  const double Z[3] = {0, 0, 1}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
  const int rings = 4;
  const double cone = 1.0, G = cone * 0.495 / rings;
  for (int ring = 1; ring <= rings; ++ring) {
    double azimuth = 0.0, counter = 0.0, out[3];
    while (next_sample_direction({Z, X, Y, 3, rings, 0, 6, cone}, ring, &counter, &azimuth, out)) {
      const double theta = std::acos(out[2]);
      // A cell reaches half a ring spacing either way: G is 0.12375, so ring 1 spans 0.061875 to
      // 0.185625.
      EXPECT_GE(theta, (ring - 0.5) * G - 1e-9);
      EXPECT_LE(theta, (ring + 0.5) * G + 1e-9);
    }
  }
  // Two draws per jittered sample: a second generator stepped twice per
  // sample stays in lock step.
  shader_srand(5);
  double azimuth = 0.0, counter = 0.0, out[3];
  next_sample_direction({Z, X, Y, 2, rings, 0, 6, cone}, 1, &counter, &azimuth, out);
  // Both generators start from seed 5, so their third numbers agree when the sample has consumed
  // exactly two.
  ShaderRandom r{5};
  shader_random_next(r);
  shader_random_next(r);
  EXPECT_EQ(shader_rand(), shader_random_next(r));
}

}  // namespace

#include "filters/noise_reduction/nr_fast_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "filters/noise_reduction/nr_process.h"

namespace {

// The fast form stays within 2^-50 |ln v| of the logarithm (taken in long
// double, 11 more bits than log's) over random floats of every binade
// from the floor to the largest float and over the edges of the folding
// of m: the tap loops rely on half as much again (kNrLogSlack).
TEST(NrFastLog, StaysWithinItsBoundOfTheLogarithm) {
  std::mt19937 rng(29);
  std::uniform_int_distribution<uint32_t> bits(0x3A83126Fu, 0x7F7FFFFFu);  // 0.001 to the largest float
  const double floor = nr_log_floor();
  auto check = [&](float v) {
    const long double truth = std::log(static_cast<long double>(v));
    const double fast = nr_log_fast(v, floor);
    ASSERT_LE(std::fabs(static_cast<long double>(fast) - truth), 0x1p-50L * std::fabs(truth))
        << std::hexfloat << v << " gives " << fast;
  };
  for (int i = 0; i < 4000000; ++i) {
    const uint32_t b = bits(rng);
    float v;
    std::memcpy(&v, &b, sizeof(v));
    check(v);
  }
  // Around sqrt(2) and 1 in several binades, and colours near 1.
  for (int e = -9; e <= 9; ++e)
    for (const float m : {1.41421354f, 1.41421366f, 1.0f, 0.99999994f, 1.00000012f, 1.99999988f})
      check(std::ldexp(m, e));
  std::uniform_real_distribution<float> near_one(0.5f, 2.0f);
  for (int i = 0; i < 1000000; ++i) check(near_one(rng));
}

// Below the floor (and at it) the floor's own logarithm, log's; on every
// component the checked tap loops take over, a finite result.
TEST(NrFastLog, TheFloorIsLogsValue) {
  const double floor = nr_log_floor();
  EXPECT_EQ(floor, nr_log_component(0.0f));
  for (const float v : {0.0f, -0.0f, -2.5f, 0.0009999f, 1e-30f, 1e-45f, -std::numeric_limits<float>::infinity()}) {
    const double fast = nr_log_fast(v, floor);
    EXPECT_EQ(std::memcmp(&fast, &floor, sizeof(fast)), 0) << v;
  }
  // 0.001f lies just above the floor (0.0010000000475) and is not floored.
  const float first = 0.001f;
  EXPECT_NE(nr_log_fast(first, floor), floor);
  EXPECT_NEAR(nr_log_fast(first, floor), nr_log_component(first), 1e-14);
}

struct Sums {
  double fast, sizes;
  float log_e;  // the float of the sum from log's values
};

Sums sums_of(const float a[3], const float b[3]) {
  const double floor = nr_log_floor();
  Sums s{0.0, 0.0, 0.0f};
  double exact = 0.0;
  for (int c = 0; c < 3; ++c) {
    const double fa = nr_log_fast(a[c], floor), fb = nr_log_fast(b[c], floor);
    s.fast = s.fast + std::fabs(fa - fb);
    s.sizes = s.sizes + std::fabs(fa) + std::fabs(fb);
    exact = exact + std::fabs(nr_log_component(a[c]) - nr_log_component(b[c]));
  }
  s.log_e = static_cast<float>(exact);
  return s;
}

// Wherever the check settles a sum, its float is the one log's values
// give. Colours a few float steps apart give sums whose float the fast
// logarithms do change now and then: those the check must leave to log,
// and it settles nearly all sums of colours further apart.
TEST(NrFastLog, TheSettledSumsGiveLogsFloat) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> colour(0.0005f, 4.0f);
  std::uniform_int_distribution<int> steps(-3, 3);
  int differing = 0, settled_apart = 0, apart = 0;
  for (int i = 0; i < 600000; ++i) {
    float a[3], b[3];
    const bool near = i % 2 == 0;
    for (int c = 0; c < 3; ++c) {
      a[c] = colour(rng);
      b[c] = near ? a[c] : colour(rng);
      if (near)
        for (int k = steps(rng); k != 0; k += k > 0 ? -1 : 1) b[c] = std::nextafter(b[c], k > 0 ? 8.0f : 0.0f);
    }
    const Sums s = sums_of(a, b);
    const bool differs = static_cast<float>(s.fast) != s.log_e;
    differing += differs;
    const bool settled = nr_log_sum_settled(s.fast, s.sizes) != 0;
    if (settled) {
      ASSERT_EQ(static_cast<float>(s.fast), s.log_e) << std::hexfloat << a[0] << " " << b[0];
    }
    if (!near) {
      ++apart;
      settled_apart += settled;
    }
  }
  EXPECT_GT(differing, 100);  // the check has work to do
  EXPECT_GT(settled_apart, apart - apart / 1000);
}

TEST(NrFastLog, EqualColoursAndFloorsSettleAndNonFiniteSumsDoNot) {
  const float a[3] = {0.5f, 0.0f, 1e30f}, b[3] = {0.5f, -1.0f, 1e30f};  // 0 and -1 both at the floor
  const Sums s = sums_of(a, b);
  EXPECT_EQ(s.fast, 0.0);
  EXPECT_TRUE(nr_log_sum_settled(s.fast, s.sizes));
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(nr_log_sum_settled(inf, 3.0));
  EXPECT_FALSE(nr_log_sum_settled(inf, inf));
  EXPECT_FALSE(nr_log_sum_settled(std::nan(""), 1.0));
  EXPECT_FALSE(nr_log_sum_settled(std::nan(""), inf));
}

}  // namespace

#include "filters/noise_reduction/nr_colour_factor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

namespace {

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// Wherever the fast form vouches for its float, it is exp2's; it vouches
// for nearly every e, so the filter rarely calls exp2.
TEST(NrColourFactor, TheFastFormGivesExp2sFloatWheneverItVouchesForIt) {
  std::mt19937 rng(16);
  std::uniform_real_distribution<float> wide(0.0f, 80.0f), narrow(0.0f, 1.0f);
  std::uniform_int_distribution<uint32_t> bits(0, 0x42A00000u);  // every float in [0, 80]
  int vouched = 0;
  constexpr int kCount = 3000000;
  for (int i = 0; i < kCount; ++i) {
    float e;
    if (i % 3 == 0) {
      const uint32_t b = bits(rng);
      std::memcpy(&e, &b, sizeof(e));
    } else {
      e = i % 3 == 1 ? wide(rng) : narrow(rng);
    }
    bool exact = false;
    const float fast = nr_colour_factor_fast(e, exact);
    if (!exact) continue;
    ++vouched;
    ASSERT_TRUE(same_bits(fast, nr_colour_factor_exp2(e))) << std::hexfloat << e;
  }
  EXPECT_GT(vouched, kCount - 10);
}

struct SpecialCase {
  float e;
  bool exact;
  float factor;  // when exact
};

TEST(NrColourFactor, EdgesOfTheRange) {
  const float inf = std::numeric_limits<float>::infinity();
  const SpecialCase cases[] = {
      {0.0f, true, 1.0f},                 // equal colours
      {0.5f, true, 0.5f},                 // 4^-0.5
      {74.0f, true, 0x1p-148f},           // a subnormal factor
      {75.5f, true, 0.0f},                // below half the smallest float
      {287.0f, true, 0.0f},               // the largest e of finite colours
      {inf, false, 0.0f},                 // an infinite colour: exp2 says 0
      {std::numeric_limits<float>::quiet_NaN(), false, 0.0f},
  };
  for (const SpecialCase &c : cases) {
    bool exact = !c.exact;
    const float fast = nr_colour_factor_fast(c.e, exact);
    EXPECT_EQ(exact, c.exact) << c.e;
    if (c.exact) {
      EXPECT_TRUE(same_bits(fast, c.factor)) << c.e << " gives " << fast;
    }
  }
}

}  // namespace

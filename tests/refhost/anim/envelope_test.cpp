/*
 * Checks how an envelope turns keys into values: it interpolates, holds or falls back to a
 * constant depending on its keys and the time.
 */
#include "refhost/anim/envelope.h"

#include <gtest/gtest.h>

namespace {

using refhost::Envelope;

struct EnvelopeCase {
  const char *what;
  double time;
  double expected;
};

// Keys: 0 s -> 1 (linear), 1 s -> 3 (stepped), 2 s -> 10 (linear), 4 s -> 0.
Envelope sample_envelope() {
  Envelope env(7.0);
  // Keys are set out of time order, so the envelope has to order them itself. The last argument
  // marks a key as stepped, which affects the span after it.
  env.set_key(2.0, 10.0, false);
  env.set_key(0.0, 1.0, false);
  env.set_key(4.0, 0.0, false);
  env.set_key(1.0, 3.0, true);
  return env;
}

TEST(Envelope, ValueBetweenAndOutsideKeys) {
  // At 0.25 the value is 1 + 0.25 * (3 - 1) = 1.5; at 3.0, halfway from 10 to 0, it is 5.
  const EnvelopeCase cases[] = {
      {"before the first key holds the first key", -5.0, 1.0},
      {"on the first key", 0.0, 1.0},
      {"linear span, a quarter in", 0.25, 1.5},
      {"on the stepped key", 1.0, 3.0},
      {"stepped span holds its start", 1.5, 3.0},
      {"stepped span just before the next key", 1.999, 3.0},
      {"on the key after the stepped one", 2.0, 10.0},
      {"linear span downwards", 3.0, 5.0},
      {"on the last key", 4.0, 0.0},
      {"after the last key holds the last key", 100.0, 0.0},
  };
  const Envelope env = sample_envelope();
  for (const auto &c : cases) EXPECT_DOUBLE_EQ(env.value(c.time), c.expected) << c.what;
}

TEST(Envelope, WithoutKeysGivesTheConstantAtEveryTime) {
  Envelope env(0.25);
  for (double t : {-1.0, 0.0, 3.5}) EXPECT_EQ(env.value(t), 0.25);
  EXPECT_FALSE(env.animated());
}

TEST(Envelope, KeyAtAnExistingTimeReplacesItAndSetConstantClearsKeys) {
  Envelope env = sample_envelope();
  env.set_key(2.0, 20.0, false);
  EXPECT_EQ(env.keys().size(), 4u);
  // Halfway between the new 20 at 2 s and 0 at 4 s.
  EXPECT_DOUBLE_EQ(env.value(3.0), 10.0);
  env.set_constant(2.0);
  EXPECT_FALSE(env.animated());
  EXPECT_EQ(env.value(3.0), 2.0);
}

TEST(Envelope, SingleKeyHoldsEverywhere) {
  Envelope env(0.0);
  env.set_key(1.0, 4.0, true);
  for (double t : {-1.0, 1.0, 9.0}) EXPECT_EQ(env.value(t), 4.0);
}

}  // namespace

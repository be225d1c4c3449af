// The backdrop of material previews: black, the tilted check board and the
// sky-over-ground gradient.
#include "shader/engines/preview_environment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PreviewEnvironment, ColoursByBackgroundAndDirection) {
  // Completes a unit vector with y = -0.5, since 0.75 + 0.25 = 1. That direction lies between the
  // horizontal and straight down, so it tests a blended ground colour.
  const double s = std::sqrt(0.75);
  struct Case {
    int background;
    double d[3];
    double colour[3];
  } cases[] = {
      {0, {0, 1, 0}, {0, 0, 0}},
      {1, {0, 0, 1}, {0.8, 0.8, 0.8}},
      {1, {0, 1, 0}, {0.2, 0.2, 0.2}},
      {1, {0, -1, 0}, {0.2, 0.2, 0.2}},
      {1, {1, 0, 0}, {0.2, 0.2, 0.2}},
      {2, {0, 1, 0}, {0.1, 0.2, 0.4}},
      {2, {1, 0, 0}, {0.7, 0.8, 1.0}},
      {2, {0, -1, 0}, {0.4, 0.2, 0.1}},
      {2, {s, -0.5, 0}, {0.7, 0.5, 0.35}},
      {7, {0, 1, 0}, {0.1, 0.2, 0.4}},  // any other value: the gradient
  };
  for (const Case &c : cases) {
    // No expected channel is negative, so a channel the function failed to write would show up,
    // even for the black backdrop.
    double colour[3] = {-1, -1, -1};
    // The returned -1 is the distance that stands for a ray that hit nothing.
    EXPECT_EQ(preview_environment(c.background, c.d, colour), -1.0);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(colour[i], c.colour[i], 1e-12)
          << c.background << " (" << c.d[0] << ", " << c.d[1] << ", " << c.d[2] << ")";
  }
}

}  // namespace

/*
 * Checks the outline the handler draws around an object. A recorder callback takes the place of
 * the host's drawing call and collects each point with its coordinate system, and the points are
 * then tested against the ellipsoid equation.
 */
#include "extralight/sorvik_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/extralight/sorvik_test_host.h"

namespace {

using zeltest::SorvikHost;

struct Drawn {
  std::vector<std::array<double, 3>> points;
  std::vector<int> systems;
};

void draw_point(void *data, const double p[3], int csys) {
  auto *d = static_cast<Drawn *>(data);
  d->points.push_back({p[0], p[1], p[2]});
  d->systems.push_back(csys);
}

class SorvikDrawing : public SorvikHost {};

TEST_F(SorvikDrawing, AUnitCubeIsOutlinedByAnEllipsoidOfSemiAxesPointFiftyFive) {
  std::vector<std::array<float, 3>> corners;
  // Bits 0, 1 and 2 of i choose the signs of x, y and z, so i = 5 gives (0.5, -0.5, 0.5).
  for (int i = 0; i < 8; ++i)
    corners.push_back({i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
  zeltest::sorvik_add_object(scene_, "Cube", corners, {3, 0, 0});
  // A box off the origin is outlined about its own centre.
  std::vector<std::array<float, 3>> shifted = {{1, 2, 3}, {3, 3, 3}};
  zeltest::sorvik_add_object(scene_, "Slab", shifted);
  use_scene();
  // Each semi-axis is half the box's extent plus 0.05: Slab spans 2, 1 and 0, which gives 1.05,
  // 0.55 and 0.05, so even its flat side has a non-zero divisor below.
  struct Case {
    const char *object;
    double centre[3], axes[3];
  } cases[] = {{"Cube", {0, 0, 0}, {0.55, 0.55, 0.55}}, {"Slab", {2, 2.5, 3}, {1.05, 0.55, 0.05}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.object);
    ExtraLightObject *inst = create(item(c.object));
    Drawn drawn;
    HostCustomObjAccess access{};
    access.dispData = &drawn;
    access.point = draw_point;
    handler_.evaluate(inst, &access);
    // 544 points are 17 rings of 32.
    ASSERT_EQ(drawn.points.size(), 544u);
    for (size_t i = 0; i < drawn.points.size(); ++i) {
      double r = 0.0;
      for (int k = 0; k < 3; ++k) {
        const double u = (drawn.points[i][k] - c.centre[k]) / c.axes[k];
        r += u * u;
      }
      EXPECT_NEAR(r, 1.0, 1e-9) << i;
      EXPECT_EQ(drawn.systems[i], HOST_CSYS_OBJECT);
    }
    // The first ring is the top pole, repeated 32 times.
    EXPECT_NEAR(drawn.points[31][1], c.centre[1] + c.axes[1], 1e-12);
  }
}

}  // namespace

// Recognising the host's preview object from one of its points.
#include "shader/pipeline/preview_shading.h"

#include <gtest/gtest.h>

#include "host/shader_access.h"
#include "shader/pipeline/shade_point.h"

namespace {

// A position and a normal are enough to tell the shapes apart: a normal with a single non-zero
// component means a cube face, and the sphere is the answer for the rest.
TEST(PreviewRecognise, AxisNormalsAreCubeFacesOtherNormalsTheSphere) {
  struct Case {
    const char *name;
    double g[3], p[3];
    int mode;
    // For a cube, the position's magnitude along the normal's axis: 0.75 from (0.2, -0.3, -0.75).
    // For a sphere, the position's length: (0, 1.8, 2.4) gives 3.
    double size;
  } cases[] = {
      {"cube face +z", {0, 0, 1}, {0.2, -0.3, 0.5}, 2, 0.5},
      {"cube face -z", {0, 0, -1}, {0.2, -0.3, -0.75}, 2, 0.75},
      {"cube face +y", {0, 1, 0}, {0, 2, 0}, 2, 2.0},
      {"cube face -x", {-1, 0, 0}, {-1.5, 0.4, 0.1}, 2, 1.5},
      {"sphere", {0.6, 0, 0.8}, {0.6, 0, 0.8}, 1, 1.0},
      {"sphere of radius 3", {0, 0.6, 0.8}, {0, 1.8, 2.4}, 1, 3.0},
      {"sphere pole: taken for a cube face", {0, 1, 0}, {0, 1.25, 0}, 2, 1.25},
  };
  for (const Case &c : cases) {
    LWShaderAccess sa{};
    for (int i = 0; i < 3; ++i) {
      sa.gNorm[i] = c.g[i];
      sa.wPos[i] = c.p[i];
    }
    ShadePoint pt{};
    // Starting at 1 makes the cube cases prove that the call changes the mode.
    pt.preview_mode = 1;
    preview_recognise(&pt, &sa);
    EXPECT_EQ(pt.preview_mode, c.mode) << c.name;
    EXPECT_NEAR(pt.preview_size, c.size, 1e-12) << c.name;
  }
}

}  // namespace

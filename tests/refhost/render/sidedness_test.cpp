// Single-sided polygons are not seen from behind: a camera ray passes
// through to what lies beyond. Double-sided ones are shaded from either
// side with the normal turned toward the ray.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/scene_render.h"

namespace {

struct SideCase {
  const char *name;
  bool faces_camera;
  const char *sidedness;
  const char *scale;
  char expect;  // 'r' the red quad, 'g' the green wall behind it
};

void PrintTo(const SideCase &c, std::ostream *os) { *os << c.name; }

class Sidedness : public ::testing::TestWithParam<SideCase> {};

TEST_P(Sidedness, CameraSeesWhatTheSideAllows) {
  const SideCase c = GetParam();
  const std::string quad = c.faces_camera
                               ? "[[-1, -1, 0], [-1, 1, 0], [1, 1, 0], [1, -1, 0]]"
                               : "[[-1, -1, 0], [1, -1, 0], [1, 1, 0], [-1, 1, 0]]";
  const std::string scene = std::string(R"({"render": {"width": 9, "height": 9},
    "camera": {"position": [0, 0, -3], "hfov": 20},
    "ambient": {"intensity": 0},
    "lights": [{"type": "distant", "rotation": [0, 0, 0]}],
    "surfaces": [{"name": "Red", "color": [1, 0, 0], "sidedness": ")") + c.sidedness + R"("},
                 {"name": "Green", "color": [0, 1, 0], "diffuse": 0, "luminosity": 1}],
    "objects": [{"name": "Quad", "surface": "Red", "scale": )" + c.scale + R"(,
                 "mesh": {"points": )" + quad + R"(, "polygons": [[0, 1, 2, 3]]}},
                {"name": "Wall", "surface": "Green", "position": [0, 0, 3],
                 "mesh": {"points": [[-5, -5, 0], [-5, 5, 0], [5, 5, 0], [5, -5, 0]],
                          "polygons": [[0, 1, 2, 3]]}}]})";
  zeltest::SceneRender render("sidedness");
  const std::vector<float> rgb = render.render(scene).rgb();
  const size_t centre = (4 * 9 + 4) * 3;
  if (c.expect == 'r') {
    EXPECT_GT(rgb[centre], 0.5f) << c.name;
    EXPECT_LT(rgb[centre + 1], 0.01f) << c.name;
  } else {
    EXPECT_LT(rgb[centre], 0.01f) << c.name;
    EXPECT_NEAR(rgb[centre + 1], 1.0f, 1e-4f) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sides, Sidedness,
    ::testing::Values(SideCase{"front facing", true, "front", "[1, 1, 1]", 'r'},
                      SideCase{"single-sided from behind", false, "front", "[1, 1, 1]", 'g'},
                      SideCase{"double-sided from behind", false, "both", "[1, 1, 1]", 'r'},
                      // A mirroring scale keeps the side the normal gives.
                      SideCase{"mirrored, front facing", true, "front", "[-1, 1, 1]", 'r'},
                      SideCase{"mirrored, from behind", false, "front", "[-1, 1, 1]", 'g'}));

}  // namespace

// The camera's look-at and thin lens, seen in renders: a target lands in
// the middle of the image, and a luminous edge off the plane of focus
// blurs over the thin-lens disc diameter.
#include "refhost/render/camera_lens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "refhost/scene/scene_file.h"
#include "tests/support/scene_render.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string num(double v) { return std::to_string(v); }

// A white luminous half-plane x >= 0 at depth z, facing the camera.
std::string edge_scene(int width, int samples, double hfov, double aperture, double focus,
                       double z) {
  return R"({"render": {"width": )" + std::to_string(width) + R"(, "height": 4, "samples": )" +
         std::to_string(samples) + R"(, "threads": 4},
  "camera": {"hfov": )" + num(hfov) + R"(, "aperture": )" + num(aperture) +
         R"(, "focal_distance": )" + num(focus) + R"(},
  "ambient": {"intensity": 0},
  "surfaces": [{"name": "Glow", "color": [1, 1, 1], "diffuse": 0, "luminosity": 1}],
  "objects": [{"name": "Edge", "surface": "Glow",
    "mesh": {"points": [[0, -50, )" + num(z) + R"(], [0, 50, )" + num(z) + R"(], [100, 50, )" +
         num(z) + R"(], [100, -50, )" + num(z) + R"(]], "polygons": [[0, 1, 2, 3]]}}]})";
}

struct BlurCase {
  double aperture, focus, depth;
};

void PrintTo(const BlurCase &c, std::ostream *os) {
  *os << "aperture " << c.aperture << ", focus " << c.focus << ", depth " << c.depth;
}

class LensBlur : public ::testing::TestWithParam<BlurCase> {};

// The edge's spread across a row is the disc's line profile (variance R²/4)
// widened by the pixel box and the finite difference (1/6 pixel² together).
TEST_P(LensBlur, EdgeSpreadsOverTheThinLensDisc) {
  const BlurCase c = GetParam();
  const int width = 96;
  const double hfov = 40.0;
  zeltest::SceneRender render("camera_lens");
  const refhost::RenderBuffers b =
      render.render(edge_scene(width, 400, hfov, c.aperture, c.focus, c.depth));
  const std::vector<float> rgb = b.rgb();
  const int y = 2;
  std::vector<double> row(width);
  for (int x = 0; x < width; ++x) row[x] = rgb[(static_cast<size_t>(y) * width + x) * 3];
  double w = 0.0, mean = 0.0, second = 0.0;
  for (int x = 0; x + 1 < width; ++x) {
    const double d = row[x + 1] - row[x];
    const double at = x + 1.0;  // the boundary between pixels x and x + 1
    w += d;
    mean += d * at;
    second += d * at * at;
  }
  ASSERT_NEAR(w, 1.0, 0.02) << "the row should run from dark to fully lit";
  mean /= w;
  const double variance = second / w - mean * mean;
  const double measured = 4.0 * std::sqrt(std::max(0.0, variance - 1.0 / 6.0));
  const double pixels_per_unit = width / (2.0 * std::tan(hfov / 2.0 * kPi / 180.0));
  const double expected =
      2.0 * c.aperture * std::fabs(1.0 / c.focus - 1.0 / c.depth) * pixels_per_unit;
  EXPECT_NEAR(measured, expected, 1.0);
  // The blur is centred on where a pinhole sees the edge.
  EXPECT_NEAR(mean, width / 2.0, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Depths, LensBlur,
                         ::testing::Values(BlurCase{0.4, 2.0, 4.0},    // behind the focus
                                           BlurCase{0.3, 2.0, 1.25},   // in front of it
                                           BlurCase{0.4, 3.0, 3.0},    // on it: sharp
                                           BlurCase{0.0, 2.0, 4.0}));  // a pinhole

TEST(LensDisc, CoversTheUnitDiscEvenly) {
  // Concentric mapping of a grid: inside the disc, equal area per ring.
  const int n = 64;
  int inner = 0;
  double max_r = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double x, y;
      refhost::lens_disc_point((i + 0.5) / n, (j + 0.5) / n, x, y);
      const double r = std::hypot(x, y);
      max_r = std::max(max_r, r);
      if (r < std::sqrt(0.5)) ++inner;
    }
  EXPECT_LE(max_r, 1.0);
  EXPECT_NEAR(inner / double(n * n), 0.5, 0.02);
}

struct AimCase {
  const char *camera;
};

void PrintTo(const AimCase &c, std::ostream *os) { *os << c.camera; }

class LookAt : public ::testing::TestWithParam<AimCase> {};

// A small glowing ball at the target renders at the image's centre, and the
// camera's right axis stays square to the up vector.
TEST_P(LookAt, PutsTheTargetInTheMiddle) {
  const std::string scene = std::string(R"({"render": {"width": 41, "height": 41, "samples": 16},
    "camera": )") + GetParam().camera + R"(,
    "ambient": {"intensity": 0},
    "surfaces": [{"name": "Glow", "color": [1, 1, 1], "diffuse": 0, "luminosity": 1}],
    "objects": [{"name": "Ball", "position": [0.3, 0.5, 0.2], "surface": "Glow",
                 "mesh": {"primitive": "sphere", "radius": 0.15, "segments": [32, 16]}}]})";
  zeltest::SceneRender render("look_at");
  const refhost::RenderBuffers b = render.render(scene);
  const std::vector<float> rgb = b.rgb();
  double w = 0.0, cx = 0.0, cy = 0.0;
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 41; ++x) {
      const double v = rgb[(static_cast<size_t>(y) * 41 + x) * 3];
      w += v;
      cx += v * (x + 0.5);
      cy += v * (y + 0.5);
    }
  ASSERT_GT(w, 5.0) << "the ball is out of view";
  EXPECT_NEAR(cx / w, 20.5, 0.5);
  EXPECT_NEAR(cy / w, 20.5, 0.5);

  const refhost::Scene s = refhost::scene_parse(scene, "look_at.json");
  const refhost::Camera &cam = s.cameras.front();
  const refhost::ItemXform x = refhost::item_transform(s, cam.item.id, 0.0);
  const refhost::Vec3 up = cam.up;
  EXPECT_NEAR(x.right[0] * up[0] + x.right[1] * up[1] + x.right[2] * up[2], 0.0, 1e-9);
  EXPECT_GT(x.up[0] * up[0] + x.up[1] * up[1] + x.up[2] * up[2], 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, LookAt,
    ::testing::Values(
        AimCase{R"({"position": [3, 2, -4], "target": [0.3, 0.5, 0.2], "hfov": 30})"},
        // Its own rotation is overridden by the aim.
        AimCase{R"({"position": [-2, 0.5, 3], "rotation": [90, 40, 10],
                    "target": [0.3, 0.5, 0.2], "hfov": 30})"},
        // Looking down from above with +X as up.
        AimCase{R"({"position": [0.3, 4, 0.2], "target": [0.3, 0.5, 0.2], "up": [1, 0, 0],
                    "hfov": 30})"}));

TEST(CameraLens, SceneErrorsNameTheKey) {
  struct Case {
    const char *camera;
    const char *place;
  };
  const Case cases[] = {
      {R"({"up": [0, 1, 0]})", "/camera/up"},
      {R"({"target": [0, 0, 1], "up": [0, 0, 0]})", "/camera/up"},
      {R"({"aperture": 0.1})", "/camera"},
      {R"({"aperture": 0.1, "fstop": 2, "focal_distance": 1})", "/camera/fstop"},
      {R"({"fstop": 0.1, "focal_distance": 1})", "/camera/fstop"},
      {R"({"aperture": 0.1, "target": [0, 0, 0]})", "/camera/target"},
  };
  for (const Case &c : cases) {
    try {
      refhost::scene_parse(std::string(R"({"camera": )") + c.camera + "}", "s.json");
      ADD_FAILURE() << c.camera << " loaded";
    } catch (const refhost::SceneError &e) {
      EXPECT_NE(std::string(e.what()).find(std::string("s.json: ") + c.place + ":"),
                std::string::npos)
          << e.what();
    }
  }
  // A lens that focuses on its target.
  const refhost::Scene s = refhost::scene_parse(
      R"({"camera": {"position": [0, 0, -3], "target": [0, 4, 0], "fstop": 2.8}})", "s.json");
  EXPECT_DOUBLE_EQ(s.cameras.front().focal_distance, 5.0);
  EXPECT_GT(refhost::camera_lens_radius(s.cameras.front()), 0.0);
}

}  // namespace

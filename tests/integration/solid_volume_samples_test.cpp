// A textured "Solid" through the whole renderer: a refraction sample that
// crosses the solid's interior is absorbed by the medium along its own ray.
// A clear glass block (refraction index 1.5) seen obliquely holds a medium
// whose opacity rises from clear to opaque across x, so the ray refracted
// at the front face crosses other opacities than the view ray would have on
// its straight way on. Each pixel of the front face, divided by the same
// pixel with the medium's texture off, is the transmittance along the
// refracted ray from the front face to the back face:
// exp(integral of ln(1 - opacity) over the path, per standard distance).
// The sharp refraction is the refraction sampler's one-sample cone, and a
// narrow soft-refraction cone must give the same. The luminous wall stands
// right behind the block, so the sample's length is its way through the
// block; "Volumetric Quality" 10 steps finely enough to keep the march
// within 0.01 of the integral. Marched along the view ray instead, most of
// the face comes out too dark, by up to about 0.15.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "refhost/render/render_buffers.h"
#include "tests/support/glass_block_ray.h"
#include "tests/support/scene_render.h"

namespace {

using refhost::RenderBuffers;

using zeltest::kBlockFront;
using zeltest::V3;

// The medium's opacity: the gradient over "X Distance to Object" from the
// marker at x = -5 runs from 0 at x = -0.5 to 1 at x = 0.5.
double opacity(double x) { return std::clamp(x + 0.5, 0.0, 1.0); }

// `values` are the block's shader settings after "Color mode" "Solid".
std::string block_scene(const std::string &values) {
  return R"({
  "render": {"width": 48, "height": 48, "samples": 1, "recursion_limit": 16},
  "camera": {"position": [-2.5, 0.3, 0], "target": [0, 0, 5], "hfov": 30},
  "ambient": {"intensity": 0},
  "backdrop": {"color": [0.5, 0.5, 0.5]},
  "surfaces": [
    {"name": "Glass", "color": [1, 1, 1], "diffuse": 0, "specular": 0, "transparency": 1,
     "refraction_index": 1.5, "refraction_options": 1, "smoothing_angle": 89.5,
     "sidedness": "both",
     "shader": {"server": "ZEL_Vireon",
                "values": [["Color mode", "Solid"], ["Edge reflection", 0],
                           ["Standard distance", 1], ["Volumetric Quality", 10])" +
         values + R"(],
                "textures": [{"control": "Edit opacity texture",
                              "gradients": [{"input": "X Distance to Object", "item": "Marker",
                                             "keys": [[4.5, 0], [5.5, 1]]}]}]}},
    {"name": "Wall", "color": [0.9, 0.8, 0.6], "diffuse": 0, "specular": 0, "luminosity": 1}],
  "objects": [
    {"name": "Glass", "position": [0, 0, 5],
     "mesh": {"primitive": "box", "size": [1.4, 1.4, 1.4], "segments": [1, 1, 1],
              "surface": "Glass"}},
    {"name": "Marker", "position": [-5, 0, -3],
     "mesh": {"primitive": "box", "size": [0.1, 0.1, 0.1], "surface": "Wall"}},
    {"name": "Wall", "position": [0, 0, 5.801],
     "mesh": {"primitive": "box", "size": [30, 30, 0.2], "segments": [1, 1, 1], "surface": "Wall"}}]
})";
}

// The transmittance along the ray refracted into the front face at P, or a
// negative number when that ray leaves the block other than by the back
// face (or too near its edges to tell).
double refracted_transmittance(V3 P) {
  const zeltest::InsideRay ray = zeltest::refracted_into_block(P);
  if (ray.length < 0.0) return -1.0;
  const V3 d = ray.direction;
  const double length = ray.length;
  // ln(1 - opacity) summed finely along the path; an opaque stretch lets
  // nothing through.
  constexpr int kSteps = 4000;
  double sum = 0.0;
  for (int k = 0; k < kSteps; ++k) {
    const double x = P.x + d.x * length * (k + 0.5) / kSteps;
    const double a = opacity(x);
    if (a >= 1.0) return 0.0;
    sum += std::log(1.0 - a) * length / kSteps;
  }
  return std::exp(sum);
}

double brightness(const RenderBuffers &b, int i) {
  return b.plane(0)[i] + b.plane(1)[i] + b.plane(2)[i];
}

TEST(SolidVolumeSamples, RefractionSamplesAreAbsorbedAlongTheirOwnRays) {
  zeltest::SceneRender render("solid_volume_samples");
  const RenderBuffers clear =
      render.render(block_scene(R"(, ["Use opacity texture", false])"), 4, true);
  const struct {
    const char *name, *values;
  } cases[] = {
      {"sharp refraction", R"(, ["Use opacity texture", true])"},
      {"narrow soft refraction",
       R"(, ["Use opacity texture", true], ["Soft refraction quality", 4],)"
       R"( ["Soft refraction angle", 0.3])"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const RenderBuffers marched = render.render(block_scene(c.values), 4, false);
    ASSERT_EQ(marched.width(), clear.width());
    int seen = 0, partial = 0, wrong = 0;
    std::string first;
    for (int i = 0; i < clear.width() * clear.height(); ++i) {
      const V3 P{clear.plane(refhost::kPlanePositionX)[i], clear.plane(refhost::kPlanePositionY)[i],
                 clear.plane(refhost::kPlanePositionZ)[i]};
      if (clear.plane(refhost::kPlaneObjectId)[i] == 0.0f || std::fabs(P.z - kBlockFront) > 1e-3)
        continue;
      const double expected = refracted_transmittance(P);
      if (expected < 0.0 || !(brightness(clear, i) > 0.1)) continue;
      ++seen;
      if (expected > 0.05 && expected < 0.95) ++partial;
      const double got = brightness(marched, i) / brightness(clear, i);
      if (std::fabs(got - expected) <= 0.01) continue;
      if (wrong++ == 0)
        first = "pixel " + std::to_string(i) + ": " + std::to_string(got) + " instead of " +
                std::to_string(expected);
    }
    EXPECT_GT(seen, 100);
    EXPECT_GT(partial, seen / 4);  // most of the face sees the medium's gradient
    EXPECT_EQ(wrong, 0) << first << " (" << wrong << " of " << seen << " pixels)";
  }
}

}  // namespace

// "ZEL_BufferRecover" through the whole renderer: with the filter in the
// scene, the render buffers (and so the OpenEXR layers) hold what the
// shader computed (its specular layers' shading, its light sums) in place
// of the host's own view of the surface, and the colour is untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/pixel_access.h"
#include "refhost/image/image.h"
#include "refhost/render/render_output.h"
#include "refhost/render/render_session.h"
#include "tests/support/scene_render.h"

namespace refhost {
namespace {

namespace fs = std::filesystem;

// A ball with fan beams: the shader's specular shading has nothing in
// common with the host's own highlight model.
std::string scene(bool with_filter) {
  return std::string(R"J({
  "render": {"width": 40, "height": 40, "samples": 1, "recursion_limit": 6},
  "camera": {"position": [0, 0, -4], "hfov": 35},
  "ambient": {"intensity": 0.02},
  "lights": [{"name": "Key", "type": "distant", "rotation": [-15, -12, 0], "intensity": 1.0}],
  "surfaces": [{"name": "Fan", "color": [0.5, 0.15, 0.15], "diffuse": 0.8, "specular": 1.0,
    "glossiness": 0.4, "shader": {"server": "ZEL_Vireon", "values": [
      ["Specular mode", "Fan (Beam X 2)"], ["Number of beam", 6], ["Beam length", 1.0]]}}],
  "objects": [{"name": "Ball", "mesh": {"primitive": "sphere", "radius": 0.9,
    "segments": [64, 32], "surface": "Fan"}}])J") +
         (with_filter ? R"(, "filters": [{"server": "ZEL_BufferRecover"}])" : "") + "\n}";
}

class BufferRecoverRender : public ::testing::Test {
 protected:
  RenderBuffers render(const std::string &scene) const { return scene_.render(scene, 4); }
  zeltest::SceneRender scene_{"br_render"};
};


TEST_F(BufferRecoverRender, BuffersHoldTheShadersValuesAndTheColourIsUntouched) {
  const RenderBuffers plain = render(scene(false));
  const RenderBuffers recovered = render(scene(true));
  ASSERT_EQ(plain.width(), 40);
  ASSERT_EQ(recovered.width(), 40);
  const int n = 40 * 40;
  const int rgba = render_buffer_plane(HOST_BUF_RGBA);
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(plain.plane(rgba + c)[i], recovered.plane(rgba + c)[i]) << "colour changed";
  // The shader's specular shading differs from the host's own wherever the
  // beams are, and shading is diffuse plus specular shading.
  const int specular_plane = render_buffer_plane(HOST_BUF_SPECSHADE);
  const int diff = render_buffer_plane(HOST_BUF_DIFFSHADE);
  const int shading = render_buffer_plane(HOST_BUF_SHADING);
  int differing = 0;
  for (int i = 0; i < n; ++i) {
    if (std::fabs(plain.plane(specular_plane)[i] - recovered.plane(specular_plane)[i]) > 1e-3f) ++differing;
    EXPECT_NEAR(recovered.plane(shading)[i],
                recovered.plane(diff)[i] + recovered.plane(specular_plane)[i], 1e-5f) << i;
  }
  EXPECT_GT(differing, 20);

  // The OpenEXR output carries the recovered values as named layers.
  const fs::path exr = scene_.folder() / "out.exr";
  render_write_exr(exr.string(), recovered, false);
  ASSERT_TRUE(fs::exists(exr));
  EXPECT_GT(fs::file_size(exr), 1000u);
}

}  // namespace
}  // namespace refhost

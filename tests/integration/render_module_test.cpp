// End to end: a scene file with "ZEL_Vireon" surfaces beside host-shaded
// ones, rendered through the built module as zel-render does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "refhost/render/render_session.h"

namespace refhost {
namespace {

namespace fs = std::filesystem;

const char *kScene = R"({
  "render": {"width": 48, "height": 32, "samples": 2, "recursion_limit": 6},
  "camera": {"position": [0, 0.4, -3], "rotation": [0, 5, 0]},
  "ambient": {"intensity": 0.05},
  "backdrop": {"color": [0.1, 0.15, 0.2]},
  "lights": [{"name": "Sun", "type": "distant", "rotation": [30, 40, 0]},
             {"name": "Lamp", "type": "point", "position": [1, 2, -1], "intensity": 0.5}],
  "surfaces": [
    {"name": "Vireon", "color": [0.8, 0.5, 0.2], "specular": 0.4,
     "shader": {"server": "ZEL_Vireon", "values": []}},
    {"name": "Glass", "color": [1, 1, 1], "diffuse": 0, "transparency": 0.9,
     "refraction_index": 1.5, "refraction_options": 1},
    {"name": "Floor", "color": [0.7, 0.7, 0.7], "reflection": 0.2, "reflection_options": 1}
  ],
  "objects": [
    {"name": "Ball", "position": [-0.5, 0, 0],
     "mesh": {"primitive": "sphere", "radius": 0.5, "segments": [24, 12], "surface": "Vireon"}},
    {"name": "Glass ball", "position": [0.6, 0, 0.3],
     "mesh": {"primitive": "sphere", "radius": 0.45, "segments": [24, 12], "surface": "Glass"}},
    {"name": "Floor", "position": [0, -0.5, 0],
     "mesh": {"primitive": "plane", "size": [8, 8], "segments": [1, 1], "surface": "Floor"}}
  ]
})";

class ModuleRender : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zel_module_render_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "scene.json") << kScene;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Renders frame 1 and returns its buffers and statistics.
  RenderStats render(int threads, RenderBuffers &out) {
    RenderSession session((dir_ / "scene.json").string(), ZEL_MODULE_PATH);
    RenderJob job = session.job(session.options(threads, 0), 1, 1);
    job.on_frame = [&](int, const RenderBuffers &b) { out = b; };
    return render_run(job);
  }

  fs::path dir_;
};

TEST_F(ModuleRender, ShaderSurfacesRenderAndOneAndEightThreadsAgree) {
  RenderBuffers one, eight;
  RenderStats s1 = render(1, one);
  RenderStats s8 = render(8, eight);
  EXPECT_GT(s1.counters.shader_calls, 48u * 32u / 4u);
  EXPECT_EQ(s1.counters.shader_calls, s8.counters.shader_calls);
  EXPECT_EQ(s1.counters.rays, s8.counters.rays);
  ASSERT_EQ(one.width(), 48);
  for (int plane = 0; plane < kBufferPlanes; ++plane)
    EXPECT_EQ(std::memcmp(one.plane(plane), eight.plane(plane), sizeof(float) * 48 * 32), 0)
        << "plane " << plane;
  // The shaded ball is lit: some of its pixels are brighter than ambient.
  float brightest = 0.0f;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 24; ++x) brightest = std::max(brightest, one.plane(0)[y * 48 + x]);
  EXPECT_GT(brightest, 0.3f);
}

// More render threads than the hand-off table's eight slots: every thread
// finds a slot for its rays, so the nested answers and the image are those
// of eight threads.
TEST_F(ModuleRender, MoreThreadsThanEightRenderTheSameImage) {
  RenderBuffers eight, many;
  RenderStats s8 = render(8, eight);
  RenderStats s24 = render(24, many);
  EXPECT_EQ(s8.counters.shader_calls, s24.counters.shader_calls);
  EXPECT_EQ(s8.counters.rays, s24.counters.rays);
  for (int plane = 0; plane < kBufferPlanes; ++plane)
    EXPECT_EQ(std::memcmp(eight.plane(plane), many.plane(plane), sizeof(float) * 48 * 32), 0)
        << "plane " << plane;
}

}  // namespace
}  // namespace refhost

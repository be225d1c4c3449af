// The sample caches through the whole renderer: a scene with every cache on
// (radiosity, inside diffuse, caustics and both extra-light caches) renders
// to the same bits on one thread and, again and again, on eight.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "refhost/render/render_session.h"
#include "tests/support/scene_render.h"

namespace refhost {
namespace {

// Shader walls and floor with radiosity and caustics, a double-sided wax
// ball with inside diffuse (its walks exit through its own surface, so its
// results are cached), a glass ball, and a glowing panel that is an
// extra-light object with object and vertex lights. `errors` holds the
// cache settings of both shader surfaces.
std::string scene(const std::string &errors) {
  return R"({
  "render": {"width": 64, "height": 48, "samples": 1, "recursion_limit": 4},
  "camera": {"position": [0, 1, -4], "rotation": [0, 8, 0], "hfov": 50},
  "ambient": {"intensity": 0.05},
  "backdrop": {"color": [0.1, 0.1, 0.15]},
  "lights": [{"name": "Lamp", "type": "point", "position": [1, 2.5, -1], "intensity": 0.8}],
  "surfaces": [
    {"name": "Walls", "color": [0.8, 0.7, 0.6], "diffuse": 1, "specular": 0.2,
     "shader": {"server": "ZEL_Vireon", "values": [
       ["Radiosity quality", 2], ["Radiosity addition", 1.0], ["Caustics quality", 1])" +
         errors + R"(]}},
    {"name": "Wax", "color": [0.9, 0.5, 0.3], "diffuse": 1, "specular": 0.3, "sidedness": "both",
     "shader": {"server": "ZEL_Vireon", "values": [
       ["Inside diffuse quality", 2], ["Inside diffuse depth", 0.2],
       ["Inside diffuse mixing", 0.8], ["Radiosity quality", 1], ["Radiosity addition", 1.0],
       ["Caustics quality", 1])" +
         errors + R"(]}},
    {"name": "Glass", "color": [1, 1, 1], "diffuse": 0, "transparency": 0.9,
     "refraction_index": 1.5, "refraction_options": 1},
    {"name": "Glow", "color": [1, 0.9, 0.7], "luminosity": 1}
  ],
  "objects": [
    {"name": "Floor", "mesh": {"primitive": "plane", "size": [8, 8], "segments": [1, 1],
                               "surface": "Walls"}},
    {"name": "Back", "position": [0, 2, 2],
     "mesh": {"primitive": "box", "size": [8, 4, 0.2], "segments": [1, 1, 1], "surface": "Walls"}},
    {"name": "Ball", "position": [-0.6, 0.5, 0.5],
     "mesh": {"primitive": "sphere", "radius": 0.5, "segments": [24, 12], "surface": "Wax"}},
    {"name": "Glass ball", "position": [0.7, 0.4, 0],
     "mesh": {"primitive": "sphere", "radius": 0.4, "segments": [24, 12], "surface": "Glass"}},
    {"name": "Panel", "position": [1.2, 1.6, 0.8],
     "mesh": {"primitive": "box", "size": [0.6, 0.6, 0.05], "segments": [1, 1, 1],
              "surface": "Glow"}}
  ],
  "custom_objects": [{"server": "ZEL_Sorvik", "object": "Panel",
     "values": [["Object light/Light intensity", 0.5], ["Object light/Quality", 2],
                ["Vertex light/Light intensity", 0.3]]}]
})";
}

const char *kEveryCache = R"(,
       ["Radiosity position error", 20], ["Radiosity bearing error", 0.3],
       ["SSS position error", 20], ["SSS bearing error", 0.3],
       ["Caustics position error", 20], ["Caustics bearing error", 0.3],
       ["Extra_light position error", 20], ["Extra_light bearing error", 0.3])";

class SampleCacheDeterminism : public ::testing::Test {
 protected:
  RenderStats render(const std::string &text, int threads, RenderBuffers &out) const {
    const std::filesystem::path file = scene_.folder() / "scene.json";
    std::ofstream(file) << text;
    RenderSession session(file.string(), ZEL_MODULE_PATH);
    RenderJob job = session.job(session.options(threads, 0), 1, 1);
    job.on_frame = [&](int, const RenderBuffers &b) { out = b; };
    return render_run(job);
  }
  zeltest::SceneRender scene_{"cache_determinism"};
};

TEST_F(SampleCacheDeterminism, EveryCacheOnGivesTheSameBitsOnOneAndOnEightThreads) {
  RenderBuffers uncached, one;
  const RenderStats plain = render(scene(""), 1, uncached);
  const RenderStats cached = render(scene(kEveryCache), 1, one);
  // The caches are in use: their hits save rays.
  ASSERT_LT(cached.counters.rays, plain.counters.rays * 3 / 4);
  ASSERT_EQ(one.width(), 64);
  ASSERT_EQ(one.height(), 48);
  for (int run = 0; run < 5; ++run) {
    RenderBuffers eight;
    const RenderStats s = render(scene(kEveryCache), 8, eight);
    EXPECT_EQ(s.counters.rays, cached.counters.rays) << "run " << run;
    ASSERT_EQ(eight.width(), 64);
    int differing = 0;
    for (int plane = 0; plane < kBufferPlanes; ++plane)
      differing += std::memcmp(one.plane(plane), eight.plane(plane), sizeof(float) * 64 * 48) != 0;
    EXPECT_EQ(differing, 0) << "run " << run << ": buffers unlike the one-thread render's";
  }
}

}  // namespace
}  // namespace refhost

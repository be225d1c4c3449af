// The render loop's order of calls over a frame range, the filter pass
// before each frame's output, and the end of a render: cleanup, render
// memory discarded, also when a frame fails.
#include "refhost/render/render_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "refhost/services/memory_pool.h"
#include "tests/refhost/render/render_scenes.h"

namespace refhost {
namespace {

// Shared trace of one render: the callbacks below append to it in the order they fire. It is
// global and outlives a test, so each test clears it just before render_run.
std::vector<std::string> g_calls;

// Called for each pixel, but logs only at (0, 0), so a pass over the whole frame leaves a single
// entry however large the image is.
void counting_filter(void *, const LWPixelAccess *pa) {
  if (pa->sx == 0 && pa->sy == 0) g_calls.push_back("filter");
}

Scene small_scene() {
  Scene s = test::base_scene(8, 6, 30.0);
  // At 10 frames per second the times of frames 3 to 5 are 0.3 to 0.5, which still differ after
  // the trace cuts them to three characters.
  s.render.fps = 10.0;
  uint32_t surf = test::add_surface(s, "S", {1, 1, 1});
  test::add_object(s, "Ball", primitive_sphere(1.0, 8, 4, surf, "uv"), {0, 0, 4});
  test::add_light(s, LightType::Distant, {0, 0, 0}, {0, 0, 1}, 1.0);
  scene_assign_ids(s);
  return s;
}

// The job keeps a pointer to the scene, so the caller's scene must outlive the render.
RenderJob recording_job(const Scene &s, int first, int last) {
  RenderJob job;
  job.scene = &s;
  job.install_scene = false;
  job.frame_first = first;
  job.frame_last = last;
  job.plugins.init = [] { g_calls.push_back("init"); };
  job.plugins.new_time = [](int frame, double time) {
    // std::to_string(0.3) gives "0.300000"; its first three characters leave "0.3".
    g_calls.push_back("newTime " + std::to_string(frame) + " " + std::to_string(time).substr(0, 3));
    render_memory().create("ZEL_TEST_BLOCK", 64);
  };
  job.plugins.cleanup = [] { g_calls.push_back("cleanup"); };
  job.plugins.filters.push_back({counting_filter, nullptr});
  job.on_frame = [](int frame, const RenderBuffers &b) {
    g_calls.push_back("output " + std::to_string(frame) + " " + std::to_string(b.width()));
  };
  return job;
}

TEST(RenderLoop, CallsInHostOrderOverTheFrameRange) {
  Scene s = small_scene();
  RenderJob job = recording_job(s, 3, 5);
  g_calls.clear();
  RenderStats stats = render_run(job);
  const std::vector<std::string> expect = {
      "init",
      "newTime 3 0.3", "filter", "output 3 8",
      "newTime 4 0.4", "filter", "output 4 8",
      "newTime 5 0.5", "filter", "output 5 8",
      "cleanup"};
  EXPECT_EQ(g_calls, expect);
  EXPECT_EQ(stats.frames, 3);
  // Three frames of 8 x 6 pixels at one sample per pixel make 144 camera rays.
  EXPECT_EQ(stats.counters.camera_rays, 3u * 8u * 6u);
  // "Global Render Memory" lives through a render only.
  EXPECT_EQ(render_memory().find("ZEL_TEST_BLOCK"), nullptr);
}

TEST(RenderLoop, AFailingFrameStillCleansUp) {
  Scene s = small_scene();
  RenderJob job = recording_job(s, 1, 3);
  // Replaces the recording callback; frame 2 throws before it logs anything, so only frame 1 can
  // leave an output entry.
  job.on_frame = [](int frame, const RenderBuffers &) {
    if (frame == 2) throw std::runtime_error("disk full");
    g_calls.push_back("output " + std::to_string(frame));
  };
  g_calls.clear();
  EXPECT_THROW(render_run(job), std::runtime_error);
  // back() on an empty vector is undefined, so the test has to stop here if nothing was logged.
  ASSERT_FALSE(g_calls.empty());
  EXPECT_EQ(g_calls.back(), "cleanup");
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "output 1"), 1);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "output 3"), 0);
  EXPECT_EQ(render_memory().find("ZEL_TEST_BLOCK"), nullptr);
}

// The buffers of a frame are checked against the machine's memory before
// any plug-in call or allocation.
TEST(RenderLoop, AFrameTooLargeForMemoryIsRefusedBeforeAnything) {
  const uint64_t gib = 1ull << 30;
  struct Case {
    int width, height, copies;
    uint64_t memory;
    const char *says;  // nullptr: fits
  };
  // One set takes 16384 x 16384 pixels x 16 buffers x 4 bytes = 2^34 bytes, or 16 GiB; two sets
  // take 32. A memory size of 0 means unknown and refuses nothing.
  const Case cases[] = {
      {16384, 16384, 1, 8 * gib, "a frame of 16384 x 16384 pixels needs 16.0 GiB for 1 set of its 16 buffers, "
                                 "more than the 8.0 GiB of memory this machine has"},
      {16384, 16384, 2, 24 * gib, "needs 32.0 GiB for 2 sets"},
      {16384, 16384, 1, 24 * gib, nullptr},
      {640, 480, 2, gib, nullptr},
      {16384, 16384, 2, 0, nullptr},  // the system did not say
  };
  for (const Case &c : cases) {
    try {
      render_buffers_check_fit(c.width, c.height, c.copies, c.memory);
      // Reached only when the check did not throw, which is right only for cases without an
      // expected message.
      EXPECT_EQ(c.says, nullptr) << "no error for " << c.width << " x " << c.height;
    } catch (const std::runtime_error &e) {
      // Must stop here on an unexpected error: the find below cannot take a null pointer.
      ASSERT_NE(c.says, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(render_buffers_bytes(16384, 16384, 2), 16384ull * 16384ull * 16 * 4 * 2);
  EXPECT_GT(render_machine_memory(), 0u);

  // Through a render: far more sets than any machine holds.
  Scene s = small_scene();
  s.render.width = s.render.height = 16384;
  RenderJob job = recording_job(s, 1, 1);
  // 1024 sets of 16 GiB give the 16384.0 GiB expected in the message.
  job.buffer_copies = 1024;
  g_calls.clear();
  try {
    render_run(job);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find("16384 x 16384 pixels needs 16384.0 GiB"), std::string::npos) << e.what();
  }
  // An empty trace shows that the refusal came before init, and that cleanup did not run either.
  EXPECT_TRUE(g_calls.empty());
}

}  // namespace
}  // namespace refhost

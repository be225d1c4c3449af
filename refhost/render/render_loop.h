// The render loop: init of every plug-in instance before the first frame;
// per frame newTime (custom objects before shaders, so that the blocks they
// publish exist), shading over tiles on the render threads with a fixed
// anti-aliasing pattern, the pixel-filter pass and the frame's output; then
// cleanup after the last frame and the discarding of "Global Render Memory".
//
// The loop knows plug-ins only through `RenderPlugins`: the calls the
// plug-in host makes in its order, the shaders of each surface and the
// filters. Tests hand it shaders and filters of their own.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "refhost/render/pixel_filter_pass.h"
#include "refhost/render/render_buffers.h"
#include "refhost/render/render_context.h"

namespace refhost {

struct RenderPlugins {
  std::function<void()> init;                               // before frame one
  std::function<void(int frame, double time)> new_time;     // before each frame
  std::function<void()> cleanup;                            // after the last
  std::vector<std::vector<SurfaceShader>> surface_shaders;  // by surface index
  std::vector<PixelFilterRef> filters;                      // in order
};

struct RenderProgress {
  int frame = 0;
  int frame_index = 0, frame_count = 1;  // position in the range
  double fraction = 0.0;                 // of the whole range
  double elapsed = 0.0;                  // seconds since the render began
};

struct RenderStats {
  RenderCounters counters;
  double seconds = 0.0;  // wall time of shading (filters and output excluded)
  int frames = 0;
  bool interrupted = false;  // the cancel flag stopped the render
};

// A pixel rectangle [x0, x1) x [y0, y1) of the frame; an empty one (the
// default) stands for the whole frame.
struct RenderRegion {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool whole() const { return x1 <= x0 || y1 <= y0; }
};

// What limits the shading of one frame: a region (pixels outside it stay
// 0, alpha included) and a flag that, once set, lets the threads finish
// the tiles they hold and take no more (the pixels of tiles never taken
// stay 0 too).
struct FrameLimits {
  RenderRegion region;
  const std::atomic<bool> *cancel = nullptr;
};

// What a frame was rendered with, for the metadata of its files.
struct RenderFrameInfo {
  int frame = 0;
  double time = 0.0;     // seconds
  double seconds = 0.0;  // wall time of shading the frame
  double filter_seconds = 0.0;  // and of its pixel filters
  RenderCounters counters;
  // The camera: eye and its unit axes in world space, and the horizontal
  // field of view in radians.
  Vec3 eye{0, 0, 0}, right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};
  double hfov = 0.0;
  int samples = 1, threads = 1;
  bool interrupted = false;
  // One flag per pixel, row-major, 1 where the pixel was shaded; null when
  // the whole frame was (no region, no interruption).
  const std::vector<unsigned char> *shaded = nullptr;
};

struct RenderJob {
  const Scene *scene = nullptr;
  RenderOptions options;
  int frame_first = 1, frame_last = 1, frame_step = 1;
  // Material preview of one surface (index into Scene::surfaces).
  PreviewShape preview = PreviewShape::None;
  int preview_surface = -1;
  double preview_size = 0.5;
  RenderPlugins plugins;
  // Called with each finished frame (after the filters).
  std::function<void(int frame, const RenderBuffers &buffers)> on_frame;
  std::function<void(const RenderProgress &)> on_progress;
  // Called just before `on_frame` with what the frame was rendered with.
  std::function<void(const RenderFrameInfo &)> on_frame_info;
  // Whether the loop makes the scene the scene services' current one for
  // the render (when it is not already; the previous one comes back after)
  // and fills the scene information record; off for tests that drive the
  // tracer alone.
  bool install_scene = true;
  // Shading limits of every frame. When the cancel flag is set the frame
  // being shaded is finished as far as its tiles in flight, filtered and
  // handed to `on_frame`; no later frame is started.
  FrameLimits limits;
  // Sets of the frame's buffers held at once: 1, or 2 when the output
  // copies them (OpenEXR); checked against the machine's memory before
  // anything is allocated.
  int buffer_copies = 1;
  // Benchmarks: every tracer query of the render goes here (null: none).
  RayLog *ray_log = nullptr;
};

// Renders the job's frames; throws std::runtime_error on failure (after the
// cleanup calls), and before any plug-in call when the frame's buffers
// would not fit in the machine's memory.
RenderStats render_run(RenderJob &job);

// Shades one frame of a prepared context into `buffers` (no plug-in calls).
// With limits, `shaded` (when given) receives one flag per pixel, row-major:
// 1 where the pixel was shaded.
RenderCounters render_frame(const RenderContext &ctx, RenderBuffers &buffers,
                            const std::function<void(double)> &on_fraction = {},
                            const FrameLimits &limits = {}, std::vector<unsigned char> *shaded = nullptr);

}  // namespace refhost

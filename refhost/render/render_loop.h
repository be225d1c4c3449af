// The render loop: init of every plug-in instance before the first frame;
// per frame newTime (custom objects before shaders, so that the blocks they
// publish exist), shading over tiles on up to 8 threads with a fixed
// anti-aliasing pattern, the pixel-filter pass and the frame's output; then
// cleanup after the last frame and the discarding of "Global Render Memory".
//
// The loop knows plug-ins only through `RenderPlugins`: the calls the
// plug-in host makes in its order, the shaders of each surface and the
// filters. Tests hand it shaders and filters of their own.
#pragma once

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
  // Whether the loop makes the scene the scene services' current one for
  // the render (when it is not already; the previous one comes back after)
  // and fills the scene information record; off for tests that drive the
  // tracer alone.
  bool install_scene = true;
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
RenderCounters render_frame(const RenderContext &ctx, RenderBuffers &buffers,
                            const std::function<void(double)> &on_fraction = {});

}  // namespace refhost

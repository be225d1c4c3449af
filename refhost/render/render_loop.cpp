// Frames, tiles and render threads.
#include "refhost/render/render_loop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "refhost/render/ray_functions.h"
#include "refhost/render/render_thread.h"
#include "refhost/render/sample_pattern.h"
#include "refhost/scene/scene_services.h"
#include "refhost/services/memory_pool.h"
#include "refhost/services/scene_info_service.h"

namespace refhost {

namespace {

// Tiles of 16 pixels aligned at 0, each shaded by one thread in a fixed
// order: the shader keeps its sample caches per 16-pixel screen block and
// thread, so this is what makes cached renders the same on any thread count.
constexpr int kTile = 16;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Copies the frame size, render options and ambient colour into the shared record that
// `scene_info()` returns. `render_run` calls it before the plug-ins' init and again after each
// `render_context_frame`, so the record follows whatever the frame's placement changed in the
// context.
void fill_scene_info(const Scene &scene, const RenderContext &ctx) {
  HostSceneInfo &info = scene_info();
  info.frameWidth = ctx.width;
  info.frameHeight = ctx.height;
  info.numThreads = ctx.options.threads;
  info.recursionDepth = ctx.options.recursion_limit;
  info.minSamplesPerPixel = info.maxSamplesPerPixel = ctx.options.samples;
  unsigned opts = 0;
  if (ctx.options.shadows) opts |= HOST_ROPT_SHADOWTRACE;
  if (ctx.options.reflection) opts |= HOST_ROPT_REFLECTTRACE;
  if (ctx.options.refraction) opts |= HOST_ROPT_REFRACTTRACE;
  info.renderOpts = opts;
  info.pixelAspect = scene.render.pixel_aspect;
  for (int c = 0; c < 3; ++c) info.ambient[c] = ctx.ambient[c];
}

}  // namespace

// Worker threads draw tile numbers from one shared counter until none are left. A pixel belongs to
// exactly one tile, so the workers write `buffers` and `shaded` without a lock. The call returns,
// or rethrows the first worker's exception, only once every thread has been joined.
RenderCounters render_frame(const RenderContext &ctx, RenderBuffers &buffers,
                            const std::function<void(double)> &on_fraction, const FrameLimits &limits,
                            std::vector<unsigned char> *shaded) {
  buffers.resize(ctx.width, ctx.height, ctx.options.data_planes);
  if (shaded) shaded->assign(static_cast<size_t>(ctx.width) * static_cast<size_t>(ctx.height), 0);
  const auto pattern = sample_pattern(ctx.options.samples);
  // The tiles cover the region only; the whole frame without one.
  RenderRegion area{0, 0, ctx.width, ctx.height};
  // A region reaching past the frame is cut to it. One that lies wholly outside, or has its
  // corners reversed, ends up with no positive width or height, which the next step turns into 0.
  if (!limits.region.whole())
    area = {std::clamp(limits.region.x0, 0, ctx.width), std::clamp(limits.region.y0, 0, ctx.height),
            std::clamp(limits.region.x1, 0, ctx.width), std::clamp(limits.region.y1, 0, ctx.height)};
  const int area_w = std::max(0, area.x1 - area.x0), area_h = std::max(0, area.y1 - area.y0);
  // Rounds up so that a partial tile counts: an area 50 pixels wide gives (50 + 15) / 16 = 4
  // tiles, the last one 2 pixels wide.
  const int tiles_x = (area_w + kTile - 1) / kTile;
  const int tiles_y = (area_h + kTile - 1) / kTile;
  // At least 1, because the progress fraction divides by it. For an empty area `any_tile` keeps
  // the workers from taking that one tile, where `tile % tiles_x` could divide by zero.
  const int tiles = std::max(1, tiles_x * tiles_y);
  const bool any_tile = tiles_x * tiles_y > 0;
  const int nthreads = std::clamp(ctx.options.threads, 1, kMaxRenderThreads);
  const bool with_data = buffers.has_data();

  std::atomic<int> next{0}, done{0};
  std::vector<RenderCounters> counters(static_cast<size_t>(nthreads));
  std::exception_ptr failure;
  std::mutex failure_mutex;
  std::mutex wake_mutex;
  std::condition_variable wake;
  bool finished = false;  // under wake_mutex
  std::atomic<int> running{nthreads};

  auto worker = [&](int index) {
    // About 60 KB of shading records per thread, made once per frame.
    auto state = std::make_unique<RenderThread>();
    state->ctx = &ctx;
    // Ties the state to this thread for the ray functions that take no thread argument. Declared
    // after `state`, so the binding ends before the state is freed.
    RenderThreadBinding bind(*state);
    try {
      const double inv = 1.0 / static_cast<double>(pattern.size());
      // The cancel flag is tested before a number is drawn, so a tile once taken is shaded to its
      // end and a cancelled frame consists of whole tiles.
      for (int tile; any_tile && !(limits.cancel && limits.cancel->load(std::memory_order_relaxed)) &&
                     (tile = next.fetch_add(1)) < tiles;) {
        // With 4 tiles across and the area starting at (0, 0), tile 5 is column 1, row 1 and
        // starts at pixel (16, 16).
        int x0 = area.x0 + (tile % tiles_x) * kTile, y0 = area.y0 + (tile / tiles_x) * kTile;
        int x1 = std::min(area.x1, x0 + kTile), y1 = std::min(area.y1, y0 + kTile);
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) {
            // Every sample of a pixel is shaded in the same order on one
            // thread, so the pixel's value does not depend on the threads.
            std::array<double, kBufferPlanes> sum{};
            BufferValues sample;
            DataValues data{};
            PassValues passes{};
            for (const auto &off : pattern) {
              // Reset for every sample, so that nothing a previous sample left in the nesting
              // depth or effect tracking carries over into this one.
              state->depth = -1;
              state->effects = RayEffectTrack{};
              ray_camera_sample(*state, x + off[0], y + off[1], sample);
              for (int p = 0; p < kBufferPlanes; ++p) sum[p] += sample[p];
              if (!with_data) continue;
              // Comparing addresses picks out the pattern's first entry; this works only while
              // `off` is a reference into `pattern` and not a copy.
              if (&off == &pattern.front()) data = state->camera_data;
              // Summed as the colour is: each sample's parts as floats.
              for (size_t p = 0; p < passes.size(); ++p)
                passes[p] += static_cast<float>(state->camera_passes[p]);
            }
            if (with_data) {
              for (double &p : passes) p *= inv;
              buffers.store_data(x, y, data);
              buffers.store_passes(x, y, passes);
            }
            BufferValues px;
            for (int p = 0; p < kBufferPlanes; ++p) px[p] = static_cast<float>(sum[p] * inv);
            buffers.store(x, y, px);
          }
        // Flagged only after the whole tile is stored, so a tile that an exception cuts short
        // stays 0. The flags are separate bytes, which different threads may write at the same
        // time.
        if (shaded)
          for (int y = y0; y < y1; ++y)
            std::fill(shaded->begin() + static_cast<std::ptrdiff_t>(y) * ctx.width + x0,
                      shaded->begin() + static_cast<std::ptrdiff_t>(y) * ctx.width + x1, 1);
        done.fetch_add(1);
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      // Moves the counter past the last tile, so the other workers stop after the tile they are
      // on.
      next.store(tiles);
    }
    counters[static_cast<size_t>(index)] = state->counters;
    // `fetch_sub` returns the value before the subtraction, so 1 means this is the last worker.
    // Setting `finished` under the mutex ensures that the waiting thread cannot miss the wake-up
    // between its test and its wait.
    if (running.fetch_sub(1) == 1) {
      std::lock_guard<std::mutex> lock(wake_mutex);
      finished = true;
      wake.notify_all();
    }
  };

  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(nthreads));
  for (int i = 0; i < nthreads; ++i) threads.emplace_back(worker, i);
  if (on_fraction) {
    // The main thread only reports; the last tile (or a failure) wakes it.
    std::unique_lock<std::mutex> lock(wake_mutex);
    while (!finished) {
      // Runs with `wake_mutex` held. Workers take that mutex only when the last of them ends, so a
      // slow callback does not hold up shading.
      on_fraction(static_cast<double>(done.load()) / tiles);
      wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished; });
    }
  }
  // The workers refer to this function's locals, so they must end before it returns or throws.
  // After the joins, `failure` and `counters` can be read without a lock.
  for (auto &th : threads) th.join();
  if (failure) std::rethrow_exception(failure);
  if (on_fraction) on_fraction(1.0);

  RenderCounters total;
  for (const RenderCounters &c : counters) total += c;
  return total;
}

// Checks and prepares the job, then renders its frames between the plug-ins' init and cleanup. The
// job checks throw before the scene services are switched or init runs. Exceptions from init or
// the frame loop are held until cleanup is done and the previous scene is back.
RenderStats render_run(RenderJob &job) {
  if (!job.scene) throw std::runtime_error("render: no scene");
  const Scene &scene = *job.scene;
  RenderStats stats;
  auto ctx = std::make_unique<RenderContext>();
  ctx->preview = job.preview != PreviewShape::None;
  render_context_prepare(*ctx, scene, job.options);
  // Needs the size that `render_context_prepare` set, and comes before `render_frame` allocates
  // the buffers.
  render_buffers_check_fit(ctx->width, ctx->height, job.buffer_copies, render_machine_memory(),
                           job.options.data_planes);
  ctx->tracer.set_ray_log(job.ray_log);
  for (size_t i = 0; i < ctx->surfaces.size() && i < job.plugins.surface_shaders.size(); ++i)
    ctx->surfaces[i].shaders = job.plugins.surface_shaders[i];
  if (ctx->preview) {
    if (job.preview_surface < 0 || static_cast<size_t>(job.preview_surface) >= ctx->surfaces.size())
      throw std::runtime_error("preview: no such surface");
    // The preview object stands alone: no scene geometry is traced.
    ctx->geometry.objects.clear();
    ctx->tracer.set_preview(job.preview, job.preview_size);
    // A copy, so it has to follow the loop that attaches the shaders; otherwise the preview
    // surface would lack them.
    ctx->preview_surface = ctx->surfaces[static_cast<size_t>(job.preview_surface)];
  }

  // The scene services answer from this scene during the render; a scene
  // already current (made so by whoever made the plug-in instances) stays.
  const Scene *previous = scene_services_scene();
  const bool swap_scene = job.install_scene && previous != &scene;
  if (swap_scene) scene_services_set_scene(&scene);
  if (job.install_scene) fill_scene_info(scene, *ctx);

  const int step = std::max(1, job.frame_step);
  // Frames 1 to 10 in steps of 3 give 9 / 3 + 1 = 4 frames: 1, 4, 7 and 10. A last frame before
  // the first gives 0, and then only init and cleanup run.
  const int count = job.frame_last >= job.frame_first ? (job.frame_last - job.frame_first) / step + 1 : 0;
  const auto t0 = Clock::now();
  std::exception_ptr failure;
  // Stays false when init throws, and cleanup is then skipped.
  bool initialised = false;
  try {
    if (job.plugins.init) job.plugins.init();
    initialised = true;
    RenderBuffers buffers;
    std::vector<unsigned char> shaded;
    for (int k = 0; k < count; ++k) {
      int frame = job.frame_first + k * step;
      double time = scene_frame_time(scene, frame);
      // Set before `new_time`, so plug-ins that query the scene services there already get this
      // frame's time.
      if (job.install_scene) scene_services_set_time(time);
      if (job.plugins.new_time) job.plugins.new_time(frame, time);
      render_context_frame(*ctx, frame);
      if (job.install_scene) fill_scene_info(scene, *ctx);
      if (job.install_scene) scene_info_set_camera(item_handle(ctx->camera));
      auto f0 = Clock::now();
      const bool limited = !job.limits.region.whole() || job.limits.cancel;
      RenderCounters c = render_frame(*ctx, buffers, [&](double fraction) {
        if (!job.on_progress) return;
        RenderProgress p;
        p.frame = frame;
        p.frame_index = k;
        p.frame_count = count;
        // Progress over the whole run: halfway through the second of 4 frames is (1 + 0.5) / 4 =
        // 0.375.
        p.fraction = (k + fraction) / count;
        p.elapsed = seconds_since(t0);
        job.on_progress(p);
      }, job.limits, limited ? &shaded : nullptr);
      const double frame_seconds = seconds_since(f0);
      stats.seconds += frame_seconds;
      stats.counters += c;
      ++stats.frames;
      const auto filters0 = Clock::now();
      pixel_filter_pass(buffers, job.plugins.filters);
      const double filter_seconds = seconds_since(filters0);
      // Filters see the whole frame; what was never shaded stays empty and
      // transparent whatever they wrote there.
      if (limited) render_buffers_clear_unshaded(buffers, shaded);
      // Read again after the filters, so a request that arrives while they run also ends the run
      // after this frame.
      const bool cancelled = job.limits.cancel && job.limits.cancel->load();
      if (job.on_frame_info) {
        RenderFrameInfo info;
        info.frame = frame;
        info.time = time;
        info.seconds = frame_seconds;
        info.filter_seconds = filter_seconds;
        info.counters = c;
        info.eye = ctx->eye;
        info.right = ctx->right;
        info.up = ctx->up;
        info.forward = ctx->forward;
        // Full horizontal angle in radians; a half-width tangent of 1 gives 2 x 45 = 90 degrees.
        info.hfov = 2.0 * std::atan(ctx->tan_half_x);
        info.samples = ctx->options.samples;
        info.threads = ctx->options.threads;
        info.interrupted = cancelled;
        // Points at the vector that the next frame refills, so a callback that wants to keep the
        // flags must copy them.
        if (!job.limits.region.whole() || cancelled) info.shaded = &shaded;
        job.on_frame_info(info);
      }
      // An interrupted frame is delivered too, before the loop ends.
      if (job.on_frame) job.on_frame(frame, buffers);
      if (cancelled) {
        stats.interrupted = true;
        break;
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (initialised && job.plugins.cleanup) job.plugins.cleanup();
  render_memory_reset();
  if (swap_scene) scene_services_set_scene(previous);
  if (failure) std::rethrow_exception(failure);
  return stats;
}

}  // namespace refhost

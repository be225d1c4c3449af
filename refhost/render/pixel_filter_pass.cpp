// Pixel-filter pass over the render buffers.
#include "refhost/render/pixel_filter_pass.h"

#include <mutex>

namespace refhost {

namespace {

// The pixel the access functions work on.
struct PassState {
  // Null except while a pass runs; the access functions below test it before touching a pixel.
  RenderBuffers *buffers = nullptr;
  int x = 0, y = 0;
};
PassState g_pass;
std::mutex g_pass_mutex;

// With no pass running, the caller still gets `count` zeros rather than leftover memory.
void pass_get(int type, int count, float *values) {
  if (!values || count <= 0) return;
  if (!g_pass.buffers) {
    for (int i = 0; i < count; ++i) values[i] = 0.0f;
    return;
  }
  g_pass.buffers->get(g_pass.x, g_pass.y, type, count, values);
}

void pass_set(int type, int count, const float *values) {
  if (!values || count <= 0 || !g_pass.buffers) return;
  g_pass.buffers->set(g_pass.x, g_pass.y, type, count, values);
}

void pass_set_rgba(const float rgba[4]) {
  if (!rgba || !g_pass.buffers) return;
  g_pass.buffers->set(g_pass.x, g_pass.y, HOST_BUF_RGBA, 4, rgba);
}

}  // namespace

void pixel_filter_pass(RenderBuffers &buffers, const std::vector<PixelFilterRef> &filters) {
  // Held until the last filter returns, so a filter must not start another pass itself.
  std::lock_guard<std::mutex> lock(g_pass_mutex);
  g_pass.buffers = &buffers;
  LWPixelAccess pa{};
  pa.getVal = pass_get;
  pa.setVal = pass_set;
  pa.setRGBA = pass_set_rgba;
  for (const PixelFilterRef &f : filters) {
    if (!f.evaluate) continue;
    for (int y = 0; y < buffers.height(); ++y)
      for (int x = 0; x < buffers.width(); ++x) {
        // The position goes to both places: the callbacks read `g_pass`, the filter reads `pa`.
        g_pass.x = x;
        g_pass.y = y;
        pa.sx = x;
        pa.sy = y;
        f.evaluate(f.instance, &pa);
      }
  }
  // Cleared under the lock, so a callback kept past the pass finds null instead of a stale
  // pointer.
  g_pass.buffers = nullptr;
}

}  // namespace refhost

// The pixel-filter pass after a frame is shaded: every filter in the scene's
// order, each over every pixel in raster order, through `LWPixelAccess`
// (buffer reads and writes by code, the output colour). The access record
// has no context pointer, so the pass keeps the current pixel in
// process-wide state: it runs on the main thread, one pass at a time.
#pragma once

#include <vector>

#include "host/pixel_access.h"
#include "refhost/render/render_buffers.h"

namespace refhost {

struct PixelFilterRef {
  void (*evaluate)(void *instance, const LWPixelAccess *pa) = nullptr;
  void *instance = nullptr;
};

// Runs the filters over the buffers in place: a filter's setRGBA replaces
// the pixel's RGBA, which later filters then read.
void pixel_filter_pass(RenderBuffers &buffers, const std::vector<PixelFilterRef> &filters);

}  // namespace refhost

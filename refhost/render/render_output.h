// Writing finished frames: PNG (8-bit sRGB colour) and OpenEXR (linear,
// every render buffer as a named layer, so compositors see the per-pixel
// values), and the frame numbering of file names for frame ranges.
#pragma once

#include <string>

#include "refhost/render/render_buffers.h"

namespace refhost {

// "out.png" -> "out_0012.png" when `numbered`; unchanged otherwise. The
// number goes before the extension (or at the end when there is none).
std::string render_output_path(const std::string &path, int frame, bool numbered);

// Both write a temporary file beside `path` and rename it into place, so
// that a failed write leaves any old file whole.
void render_write_png(const std::string &path, const RenderBuffers &buffers);
// Float channels, or half floats when `half`.
void render_write_exr(const std::string &path, const RenderBuffers &buffers, bool half = false);

}  // namespace refhost

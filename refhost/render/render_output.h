// Writing finished frames: PNG (sRGB colour, 8 or 16 bits), OpenEXR
// (linear, every render buffer as a named layer, so compositors see the
// per-pixel values) and Radiance RGBE, the format chosen by the file
// name's extension; and the frame numbering of file names for frame ranges.
#pragma once

#include <string>

#include "refhost/image/image.h"
#include "refhost/render/render_buffers.h"
#include "refhost/render/render_loop.h"

namespace refhost {

// "out.png" -> "out_0012.png" when `numbered`; unchanged otherwise. The
// number goes before the extension (or at the end when there is none).
std::string render_output_path(const std::string &path, int frame, bool numbered);

enum class OutputFormat { Png, Exr, Hdr };
// The format that a file name's extension (any case) names; false for
// none of .png, .exr, .hdr.
bool render_output_format(const std::string &path, OutputFormat &format);

struct OutputOptions {
  // With `cropped`, only this region is written: PNG and Radiance files
  // of its size, OpenEXR with it as the data window of the whole frame.
  RenderRegion region;
  bool cropped = false;
  double exposure = 0.0;  // stops applied to PNG colour
  int png_depth = 8;
  bool exr_half = false;  // colour passes as half floats
  ExrCompression exr_compression = ExrCompression::Zip;
  ImageMetadata metadata;  // PNG: the text entries
  // One flag per pixel of the frame, 1 where it was shaded: a PNG then
  // gets an alpha channel that is opaque exactly there (a cropped or
  // interrupted render). Null: an opaque RGB PNG.
  const std::vector<unsigned char> *shaded = nullptr;
};

// Each writes a temporary file beside `path` and renames it into place, so
// that a failed write leaves any old file whole.
void render_write(const std::string &path, OutputFormat format, const RenderBuffers &buffers,
                  const OutputOptions &options = {});
void render_write_png(const std::string &path, const RenderBuffers &buffers);
// Float channels, or half floats when `half`.
void render_write_exr(const std::string &path, const RenderBuffers &buffers, bool half = false);

}  // namespace refhost

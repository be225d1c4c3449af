// PNG, OpenEXR and Radiance output of the render buffers.
#include "refhost/render/render_output.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "refhost/io/file_replace.h"

namespace refhost {

// Turns render buffers into image files: a pixel window is chosen, the planes a format needs are
// interleaved over it, and an image writer gets them with the temporary path that file_replace
// supplies. render_write picks the writer by format, and the two shorthand calls go through it.
// The name helpers number frames and read the format from the extension. When numbering, a dot in
// a directory name or at the start of the file name is no extension: frame 12 turns "a.b/out" into
// "a.b/out_0012" and ".png" into ".png_0012".
std::string render_output_path(const std::string &path, int frame, bool numbered) {
  if (!numbered) return path;
  char number[32];
  std::snprintf(number, sizeof number, "_%04d", frame);
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
    return path + number;
  return path.substr(0, dot) + number + path.substr(dot);
}

// `format` is written only on a match, so the caller's value survives a false return.
bool render_output_format(const std::string &path, OutputFormat &format) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = path.substr(dot);
  // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".png") format = OutputFormat::Png;
  else if (ext == ".exr") format = OutputFormat::Exr;
  else if (ext == ".hdr") format = OutputFormat::Hdr;
  else return false;
  return true;
}

namespace {

// The written window: the region when cropped, else the whole frame.
RenderRegion written_window(const RenderBuffers &buffers, const OutputOptions &options) {
  RenderRegion all{0, 0, buffers.width(), buffers.height()};
  if (!options.cropped || options.region.whole()) return all;
  RenderRegion r = options.region;
  // Each start is clamped before its end because it is the end's lower bound. In a 640 wide frame,
  // x 600 to 700 becomes 600 to 640.
  r.x0 = std::clamp(r.x0, 0, all.x1);
  r.x1 = std::clamp(r.x1, r.x0, all.x1);
  r.y0 = std::clamp(r.y0, 0, all.y1);
  r.y1 = std::clamp(r.y1, r.y0, all.y1);
  // A region wholly outside the frame clamps to nothing, and the whole frame is then written
  // instead of an empty image.
  return r.whole() ? all : r;
}

// `count` planes from `first` interleaved over the window.
std::vector<float> interleave(const RenderBuffers &buffers, const RenderRegion &w, int first, int count) {
  const int ww = w.x1 - w.x0, wh = w.y1 - w.y0;
  std::vector<float> out(static_cast<size_t>(ww) * static_cast<size_t>(wh) * static_cast<size_t>(count));
  size_t at = 0;
  for (int y = w.y0; y < w.y1; ++y)
    for (int x = w.x0; x < w.x1; ++x) {
      // Planes always cover the full frame, so the index uses the frame's width and not the
      // window's: in a frame 4 wide, pixel x 1, y 2 is element 9. The output is packed by window
      // rows, with the `count` values of a pixel side by side.
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(buffers.width()) + static_cast<size_t>(x);
      for (int k = 0; k < count; ++k) out[at++] = buffers.plane(first + k)[i];
    }
  return out;
}

void write_png(const std::string &path, const RenderBuffers &buffers, const OutputOptions &options) {
  const RenderRegion w = written_window(buffers, options);
  const std::vector<float> rgb = interleave(buffers, w, 0, 3);
  PngWriteOptions png;
  png.depth = options.png_depth;
  // Stops are powers of two: exposure 1 doubles the colour, -1 halves it and 0 leaves it alone.
  png.scale = static_cast<float>(std::exp2(options.exposure));
  png.metadata = options.metadata;
  std::vector<float> alpha;
  const size_t frame_pixels = static_cast<size_t>(buffers.width()) * static_cast<size_t>(buffers.height());
  // Flags are used only when there is one per pixel of the full frame, since they are indexed by
  // frame position even for a cropped window. Otherwise `png.alpha` is left as it was.
  if (options.shaded && options.shaded->size() == frame_pixels) {
    for (int y = w.y0; y < w.y1; ++y)
      for (int x = w.x0; x < w.x1; ++x)
        alpha.push_back((*options.shaded)[static_cast<size_t>(y) * static_cast<size_t>(buffers.width()) +
                                          static_cast<size_t>(x)]
                            ? 1.0f
                            : 0.0f);
    // Taken after the loop, as push_back may move the storage. The writer borrows this pointer, so
    // `alpha` has to outlive the write.
    png.alpha = alpha.data();
  }
  file_replace(path, [&](const std::string &temp) { image_write_png(temp, w.x1 - w.x0, w.y1 - w.y0, rgb.data(), png); });
}

// Only the window and the colour planes matter here; exposure, metadata and the shaded flags are
// not applied.
void write_hdr(const std::string &path, const RenderBuffers &buffers, const OutputOptions &options) {
  const RenderRegion w = written_window(buffers, options);
  const std::vector<float> rgb = interleave(buffers, w, 0, 3);
  file_replace(path, [&](const std::string &temp) { image_write_hdr(temp, w.x1 - w.x0, w.y1 - w.y0, rgb.data()); });
}

void write_exr(const std::string &path, const RenderBuffers &buffers, const OutputOptions &options) {
  const RenderRegion w = written_window(buffers, options);
  std::vector<ExrLayer> layers;
  for (const BufferLayerName &bl : render_buffer_layers()) {
    ExrLayer layer;
    layer.name = bl.layer;
    if (bl.count == 4) layer.channels = {"R", "G", "B", "A"};
    else if (bl.count == 3) layer.channels = {"R", "G", "B"};
    else layer.channels = {"Y"};
    // Planes of consecutive codes are consecutive planes, RGBA included.
    const int first = render_buffer_plane(bl.first_code);
    layer.data = interleave(buffers, w, first, bl.count);
    layers.push_back(std::move(layer));
  }
  if (buffers.has_data()) {
    // Depth, normal and position keep 32 bits: half floats hold three
    // decimal digits, too few for a position or a depth test.
    struct DataLayer {
      const char *name;
      std::vector<std::string> channels;
      int first;
    };
    // The number of channel names sets how many planes are read from `first`, so the planes of a
    // layer must be consecutive and in the order of its names. "N" reads kPlaneNormalX and the two
    // planes after it.
    const DataLayer data_layers[] = {
        {"", {"Z"}, kPlaneDepth},
        {"N", {"X", "Y", "Z"}, kPlaneNormalX},
        {"P", {"X", "Y", "Z"}, kPlanePositionX},
        {"id", {"object", "surface"}, kPlaneObjectId},
    };
    for (const DataLayer &d : data_layers) {
      ExrLayer layer;
      layer.name = d.name;
      layer.channels = d.channels;
      layer.data = interleave(buffers, w, d.first, static_cast<int>(d.channels.size()));
      layer.full_float = true;
      layers.push_back(std::move(layer));
    }
    // The light passes, which add up to R, G, B (before pixel filters).
    for (int pass = 0; pass < kPasses; ++pass) {
      ExrLayer layer;
      layer.name = render_pass_name(pass);
      layer.channels = {"R", "G", "B"};
      // Each pass takes three planes: pass 2 starts at kPlanePasses + 6.
      layer.data = interleave(buffers, w, kPlanePasses + 3 * pass, 3);
      layers.push_back(std::move(layer));
    }
  }
  ExrWriteOptions exr;
  exr.half = options.exr_half;
  exr.compression = options.exr_compression;
  // The display size stays that of the full frame while x0 and y0 place the window in it, so a
  // crop keeps its position when composited.
  exr.display_width = buffers.width();
  exr.display_height = buffers.height();
  exr.x0 = w.x0;
  exr.y0 = w.y0;
  exr.metadata = options.metadata;
  file_replace(path, [&](const std::string &temp) {
    image_write_exr(temp, w.x1 - w.x0, w.y1 - w.y0, layers, exr);
  });
}

}  // namespace

void render_write(const std::string &path, OutputFormat format, const RenderBuffers &buffers,
                  const OutputOptions &options) {
  switch (format) {
    case OutputFormat::Png: write_png(path, buffers, options); break;
    case OutputFormat::Exr: write_exr(path, buffers, options); break;
    case OutputFormat::Hdr: write_hdr(path, buffers, options); break;
  }
}

void render_write_png(const std::string &path, const RenderBuffers &buffers) {
  render_write(path, OutputFormat::Png, buffers);
}

// Everything but `half` keeps its default, so the whole frame is written.
void render_write_exr(const std::string &path, const RenderBuffers &buffers, bool half) {
  OutputOptions options;
  options.exr_half = half;
  render_write(path, OutputFormat::Exr, buffers, options);
}

}  // namespace refhost

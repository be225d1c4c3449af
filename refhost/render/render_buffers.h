// The host's per-pixel render buffers, kept beside the colour: RGBA (code
// 32, four values), luminosity (1), diffuse (2), specular (3), mirror (4),
// transparency (5), raw colour (6, 7, 8), shading (9), shadow (10), diffuse
// shading (13) and specular shading (14). Codes address single values, so
// a read of `count` values from code `type` covers the codes type ..
// type + count - 1 (RGBA is 32 to 35); codes the host does not keep read as
// 0 and ignore writes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/pixel_access.h"

namespace refhost {

inline constexpr int kBufferPlanes = 16;

// Planes of what the camera sees at a pixel, kept after the buffer planes
// when the render asks for them (OpenEXR output): the depth along the
// camera's view axis (infinite where nothing is hit), the world normal and
// position of the surface before any shader changes it, and the object and
// surface numbers (from 1; 0 where nothing is hit). They come from the
// pixel's first sample, not an average: an average of depths or numbers
// at an edge names no surface at all.
enum DataPlane {
  kPlaneDepth = kBufferPlanes,
  kPlaneNormalX, kPlaneNormalY, kPlaneNormalZ,
  kPlanePositionX, kPlanePositionY, kPlanePositionZ,
  kPlaneObjectId, kPlaneSurfaceId,
  kPlanePasses  // the light passes' planes follow
};
inline constexpr int kDataPlanes = kPlanePasses - kBufferPlanes;
using DataValues = std::array<float, kDataPlanes>;

// Light passes, kept with the data planes and averaged over the samples
// like the colour, so that they add up to it: the parts the shader reports
// for the camera samples it shades (host/light_passes.h), and one more for
// the colour of every other camera sample (surfaces the host shades and
// the backdrop). RGB each, from kPlanePasses on.
inline constexpr int kShaderPasses = 8;
inline constexpr int kPassHost = kShaderPasses;
inline constexpr int kPasses = kShaderPasses + 1;
inline constexpr int kPlanesWithData = kPlanePasses + 3 * kPasses;
using PassValues = std::array<double, 3 * kPasses>;
// Layer names of the passes, by pass.
const char *render_pass_name(int pass);

// Plane of a buffer code, or -1 when the host keeps no such buffer.
int render_buffer_plane(int code);
// Buffer code of a plane.
int render_buffer_code(int plane);

// One pixel's (or one sample's) values, by plane.
using BufferValues = std::array<float, kBufferPlanes>;

class RenderBuffers {
 public:
  // Zero-filled buffers; with `data`, the data planes too.
  void resize(int width, int height, bool data = false);
  int width() const { return width_; }
  int height() const { return height_; }
  bool has_data() const { return data_planes_; }
  // A pixel's data planes and light passes; ignored without them.
  void store_data(int x, int y, const DataValues &values);
  void store_passes(int x, int y, const PassValues &values);

  void store(int x, int y, const BufferValues &values);
  BufferValues load(int x, int y) const;
  // `count` consecutive codes from `code` at a pixel; out-of-image pixels
  // read 0 and ignore writes.
  void get(int x, int y, int code, int count, float *values) const;
  void set(int x, int y, int code, int count, const float *values);

  // One plane as a width x height raster (row-major, top row first).
  const float *plane(int plane) const { return data_.data() + plane_offset(plane); }
  float *plane(int plane) { return data_.data() + plane_offset(plane); }
  // The RGB colour as 3 floats per pixel.
  std::vector<float> rgb() const;

 private:
  size_t plane_offset(int plane) const {
    return static_cast<size_t>(plane) * static_cast<size_t>(width_) * static_cast<size_t>(height_);
  }
  int width_ = 0, height_ = 0;
  bool data_planes_ = false;
  std::vector<float> data_;
};

// Sets every plane of the pixels whose flag in `shaded` (one per pixel,
// row-major) is 0 to 0, alpha included: unshaded pixels read as empty and
// transparent.
void render_buffers_clear_unshaded(RenderBuffers &buffers, const std::vector<unsigned char> &shaded);

// Bytes that `copies` sets of a frame's buffers take: the render buffers
// themselves, and the copy an OpenEXR output makes while it writes them;
// with `data`, the data planes too.
uint64_t render_buffers_bytes(int width, int height, int copies, bool data = false);
// The machine's physical memory in bytes; 0 when the system does not say.
uint64_t render_machine_memory();
// Refuses (std::runtime_error, with both figures) a frame whose buffers
// would not fit in `memory` bytes; a `memory` of 0 checks nothing.
void render_buffers_check_fit(int width, int height, int copies, uint64_t memory, bool data = false);

// Named layers of the buffers for compositors: "" holds R, G, B, A and every
// other buffer is a layer of its own ("raw" with R, G, B; the rest one "Y").
struct BufferLayerName {
  const char *layer;
  int first_code;
  int count;
};
const std::vector<BufferLayerName> &render_buffer_layers();

}  // namespace refhost

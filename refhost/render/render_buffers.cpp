// Per-pixel render buffers, stored plane by plane.
#include "refhost/render/render_buffers.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace refhost {

namespace {

// Plane order: RGBA first, then the single buffers by code.
constexpr int kPlaneCodes[kBufferPlanes] = {
    HOST_BUF_RGBA,     HOST_BUF_RGBA + 1,  HOST_BUF_RGBA + 2,  HOST_BUF_RGBA + 3,
    HOST_BUF_LUMINOUS, HOST_BUF_DIFFUSE,   HOST_BUF_SPECULAR,  HOST_BUF_MIRROR,
    HOST_BUF_TRANS,    HOST_BUF_RAW_RED,   HOST_BUF_RAW_GREEN, HOST_BUF_RAW_BLUE,
    HOST_BUF_SHADING,  HOST_BUF_SHADOW,    HOST_BUF_DIFFSHADE, HOST_BUF_SPECSHADE};

}  // namespace

// Linear search of the plane table. The -1 matters to `get` and `set`, which use it to skip codes
// without a plane: code 33 gives plane 1, code 11 gives -1.
int render_buffer_plane(int code) {
  for (int p = 0; p < kBufferPlanes; ++p)
    if (kPlaneCodes[p] == code) return p;
  return -1;
}

// Inverse of `render_buffer_plane` for planes 0 to 15. The data planes and light passes after them
// have no code and give -1.
int render_buffer_code(int plane) {
  return plane >= 0 && plane < kBufferPlanes ? kPlaneCodes[plane] : -1;
}

void RenderBuffers::resize(int width, int height, bool data) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  data_planes_ = data;
  // `assign` rather than `resize`, so that a buffer reused for the next frame starts from zeros
  // too. The cast comes first to keep the product in size_t. There are 16 planes without data and
  // 52 with it (16 buffers, 9 data planes, 9 passes of 3).
  data_.assign(static_cast<size_t>(data ? kPlanesWithData : kBufferPlanes) * width_ * height_, 0.0f);
}

void RenderBuffers::store_data(int x, int y, const DataValues &values) {
  // Without data planes the storage ends after plane 15, so this write would run past its end.
  if (!data_planes_) return;
  size_t i = static_cast<size_t>(y) * width_ + x;
  for (int p = 0; p < kDataPlanes; ++p) data_[plane_offset(kBufferPlanes + p) + i] = values[static_cast<size_t>(p)];
}

void render_buffers_clear_unshaded(RenderBuffers &buffers, const std::vector<unsigned char> &shaded) {
  const size_t n = static_cast<size_t>(buffers.width()) * static_cast<size_t>(buffers.height());
  // A mask made for another size cannot be matched to pixels; the buffers are then left as they
  // are.
  if (shaded.size() != n) return;
  for (int p = 0; p < (buffers.has_data() ? kPlanesWithData : kBufferPlanes); ++p) {
    float *plane = buffers.plane(p);
    for (size_t i = 0; i < n; ++i)
      if (!shaded[i]) plane[i] = 0.0f;
  }
}

void RenderBuffers::store_passes(int x, int y, const PassValues &values) {
  if (!data_planes_) return;
  size_t i = static_cast<size_t>(y) * width_ + x;
  // Pass q's channel c lies in plane 25 + 3 q + c, so the green of pass 8 goes to plane 50.
  for (int p = 0; p < 3 * kPasses; ++p)
    data_[plane_offset(kPlanePasses + p) + i] = static_cast<float>(values[static_cast<size_t>(p)]);
}

// The order must follow the pass numbers, with `kPassHost` (8) last. A number out of range gives
// an empty name, not null.
const char *render_pass_name(int pass) {
  static const char *const names[kPasses] = {"direct_diffuse", "direct_specular", "reflection",
                                             "refraction",     "radiosity",       "inside_diffuse",
                                             "luminosity",     "object_light",    "host"};
  return pass >= 0 && pass < kPasses ? names[pass] : "";
}

// The pixel must lie inside the image, as nothing is checked here. Different pixels touch
// different floats, so render threads can store their own pixels without a lock.
void RenderBuffers::store(int x, int y, const BufferValues &values) {
  size_t i = static_cast<size_t>(y) * width_ + x;
  for (int p = 0; p < kBufferPlanes; ++p) data_[plane_offset(p) + i] = values[p];
}

BufferValues RenderBuffers::load(int x, int y) const {
  BufferValues v{};
  size_t i = static_cast<size_t>(y) * width_ + x;
  for (int p = 0; p < kBufferPlanes; ++p) v[p] = data_[plane_offset(p) + i];
  return v;
}

void RenderBuffers::get(int x, int y, int code, int count, float *values) const {
  bool inside = x >= 0 && y >= 0 && x < width_ && y < height_;
  size_t i = inside ? static_cast<size_t>(y) * width_ + x : 0;
  for (int k = 0; k < count; ++k) {
    // Each code is looked up by itself because neighbouring codes need not have neighbouring
    // planes. Four values from code 10 read plane 13, then 0 for codes 11 and 12, then plane 14.
    int p = render_buffer_plane(code + k);
    values[k] = (inside && p >= 0) ? data_[plane_offset(p) + i] : 0.0f;
  }
}

void RenderBuffers::set(int x, int y, int code, int count, const float *values) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  size_t i = static_cast<size_t>(y) * width_ + x;
  for (int k = 0; k < count; ++k) {
    // A code without a plane still uses up its value, so `values[k]` stays matched to `code + k`.
    int p = render_buffer_plane(code + k);
    if (p >= 0) data_[plane_offset(p) + i] = values[k];
  }
}

std::vector<float> RenderBuffers::rgb() const {
  size_t n = static_cast<size_t>(width_) * height_;
  std::vector<float> out(n * 3);
  // Turns planes into interleaved pixels; planes 0, 1 and 2 are red, green and blue because the
  // plane table starts with the RGBA codes.
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) out[i * 3 + c] = data_[plane_offset(c) + i];
  return out;
}

uint64_t render_buffers_bytes(int width, int height, int copies, bool data) {
  // Every factor is widened to 64 bits before multiplying, and negative sizes count as 0. One set
  // at 1920 x 1080 without data takes 1920 * 1080 * 16 * 4 = 132,710,400 bytes.
  return static_cast<uint64_t>(std::max(0, width)) * static_cast<uint64_t>(std::max(0, height)) *
         static_cast<uint64_t>(data ? kPlanesWithData : kBufferPlanes) * sizeof(float) *
         static_cast<uint64_t>(std::max(0, copies));
}

uint64_t render_machine_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  // `sysconf` answers -1 on failure, which would turn into a huge size if cast to unsigned.
  if (pages <= 0 || page <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

void render_buffers_check_fit(int width, int height, int copies, uint64_t memory, bool data) {
  const uint64_t need = render_buffers_bytes(width, height, copies, data);
  // A need exactly equal to the memory passes. `render_run` compares with the machine's total
  // memory, not with what is free at the moment.
  if (memory == 0 || need <= memory) return;
  auto gib = [](uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
    return std::string(text);
  };
  throw std::runtime_error("a frame of " + std::to_string(width) + " x " + std::to_string(height) +
                           " pixels needs " + gib(need) + " for " + std::to_string(copies) +
                           (copies == 1 ? " set" : " sets") + " of its " +
                           std::to_string(data ? kPlanesWithData : kBufferPlanes) +
                           " buffers, more than the " + gib(memory) + " of memory this machine has");
}

const std::vector<BufferLayerName> &render_buffer_layers() {
  // Built on the first call and kept for the life of the program, so callers may hold on to the
  // reference.
  static const std::vector<BufferLayerName> layers = {
      {"", HOST_BUF_RGBA, 4},
      {"raw", HOST_BUF_RAW_RED, 3},
      {"luminous", HOST_BUF_LUMINOUS, 1},
      {"diffuse", HOST_BUF_DIFFUSE, 1},
      {"specular", HOST_BUF_SPECULAR, 1},
      {"mirror", HOST_BUF_MIRROR, 1},
      {"transparency", HOST_BUF_TRANS, 1},
      {"shading", HOST_BUF_SHADING, 1},
      {"shadow", HOST_BUF_SHADOW, 1},
      {"diffuse_shading", HOST_BUF_DIFFSHADE, 1},
      {"specular_shading", HOST_BUF_SPECSHADE, 1},
  };
  return layers;
}

}  // namespace refhost

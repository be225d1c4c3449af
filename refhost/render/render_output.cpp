// PNG and OpenEXR output of the render buffers.
#include "refhost/render/render_output.h"

#include <cstdio>

#include "refhost/image/image.h"
#include "refhost/io/file_replace.h"

namespace refhost {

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

void render_write_png(const std::string &path, const RenderBuffers &buffers) {
  std::vector<float> rgb = buffers.rgb();
  file_replace(path, [&](const std::string &temp) {
    image_write_png(temp, buffers.width(), buffers.height(), rgb.data());
  });
}

void render_write_exr(const std::string &path, const RenderBuffers &buffers, bool half) {
  const size_t n = static_cast<size_t>(buffers.width()) * buffers.height();
  std::vector<ExrLayer> layers;
  for (const BufferLayerName &bl : render_buffer_layers()) {
    ExrLayer layer;
    layer.name = bl.layer;
    if (bl.count == 4) layer.channels = {"R", "G", "B", "A"};
    else if (bl.count == 3) layer.channels = {"R", "G", "B"};
    else layer.channels = {"Y"};
    layer.data.resize(n * static_cast<size_t>(bl.count));
    for (int k = 0; k < bl.count; ++k) {
      const float *plane = buffers.plane(render_buffer_plane(bl.first_code + k));
      for (size_t i = 0; i < n; ++i) layer.data[i * static_cast<size_t>(bl.count) + static_cast<size_t>(k)] = plane[i];
    }
    layers.push_back(std::move(layer));
  }
  file_replace(path, [&](const std::string &temp) {
    image_write_exr(temp, buffers.width(), buffers.height(), layers, half);
  });
}

}  // namespace refhost

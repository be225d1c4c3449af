// OpenEXR writing through the OpenEXR 3 C++ library.
#include <ImfChannelList.h>
#include <ImfFloatAttribute.h>
#include <ImfIntAttribute.h>
#include <ImfMatrixAttribute.h>
#include <ImfStringAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <Iex.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "refhost/image/image.h"
#include "refhost/image/image_codecs.h"

namespace refhost {

// Writes a set of named layers as one OpenEXR file. The short overload fills in an options struct
// and hands over to the full one, which checks sizes and windows, fills the header, then describes
// each layer's channels to the library as strided views of interleaved pixels. Pixels are copied
// only for layers stored as half. The file is opened after every layer has passed its checks, so a
// rejected argument leaves an existing file untouched.
void image_write_exr(const std::string &path, int width, int height, const std::vector<ExrLayer> &layers,
                     bool half) {
  ExrWriteOptions options;
  options.half = half;
  image_write_exr(path, width, height, layers, options);
}

void image_write_exr(const std::string &path, int width, int height, const std::vector<ExrLayer> &layers,
                     const ExrWriteOptions &options) {
  image_check_size(path, width, height);
  if (layers.empty()) image_fail(path, "no layers to write");
  // Zero or negative means the display window takes the image's own size on that axis. An offset
  // therefore needs a stated display size: width 640 with x0 = 10 and no display_width fails the
  // check below, since 650 > 640.
  const int display_w = options.display_width > 0 ? options.display_width : width;
  const int display_h = options.display_height > 0 ? options.display_height : height;
  image_check_size(path, display_w, display_h);
  if (options.x0 < 0 || options.y0 < 0 || options.x0 + width > display_w || options.y0 + height > display_h)
    image_fail(path, "the data window lies outside the display window");
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);

  // Box corners are inclusive, hence the - 1: x0 = 10 and width 100 cover columns 10 to 109.
  const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(display_w - 1, display_h - 1));
  const Imath::Box2i data(Imath::V2i(options.x0, options.y0),
                          Imath::V2i(options.x0 + width - 1, options.y0 + height - 1));
  Imf::Header header(display, data);
  switch (options.compression) {
    case ExrCompression::None: header.compression() = Imf::NO_COMPRESSION; break;
    case ExrCompression::Zip: header.compression() = Imf::ZIP_COMPRESSION; break;
    case ExrCompression::Piz: header.compression() = Imf::PIZ_COMPRESSION; break;
    case ExrCompression::Dwaa: header.compression() = Imf::DWAA_COMPRESSION; break;
  }
  for (const auto &[name, value] : options.metadata.ints) header.insert(name, Imf::IntAttribute(value));
  for (const auto &[name, value] : options.metadata.floats) header.insert(name, Imf::FloatAttribute(value));
  for (const auto &[name, m] : options.metadata.matrices)
    header.insert(name, Imf::M44fAttribute(Imath::M44f(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9],
                                                       m[10], m[11], m[12], m[13], m[14], m[15])));
  // A text entry that a typed value already gives (the frame number) is
  // left to the typed one.
  for (const auto &[name, value] : options.metadata.text)
    if (!name.empty() && header.find(name) == header.end()) header.insert(name, Imf::StringAttribute(value));

  Imf::FrameBuffer frame;
  std::set<std::string> written;
  std::vector<std::vector<Imath::half>> halves;  // the half copies live until the write
  halves.reserve(layers.size());
  for (const ExrLayer &layer : layers) {
    const size_t count = layer.channels.size();
    if (count == 0) image_fail(path, "layer \"" + layer.name + "\" has no channels");
    // The library is given bare pointers and strides, no lengths, so a short buffer has to be
    // caught here. A 4 x 2 layer with 3 channels must hold 24 values.
    if (layer.data.size() != pixels * count)
      image_fail(path, "layer \"" + layer.name + "\" holds " + std::to_string(layer.data.size()) +
                           " values, expected " + std::to_string(pixels * count));
    const bool half = options.half && !layer.full_float;
    const Imf::PixelType type = half ? Imf::HALF : Imf::FLOAT;
    const size_t element = half ? sizeof(Imath::half) : sizeof(float);
    const char *base = reinterpret_cast<const char *>(layer.data.data());
    if (half) {
      // Finite values beyond the half range turn into infinity here.
      halves.emplace_back(layer.data.begin(), layer.data.end());
      base = reinterpret_cast<const char *>(halves.back().data());
    }
    for (size_t c = 0; c < count; ++c) {
      // Names must be unique across all layers, since a second insert would replace the first:
      // layer "a" with channel "b.R" clashes with layer "a.b" with channel "R".
      const std::string name = layer.name.empty() ? layer.channels[c] : layer.name + "." + layer.channels[c];
      if (layer.channels[c].empty() || !written.insert(name).second)
        image_fail(path, "channel name \"" + name + "\" is empty or appears twice");
      header.channels().insert(name, Imf::Channel(type));
      // Slices are addressed in display-window pixels: the buffer's first
      // pixel is the data window's top left one.
      frame.insert(name, Imf::Slice::Make(type, base + c * element, data, count * element,
                                          count * element * static_cast<size_t>(width)));
    }
  }
  try {
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    // Counts rows of the data window, not of the display window.
    file.writePixels(height);
  } catch (const Iex::BaseExc &error) {
    image_fail(path, std::string("cannot write OpenEXR: ") + error.what());
  }
}

}  // namespace refhost

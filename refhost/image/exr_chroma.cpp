// Luminance/chroma OpenEXR images (Y with subsampled RY and BY), which
// the image library hands over as stored: OpenEXR's own RGBA reader turns
// them back into RGB. Rows are read in strips, so that a damaged file which
// claims a large image fails before the whole raster is allocated.
#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <Iex.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "refhost/image/image_codecs.h"

namespace refhost {

namespace {

constexpr int kStripRows = 256;

// The file's bytes as an OpenEXR input stream; reads past the end throw as
// the library expects.
class ExrMemoryStream final : public Imf::IStream {
 public:
  ExrMemoryStream(const std::string &label, const unsigned char *data, size_t size)
      : Imf::IStream(label.c_str()), data_(data), size_(size) {}

  bool read(char c[], int n) override {
    if (n < 0 || static_cast<uint64_t>(n) > size_ - std::min<uint64_t>(pos_, size_))
      throw Iex::InputExc("unexpected end of file");
    std::memcpy(c, data_ + pos_, static_cast<size_t>(n));
    pos_ += static_cast<uint64_t>(n);
    return pos_ < size_;
  }
  uint64_t tellg() override { return pos_; }
  void seekg(uint64_t pos) override { pos_ = pos; }
  void clear() override {}

 private:
  const unsigned char *data_;
  uint64_t size_;
  uint64_t pos_ = 0;
};


// Luminance/chroma files: the library's RGBA reader reconstructs RGB.
void exr_read_chroma(const std::string &label, const unsigned char *data, size_t size, const Imath::Box2i &window,
                     ImageRGB &image) {
  ExrMemoryStream stream(label, data, size);
  Imf::RgbaInputFile file(stream);
  const size_t width = static_cast<size_t>(image.width);
  std::vector<Imf::Rgba> strip(width * static_cast<size_t>(std::min(image.height, kStripRows)));
  for (int y0 = window.min.y; y0 <= window.max.y; y0 += kStripRows) {
    const int y1 = std::min(window.max.y, y0 + (kStripRows - 1));
    // The reader addresses pixels from (0, 0); the strip starts at
    // (min.x, y0), so its base lies before the buffer (address arithmetic
    // only, as the library does itself).
    const intptr_t origin = static_cast<intptr_t>(window.min.x) + static_cast<intptr_t>(y0) * static_cast<intptr_t>(width);
    auto *base = reinterpret_cast<Imf::Rgba *>(reinterpret_cast<intptr_t>(strip.data()) -
                                               origin * static_cast<intptr_t>(sizeof(Imf::Rgba)));
    file.setFrameBuffer(base, 1, width);
    file.readPixels(y0, y1);
    const size_t count = width * static_cast<size_t>(y1 - y0 + 1);
    for (size_t i = 0; i < count; ++i) {
      image.rgb.push_back(strip[i].r);
      image.rgb.push_back(strip[i].g);
      image.rgb.push_back(strip[i].b);
    }
  }
}

}  // namespace

bool image_exr_is_chroma(const std::string &label, const unsigned char *data, size_t size) {
  try {
    ExrMemoryStream stream(label, data, size);
    Imf::InputFile file(stream);
    const Imf::ChannelList &c = file.header().channels();
    auto has = [&](const char *name) { return c.findChannel(name) != nullptr; };
    return !has("R") && !has("G") && !has("B") && has("Y") && (has("RY") || has("BY"));
  } catch (...) {
    return false;  // the image library says what is wrong with the file
  }
}

ImageRGB image_exr_chroma_decode(const std::string &label, const unsigned char *data, size_t size) {
  ImageRGB image;
  try {
    ExrMemoryStream stream(label, data, size);
    Imf::RgbaInputFile file(stream);
    const Imath::Box2i window = file.dataWindow();
    image_check_size(label, static_cast<long long>(window.max.x) - window.min.x + 1,
                     static_cast<long long>(window.max.y) - window.min.y + 1);
    image.width = window.max.x - window.min.x + 1;
    image.height = window.max.y - window.min.y + 1;
    exr_read_chroma(label, data, size, window, image);
  } catch (const Iex::BaseExc &error) {
    image_fail(label, std::string("damaged OpenEXR image: ") + error.what());
  } catch (const std::bad_alloc &) {
    image_fail(label, "not enough memory for the OpenEXR image");
  } catch (const std::runtime_error &) {
    throw;  // already naming the file
  } catch (const std::exception &error) {
    image_fail(label, std::string("damaged OpenEXR image: ") + error.what());
  }
  for (float &value : image.rgb) value = image_clean_value(value);
  return image;
}

}  // namespace refhost

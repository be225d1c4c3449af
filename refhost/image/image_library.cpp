// Images in the formats the host has no reader of its own for (JPEG, TIFF
// and the others OpenImageIO reads), decoded from memory. Integer images
// are taken as sRGB unless the file says they are linear; float images are
// linear. Grey images are spread to RGB, alpha and further channels
// dropped.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <memory>

#include "refhost/image/image_codecs.h"

namespace refhost {

namespace {

std::string format_of(const std::string &label, const unsigned char *data, size_t size) {
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return "jpeg";
  if (size >= 4 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
                    (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42)))
    return "tiff";
  // Otherwise the name's extension picks the library's reader.
  std::string ext = std::filesystem::path(label).extension().string();
  return ext.empty() ? std::string() : ext.substr(1);
}

}  // namespace

ImageRGB image_library_decode(const std::string &label, const unsigned char *data, size_t size) {
  const std::string format = format_of(label, data, size);
  if (format.empty()) image_fail(label, "not a PNG, OpenEXR or Radiance HDR image, nor one named by its extension");
  OIIO::Filesystem::IOMemReader memory(data, size);
  // The reader is created by format name; it reads from memory only.
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::create(format, false, nullptr, &memory);
  if (!in) {
    OIIO::geterror();  // the library keeps the text until asked
    image_fail(label, "not a PNG, OpenEXR or Radiance HDR image, nor a ." + format +
                          " image the image library reads");
  }
  OIIO::ImageSpec config;
  OIIO::ImageSpec layout;
  if (!in->supports("ioproxy") || !in->set_ioproxy(&memory))
    image_fail(label, "the " + format + " reader cannot read from memory");
  if (!in->open(label, layout, config)) {
    std::string e = in->geterror();
    image_fail(label, "cannot read the " + format + " image" + (e.empty() ? "" : ": " + e));
  }
  image_check_size(label, layout.width, layout.height);
  if (layout.nchannels < 1) image_fail(label, "the image has no channels");
  const int channels = layout.nchannels;
  std::vector<float> raw(static_cast<size_t>(layout.width) * layout.height * channels);
  if (!in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, raw.data())) {
    std::string e = in->geterror();
    image_fail(label, "damaged " + format + " image" + (e.empty() ? "" : ": " + e));
  }
  in->close();
  const std::string space = layout.get_string_attribute("oiio:ColorSpace");
  const bool floating = layout.format.is_floating_point();
  const bool linear = floating || space == "Linear" || space == "linear";
  ImageRGB out;
  out.width = layout.width;
  out.height = layout.height;
  out.rgb.resize(static_cast<size_t>(layout.width) * layout.height * 3);
  // Grey with alpha is two channels; anything from three up starts RGB.
  const bool grey = channels < 3;
  for (size_t p = 0; p < static_cast<size_t>(layout.width) * layout.height; ++p)
    for (int c = 0; c < 3; ++c) {
      float v = raw[p * channels + (grey ? 0 : c)];
      out.rgb[p * 3 + c] = image_clean_value(linear ? v : image_srgb_to_linear(v));
    }
  return out;
}

}  // namespace refhost

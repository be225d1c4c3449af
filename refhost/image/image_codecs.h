// The per-format decoders behind image_read, and what they share: the size
// rule, the error text and the clean-up of stored values. Only the files of
// refhost/image and the decoders' fuzz targets use this header.
#pragma once

#include <cstddef>
#include <string>

#include "refhost/image/image.h"

namespace refhost {

ImageRGB image_png_decode(const std::string &label, const unsigned char *data, size_t size);
ImageRGB image_exr_decode(const std::string &label, const unsigned char *data, size_t size);
ImageRGB image_hdr_decode(const std::string &label, const unsigned char *data, size_t size);
// Formats without a reader of the host's own (JPEG, TIFF, ...), through
// the image library; the format from the first bytes, else the label's
// extension.
ImageRGB image_library_decode(const std::string &label, const unsigned char *data, size_t size);

// Throws "<label>: <what>".
[[noreturn]] void image_fail(const std::string &label, const std::string &what);
// Rejects a zero or negative size and sides over kImageMaxSide.
void image_check_size(const std::string &label, long long width, long long height);
// NaN and negative values become 0, infinities the largest half value.
float image_clean_value(float value);

}  // namespace refhost

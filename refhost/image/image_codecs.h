// The decoder behind image_read, the checks it runs first, and what they
// share: the size rule, the error text and the clean-up of stored values.
// Only the files of refhost/image and the fuzz targets use this header.
#pragma once

#include <cstddef>
#include <string>

#include "refhost/image/image.h"

namespace refhost {

// Every format, through the image library; the format from the first
// bytes, else the label's extension.
ImageRGB image_library_decode(const std::string &label, const unsigned char *data, size_t size);
// Whether an OpenEXR file holds luminance and chroma (Y, RY, BY) rather
// than RGB, which the image library does not read; and such an image
// through OpenEXR's own RGBA reader.
bool image_exr_is_chroma(const std::string &label, const unsigned char *data, size_t size);
ImageRGB image_exr_chroma_decode(const std::string &label, const unsigned char *data, size_t size);
// Walks a PNG's chunks: a header out of range, or compressed image data
// too short for the pixels the header promises, fails before the library
// allocates the raster.
void png_precheck(const std::string &label, const unsigned char *data, size_t size);
// Walks an OpenEXR file's headers: an attribute, preview or offset table
// larger than the file fails before the library allocates it.
void exr_precheck(const std::string &label, const unsigned char *data, size_t size);

// Throws "<label>: <what>".
[[noreturn]] void image_fail(const std::string &label, const std::string &what);
// Rejects a zero or negative size and sides over kImageMaxSide.
void image_check_size(const std::string &label, long long width, long long height);
// NaN and negative values become 0, infinities the largest half value.
float image_clean_value(float value);

}  // namespace refhost

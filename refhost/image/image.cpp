// The checks before the image library decodes, the shared size and value
// rules, and the sRGB transfer curve.
#include "refhost/image/image.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "refhost/image/image_codecs.h"

namespace refhost {

namespace {

// Largest finite half value: what an infinite sample is read as, so that a
// lookup never hands the renderer an infinity.
constexpr float kLargestHalf = 65504.0f;

// The length is compared first, so a file shorter than the signature is a mismatch and memcmp
// never reads past its end.
bool starts_with(const unsigned char *data, size_t size, const char *magic, size_t length) {
  return size >= length && std::memcmp(data, magic, length) == 0;
}

}  // namespace

[[noreturn]] void image_fail(const std::string &label, const std::string &what) {
  throw std::runtime_error(label + ": " + what);
}

// The wide parameters let callers pass a size computed from 32-bit window corners before narrowing
// it to int. A side of 32768 passes, 32769 throws.
void image_check_size(const std::string &label, long long width, long long height) {
  if (width <= 0 || height <= 0)
    image_fail(label, "zero image size (" + std::to_string(width) + " x " + std::to_string(height) + ")");
  if (width > kImageMaxSide || height > kImageMaxSide)
    image_fail(label, "image size " + std::to_string(width) + " x " + std::to_string(height) +
                          " exceeds " + std::to_string(kImageMaxSide) + " pixels per side");
}

float image_clean_value(float value) {
  // The test is negated because comparisons with NaN are false. Negative infinity also ends here,
  // so the next line meets only the positive one.
  if (!(value > 0.0f)) return 0.0f;  // negative, zero and NaN
  return std::isinf(value) ? kLargestHalf : value;
}

ImageRGB image_decode(const std::string &label, const unsigned char *data, size_t size) {
  static const char kPngMagic[] = "\x89PNG\r\n\x1a\n";
  static const char kExrMagic[] = "\x76\x2f\x31\x01";
  if (data == nullptr || size == 0) image_fail(label, "empty file");
  // The image library allocates what a PNG's or an OpenEXR's header claims
  // before it reads the data; those claims are checked against the file.
  if (starts_with(data, size, kPngMagic, 8)) png_precheck(label, data, size);
  if (starts_with(data, size, kExrMagic, 4)) exr_precheck(label, data, size);
  return image_library_decode(label, data, size);
}

ImageRGB image_read(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) image_fail(path, std::string("cannot open: ") + std::strerror(errno));
  // The extra parentheses keep this from parsing as a function declaration. An empty file gives no
  // bytes and is rejected by image_decode.
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) image_fail(path, "read error");
  return image_decode(path, bytes.data(), bytes.size());
}

float image_srgb_to_linear(float encoded) {
  if (!(encoded > 0.0f)) return 0.0f;
  if (encoded >= 1.0f) return 1.0f;
  // Linear near black, a power curve above: 0.5 becomes (0.555 / 1.055)^2.4, about 0.214.
  return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

float image_linear_to_srgb(float linear) {
  if (!(linear > 0.0f)) return 0.0f;
  if (linear >= 1.0f) return 1.0f;
  // The threshold is the other curve's 0.04045 / 12.92, so both switch at the same point; 0.214
  // returns to about 0.5.
  return linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

}  // namespace refhost

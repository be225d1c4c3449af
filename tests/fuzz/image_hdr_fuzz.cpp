// Fuzzes Radiance RGBE reading: the host's FORMAT line check, the image
// library's decoder and the host's turning of the other pixel orders,
// starting from images the host's writer made (flat and run-length encoded
// scanlines) and from hand-made ones with the old repeat codes and other
// orientations.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "refhost/image/image_codecs.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/image_fuzz.h"

namespace {

void written_seed(const std::string &name, int width, int height) {
  std::vector<float> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<float>(i % 7) * 0.75f + (i % 3 ? 0.0f : 40.0f);
  const std::string path = zelfuzz::temp_folder() + "/seed.hdr";
  refhost::image_write_hdr(path, width, height, rgb.data());
  zelfuzz::write_seed(name, zelfuzz::read_file(path));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
  if (!zelfuzz::writing_seeds()) return 0;
  written_seed("flat.hdr", 5, 3);
  written_seed("rle.hdr", 19, 4);
  std::string repeat = "#?RGBE\nEXPOSURE=1.0\n\n+Y 2 -X 6\n";
  for (int row = 0; row < 2; ++row)
    repeat += std::string("\x80\x40\x20\x81", 4) + std::string("\x01\x01\x01\x05", 4);
  zelfuzz::write_seed("repeat.hdr", repeat);
  std::string columns = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-X 2 +Y 3\n";
  for (int i = 0; i < 6; ++i) columns += std::string("\x10\x20\x30\x82", 4);
  zelfuzz::write_seed("columns.hdr", columns);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zelfuzz::image_input(refhost::image_decode, data, size);
  return 0;
}

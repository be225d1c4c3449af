// Reading back what zel-render writes into PNG files: the chunks as
// stored, and the pixels with their alpha through libpng.
#pragma once

#include <png.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zel_test {

struct PngChunk {
  std::string type;
  std::string data;
};

// Every chunk of a PNG file in order; empty when the file is no PNG.
inline std::vector<PngChunk> png_chunks(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<PngChunk> chunks;
  if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return chunks;
  size_t at = 8;
  while (at + 12 <= bytes.size()) {
    const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    const uint32_t length = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
    if (length > bytes.size() - at - 12) break;
    chunks.push_back({bytes.substr(at + 4, 4), bytes.substr(at + 8, length)});
    at += 12 + length;
  }
  return chunks;
}

// The tEXt entry of that keyword, or "" when there is none.
inline std::string png_text(const std::string &path, const std::string &key) {
  for (const PngChunk &c : png_chunks(path))
    if (c.type == "tEXt" && c.data.compare(0, key.size() + 1, key + std::string(1, '\0')) == 0)
      return c.data.substr(key.size() + 1);
  return "";
}

// Bit depth and colour type from the header chunk.
inline int png_depth(const std::string &path) {
  auto chunks = png_chunks(path);
  return chunks.empty() || chunks[0].type != "IHDR" ? 0 : static_cast<unsigned char>(chunks[0].data[8]);
}
inline bool png_has_alpha(const std::string &path) {
  auto chunks = png_chunks(path);
  return !chunks.empty() && chunks[0].type == "IHDR" && (static_cast<unsigned char>(chunks[0].data[9]) & 4) != 0;
}

struct PngRgba {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;  // 8-bit sRGB codes and alpha
  const unsigned char *pixel(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

inline PngRgba png_read_rgba(const std::string &path) {
  PngRgba out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> buf(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) return out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba = std::move(buf);
  return out;
}

}  // namespace zel_test

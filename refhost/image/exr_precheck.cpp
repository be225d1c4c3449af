// The walk over an OpenEXR file's headers before the image library sees
// them. The library allocates what a header claims (an attribute's size, a
// preview's pixels, one offset per chunk of the data window) before it
// reads the bytes, so the claims are checked against the file first: a few
// damaged bytes must not cost gigabytes.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "refhost/image/image_codecs.h"

namespace refhost {

namespace {

// Attribute names and type names are at most this long (long-name files).
constexpr size_t kExrMaxName = 255;

uint32_t exr_le32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

int32_t exr_le32s(const unsigned char *p) { return static_cast<int32_t>(exr_le32(p)); }

// Scanlines per chunk of each compression (unknown ones count as one line,
// the most chunks, which the library refuses anyway).
uint64_t exr_lines_per_chunk(int compression) {
  static const uint64_t kLines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
  return compression >= 0 && compression < 10 ? kLines[compression] : 1;
}

// What the walk learns of one part's header.
struct ExrPartClaims {
  bool has_window = false, tiled = false, has_chunk_count = false;
  long long width = 0, height = 0;
  int compression = 0;
  uint64_t tile_x = 0, tile_y = 0;
  int64_t chunk_count = 0;
};

// The fewest chunks a part of these claims can have: its offset table
// holds eight bytes for each.
uint64_t exr_min_chunks(const ExrPartClaims &part) {
  if (part.has_chunk_count) return static_cast<uint64_t>(part.chunk_count);
  const uint64_t w = static_cast<uint64_t>(part.width), h = static_cast<uint64_t>(part.height);
  if (part.tiled) return ((w + part.tile_x - 1) / part.tile_x) * ((h + part.tile_y - 1) / part.tile_y);
  const uint64_t lines = exr_lines_per_chunk(part.compression);
  return (h + lines - 1) / lines;
}

// A channel list: per channel its name, then the pixel type (0 unsigned
// int, 1 half, 2 float), a linear flag and three reserved bytes, and the x
// and y sampling; a NUL ends the list. The library aborts the process on a
// pixel type it does not know, so those are refused here.
void exr_check_channels(const unsigned char *value, size_t length,
                        const std::function<void(const std::string &)> &damaged) {
  size_t at = 0;
  while (true) {
    if (at >= length) damaged("unterminated channel list");
    if (value[at] == 0) return;
    const size_t start = at;
    while (at < length && value[at] != 0) ++at;
    const std::string channel(reinterpret_cast<const char *>(value + start), at - start);
    ++at;
    if (length - std::min(at, length) < 16) damaged("truncated channel \"" + channel + "\"");
    const int32_t type = exr_le32s(value + at);
    if (type < 0 || type > 2)
      damaged("channel \"" + channel + "\" has unknown pixel type " + std::to_string(type));
    if (exr_le32s(value + at + 8) < 1 || exr_le32s(value + at + 12) < 1)
      damaged("channel \"" + channel + "\" has a sampling below 1");
    at += 16;
  }
}

}  // namespace

void exr_precheck(const std::string &label, const unsigned char *data, size_t size) {
  auto damaged = [&](const std::string &what) { image_fail(label, "damaged OpenEXR image: " + what); };
  if (size < 8) damaged("truncated header");
  const uint32_t version = exr_le32(data + 4);
  const bool multipart = version & 0x1000;
  size_t pos = 8;
  // A NUL-terminated name at `pos`; "" for the byte that ends a list.
  auto name = [&]() {
    const size_t start = pos;
    while (pos < size && data[pos] != 0 && pos - start <= kExrMaxName) ++pos;
    if (pos >= size || data[pos] != 0) damaged("unterminated name at byte " + std::to_string(start));
    return std::string(reinterpret_cast<const char *>(data + start), pos++ - start);
  };
  uint64_t chunks = 0;
  for (int part = 0;; ++part) {
    ExrPartClaims claims;
    claims.tiled = !multipart && (version & 0x200);
    bool empty = true;
    while (true) {
      const std::string attribute = name();
      if (attribute.empty()) break;
      empty = false;
      const std::string type = name();
      if (size - pos < 4) damaged("truncated attribute \"" + attribute + "\"");
      const int32_t length = exr_le32s(data + pos);
      pos += 4;
      if (length < 0 || static_cast<uint64_t>(length) > size - pos)
        damaged("attribute \"" + attribute + "\" claims " + std::to_string(length) + " bytes, the file has " +
                std::to_string(size - pos) + " left");
      const unsigned char *value = data + pos;
      if (type == "preview" &&
          (length < 8 || uint64_t{exr_le32(value)} * exr_le32(value + 4) * 4 != static_cast<uint64_t>(length) - 8))
        damaged("preview image of \"" + attribute + "\" does not match its size");
      if (type == "chlist") exr_check_channels(value, static_cast<size_t>(length), damaged);
      if (attribute == "dataWindow" && type == "box2i" && length == 16) {
        claims.has_window = true;
        claims.width = static_cast<long long>(exr_le32s(value + 8)) - exr_le32s(value) + 1;
        claims.height = static_cast<long long>(exr_le32s(value + 12)) - exr_le32s(value + 4) + 1;
      } else if (attribute == "compression" && length == 1) {
        claims.compression = value[0];
      } else if (attribute == "tiles" && type == "tiledesc" && length == 9) {
        claims.tiled = true;
        claims.tile_x = exr_le32(value);
        claims.tile_y = exr_le32(value + 4);
      } else if (attribute == "type" && type == "string") {
        const std::string kind(reinterpret_cast<const char *>(value), static_cast<size_t>(length));
        if (kind == "tiledimage" || kind == "deeptile") claims.tiled = true;
      } else if (attribute == "chunkCount" && length == 4) {
        claims.has_chunk_count = true;
        claims.chunk_count = exr_le32s(value);
        if (claims.chunk_count < 0) damaged("negative chunk count " + std::to_string(claims.chunk_count));
      }
      pos += static_cast<size_t>(length);
    }
    if (empty && (multipart ? part > 0 : true)) {
      if (!multipart) damaged("empty header");
      break;
    }
    if (!claims.has_window) damaged("no data window");
    image_check_size(label, claims.width, claims.height);
    if (claims.tiled && (claims.tile_x == 0 || claims.tile_y == 0)) damaged("tiles of zero size");
    // The libraries allocate a whole tile to read one.
    if (claims.tiled && (claims.tile_x > static_cast<uint64_t>(std::max<long long>(claims.width, 4096)) ||
                         claims.tile_y > static_cast<uint64_t>(std::max<long long>(claims.height, 4096))))
      damaged("tiles of " + std::to_string(claims.tile_x) + " x " + std::to_string(claims.tile_y) + " pixels in a " +
              std::to_string(claims.width) + " x " + std::to_string(claims.height) + " image");
    chunks += exr_min_chunks(claims);
    if (!multipart) break;
  }
  if (chunks > (size - pos) / 8)
    damaged("the file's " + std::to_string(size - pos) + " bytes after the header cannot hold the offsets of " +
            std::to_string(chunks) + " chunks");
  // Every chunk lies after the offset tables and inside the file: the
  // library reads where an offset points without checking it.
  const uint64_t first_chunk = pos + chunks * 8;
  for (uint64_t i = 0; i < chunks; ++i) {
    const unsigned char *entry = data + pos + i * 8;
    const uint64_t offset = uint64_t{exr_le32(entry)} | uint64_t{exr_le32(entry + 4)} << 32;
    if (offset < first_chunk || offset >= size)
      damaged("chunk " + std::to_string(i) + " is said to start at byte " + std::to_string(offset) +
              ", outside the file's " + std::to_string(first_chunk) + " to " + std::to_string(size) + " bytes of data");
  }
}

}  // namespace refhost

/*
 * Splits each axis into edges counted in whole blocks, then crosses the two edge lists into
 * rectangles. Neighbours share an edge value, so the tiles cover the frame without gaps or
 * overlaps.
 */
#include "tools/zel_farm/tile_grid.h"

#include <stdexcept>
#include <string>

namespace zel_farm {

std::vector<int> tile_edges(int size, int count) {
  // Rounded up, so a partial last block counts: 40 pixels make 3 blocks.
  const int blocks = (size + kTileAlign - 1) / kTileAlign;
  if (count < 1 || size < 1 || count > blocks)
    throw std::runtime_error(std::to_string(size) + " pixels hold " + std::to_string(blocks) + " block" +
                             (blocks == 1 ? "" : "s") + " of " + std::to_string(kTileAlign) +
                             ", too few for " + std::to_string(count) + " tiles");
  // For 100 pixels in 3 tiles there are 7 blocks; the inner edges round to blocks 2 and 5, giving
  // 0, 32, 80, 100.
  std::vector<int> edges(static_cast<size_t>(count) + 1);
  // Block b_i = round(blocks * i / count) rises strictly while count <=
  // blocks, and 16 * b_i < size for i < count.
  for (int i = 0; i < count; ++i)
    edges[static_cast<size_t>(i)] =
        kTileAlign * static_cast<int>((2LL * blocks * i + count) / (2LL * count));
  edges[static_cast<size_t>(count)] = size;
  return edges;
}

std::vector<TileRect> tile_grid(int width, int height, int columns, int rows) {
  const std::vector<int> xs = tile_edges(width, columns), ys = tile_edges(height, rows);
  std::vector<TileRect> tiles;
  for (size_t r = 0; r + 1 < ys.size(); ++r)
    for (size_t c = 0; c + 1 < xs.size(); ++c) tiles.push_back({xs[c], ys[r], xs[c + 1], ys[r + 1]});
  return tiles;
}

}  // namespace zel_farm

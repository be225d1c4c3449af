// The tiles a frame is cut into on the farm. Their edges fall on multiples
// of 16 pixels (or the frame's edge), the host's own tile grid, so every
// 16 x 16 block of the frame is shaded by one tile exactly as in a whole
// frame: the sample caches' per-thread tables are kept per block, and a
// block split between two tiles would see other cache entries.
#pragma once

#include <vector>

namespace zel_farm {

inline constexpr int kTileAlign = 16;

struct TileRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels, x1 and y1 exclusive
};

// `count` + 1 edges from 0 to `size`, strictly increasing, each inner one
// a multiple of kTileAlign as near as it can be to an even split. Throws
// std::runtime_error when `size` holds fewer than `count` blocks.
std::vector<int> tile_edges(int size, int count);

// Columns x rows tiles of a width x height frame, row by row from the top
// left.
std::vector<TileRect> tile_grid(int width, int height, int columns, int rows);

}  // namespace zel_farm

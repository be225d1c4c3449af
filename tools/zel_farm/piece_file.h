// One rendered piece of a frame as the merges see it: its file, the
// region of the frame it must hold, and the name errors give it.
#pragma once

#include <string>

#include "tools/zel_farm/tile_grid.h"

namespace zel_farm {

struct PieceFile {
  std::string path;
  TileRect rect;
  std::string name;  // "frame 3 tile 2 (x 16-32, y 0-16)"
};

}  // namespace zel_farm

// The buffer-recover buffer "ZEL_BR_INDEX" in "Global Render Memory": one
// BufferRecoverCell per pixel, in 64 x 64 tiles (filters/pixel_tile_table.h).
//
// The shader writes the twelve surface values it really used for every
// camera sample (under its lock 6); the last write to a pixel wins. The
// filter copies them into the host's render buffers after the frame. A
// cell whose surface is 0 was never written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/pixel_tile_table.h"
#include "host/host_types.h"
#include "host/memory_funcs.h"

#define BR_INDEX_NAME "ZEL_BR_INDEX"

// The twelve values in the order the shader fills them; each restores the
// host buffer named beside it.
struct BufferRecoverCell {
  int32_t surface;        // 0: never written
  float rawRed;           // raw colour red (6)
  float rawGreen;         // raw colour green (7)
  float rawBlue;          // raw colour blue (8)
  float luminous;         // luminosity (1)
  float diffuse;          // diffuse (2)
  float specular;         // specular (3)
  float mirror;           // mirror (4)
  float transparency;     // transparency (5)
  float shading;          // shading (9)
  float diffuseShading;   // diffuse shading (13)
  float specularShading;  // specular shading (14)
  float shadow;           // shadow (10)
};
static_assert(sizeof(BufferRecoverCell) == 52, "cell layout");
static_assert(offsetof(BufferRecoverCell, rawRed) == 4, "cell layout");
static_assert(offsetof(BufferRecoverCell, shadow) == 48, "cell layout");

// Overwrites the whole cell of (sx, sy): surface, then the twelve values in
// cell order. Nothing for a null or unprepared table, a pixel outside the
// frame, or a tile that cannot be allocated.
void br_write_sample(void *table, int width, int height, int sx, int sy,
                     HostSurfaceID surface, const float values[12]);
// 1 after copying a written cell (surface non-zero) of (x, y) to out; 0,
// out untouched, otherwise.
int br_read_cell(const void *table, int width, int height, int x, int y, BufferRecoverCell *out);

inline PixelTileTable *br_table_of(void *chunk) {
  return pixel_tile_table_of(chunk, sizeof(BufferRecoverCell));
}

// Filter render initialisation: finds or creates the chunk and fits its
// table to the frame. Null when the pool or memory failed.
PixelTileTable *br_index_prepare(HostGlobalPool *pool, int width, int height);

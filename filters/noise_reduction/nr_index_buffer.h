// The noise-reduction index buffer "ZEL_NR_INDEX" in "Global Render
// Memory": one NoiseReductionCell per pixel, in 64 x 64 tiles
// (filters/pixel_tile_table.h).
//
// The shader writes a cell for every camera sample that carries noise-prone
// light (under its lock 6); the filter reads the cells after the frame and
// stores its result in `filtered`. A never-written cell reads as all zeros.
// Width and height passed here are the frame size from the host's scene
// information; a pixel outside it, or outside the table, is never written
// and reads as absent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/pixel_tile_table.h"
#include "host/host_types.h"
#include "host/memory_funcs.h"

#define NR_INDEX_NAME "ZEL_NR_INDEX"

struct NoiseReductionCell {
  int32_t surface;       // the shader instance's surface; 0: never written
  float color[3];        // noise-prone colour of the last sample
  float filtered[3];     // the filter's result (written by the filter only)
  int16_t normal[3];     // unit shading normal x 10000, truncated
  int16_t smoothAngle;   // smoothing angle in radians x 10000, truncated
  int32_t classMask;     // the sample's componentFlags
  uint8_t writeCount;    // +1 per shader write, wrapping
  uint8_t pending;       // 1 after a shader write, 0 once filtered
};
static_assert(sizeof(NoiseReductionCell) == 44, "cell layout");
static_assert(offsetof(NoiseReductionCell, color) == 4, "cell layout");
static_assert(offsetof(NoiseReductionCell, filtered) == 16, "cell layout");
static_assert(offsetof(NoiseReductionCell, normal) == 28, "cell layout");
static_assert(offsetof(NoiseReductionCell, smoothAngle) == 34, "cell layout");
static_assert(offsetof(NoiseReductionCell, classMask) == 36, "cell layout");
static_assert(offsetof(NoiseReductionCell, writeCount) == 40, "cell layout");
static_assert(offsetof(NoiseReductionCell, pending) == 41, "cell layout");

// Records one sample: overwrites surface, color, normal, smoothAngle and
// classMask, counts the write and marks the cell pending. Nothing happens
// for a null or unprepared table, a pixel outside the frame, or a tile
// that cannot be allocated (the sample is dropped).
void nr_write_sample(void *table, int width, int height, int sx, int sy,
                     const double colour[3], const double normal[3],
                     HostSurfaceID surface, uint32_t flags, double smoothing_angle);
// 1 after copying the cell of (x, y) to out; 0 when the pixel is outside
// the frame or its tile does not exist (out untouched).
int nr_read_cell(const void *table, int width, int height, int x, int y, NoiseReductionCell *out);
// Stores the filter's result for (x, y) and clears pending; nothing for a
// pixel outside the frame or without a tile.
void nr_store_filtered(void *table, int width, int height, int x, int y, const float result[3]);

// The cell of (x, y) in a table, or null (no tile, outside the frame).
inline NoiseReductionCell *nr_cell(const PixelTileTable *t, int width, int height, int x, int y) {
  return static_cast<NoiseReductionCell *>(pixel_tile_table_cell(t, width, height, x, y));
}
inline PixelTileTable *nr_table_of(void *chunk) {
  return pixel_tile_table_of(chunk, sizeof(NoiseReductionCell));
}

// Filter render initialisation: finds or creates the chunk and fits its
// table to the frame. Null when the pool or memory failed.
PixelTileTable *nr_index_prepare(HostGlobalPool *pool, int width, int height);

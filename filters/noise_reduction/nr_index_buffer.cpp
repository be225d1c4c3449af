/*
 * Passes each pixel's sample from the shader to the filter and takes the filter's result back,
 * through one shared cell per pixel. Every call first resolves the raw chunk to a table, then
 * finds the cell, and quietly does nothing if either is absent. A sample write raises the pending
 * flag and storing a result clears it.
 */
#include "filters/noise_reduction/nr_index_buffer.h"

#include <cmath>
#include <cstring>

namespace {

// Fixed-point store of a unit quantity (normal components, angles):
// x 10000 truncated toward zero, held to the int16 range (NaN gives 0).
int16_t quantise(double v) {
  double q = std::trunc(v * 10000.0);
  // NaN fails to equal itself; it must leave here, as casting it to an integer is undefined.
  if (!(q == q)) return 0;
  // The limit corresponds to 3.2767, so a smoothing angle of pi (31415) still fits.
  if (q > 32767.0) q = 32767.0;
  if (q < -32767.0) q = -32767.0;
  return static_cast<int16_t>(q);
}

}  // namespace

void nr_write_sample(void *table, int width, int height, int sx, int sy,
                     const double colour[3], const double normal[3],
                     HostSurfaceID surface, uint32_t flags, double smoothing_angle) {
  PixelTileTable *t = nr_table_of(table);
  if (!t || !colour || !normal) return;
  auto *cell = static_cast<NoiseReductionCell *>(pixel_tile_table_cell_for_write(t, width, height, sx, sy));
  if (!cell) return;
  // Surface identifiers are small numbers that fit the 32-bit field.
  cell->surface = static_cast<int32_t>(reinterpret_cast<uintptr_t>(surface));
  for (int c = 0; c < 3; ++c) {
    cell->color[c] = static_cast<float>(colour[c]);
    cell->normal[c] = quantise(normal[c]);
  }
  cell->smoothAngle = quantise(smoothing_angle);
  cell->classMask = static_cast<int32_t>(flags);
  // Wraps from 255 to 0. The filter compares this count with a neighbour's to choose between that
  // neighbour's own colour and its filtered one.
  cell->writeCount = static_cast<uint8_t>(cell->writeCount + 1);
  cell->pending = 1;
  pixel_tile_table_touch();  // the filter's per-cell values of this frame are stale
}

int nr_read_cell(const void *table, int width, int height, int x, int y, NoiseReductionCell *out) {
  const PixelTileTable *t = nr_table_of(const_cast<void *>(table));
  if (!t || !out) return 0;
  const NoiseReductionCell *cell = nr_cell(t, width, height, x, y);
  if (!cell) return 0;
  std::memcpy(out, cell, sizeof(*out));
  return 1;
}

void nr_store_filtered(void *table, int width, int height, int x, int y, const float result[3]) {
  const PixelTileTable *t = nr_table_of(table);
  if (!t || !result) return;
  NoiseReductionCell *cell = nr_cell(t, width, height, x, y);
  if (!cell) return;
  // The table is not touched here: the filter reads `filtered` straight from the cells, so its
  // kept rows and weights stay usable.
  for (int c = 0; c < 3; ++c) cell->filtered[c] = result[c];
  cell->pending = 0;
}

PixelTileTable *nr_index_prepare(HostGlobalPool *pool, int width, int height) {
  return pixel_tile_table_prepare(pool, NR_INDEX_NAME, sizeof(NoiseReductionCell), width, height);
}

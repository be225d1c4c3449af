/*
 * Moves samples between the shader's array of twelve floats and the cells of the shared tile
 * table. The writer, the reader and the preparation all size the table by BufferRecoverCell, so a
 * change to that struct affects all three.
 */
#include "filters/buffer_recover/br_index_buffer.h"

#include <cstring>

void br_write_sample(void *table, int width, int height, int sx, int sy,
                     HostSurfaceID surface, const float values[12]) {
  PixelTileTable *t = br_table_of(table);
  if (!t || !values) return;
  auto *cell = static_cast<BufferRecoverCell *>(pixel_tile_table_cell_for_write(t, width, height, sx, sy));
  if (!cell) return;
  // Surface identifiers are small numbers that fit the 32-bit field.
  cell->surface = static_cast<int32_t>(reinterpret_cast<uintptr_t>(surface));
  // This order is a contract with the caller: br_process lists the fields in the same sequence
  // when it restores them.
  cell->rawRed = values[0];
  cell->rawGreen = values[1];
  cell->rawBlue = values[2];
  cell->luminous = values[3];
  cell->diffuse = values[4];
  cell->specular = values[5];
  cell->mirror = values[6];
  cell->transparency = values[7];
  cell->shading = values[8];
  cell->diffuseShading = values[9];
  cell->specularShading = values[10];
  cell->shadow = values[11];
}

int br_read_cell(const void *table, int width, int height, int x, int y, BufferRecoverCell *out) {
  const PixelTileTable *t = br_table_of(const_cast<void *>(table));
  if (!t || !out) return 0;
  const auto *cell = static_cast<const BufferRecoverCell *>(pixel_tile_table_cell(t, width, height, x, y));
  // A sample stored with a null surface therefore also reads as never written.
  if (!cell || cell->surface == 0) return 0;
  std::memcpy(out, cell, sizeof(*out));
  return 1;
}

PixelTileTable *br_index_prepare(HostGlobalPool *pool, int width, int height) {
  return pixel_tile_table_prepare(pool, BR_INDEX_NAME, sizeof(BufferRecoverCell), width, height);
}

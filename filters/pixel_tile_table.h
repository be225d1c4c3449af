// The tiled per-pixel table behind the two filters' pool chunks
// ("ZEL_NR_INDEX", "ZEL_BR_INDEX").
//
// The image of W x H pixels is cut into 64 x 64 tiles; tile number
// (y / 64) * tilesAcross + x / 64 holds cell ((y % 64) * 64 + x % 64).
// Tiles are zero-filled on the first write into them and freed at every
// per-frame preparation and at render clean-up.
//
// The chunk in the host's pool is a small header that the filter keeps in
// step with the frame: the frame size it was built for, the cell size, and
// the address of the tile-address array (tilesAcross * tilesDown entries,
// owned by the filter). A pool chunk cannot be resized or removed through
// the pool service, and a chunk may outlive a render; keeping the array
// behind the header lets the filter's render initialisation rebuild it
// whenever the frame size changes, so a table made for another frame size
// is never indexed with this frame's coordinates. Every cell access checks
// the pixel against the header's size as well as against the size its
// caller passes, so a chunk that no filter prepared (all zeros) is never
// written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/memory_funcs.h"

constexpr int kPixelTileSide = 64;
constexpr int kPixelTileCells = kPixelTileSide * kPixelTileSide;
// Marks a header that a filter prepared ("ZTBL").
constexpr uint32_t kPixelTileTableMagic = 0x5A54424Cu;

struct PixelTileTable {
  uint32_t magic;      // kPixelTileTableMagic once prepared
  uint32_t cell_size;  // bytes per cell
  int32_t width, height;
  int32_t tiles_across, tiles_down;
  void **tiles;        // tiles_across * tiles_down tile addresses, or null
};
static_assert(sizeof(PixelTileTable) <= 32, "the header fits a small pool chunk");

inline int pixel_tile_table_across(int width) { return (width + kPixelTileSide - 1) / kPixelTileSide; }

// Finds the chunk `name` in `pool`, creating it when absent, and makes its
// table fit a width x height frame of `cell_size`-byte cells: a table of
// another size or cell size is emptied and rebuilt. Returns the chunk, or
// null when the pool or the allocation failed (the chunk then holds no
// table and no cell is ever written).
PixelTileTable *pixel_tile_table_prepare(HostGlobalPool *pool, const char *name,
                                         uint32_t cell_size, int width, int height);
// The chunk `name` when it holds a table of `cell_size`-byte cells, else null.
PixelTileTable *pixel_tile_table_find(HostGlobalPool *pool, const char *name, uint32_t cell_size);
// Frees every tile and sets every entry to null (per-frame preparation).
void pixel_tile_table_clear(void *table);
// Frees the tiles and the address array too (render clean-up): the chunk
// stays in the pool, holding no table, until the next initialisation.
void pixel_tile_table_release(void *table);

// A count that moves on whenever recorded cell values may have changed:
// at every emptying, release or rebuild of a table and whenever a writer
// says so (pixel_tile_table_touch). Values derived from cells stay current
// while it stays where it was.
uint32_t pixel_tile_table_generation();
void pixel_tile_table_touch();

// The table behind a chunk address when it was prepared for
// `cell_size`-byte cells and has its address array, else null.
inline PixelTileTable *pixel_tile_table_of(void *chunk, uint32_t cell_size) {
  auto *t = static_cast<PixelTileTable *>(chunk);
  if (!t || t->magic != kPixelTileTableMagic || t->cell_size != cell_size || !t->tiles) return nullptr;
  return t;
}

// The cell of pixel (x, y), or null when the pixel is outside [0, width) x
// [0, height) or outside the table, or its tile does not exist.
inline void *pixel_tile_table_cell(const PixelTileTable *t, int width, int height, int x, int y) {
  if (x < 0 || y < 0 || x >= width || y >= height || x >= t->width || y >= t->height) return nullptr;
  void *tile = t->tiles[(y / kPixelTileSide) * t->tiles_across + x / kPixelTileSide];
  if (!tile) return nullptr;
  const size_t cell = static_cast<size_t>((y % kPixelTileSide) * kPixelTileSide + x % kPixelTileSide);
  return static_cast<unsigned char *>(tile) + cell * t->cell_size;
}

// As pixel_tile_table_cell, allocating the tile (zero-filled) when absent;
// null when that allocation fails.
void *pixel_tile_table_cell_for_write(PixelTileTable *t, int width, int height, int x, int y);

/*
 * Manages a sparse per-pixel store whose header lives in a host pool chunk while its tiles come
 * from the C heap. Preparation sizes the address array, writes allocate tiles on demand, clearing
 * drops the tiles, and release drops the array too. A shared counter moves on with each emptying
 * or rebuild, so cached values can be recognised as stale.
 */
#include "filters/pixel_tile_table.h"

#include <atomic>
#include <cstdlib>

namespace {

// Writers touch it under their own lock on shading threads; readers look
// at it on the main thread after shading.
std::atomic<uint32_t> generation{1};

size_t tile_count(const PixelTileTable *t) {
  return static_cast<size_t>(t->tiles_across) * static_cast<size_t>(t->tiles_down);
}

// Keeps the address array itself. The count comes from the header's dimensions, so this must run
// before they are reset.
void free_tiles(PixelTileTable *t) {
  if (!t->tiles) return;
  const size_t n = tile_count(t);
  for (size_t i = 0; i < n; ++i) {
    std::free(t->tiles[i]);
    t->tiles[i] = nullptr;
  }
}

}  // namespace

uint32_t pixel_tile_table_generation() { return generation.load(std::memory_order_relaxed); }
void pixel_tile_table_touch() { generation.fetch_add(1, std::memory_order_relaxed); }

PixelTileTable *pixel_tile_table_prepare(HostGlobalPool *pool, const char *name,
                                         uint32_t cell_size, int width, int height) {
  if (!pool || !name) return nullptr;
  void *chunk = pool->find ? pool->find(name) : nullptr;
  if (!chunk && pool->create) chunk = pool->create(name, sizeof(PixelTileTable));
  if (!chunk) return nullptr;
  auto *t = static_cast<PixelTileTable *>(chunk);
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  const bool ours = t->magic == kPixelTileTableMagic;
  if (ours && t->tiles && t->cell_size == cell_size && t->width == width && t->height == height)
    return t;  // made for this frame size: used as it is
  // Another frame size (or a chunk that no filter prepared): rebuild.
  pixel_tile_table_touch();
  // Without the magic the tiles field may hold anything, so it must not be freed.
  if (ours) pixel_tile_table_release(t);
  t->magic = kPixelTileTableMagic;
  t->cell_size = cell_size;
  // Zeroed before the allocation, so that a failure leaves an empty table that rejects every
  // pixel.
  t->width = t->height = t->tiles_across = t->tiles_down = 0;
  t->tiles = nullptr;
  const int across = pixel_tile_table_across(width), down = pixel_tile_table_across(height);
  const size_t n = static_cast<size_t>(across) * static_cast<size_t>(down);
  // A frame of zero area still gets one entry, since calloc of zero elements may return null and
  // would look like a failure.
  void **tiles = static_cast<void **>(std::calloc(n ? n : 1, sizeof(void *)));
  if (!tiles) return nullptr;
  t->tiles = tiles;
  t->width = width;
  t->height = height;
  t->tiles_across = across;
  t->tiles_down = down;
  return t;
}

PixelTileTable *pixel_tile_table_find(HostGlobalPool *pool, const char *name, uint32_t cell_size) {
  if (!pool || !pool->find || !name) return nullptr;
  return pixel_tile_table_of(pool->find(name), cell_size);
}

void pixel_tile_table_clear(void *table) {
  auto *t = static_cast<PixelTileTable *>(table);
  if (!t || t->magic != kPixelTileTableMagic) return;
  pixel_tile_table_touch();
  free_tiles(t);
}

void pixel_tile_table_release(void *table) {
  auto *t = static_cast<PixelTileTable *>(table);
  if (!t || t->magic != kPixelTileTableMagic) return;
  pixel_tile_table_touch();
  free_tiles(t);
  std::free(t->tiles);
  t->tiles = nullptr;
  t->width = t->height = t->tiles_across = t->tiles_down = 0;
}

// With 3 tiles across, pixel (70, 130) lies in tile 2 * 3 + 1 = 7, at cell 2 * 64 + 6 = 134. The
// counter is not moved here; the writer has to call pixel_tile_table_touch.
void *pixel_tile_table_cell_for_write(PixelTileTable *t, int width, int height, int x, int y) {
  if (x < 0 || y < 0 || x >= width || y >= height || x >= t->width || y >= t->height) return nullptr;
  void *&tile = t->tiles[(y / kPixelTileSide) * t->tiles_across + x / kPixelTileSide];
  // An unguarded check and store, so writers to one table must be serialised. After a failure the
  // entry stays null and a later write tries again.
  if (!tile) tile = std::calloc(kPixelTileCells, t->cell_size);
  if (!tile) return nullptr;
  const size_t cell = static_cast<size_t>((y % kPixelTileSide) * kPixelTileSide + x % kPixelTileSide);
  return static_cast<unsigned char *>(tile) + cell * t->cell_size;
}

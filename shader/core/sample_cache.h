// Sample-cache entries and tables.
//
// A table is a bounded ring of 500 entries that overwrites its oldest entry;
// count says how many are in use and next which slot the next insert
// writes. Entries hold single-precision floats (values in doubles are
// narrowed on insert and widened on lookup) and one int key. Tables are
// allocated zero-filled for a frame by render preparation (radiosity, inside
// diffuse, caustics) or by the light gathering (the two extra-light tables)
// and freed by the instance; a null table is an absent cache.
//
// While a frame renders, a frame's table hands each render thread a table
// of its own for the screen block that thread is shading (see
// sample_cache.cpp): what a lookup finds then depends on the block's own
// pixels only, never on how the threads interleave.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr int kSampleCacheSize = 500;
// Render threads that get tables of their own in a frame; further threads
// share the frame's table.
constexpr int kSampleCacheThreads = 64;
// Side in pixels of the square screen blocks whose points share a table.
// Hosts that render in tiles of a multiple of this size, aligned to it,
// shade every block on one thread in a fixed order.
constexpr int kSampleCacheBlock = 16;

// Caustics and both extra-light caches.
struct ColourPairCacheEntry {
  float position[3];
  float first[3];
  float second[3];
  float normal[3];
  float auxiliary[3];  // copied bit for bit from the caller's float triple
  int32_t key;
};

struct RadiosityCacheEntry {
  float position[3];
  float diffuse[3];
  float specular[3];
  float normal[3];
  int32_t key;
};

struct InsideDiffuseCacheEntry {
  float offset_position[3];  // position - depth * normal
  float colour[3];
  float normal[3];
  int32_t key;
};

static_assert(sizeof(ColourPairCacheEntry) == 64, "15 floats and a key");
static_assert(sizeof(RadiosityCacheEntry) == 52, "12 floats and a key");
static_assert(sizeof(InsideDiffuseCacheEntry) == 40, "9 floats and a key");
static_assert(offsetof(ColourPairCacheEntry, key) == 60, "key follows the floats");

template <typename Entry>
struct SampleCacheTable {
  int32_t count;  // entries in use, 0..500
  int32_t next;   // slot of the next insert, 0..499
  Entry entries[kSampleCacheSize];
  // One write counter per slot, odd while an insert is writing the slot:
  // lookups scan without the mutex and re-read a slot that changed under
  // them (see sample_cache.cpp).
  uint32_t sequence[kSampleCacheSize];
  // Of a frame's table: the render threads' tables, made on first insert
  // (one pointing back here means that thread could not get one).
  SampleCacheTable *threads[kSampleCacheThreads];
  // Of a thread's table: which of the thread's visits to a screen block its
  // entries were computed in.
  uint32_t visit;
};

using ColourPairCacheTable = SampleCacheTable<ColourPairCacheEntry>;
using RadiosityCacheTable = SampleCacheTable<RadiosityCacheEntry>;
using InsideDiffuseCacheTable = SampleCacheTable<InsideDiffuseCacheEntry>;

// A zero-filled table (count = next = 0), or null when memory ran out.
// Freeing a frame's table frees its threads' tables too.
template <typename Entry>
SampleCacheTable<Entry> *sample_cache_table_create() noexcept;

void sample_cache_table_free(ColourPairCacheTable *table) noexcept;
void sample_cache_table_free(RadiosityCacheTable *table) noexcept;
void sample_cache_table_free(InsideDiffuseCacheTable *table) noexcept;

// How far a cached result may be from the point that asks for it: the
// position error (a multiple of the spot size) and the bearing error (of
// the normals), the two settings of each cache.
struct SampleCacheTolerance {
  double position_error;
  double bearing_error;
};

// Lookups report 1 and fill their outputs with the inverse-distance
// weighted average of the newest matching entries, or report 0 and leave
// the outputs untouched (the inside-diffuse lookup zeroes its colour). A
// null table is an absent cache: lookups miss and inserts do nothing.
//
// Keys grow with the rings of the sampling pattern: the light loop, the
// object-light loop and radiosity pass 2 x rings + 5, inside diffuse passes
// rings; an entry computed with at most one ring fewer than asked for is
// accepted.

// Caustics and both extra-light caches (mutex 7). `auxiliary` is copied bit
// for bit on insert and averaged like the colours on lookup.
int cache_lookup(ColourPairCacheTable *table, int key, const double position[3],
                 const double normal[3], double spot_size, SampleCacheTolerance tolerance,
                 double first[3], double second[3], float auxiliary[3]);
void cache_insert(ColourPairCacheTable *table, int key, const double position[3],
                  const double normal[3], const double first[3], const double second[3],
                  const float auxiliary[3]);

// Radiosity (mutex 8): tables[0] is A, tables[1] B. With flag 0 (a ray the
// shader did not cast) both calls use A only; with flag 1 inserts go to B
// and lookups try B, then A. With `environment_only` the positions are not
// compared and every match weighs the same.
int cache_lookup(RadiosityCacheTable *const tables[2], int flag, int key,
                 const double position[3], const double normal[3], double spot_size,
                 SampleCacheTolerance tolerance, int environment_only, double diffuse[3],
                 double specular[3]);
void cache_insert(RadiosityCacheTable *const tables[2], int flag, int key,
                  const double position[3], const double normal[3], const double diffuse[3],
                  const double specular[3]);

// Inside diffuse (mutex 9), tables and flag as for radiosity. Entries sit at
// position - depth x normal, `normal` being the engine's centre direction.
int cache_lookup(InsideDiffuseCacheTable *const tables[2], int flag, int rings,
                 const double position[3], const double normal[3], double spot_size,
                 double depth, SampleCacheTolerance tolerance, double colour[3]);
void cache_insert(InsideDiffuseCacheTable *const tables[2], int flag, int rings,
                  const double position[3], const double normal[3], double depth,
                  const double colour[3]);

// The screen block of the calling thread. Render preparation starts every
// frame with sample_cache_new_frame (on the main thread, while no evaluate
// runs). Evaluate brackets each call with enter and leave: the outermost
// call on a thread names the pixel it shades (on_frame 0 when the point has
// no place on the frame, such as the host's preview object), and the calls
// nested in it keep that block. Without a block the caches use the frame's
// tables themselves.
void sample_cache_new_frame();
void sample_cache_enter(int sx, int sy, int on_frame);
void sample_cache_leave();

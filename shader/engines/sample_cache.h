// Sample-cache entries and tables.
//
// A table is a bounded ring of 500 entries that overwrites its oldest entry;
// count says how many are in use and next which slot the next insert
// writes. Entries hold single-precision floats (values in doubles are
// narrowed on insert and widened on lookup) and one int key. Tables are
// allocated zero-filled for a frame by render preparation (radiosity, inside
// diffuse, caustics) or by the light gathering (the two extra-light tables)
// and freed by the instance; a null table is an absent cache.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr int kSampleCacheSize = 500;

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
};

using ColourPairCacheTable = SampleCacheTable<ColourPairCacheEntry>;
using RadiosityCacheTable = SampleCacheTable<RadiosityCacheEntry>;
using InsideDiffuseCacheTable = SampleCacheTable<InsideDiffuseCacheEntry>;

// A zero-filled table (count = next = 0), or null when memory ran out.
template <typename Entry>
SampleCacheTable<Entry> *sample_cache_table_create() noexcept;

void sample_cache_table_free(ColourPairCacheTable *table) noexcept;
void sample_cache_table_free(RadiosityCacheTable *table) noexcept;
void sample_cache_table_free(InsideDiffuseCacheTable *table) noexcept;

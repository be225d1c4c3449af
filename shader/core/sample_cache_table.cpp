// Allocation of the sample-cache tables: one zero-filled block per table.
#include <stdlib.h>

#include "shader/core/sample_cache.h"

template <typename Entry>
SampleCacheTable<Entry> *sample_cache_table_create() noexcept {
  return static_cast<SampleCacheTable<Entry> *>(
      calloc(1, sizeof(SampleCacheTable<Entry>)));
}

template ColourPairCacheTable *sample_cache_table_create<ColourPairCacheEntry>() noexcept;
template RadiosityCacheTable *sample_cache_table_create<RadiosityCacheEntry>() noexcept;
template InsideDiffuseCacheTable *sample_cache_table_create<InsideDiffuseCacheEntry>() noexcept;

void sample_cache_table_free(ColourPairCacheTable *table) noexcept { free(table); }
void sample_cache_table_free(RadiosityCacheTable *table) noexcept { free(table); }
void sample_cache_table_free(InsideDiffuseCacheTable *table) noexcept { free(table); }

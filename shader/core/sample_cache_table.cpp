// Allocation of the sample-cache tables: one zero-filled block per table; a
// frame's table frees the tables its render threads made.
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

namespace {

template <typename Entry>
void table_free(SampleCacheTable<Entry> *table) {
  if (!table) return;
  for (SampleCacheTable<Entry> *own : table->threads)
    if (own != table) free(own);
  free(table);
}

}  // namespace

void sample_cache_table_free(ColourPairCacheTable *table) noexcept { table_free(table); }
void sample_cache_table_free(RadiosityCacheTable *table) noexcept { table_free(table); }
void sample_cache_table_free(InsideDiffuseCacheTable *table) noexcept { table_free(table); }

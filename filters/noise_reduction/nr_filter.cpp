/*
 * Connects the noise-reduction filter to the host: creating, copying, loading and saving its
 * settings, and preparing and releasing what a render needs. nr_init reads the frame size,
 * prepares the index table in the host's render memory and then the row memo for that width;
 * nr_new_time finds and clears the table before each frame; nr_cleanup releases both. The table
 * belongs to the host's pool and is shared by name, while the instance keeps only a pointer to it.
 */
#include "filters/noise_reduction/nr_filter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filters/filter_errors.h"
#include "filters/noise_reduction/nr_index_buffer.h"
#include "filters/noise_reduction/nr_process.h"
#include "host/memory_funcs.h"
#include "host/scene_info.h"
#include "host/service_names.h"

// Fallback lookup function shared by all instances; it is used when an instance was created
// without one of its own.
HostGlobalFunc nr_host_global = nullptr;

namespace {

HostGlobalFunc lookup_of(const NoiseReductionFilter *f) { return f->global ? f->global : nr_host_global; }

HostGlobalPool *render_pool(const NoiseReductionFilter *f) {
  HostGlobalFunc global = lookup_of(f);
  return global ? static_cast<HostGlobalPool *>(global(HOST_RENDERMEMORY, HOST_GLOBAL_TRANSIENT)) : nullptr;
}

void *find_chunk(const NoiseReductionFilter *f) {
  HostGlobalPool *pool = render_pool(f);
  return pool && pool->find ? pool->find(NR_INDEX_NAME) : nullptr;
}

}  // namespace

void *nr_create(void *priv, void * /*context*/, HostError *error) noexcept {
  // Fields not set below start at zero, among them the table pointer and the frame size.
  auto *f = static_cast<NoiseReductionFilter *>(std::calloc(1, sizeof(NoiseReductionFilter)));
  if (!f) {
    if (error) *error = FILTER_ERROR_INSTANCE;
    return nullptr;
  }
  f->version = kNrVersion;
  f->useSmoothAngle = 1;
  f->doIndirect = 1;
  f->reductionType = kNr9x9;
  f->reductionPercent = 1.0;
  f->global = reinterpret_cast<HostGlobalFunc>(priv);
  return f;
}

void nr_destroy(void *instance) noexcept { std::free(instance); }

HostError nr_copy(void *to, void *from) noexcept {
  // Copies the run-time fields along with the settings, so the copy points to the same table.
  if (to && from && to != from) std::memcpy(to, from, sizeof(NoiseReductionFilter));
  return nullptr;
}

HostError nr_load(void *instance, const HostLoadState *state) noexcept {
  auto *f = static_cast<NoiseReductionFilter *>(instance);
  if (!f || !state || !state->readI4 || !state->readFP) return FILTER_ERROR_DAMAGED;
  int32_t version = 0;
  if (state->readI4(state->readData, &version, 1) != 1) return FILTER_ERROR_DAMAGED;
  if (version > kNrVersion) return FILTER_ERROR_VERSION;
  // Everything is read into locals and stored only after the last read succeeds, so a record cut
  // short can't leave the settings half replaced.
  int32_t ints[3] = {0, 0, 0};
  float percent = 0.0f;
  if (state->readI4(state->readData, ints, 3) != 3) return FILTER_ERROR_DAMAGED;
  if (state->readFP(state->readData, &percent, 1) != 1) return FILTER_ERROR_DAMAGED;
  // The values are taken as stored; process holds the type to its range.
  f->version = version;
  f->useSmoothAngle = ints[0];
  f->doIndirect = ints[1];
  f->reductionType = ints[2];
  f->reductionPercent = percent;
  return nullptr;
}

HostError nr_save(void *instance, const HostSaveState *state) noexcept {
  auto *f = static_cast<NoiseReductionFilter *>(instance);
  if (!f || !state || !state->writeI4 || !state->writeFP) return nullptr;
  const int32_t ints[4] = {f->version, f->useSmoothAngle, f->doIndirect, f->reductionType};
  // The record holds a float, so a percentage may come back slightly changed: 0.1 returns as about
  // 0.1000000015, while 1.0 and 0.5 return exactly.
  const float percent = static_cast<float>(f->reductionPercent);
  // The version goes out by itself and the other three together, matching the two integer reads in
  // nr_load; the order and grouping must stay the same on both sides.
  state->writeI4(state->writeData, ints, 1);
  state->writeI4(state->writeData, ints + 1, 3);
  state->writeFP(state->writeData, &percent, 1);
  return nullptr;
}

const char *nr_describe(void *instance) noexcept {
  auto *f = static_cast<NoiseReductionFilter *>(instance);
  if (!f) return "";
  // The second number is padded to two digits, giving "Ver.1.01".
  std::snprintf(f->description, sizeof(f->description), "ZEL_NoiseReduction Ver.%d.%02d", 1, 1);
  return f->description;
}

HostError nr_init(void *instance, int /*mode*/) noexcept {
  auto *f = static_cast<NoiseReductionFilter *>(instance);
  if (!f) return nullptr;
  HostGlobalFunc global = lookup_of(f);
  auto *scene = global ? static_cast<HostSceneInfo *>(global(HOST_SCENEINFO, HOST_GLOBAL_TRANSIENT)) : nullptr;
  if (!scene) return FILTER_ERROR_DIMENSIONS;
  f->frameWidth = scene->frameWidth;
  f->frameHeight = scene->frameHeight;
  f->pixelAspect = scene->pixelAspect;
  // Reset first, so that neither the return without a pool nor a failed preparation leaves a
  // pointer from an earlier render.
  f->table = nullptr;
  // Without the pool there is no buffer: the shader records nothing and
  // every pixel passes through.
  HostGlobalPool *pool = render_pool(f);
  if (!pool) return nullptr;
  PixelTileTable *t = nr_index_prepare(pool, f->frameWidth, f->frameHeight);
  if (!t) return FILTER_ERROR_MEMORY;
  f->table = t;
  // Reached only once the table exists; without a pool no memo is prepared.
  nr_process_memo_prepare(f->frameWidth);
  return nullptr;
}

HostError nr_new_time(void *instance, HostFrame /*frame*/, HostTime /*time*/) noexcept {
  auto *f = static_cast<NoiseReductionFilter *>(instance);
  if (!f) return nullptr;
  // Looked up by name each frame, so a chunk that no longer exists gives null and not a stale
  // address.
  f->table = find_chunk(f);
  pixel_tile_table_clear(f->table);
  return nullptr;
}

void nr_cleanup(void *instance) noexcept {
  auto *f = static_cast<NoiseReductionFilter *>(instance);
  if (!f) return;
  pixel_tile_table_release(find_chunk(f));
  f->table = nullptr;
  // Runs for every non-null instance, even when nr_init returned before preparing the memo.
  nr_process_memo_release();
}

unsigned int nr_flags(void * /*instance*/) noexcept { return 0; }

/*
 * Puts the surface values recorded for a pixel back into the host's buffers once the frame is
 * rendered. br_init takes the frame size from the scene and prepares the index table in the host's
 * render memory; br_new_time finds that table again by name and clears it for the coming frame;
 * br_process reads one cell per pixel, and br_cleanup releases the table. The instance merely
 * borrows the table pointer, and cells are located by the frame size from br_init, so that call
 * has to come first.
 */
#include "filters/buffer_recover/br_filter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filters/buffer_recover/br_index_buffer.h"
#include "filters/filter_errors.h"
#include "host/memory_funcs.h"
#include "host/scene_info.h"
#include "host/service_names.h"

namespace {

// Asks the host afresh on each call. Null, when there is no lookup function or no pool, means
// working without a buffer.
HostGlobalPool *render_pool(const BufferRecoverFilter *f) {
  return f->global ? static_cast<HostGlobalPool *>(f->global(HOST_RENDERMEMORY, HOST_GLOBAL_TRANSIENT))
                   : nullptr;
}

// Searches by name and creates nothing, unlike br_index_prepare, so null is an ordinary result.
void *find_chunk(const BufferRecoverFilter *f) {
  HostGlobalPool *pool = render_pool(f);
  return pool && pool->find ? pool->find(BR_INDEX_NAME) : nullptr;
}

// Rounds a sample position to the nearest pixel: 2.4 gives 2 and 2.5 gives 3. The range is tested
// before the cast because converting a double that int can't hold is undefined; the negated form
// sends NaN to -1 as well.
int pixel_index(double s) {
  const double v = s + 0.5;
  if (!(v > -1.0 && v < 2147483647.0)) return -1;
  return static_cast<int>(v);
}

// The single-value buffers after the raw colour, in cell order.
constexpr int kSingleBuffers[] = {HOST_BUF_LUMINOUS,  HOST_BUF_DIFFUSE,   HOST_BUF_SPECULAR,
                                  HOST_BUF_MIRROR,    HOST_BUF_TRANS,     HOST_BUF_SHADING,
                                  HOST_BUF_DIFFSHADE, HOST_BUF_SPECSHADE, HOST_BUF_SHADOW};

}  // namespace

void *br_create(void *priv, void * /*context*/, HostError *error) noexcept {
  // Zeroed memory leaves the table null and the frame size 0 until br_init runs.
  auto *f = static_cast<BufferRecoverFilter *>(std::calloc(1, sizeof(BufferRecoverFilter)));
  if (!f) {
    if (error) *error = FILTER_ERROR_INSTANCE;
    return nullptr;
  }
  f->version = kBrVersion;
  f->global = reinterpret_cast<HostGlobalFunc>(priv);
  return f;
}

HostError br_copy(void *to, void *from) noexcept {
  // The table pointer is copied too, so both instances then refer to the same chunk, which neither
  // owns. Copying onto itself is skipped because memcpy must not overlap.
  if (to && from && to != from) std::memcpy(to, from, sizeof(BufferRecoverFilter));
  return nullptr;
}

HostError br_load(void *instance, const HostLoadState *state) noexcept {
  auto *f = static_cast<BufferRecoverFilter *>(instance);
  if (!f || !state || !state->readI4) return FILTER_ERROR_DAMAGED;
  // Read into a local first, so a failed load leaves the instance as it was.
  int32_t version = 0;
  if (state->readI4(state->readData, &version, 1) != 1) return FILTER_ERROR_DAMAGED;
  if (version > kBrVersion) return FILTER_ERROR_VERSION;
  f->version = version;
  return nullptr;
}

HostError br_save(void *instance, const HostSaveState *state) noexcept {
  auto *f = static_cast<BufferRecoverFilter *>(instance);
  // Writes the version held by the instance, so a record loaded with an older number is saved with
  // that number again.
  if (f && state && state->writeI4) state->writeI4(state->writeData, &f->version, 1);
  return nullptr;
}

const char *br_describe(void *instance) noexcept {
  auto *f = static_cast<BufferRecoverFilter *>(instance);
  if (!f) return "";
  // The text lives in the instance, so the returned pointer is good only as long as the instance
  // is.
  std::snprintf(f->description, sizeof(f->description), "ZEL_BufferRecover Ver.%d.%02d", 1, 0);
  return f->description;
}

HostError br_init(void *instance, int /*mode*/) noexcept {
  auto *f = static_cast<BufferRecoverFilter *>(instance);
  if (!f) return nullptr;
  auto *scene = f->global ? static_cast<HostSceneInfo *>(f->global(HOST_SCENEINFO, HOST_GLOBAL_TRANSIENT))
                          : nullptr;
  if (!scene) return FILTER_ERROR_DIMENSIONS;
  f->frameWidth = scene->frameWidth;
  f->frameHeight = scene->frameHeight;
  f->pixelAspect = scene->pixelAspect;
  // Cleared before the early return below, so no pointer from a previous render survives when
  // there is no pool.
  f->table = nullptr;
  // Without the pool there is no buffer and every pixel passes through.
  HostGlobalPool *pool = render_pool(f);
  if (!pool) return nullptr;
  void *t = br_index_prepare(pool, f->frameWidth, f->frameHeight);
  if (!t) return FILTER_ERROR_MEMORY;
  f->table = t;
  return nullptr;
}

HostError br_new_time(void *instance, HostFrame /*frame*/, HostTime /*time*/) noexcept {
  auto *f = static_cast<BufferRecoverFilter *>(instance);
  if (!f) return nullptr;
  // The pointer is refreshed by name and not reused from br_init; if the chunk is gone, it becomes
  // null and br_process passes pixels through.
  f->table = find_chunk(f);
  pixel_tile_table_clear(f->table);
  return nullptr;
}

void br_cleanup(void *instance) noexcept {
  auto *f = static_cast<BufferRecoverFilter *>(instance);
  if (!f) return;
  // The chunk is looked up again here too; the stored pointer is then dropped so that nothing
  // reads the released table.
  pixel_tile_table_release(find_chunk(f));
  f->table = nullptr;
}

void br_process(void *instance, const LWPixelAccess *pa) noexcept {
  if (!pa) return;
  auto *f = static_cast<BufferRecoverFilter *>(instance);
  // 1. RGBA followed by the twelve values in cell order.
  float work[16] = {};
  if (pa->getVal) {
    pa->getVal(HOST_BUF_RGBA, 4, work);
    pa->getVal(HOST_BUF_RAW_RED, 3, work + 4);
    // Slots 0 to 3 hold RGBA, 4 to 6 the raw colour and 7 to 15 these nine, so luminosity lands in
    // work[7] and shadow in work[15].
    for (int i = 0; i < 9; ++i) pa->getVal(kSingleBuffers[i], 1, work + 7 + i);
  }
  // 2. The shader's values, where it recorded a cell.
  BufferRecoverCell cell;
  // The cell starts uninitialised and is used only when br_read_cell returns 1.
  if (f && f->table && br_read_cell(f->table, f->frameWidth, f->frameHeight, pixel_index(pa->sx),
                                    pixel_index(pa->sy), &cell)) {
    const float values[12] = {cell.rawRed,       cell.rawGreen,       cell.rawBlue,     cell.luminous,
                              cell.diffuse,      cell.specular,       cell.mirror,      cell.transparency,
                              cell.shading,      cell.diffuseShading, cell.specularShading, cell.shadow};
    // Twelve floats from slot 4 fill the array exactly to its end. Their order must match
    // kSingleBuffers: shading is values[8], so it lands in work[12] and goes out with i = 5.
    std::memcpy(work + 4, values, sizeof(values));
  }
  // 3. Everything back, the RGBA as read.
  if (pa->setRGBA) pa->setRGBA(work);
  if (pa->setVal) {
    pa->setVal(HOST_BUF_RAW_RED, 3, work + 4);
    for (int i = 0; i < 9; ++i) pa->setVal(kSingleBuffers[i], 1, work + 7 + i);
  }
}

unsigned int br_flags(void * /*instance*/) noexcept { return 15; }

// Building and reading the "ZVIL" block: the host's image list is counted
// against every texture of the instance (the textured enveloped parameters
// in record order, then the volumetric textures), and the images used at
// least once are written in the host's list order with their own scene
// records.
#include "shader/settings/shader_image_list.h"

#include <stdlib.h>
#include <string.h>

#include "host/vparm_funcs.h"
#include "services/host_services.h"
#include "shader/settings/env_param_table.h"

namespace {

const HostBlockIdent kImageListBlock = {SHADER_IMAGE_LIST_ID, SHADER_IMAGE_LIST_TOKEN};

void write_i4(const HostSaveState *state, int32_t value) {
  if (state->writeI4) state->writeI4(state->writeData, &value, 1);
}

// Gives null both when the host has no getParam and when the call reports failure, so callers need
// only one test for a layer without an image.
HostImageID layer_image(const HostTextureFuncs *tf, HostTLayerID layer) {
  HostImageID image = nullptr;
  if (!tf->getParam || !tf->getParam(layer, HOST_TXTAG_IMAGE, &image)) return nullptr;
  return image;
}

// The host's images in list order, and how often textures use each.
struct ImageUses {
  HostImageID *entries;
  HostImageID *scene_ids;  // what a layer holds for the entry at time 0
  int *uses;
  int count;
};

// Succeeds with a count of 0 when there is no image list or it is empty; false means an allocation
// failed. The count is set only at the end, so after a failure loops over the entries do nothing,
// and image_uses_free must still run to release whichever arrays were made.
bool image_uses_make(ImageUses *u, const HostImageList *il) {
  *u = {};
  if (!il || !il->first || !il->next) return true;
  int n = 0;
  for (HostImageID e = il->first(); e; e = il->next(e)) ++n;
  if (n == 0) return true;
  u->entries = static_cast<HostImageID *>(calloc(static_cast<size_t>(n), sizeof(HostImageID)));
  u->scene_ids = static_cast<HostImageID *>(calloc(static_cast<size_t>(n), sizeof(HostImageID)));
  u->uses = static_cast<int *>(calloc(static_cast<size_t>(n), sizeof(int)));
  if (!u->entries || !u->scene_ids || !u->uses) return false;
  int k = 0;
  // The k < n bound keeps this second walk inside the arrays sized by the first, and the count is
  // taken from the entries really stored.
  for (HostImageID e = il->first(); e && k < n; e = il->next(e), ++k) {
    u->entries[k] = e;
    u->scene_ids[k] = il->sceneID ? il->sceneID(e, 0.0) : e;
  }
  u->count = k;
  return true;
}

void image_uses_free(ImageUses *u) {
  free(u->entries);
  free(u->scene_ids);
  free(u->uses);
  *u = {};
}

void count_texture_uses(ImageUses *u, const HostTextureFuncs *tf, HostTextureID texture) {
  if (!texture || !tf->firstLayer || !tf->nextLayer || !tf->layerType) return;
  for (HostTLayerID l = tf->firstLayer(texture); l; l = tf->nextLayer(texture, l)) {
    if (tf->layerType(l) != HOST_TLT_IMAGE) continue;
    HostImageID image = layer_image(tf, l);
    if (!image) continue;
    for (int k = 0; k < u->count; ++k) {
      // A layer may hold the list entry itself or its scene identifier, so both are compared. The
      // break counts a layer once, for the first entry that matches; an image outside the list is
      // not counted.
      if (u->entries[k] == image || u->scene_ids[k] == image) {
        ++u->uses[k];
        break;
      }
    }
  }
}

}  // namespace

bool shader_image_ids_push(ShaderImageIds *list, int32_t id) noexcept {
  if (list->count == list->capacity) {
    // Capacity runs 8, 16, 32 and so on up to 1 << 28, where growth stops before doubling could
    // overflow an int. When this or the allocation fails, the list keeps its old contents.
    if (list->capacity >= (1 << 28)) return false;
    const int grown = list->capacity < 8 ? 8 : list->capacity * 2;
    auto *ids = static_cast<int32_t *>(calloc(static_cast<size_t>(grown), sizeof(int32_t)));
    if (!ids) return false;
    if (list->count) memcpy(ids, list->ids, sizeof(int32_t) * static_cast<size_t>(list->count));
    free(list->ids);
    list->ids = ids;
    list->capacity = grown;
  }
  list->ids[list->count++] = id;
  return true;
}

void shader_image_ids_free(ShaderImageIds *list) noexcept {
  free(list->ids);
  *list = {};
}

int32_t shader_image_stored_id(HostImageID image) noexcept {
  if (!image) return 0;
  const HostImageList *il = shader_handler_services.image_list;
  if (!il || !il->first || !il->next) return -1;
  int32_t position = 1;
  // With images A, B and C in the list, B gives 2. The numbering matches the k + 1 that
  // shader_image_list_write stores, which is what lets a layer's identifier be found in the table
  // on load.
  for (HostImageID e = il->first(); e && position < INT32_MAX; e = il->next(e), ++position)
    if (e == image || (il->sceneID && il->sceneID(e, 0.0) == image)) return position;
  return -1;
}

void shader_image_list_write(ShaderInstance *inst, const HostSaveState *state) noexcept {
  const ShaderHandlerServices &s = shader_handler_services;
  if (!state || !state->beginBlock || !state->endBlock) return;
  ImageUses uses;
  // A failed count does not stop the save: the block is then written with a count of 0, so it
  // stays well formed.
  const bool counted = image_uses_make(&uses, s.image_list);
  const HostTextureFuncs *tf = s.texture_funcs;
  const HostVParmFuncs *vp = s.vparm_funcs;
  if (counted && tf && uses.count > 0) {
    if (vp && vp->getState && vp->getTex) {
      EnvParamRef order[kEnvParamCount];
      env_param_record_order(order);
      for (const EnvParamRef &ref : order) {
        HostVParmID handle = *env_param_handle(inst, ref.desc, ref.layer);
        // The texture is fetched only if the envelope's state has the texture flag, so a parameter
        // with its texture switched off adds no images.
        if (handle && (vp->getState(handle) & HOST_VPSF_TEXTURE))
          count_texture_uses(&uses, tf, vp->getTex(handle));
      }
    }
    for (const VolumeSlotFields &slot : kVolumeSlotFields)
      count_texture_uses(&uses, tf, inst->*slot.texture);
  }
  int used = 0;
  for (int k = 0; k < uses.count; ++k) used += uses.uses[k] > 0;

  state->beginBlock(state->writeData, &kImageListBlock, 0);
  write_i4(state, used);
  // If only the second and fourth of five images are used, the block holds 2, then 2 and 4, then
  // the records of those two images. All identifiers come before the first record because
  // shader_image_table_read reads them in that order.
  for (int k = 0; k < uses.count; ++k)
    if (uses.uses[k] > 0) write_i4(state, static_cast<int32_t>(k + 1));
  for (int k = 0; k < uses.count; ++k)
    if (uses.uses[k] > 0 && s.image_list && s.image_list->save) s.image_list->save(uses.entries[k], state);
  state->endBlock(state->writeData);
  image_uses_free(&uses);
}

void shader_image_texture_list_write(HostTextureID texture, const HostSaveState *state) noexcept {
  const HostTextureFuncs *tf = shader_handler_services.texture_funcs;
  const bool walk = texture && tf && tf->firstLayer && tf->nextLayer && tf->layerType;
  // The count must be known before the first identifier is written, hence two walks with the same
  // layer test. If the layers cannot be walked, a count of 0 is still written, so the reader finds
  // a valid empty list.
  int32_t count = 0;
  if (walk)
    for (HostTLayerID l = tf->firstLayer(texture); l; l = tf->nextLayer(texture, l))
      count += tf->layerType(l) == HOST_TLT_IMAGE;
  write_i4(state, count);
  if (!walk) return;
  for (HostTLayerID l = tf->firstLayer(texture); l; l = tf->nextLayer(texture, l))
    if (tf->layerType(l) == HOST_TLT_IMAGE) write_i4(state, shader_image_stored_id(layer_image(tf, l)));
}

HostError shader_image_table_read(ShaderImageTable *table, const HostLoadState *state) noexcept {
  // Old contents are freed first, so the table must be zeroed or hold an earlier result when it is
  // passed in.
  shader_image_table_free(table);
  if (!state || !state->findBlock || !state->endBlock) return nullptr;
  const HostBlockIdent wanted[] = {kImageListBlock, {0, nullptr}};
  if (state->findBlock(state->readData, wanted) != SHADER_IMAGE_LIST_ID) return nullptr;
  SceneReader reader = scene_reader_make(state);
  HostError error = nullptr;
  int32_t count = 0;
  if (!scene_read_i4(&reader, &count) || count < 0) {
    error = SHADER_ERROR_DAMAGED;
  } else {
    for (int32_t k = 0; k < count && !error; ++k) {
      int32_t id = 0;
      if (!scene_read_i4(&reader, &id))
        error = SHADER_ERROR_DAMAGED;
      else if (!shader_image_ids_push(&table->stored, id))
        error = SHADER_ERROR_MEMORY;
    }
  }
  if (!error && table->stored.count > 0) {
    table->images = static_cast<HostImageID *>(
        calloc(static_cast<size_t>(table->stored.count), sizeof(HostImageID)));
    if (!table->images) error = SHADER_ERROR_MEMORY;
  }
  // Without the image list the records cannot be read; leaving the block
  // skips them and the table keeps no images (layers stay as loaded).
  const HostImageList *il = shader_handler_services.image_list;
  // Each load consumes the next image record, so the calls must follow the order of the stored
  // identifiers. A null result keeps its place, so images[k] still belongs to stored.ids[k].
  if (!error && il && il->load)
    for (int k = 0; k < table->stored.count; ++k) table->images[k] = il->load(state);
  // The block is closed on the error paths too, and a failed read leaves an empty table rather
  // than a partial one.
  state->endBlock(state->readData);
  if (error) shader_image_table_free(table);
  return error;
}

void shader_image_table_free(ShaderImageTable *table) noexcept {
  shader_image_ids_free(&table->stored);
  free(table->images);
  table->images = nullptr;
}

// On an error the identifiers read so far stay in the list, so the caller has to free it in either
// case.
HostError shader_image_texture_list_read(SceneReader *reader, ShaderImageIds *out) noexcept {
  shader_image_ids_free(out);
  int32_t count = 0;
  if (!scene_read_i4(reader, &count) || count < 0) return SHADER_ERROR_DAMAGED;
  for (int32_t k = 0; k < count; ++k) {
    int32_t id = 0;
    if (!scene_read_i4(reader, &id)) return SHADER_ERROR_DAMAGED;
    if (!shader_image_ids_push(out, id)) return SHADER_ERROR_MEMORY;
  }
  return nullptr;
}

void shader_image_remap_layers(HostTextureID texture, const ShaderImageIds *ids,
                               const ShaderImageTable *table) noexcept {
  const HostTextureFuncs *tf = shader_handler_services.texture_funcs;
  if (!texture || !tf || !tf->firstLayer || !tf->nextLayer || !tf->layerType || !tf->setParam)
    return;
  // There are no images when the block was absent or held no identifiers, so the layers stay
  // untouched.
  if (!table->images) return;
  int next = 0;
  for (HostTLayerID l = tf->firstLayer(texture); l && next < ids->count;
       l = tf->nextLayer(texture, l)) {
    if (tf->layerType(l) != HOST_TLT_IMAGE) continue;
    // The position advances for every image layer, even one stored as 0, or later layers would get
    // the wrong identifier. With 2, 0, 4 the first image layer takes 2, the second is left alone
    // and the third takes 4.
    const int32_t id = ids->ids[next++];
    if (id == 0) continue;  // the layer had no image when it was saved
    for (int k = 0; k < table->stored.count; ++k) {
      // An identifier of -1 matches nothing written by shader_image_list_write, whose positions
      // start at 1. If an identifier occurs twice in the table, the first entry decides, even when
      // its image is null.
      if (table->stored.ids[k] != id) continue;
      if (table->images[k]) tf->setParam(l, HOST_TXTAG_IMAGE, &table->images[k]);
      break;
    }
  }
}

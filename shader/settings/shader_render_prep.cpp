// init, newTime and cleanup of shader instances.
#include "shader/settings/shader_render_prep.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/scene_info.h"
#include "services/host_services.h"
#include "shader/core/handoff_table.h"
#include "shader/core/item_param_cache.h"
#include "shader/core/sample_cache.h"
#include "shader/core/shade_arena.h"
#include "shader/settings/point_setting_rows.h"
#include "shader/settings/env_param_table.h"


namespace {

// Surface parameter names read at render preparation.
constexpr const char *kReflectionOptions = "ReflectionOptions";
constexpr const char *kRefractionOptions = "RefractionOptions";
constexpr const char *kReflectionImage = "ReflectionImage";
constexpr const char *kRefractionImage = "RefractionImage";
constexpr const char *kReflectionSeam = "ReflectionSeamAngle";
constexpr const char *kRefractionSeam = "RefractionSeamAngle";
constexpr const char *kSmoothingAngle = "SmoothingAngle";
constexpr const char *kSidedness = "Sidedness";

// Gates both the image step of shader_init and that of shader_new_time. If either service is
// absent, both steps are skipped and the image fields keep whatever they held.
bool images_available() {
  return shader_handler_services.image_list && shader_handler_services.image_util;
}

// A missing getFlt and a parameter the surface does not supply both give 0.0, so callers cannot
// tell "absent" from a real zero.
double surface_float(const HostSurfaceFuncs *sf, HostSurfaceID surface, const char *name) {
  if (!sf->getFlt) return 0.0;
  const double *v = sf->getFlt(surface, name);
  return v ? *v : 0.0;
}

// The image-list entry presenting `image` at `time`, or null.
HostImageID image_entry(HostImageID image, HostTime time) {
  // The service pointer is used unchecked, so callers must have passed images_available first. The
  // walk is linear and the first matching entry wins.
  const HostImageList *il = shader_handler_services.image_list;
  if (!image || !il->first || !il->next || !il->sceneID) return nullptr;
  for (HostImageID entry = il->first(); entry; entry = il->next(entry))
    if (il->sceneID(entry, time) == image) return entry;
  return nullptr;
}

// Takes the pointer by reference so that the owner's field becomes null, which keeps a later free
// or a skipped create from leaving a stale table behind.
template <typename Table>
void free_table(Table *&table) {
  sample_cache_table_free(table);
  table = nullptr;
}

// Both errors must reach the minimum. One below it is enough to switch the cache off, and its
// table then stays null.
bool errors_enabled(double position, double bearing) {
  return position >= kCacheErrorMin && bearing >= kCacheErrorMin;
}

// Overwrites the table pointers without freeing them, so shader_free_caches has to run first. It
// also has to follow evaluate_env_params, because the radiosity test reads this frame's value of
// radiosity_addition. The extra_light_cache tables are not made here, although shader_free_caches
// releases them.
void create_frame_caches(ShaderInstance *inst) {
  if (errors_enabled(inst->radiosity_position_error, inst->radiosity_bearing_error) &&
      inst->radiosity_addition.value[0] != 0.0) {
    for (RadiosityCacheTable *&t : inst->radiosity_cache)
      t = sample_cache_table_create<RadiosityCacheEntry>();
  }
  if (errors_enabled(inst->sss_position_error, inst->sss_bearing_error)) {
    for (InsideDiffuseCacheTable *&t : inst->inside_cache)
      t = sample_cache_table_create<InsideDiffuseCacheEntry>();
  }
  if (errors_enabled(inst->caustics_position_error, inst->caustics_bearing_error) &&
      inst->caustics_quality != 0)
    inst->caustics_cache = sample_cache_table_create<ColourPairCacheEntry>();
}

// Evaluates every envelope at the frame time and clamps the result; a
// parameter whose texture is attached and enabled keeps its value and gets
// its texture prepared instead (evaluate then reads the texture per point).
void evaluate_env_params(ShaderInstance *inst, HostFrame frame, HostTime time) {
  const HostVParmFuncs *vp = shader_handler_services.vparm_funcs;
  const HostTextureFuncs *tf = shader_handler_services.texture_funcs;
  EnvParamRef order[kEnvParamCount];
  env_param_record_order(order);
  for (const EnvParamRef &ref : order) {
    double *value = env_param_value(inst, ref.desc, ref.layer);
    const HostVParmID handle = *env_param_handle(inst, ref.desc, ref.layer);
    // A negative slot marks a parameter without a texture slot. It is then evaluated as a plain
    // value whatever its host state says, and texture_active is not indexed.
    const int slot = env_param_texture_slot(ref.desc, ref.layer);
    if (handle && vp) {
      const bool textured = slot >= 0 && vp->getState &&
                            (vp->getState(handle) & HOST_VPSF_TEXTURE) != 0;
      if (textured) {
        HostTextureID texture = vp->getTex ? vp->getTex(handle) : nullptr;
        if (texture && tf && tf->newTime) tf->newTime(texture, time, frame);
        inst->texture_active[slot] = 1;
        // Only ever raised in this loop, so it ends up as the OR over all parameters.
        // shader_new_time has to clear it beforehand.
        inst->any_texture_active = 1;
      } else {
        if (vp->getVal) {
          // Seeded with the current value, so components that getVal does not write keep what they
          // had.
          double v[3] = {value[0], value[1], value[2]};
          vp->getVal(handle, time, nullptr, v);
          memcpy(value, v, sizeof(v));
        }
        // Clears a flag left from an earlier frame in which the texture was still enabled.
        if (slot >= 0) inst->texture_active[slot] = 0;
      }
    }
    // Runs for every parameter, including textured ones and those without a handle, whose kept
    // value is brought into range too.
    env_param_clamp(ref.desc, value);
  }
}

}  // namespace

void shader_free_caches(ShaderInstance *inst) noexcept {
  for (RadiosityCacheTable *&t : inst->radiosity_cache) free_table(t);
  for (InsideDiffuseCacheTable *&t : inst->inside_cache) free_table(t);
  free_table(inst->caustics_cache);
  for (ColourPairCacheTable *&t : inst->extra_light_cache) free_table(t);
}

// Shared by shader_init, shader_cleanup and the end of a successful load. Pointers and counts are
// reset together, so a second call finds empty lists. The module-wide hand-off table and shading
// arenas are not touched.
void shader_free_runtime(ShaderInstance *inst) noexcept {
  free(inst->lights);
  inst->lights = nullptr;
  inst->light_count = 0;
  free(inst->extra_lights);
  inst->extra_lights = nullptr;
  inst->extra_light_count = 0;
  shader_free_caches(inst);
}

// Prepares one instance and also the state shared by the whole module: the hand-off table, its
// counters and the arenas. It returns null even when an allocation fails. The caches freed here
// are made again by shader_new_time, once the envelopes are known.
HostError shader_init(void *instance, int /*mode*/) noexcept {
  auto *inst = static_cast<ShaderInstance *>(instance);
  if (!inst) return nullptr;
  const ShaderHandlerServices &s = shader_handler_services;
  const HostSurfaceFuncs *sf = s.surface_funcs;

  // 1. Reflection and refraction options and seam angles of the surface.
  if (inst->surface && sf) {
    if (sf->getInt) {
      inst->reflection_options = sf->getInt(inst->surface, kReflectionOptions);
      inst->refraction_options = sf->getInt(inst->surface, kRefractionOptions);
      // These integer readings last only until shader_new_time, which reads both angles again
      // through getFlt.
      inst->reflection_seam_angle = sf->getInt(inst->surface, kReflectionSeam);
      inst->refraction_seam_angle = sf->getInt(inst->surface, kRefractionSeam);
    }
    inst->smoothing_angle = surface_float(sf, inst->surface, kSmoothingAngle);
  } else if (!inst->surface) {
    // Reached only without a surface. A surface whose function table is missing leaves all these
    // fields as they were.
    inst->reflection_options = inst->refraction_options = 0;
    inst->reflection_seam_angle = inst->refraction_seam_angle = 0.0;
  }

  // 2. The surface's images, sampled anti-aliased.
  if (images_available()) {
    if (!inst->surface || !sf || !sf->getImg) {
      inst->reflection_image = inst->refraction_image = nullptr;
    } else {
      inst->reflection_image = sf->getImg(inst->surface, kReflectionImage);
      inst->refraction_image = sf->getImg(inst->surface, kRefractionImage);
      const HostImageList *il = s.image_list;
      if (il->first && il->next && il->sceneID) {
        for (HostImageID entry = il->first(); entry; entry = il->next(entry)) {
          const HostImageID id = il->sceneID(entry, 0.0);
          // Without needAA there is nothing to mark, so the walk ends at the first entry.
          if (!il->needAA) break;
          // The test for a null id keeps an entry without an image from matching a surface image
          // that is null. The two tests are independent because one image may serve both
          // reflection and refraction.
          if (id && id == inst->reflection_image) il->needAA(entry);
          if (id && id == inst->refraction_image) il->needAA(entry);
        }
      }
    }
  }

  // 3. Nothing of an earlier render survives.
  shader_free_runtime(inst);

  // 4. The shared hand-off table, found or made once for the module, with
  // a slot per render thread (at least eight): a table made for fewer
  // threads is set aside for one of the new size.
  const int slots = handoff_table_size_for(s.scene_info ? s.scene_info->numThreads : 1);
  // The table only grows: one with more slots than needed is kept as it is.
  if (handoff_shared.table && handoff_table_slots(handoff_shared) < slots) {
    // Only a table from calloc is freed here. A block from the global pool may be in use by
    // others, so it is merely let go.
    if (handoff_shared.is_private) free(handoff_shared.table);
    handoff_shared.table = nullptr;
    handoff_shared.is_private = 0;
  }
  if (!handoff_shared.table) {
    // Eight slots keep the block's own name; a larger table's name says
    // its size, so that every copy of the shader finds a block that fits.
    char name[48] = HANDOFF_BLOCK_NAME;
    // With 12 slots the name is HANDOFF_BLOCK_NAME followed by "_12".
    if (slots > kHandoffSlots) snprintf(name, sizeof name, "%s_%d", HANDOFF_BLOCK_NAME, slots);
    const size_t bytes = handoff_table_bytes(slots);
    HostGlobalPool *gm = s.global_memory;
    void *block = nullptr;
    // An existing block is preferred, then a new one in the pool. The private calloc below is the
    // last resort, and its table is not shared through the pool.
    if (gm && gm->find) block = gm->find(name);
    if (!block && gm && gm->create) block = gm->create(name, bytes);
    if (block) {
      handoff_shared.table = static_cast<HandoffTable *>(block);
      handoff_shared.is_private = 0;
    } else {
      handoff_shared.table = static_cast<HandoffTable *>(calloc(1, bytes));
      handoff_shared.is_private = handoff_shared.table != nullptr;
    }
    handoff_shared.slot_count = handoff_shared.table ? slots : 0;
  }
  // 5, 6. Empty slots, counters from 0.
  if (handoff_shared.table) {
    // Also empties a block that was found rather than made, since it may hold entries from earlier
    // use.
    for (int i = 0; i < handoff_table_slots(handoff_shared); ++i) {
      HandoffSlot &slot = *handoff_table_slot(handoff_shared, i);
      slot.context = nullptr;
      slot.tag = 0;
      memset(slot.origin, 0, sizeof(slot.origin));
      memset(slot.direction, 0, sizeof(slot.direction));
    }
  }
  handoff_shared.counters[0] = handoff_shared.counters[1] = 0;
  // 7. Every render thread's shading arena. Without it every evaluate
  // takes its failed-allocation path, as when memory runs out.
  const HostSceneInfo *si = s.scene_info;
  shade_arena_prepare(si ? si->numThreads : 1);
  return nullptr;
}

HostError shader_new_time(void *instance, HostFrame frame, HostTime time) noexcept {
  auto *inst = static_cast<ShaderInstance *>(instance);
  if (!inst) return nullptr;
  const ShaderHandlerServices &s = shader_handler_services;
  const HostSurfaceFuncs *sf = s.surface_funcs;

  // 1.
  inst->frame_time = time;
  inst->frame_number = frame;
  // Must precede evaluate_env_params, which sets this flag but never clears it.
  inst->any_texture_active = 0;

  // 2. Sidedness and the seam angles, now as floating-point parameters.
  if (inst->surface && sf) {
    // Keeps the masked bit itself, so the field is 0 or 2, not 0 or 1: a sidedness of 3 gives 2,
    // and 1 gives 0. Test it for non-zero.
    inst->double_sided = sf->getInt ? (sf->getInt(inst->surface, kSidedness) & 2) : 0;
    inst->reflection_seam_angle = surface_float(sf, inst->surface, kReflectionSeam);
    inst->refraction_seam_angle = surface_float(sf, inst->surface, kRefractionSeam);
  } else if (!inst->surface) {
    inst->double_sided = 0;
    inst->reflection_seam_angle = inst->refraction_seam_angle = 0.0;
  }

  // 3. Envelopes at the frame time, clamped.
  evaluate_env_params(inst, frame, time);
  point_settings_prepare_frame(inst);
  inst->color_band_count = shader_color_bands(inst->color_bands);

  // 4.
  inst->lights_gathered = 0;
  inst->lights_ready = 0;

  // 5. The images as the image list presents them at this time.
  if (images_available()) {
    if (!inst->surface || !sf || !sf->getImg) {
      inst->reflection_image = inst->refraction_image = nullptr;
    } else {
      // Read from the surface again rather than from the instance, whose fields may hold
      // image-list entries from the previous frame. image_entry compares against the surface's own
      // image, so an entry could fail to match.
      HostImageID refl = sf->getImg(inst->surface, kReflectionImage);
      HostImageID refr = sf->getImg(inst->surface, kRefractionImage);
      HostImageID e1 = image_entry(refl, time);
      HostImageID e2 = image_entry(refr, time);
      // An image that no entry presents at this time is used directly.
      inst->reflection_image = e1 ? e1 : refl;
      inst->refraction_image = e2 ? e2 : refr;
    }
  }

  // 6. Caches live for one frame.
  shader_free_caches(inst);
  create_frame_caches(inst);
  sample_cache_new_frame();
  shade_arena_new_frame();
  item_param_new_frame();

  // 7. A fresh mutex group for the frame.
  if (s.mt_util) {
    if (shader_mutex_group && s.mt_util->destroy) s.mt_util->destroy(shader_mutex_group);
    // The group is module-wide, so each call replaces it for all instances. Without create it
    // becomes null.
    shader_mutex_group = s.mt_util->create ? s.mt_util->create() : nullptr;
  }

  // 8. Volumetric textures.
  if (s.texture_funcs && s.texture_funcs->newTime) {
    for (const VolumeSlotFields &slot : kVolumeSlotFields)
      if (inst->*slot.texture) s.texture_funcs->newTime(inst->*slot.texture, time, frame);
  }

  // 9. The per-pixel buffers of the two filters.
  inst->nr_index_buffer = inst->br_index_buffer = nullptr;
  // The buffers are looked up, never created. Both pointers were cleared above, so a missing
  // buffer reads as null and not as last frame's address.
  if (s.render_memory && s.render_memory->find) {
    inst->nr_index_buffer = s.render_memory->find("ZEL_NR_INDEX");
    inst->br_index_buffer = s.render_memory->find("ZEL_BR_INDEX");
  }
  return nullptr;
}

// A null instance still releases the module-wide state; only the per-instance steps are skipped.
void shader_cleanup(void *instance) noexcept {
  auto *inst = static_cast<ShaderInstance *>(instance);
  const ShaderHandlerServices &s = shader_handler_services;
  if (inst) shader_free_runtime(inst);
  if (shader_mutex_group && s.mt_util && s.mt_util->destroy) s.mt_util->destroy(shader_mutex_group);
  shader_mutex_group = nullptr;
  // A pool block is not freed, only forgotten. Clearing the pointer makes the next shader_init
  // find or make a table again.
  if (handoff_shared.is_private) free(handoff_shared.table);
  handoff_shared.table = nullptr;
  handoff_shared.is_private = 0;
  handoff_shared.slot_count = 0;
  handoff_shared.counters[0] = handoff_shared.counters[1] = 0;
  shade_arena_release_all();
  // The textures are told to clean up but are not destroyed, and the instance keeps them for the
  // next render.
  if (inst && s.texture_funcs && s.texture_funcs->cleanup) {
    for (const VolumeSlotFields &slot : kVolumeSlotFields)
      if (inst->*slot.texture) s.texture_funcs->cleanup(inst->*slot.texture);
  }
}

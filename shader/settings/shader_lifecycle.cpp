// Create, destroy, copy, description and flags of shader instances.
#include "shader/settings/shader_lifecycle.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/service_names.h"
#include "services/host_services.h"
#include "shader/settings/env_param_table.h"
#include "shader/settings/param_texture_events.h"
#include "shader/settings/plain_setting_table.h"
#include "shader/settings/shader_render_prep.h"
#include "shader/settings/uv_map_name.h"
#include "shader/textures/gradient_inputs.h"
#include "shader/textures/volume_textures.h"

namespace {

// Both arrays are indexed by raw instance values in shader_describe, which checks against the
// literal sizes 4 and 2; change those checks together with the arrays.
const char *const kSideNames[4] = {"Inside", "Outside", "Inside(Fliped)", "Non(LW native)"};
const char *const kModeNames[2] = {"Surface", "Solid"};

// Re-reads the host version words through the kept lookup function.
void refresh_host_words() {
  // Without a lookup function the words keep the values they had.
  if (!shader_handler_global) return;
  // The lookup returns a pointer-sized value that carries a number, so it goes through uintptr_t
  // and only its low 32 bits are kept.
  shader_handler_services.product_word = static_cast<uint32_t>(
      reinterpret_cast<uintptr_t>(shader_handler_global(HOST_PRODUCTINFO, HOST_GLOBAL_TRANSIENT)));
  shader_handler_services.system_word = static_cast<uint32_t>(
      reinterpret_cast<uintptr_t>(shader_handler_global(HOST_SYSTEMID, HOST_GLOBAL_TRANSIENT)));
}

// The owning surface and its channel group as parent of the instance's
// group (see create, step 3).
HostChanGroupID establish_surface(ShaderInstance *inst, HostSurfaceID given) {
  // Stored before the early returns, so the instance still knows its surface in the modeler or
  // without surface functions. Only a listed surface with no owner name clears it again.
  inst->surface = given;
  if (host_services_in_modeler()) return nullptr;
  const HostSurfaceFuncs *sf = shader_handler_services.surface_funcs;
  if (!sf || !sf->first || !sf->next) return nullptr;
  // The given ID is only compared until it turns up in the host's list. A null or unlisted one
  // ends the loop and yields a null parent.
  for (HostSurfaceID s = sf->first(); s; s = sf->next(s)) {
    if (s != given) continue;
    const char *owner = sf->sceneObject ? sf->sceneObject(s) : nullptr;
    if (!owner) {
      inst->surface = nullptr;
      return nullptr;
    }
    return sf->chanGroup ? sf->chanGroup(s) : nullptr;
  }
  return nullptr;
}

void create_contexts(ShaderInstance *inst) {
  const HostTextureFuncs *tf = shader_handler_services.texture_funcs;
  for (int set = 0; set < 2; ++set)
    inst->volume_input_sets[set] = gradient_inputs_create(tf, 1, set, inst);
  for (int set = 0; set < 4; ++set)
    inst->surface_input_sets[set] = gradient_inputs_create(tf, 0, set, inst);
}

// Without the group service the group fields stay null from calloc. The parent may be null too;
// the other groups hang below the instance's own group, which therefore comes first.
void create_groups(ShaderInstance *inst, HostChanGroupID parent) {
  const HostChannelGroupFuncs *cg = shader_handler_services.channel_groups;
  if (!cg || !cg->createGroup) return;
  inst->channel_group = cg->createGroup(parent, "ZEL_Vireon");
  inst->trace_limit_group = cg->createGroup(inst->channel_group, "Color in a trace limit");
  inst->translucency_filter_group = cg->createGroup(inst->channel_group, "Translucency filter");
  for (int layer = 0; layer < kSpecularLayers; ++layer) {
    char name[32];
    // Names count from one: layer 0 becomes "Light filter(1)".
    snprintf(name, sizeof(name), "Light filter(%1d)", layer + 1);
    inst->light_filter_groups[layer] = cg->createGroup(inst->channel_group, name);
  }
}

void create_env_params(ShaderInstance *inst) {
  const HostVParmFuncs *vp = shader_handler_services.vparm_funcs;
  EnvParamRef order[kEnvParamCount];
  env_param_create_order(order);
  for (const EnvParamRef &ref : order) {
    double *value = env_param_value(inst, ref.desc, ref.layer);
    // The default goes into the instance before the service check, so the setting is valid even
    // when no host parameter can be created.
    env_param_default(ref.desc, ref.layer, value);
    if (!vp || !vp->create) continue;
    HostVParmID handle = vp->create(env_param_vp_kind(ref.desc), ref.desc->texture);
    *env_param_handle(inst, ref.desc, ref.layer) = handle;
    // A null handle has already been stored, and destroy and copy test for it before using a
    // parameter.
    if (!handle) continue;
    const bool textured = ref.desc->texture != HOST_VPF_NONE;
    if (vp->setup) {
      char channel[64];
      env_param_channel_name(ref.desc, ref.layer, channel, sizeof(channel));
      // A parameter that takes no texture gets neither input context nor event callback; the
      // instance is passed either way.
      vp->setup(handle, channel, env_param_group(inst, ref.desc, ref.layer),
                textured ? env_param_context(inst, ref.desc) : nullptr,
                textured ? param_texture_event : nullptr, "ZEL_Vireon", inst);
    }
    // Gives the host parameter the same starting value as the setting, so the two agree.
    if (vp->setVal) vp->setVal(handle, value);
  }
}

void free_uv_names(ShaderInstance *inst) {
  for (int layer = 0; layer < kSpecularLayers; ++layer)
    uv_map_name_clear(&inst->layer_direction_uv_name[layer],
                      &inst->layer_direction_uv_length[layer]);
  uv_map_name_clear(&inst->norm_uv_name, &inst->norm_uv_length);
}

// Takes the address of the field so that it can null it, which makes a second call do nothing. An
// open editor is closed before it is destroyed; without the editor service the handle is just
// dropped.
void release_editor(HostTxtrEditorID *editor) {
  const HostTxtrEditorFuncs *ed = shader_handler_services.txtr_editor;
  if (!*editor) return;
  if (ed) {
    if (ed->isOpen && ed->close && ed->isOpen(*editor)) ed->close(*editor);
    if (ed->destroy) ed->destroy(*editor);
  }
  *editor = nullptr;
}

}  // namespace

void shader_set_plain_defaults(ShaderInstance *inst) noexcept {
  inst->version = kShaderVersion;
  for (const PlainSettingDesc &d : kPlainSettingTable) {
    // Settings without a default are left untouched; in shader_create that means the zero from
    // calloc.
    if (!d.has_default) continue;
    const int layers = d.layered ? kSpecularLayers : 1;
    for (int layer = 0; layer < layers; ++layer) plain_setting_assign(inst, &d, layer, d.def);
  }
  // Derived from color_bands, so it must be computed after the loop has assigned that setting.
  inst->color_band_count = shader_color_bands(inst->color_bands);
}

void *shader_create(void * /*priv*/, void *context, HostError *error) noexcept {
  refresh_host_words();
  // The zero fill matters: the later steps skip whatever service is lacking and rely on null
  // meaning "not there".
  auto *inst = static_cast<ShaderInstance *>(calloc(1, sizeof(ShaderInstance)));
  if (!inst) {
    if (error) *error = SHADER_ERROR_NO_INSTANCE;
    return nullptr;
  }
  HostChanGroupID parent = establish_surface(inst, static_cast<HostSurfaceID>(context));
  // Contexts and groups must exist before create_env_params, which passes them to the host when it
  // sets up each parameter.
  create_contexts(inst);
  create_groups(inst, parent);
  shader_set_plain_defaults(inst);
  create_env_params(inst);
  return inst;
}

void shader_destroy(void *instance) noexcept {
  auto *inst = static_cast<ShaderInstance *>(instance);
  if (!inst) return;
  const ShaderHandlerServices &s = shader_handler_services;
  // Parameters go first, while the texture contexts given to them at setup still exist; the
  // contexts are destroyed last, after the volumetric textures.
  if (s.vparm_funcs && s.vparm_funcs->destroy) {
    EnvParamRef order[kEnvParamCount];
    env_param_record_order(order);
    for (const EnvParamRef &ref : order) {
      HostVParmID *handle = env_param_handle(inst, ref.desc, ref.layer);
      if (*handle) s.vparm_funcs->destroy(*handle);
      *handle = nullptr;
    }
  }
  free_uv_names(inst);
  shader_free_runtime(inst);
  for (const VolumeSlotFields &slot : kVolumeSlotFields) release_editor(&(inst->*slot.editor));
  for (const VolumeSlotFields &slot : kVolumeSlotFields) {
    volume_textures_release(s.texture_funcs, inst->*slot.texture);
    inst->*slot.texture = nullptr;
  }
  if (s.texture_funcs && s.texture_funcs->contextDestroy) {
    for (HostTxtrContextID &c : inst->volume_input_sets)
      if (c) s.texture_funcs->contextDestroy(c);
    for (HostTxtrContextID &c : inst->surface_input_sets)
      if (c) s.texture_funcs->contextDestroy(c);
  }
  free(inst);
}

HostError shader_copy(void *to, void *from) noexcept {
  auto *dst = static_cast<ShaderInstance *>(to);
  auto *src = static_cast<const ShaderInstance *>(from);
  // Copying onto itself would free the names and lists that are about to be copied, so it counts
  // as done.
  if (!dst || !src || dst == src) return nullptr;
  const ShaderHandlerServices &s = shader_handler_services;
  const HostTextureFuncs *tf = s.texture_funcs;

  // 1. What belongs to the destination alone.
  ShaderInstance kept;
  // A bitwise snapshot that owns nothing. Once the names and caches of dst are freed below, only
  // its host handles may still be used.
  memcpy(&kept, dst, sizeof(kept));

  // 2. Fresh volumetric textures where the source has one; the destination's
  // own texture of such a slot is released, the others are kept.
  HostTextureID textures[kVolumeTextureSlots];
  for (int i = 0; i < kVolumeTextureSlots; ++i) {
    const VolumeSlotFields &slot = kVolumeSlotFields[i];
    textures[i] = kept.*slot.texture;
    HostTextureID source = src->*slot.texture;
    // An empty source slot leaves the destination's texture in place, as textures[i] already holds
    // it.
    if (!source) continue;
    // Done before the record is overwritten, while dst still holds its own input sets. If creation
    // fails, the old texture is still released and the slot ends up null.
    HostTextureID fresh = volume_textures_create(tf, dst, i, kVolumeSlotInfo[i].copy_name);
    if (fresh && tf && tf->copy) tf->copy(fresh, source);
    volume_textures_release(tf, textures[i]);
    textures[i] = fresh;
  }

  // What the destination owned and the source's copy replaces: its names,
  // light lists, caches and editors (editors belong to textures that may be
  // replaced, and an editor is never shared).
  free_uv_names(dst);
  // Must precede the memcpy, which overwrites the only pointers to these lists and caches.
  shader_free_runtime(dst);
  for (const VolumeSlotFields &slot : kVolumeSlotFields) release_editor(&(dst->*slot.editor));

  // 3. The whole source record, then the destination's own objects back.
  memcpy(dst, src, sizeof(*dst));
  // Until these lines run, dst holds the source's handles. Any handle not restored would be shared
  // and destroyed twice, so a new owned field in ShaderInstance needs its own line here or a reset
  // below.
  dst->surface = kept.surface;
  dst->channel_group = kept.channel_group;
  dst->trace_limit_group = kept.trace_limit_group;
  dst->translucency_filter_group = kept.translucency_filter_group;
  memcpy(dst->light_filter_groups, kept.light_filter_groups, sizeof(kept.light_filter_groups));
  memcpy(dst->volume_input_sets, kept.volume_input_sets, sizeof(kept.volume_input_sets));
  memcpy(dst->surface_input_sets, kept.surface_input_sets, sizeof(kept.surface_input_sets));
  // Taken from textures, not from kept, whose entries may have been released above.
  for (int i = 0; i < kVolumeTextureSlots; ++i) dst->*kVolumeSlotFields[i].texture = textures[i];
  EnvParamRef order[kEnvParamCount];
  env_param_record_order(order);
  for (const EnvParamRef &ref : order)
    *env_param_handle(dst, ref.desc, ref.layer) = *env_param_handle(&kept, ref.desc, ref.layer);

  // 5 and 6 come before 4 so that an early return leaves nothing shared.
  for (int layer = 0; layer < kSpecularLayers; ++layer) {
    // After the memcpy this pointer is the source's string; it is nulled so that the assignment
    // does not treat it as the destination's old name.
    dst->layer_direction_uv_name[layer] = nullptr;
    uv_map_name_assign(&dst->layer_direction_uv_name[layer],
                       &dst->layer_direction_uv_length[layer],
                       src->layer_direction_uv_name[layer]);
  }
  dst->norm_uv_name = nullptr;
  uv_map_name_assign(&dst->norm_uv_name, &dst->norm_uv_length, src->norm_uv_name);
  // Lists and counts are reset together, so a count never refers to a null list.
  dst->lights = nullptr;
  dst->light_count = 0;
  dst->extra_lights = nullptr;
  dst->extra_light_count = 0;
  dst->radiosity_cache[0] = dst->radiosity_cache[1] = nullptr;
  dst->inside_cache[0] = dst->inside_cache[1] = nullptr;
  dst->caustics_cache = nullptr;
  dst->extra_light_cache[0] = dst->extra_light_cache[1] = nullptr;
  for (const VolumeSlotFields &slot : kVolumeSlotFields) dst->*slot.editor = nullptr;

  // 4. The parameters' values, envelopes and textures, in record order.
  if (s.vparm_funcs && s.vparm_funcs->copy) {
    for (const EnvParamRef &ref : order) {
      HostVParmID to_handle = *env_param_handle(dst, ref.desc, ref.layer);
      HostVParmID from_handle =
          *env_param_handle(const_cast<ShaderInstance *>(src), ref.desc, ref.layer);
      // A pair with a missing side is skipped; the setting's value has already come over with the
      // record.
      if (!to_handle || !from_handle) continue;
      // The first failure ends the copy: later parameters keep their old envelopes, though the
      // plain values are already the source's.
      if (HostError err = s.vparm_funcs->copy(to_handle, from_handle)) return err;
    }
  }

  // 7. (A panel showing the destination is refreshed by the server.)
  return nullptr;
}

// The text lives in the instance, so the pointer is good only as long as the instance, and the
// next call overwrites it.
const char *shader_describe(void *instance) noexcept {
  auto *inst = static_cast<ShaderInstance *>(instance);
  if (!inst) return "";
  const int side = inst->surface_side;
  const int mode = inst->color_mode;
  // Version 130 with side 0 and mode 1 gives "ZEL_Vireon V1.30B s:Inside m:Solid"; 105 would print
  // as V1.05. An index out of range prints "?".
  snprintf(inst->description, sizeof(inst->description), "ZEL_Vireon V%d.%02d%s s:%s m:%s",
           inst->version / 100, inst->version % 100, "B",
           side >= 0 && side < 4 ? kSideNames[side] : "?",
           mode >= 0 && mode < 2 ? kModeNames[mode] : "?");
  return inst->description;
}

unsigned int shader_flags(void * /*instance*/) noexcept { return kShaderFlags; }

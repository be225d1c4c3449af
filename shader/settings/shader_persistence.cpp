// Save and load of the shader instance record, versions 100 to 130.
//
// The enveloped parameters are written and read in the order of their
// scene indices (env_param_table.h). A parameter's own data has a layout
// only the host knows, so the record cannot be walked past a parameter that
// has no host handle: save and load both stop the parameter records at the
// first parameter without one (or without the parameter service) and go on
// with the volumetric blocks, which are found by looking ahead.
#include "shader/settings/shader_persistence.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/texture_funcs.h"
#include "host/vparm_funcs.h"
#include "services/host_services.h"
#include "shader/settings/env_param_table.h"
#include "shader/settings/shader_image_list.h"
#include "shader/core/shader_instance.h"
#include "shader/settings/shader_render_prep.h"
#include "shader/settings/uv_map_name.h"
#include "shader/settings/panel_instance.h"
#include "shader/settings/plain_setting_table.h"
#include "shader/textures/volume_textures.h"

namespace {

// Volumetric blocks in the order they are written.
struct VolumeBlock {
  HostBlockIdent ident;
  int slot;
};

const VolumeBlock kVolumeBlocks[kVolumeTextureSlots] = {
    {{HOST_ID4('Z', 'V', 'V', 'C'), "ZV_VTextureC"}, VOLUME_COLOR},
    {{HOST_ID4('Z', 'V', 'V', 'T'), "ZV_VTextureT"}, VOLUME_OPACITY},
    {{HOST_ID4('Z', 'V', 'V', 'L'), "ZV_VTextureL"}, VOLUME_LUMINOUS},
    {{HOST_ID4('Z', 'V', 'V', 'D'), "ZV_VTextureD"}, VOLUME_DIFFUSE},
};

// Scene indices whose rules differ between versions.
constexpr int kLayerLightFilter = 8;
constexpr int kLayerHighlight = 9;
constexpr int kLayerGain = 10;
constexpr int kLayerGlossOffset = 11;
constexpr int kLayerAmountCurve = 12;
constexpr int kLayerDirectionU = 13;
constexpr int kLayerDirectionV = 14;
constexpr int kTranslucencyCurve = 2002;
constexpr int kTranslucencyFilter = 2017;
constexpr int kTranslucencyRange = 2018;
constexpr int kShadowQuality = 2019;
constexpr int kInsideSoftness = 2020;
constexpr int kAmbientGain = 2021;

// The 122 parameters in the order of their scene indices.
void persist_order(EnvParamRef out[kEnvParamCount]) {
  env_param_record_order(out);
  for (int i = 1; i < kEnvParamCount; ++i) {
    const EnvParamRef ref = out[i];
    const int key = env_param_persist_index(ref.desc, ref.layer);
    int j = i;
    for (; j > 0 && env_param_persist_index(out[j - 1].desc, out[j - 1].layer) > key; --j)
      out[j] = out[j - 1];
    out[j] = ref;
  }
}

const EnvParamDesc *layer_row(int persist) {
  for (const EnvParamDesc &d : kEnvParamTable)
    if (d.layered && d.persist == persist) return &d;
  return nullptr;
}

// The block of one parameter: 'Z' 'V' and the index as a 16-bit big-endian
// number; the token carries the index in decimal.
HostBlockIdent param_block(int index, char *token, size_t size) {
  snprintf(token, size, "ZV_TEX%d", index);
  return {HOST_ID4('Z', 'V', (index >> 8) & 255, index & 255), token};
}

// While loading or saving, the instance is the panel instance.
struct PanelMark {
  ShaderInstance *previous;
};

PanelMark panel_mark(ShaderInstance *inst) {
  PanelMark mark{shader_panel_state.instance};
  shader_panel_state.instance = inst;
  return mark;
}

void panel_unmark(PanelMark mark) { shader_panel_state.instance = mark.previous; }

// The name a rebuilt texture gets: that of the loaded texture's group.
const char *texture_group_name(const HostTextureFuncs *tf, HostTextureID texture) {
  const HostChannelInfo *ci = shader_handler_services.channel_info;
  HostChanGroupID group = tf->envGroup ? tf->envGroup(texture) : nullptr;
  const char *name = group && ci && ci->groupName ? ci->groupName(group) : nullptr;
  return name ? name : "";
}

// ---------------------------------------------------------------- save

void put_i4(const HostSaveState *state, int32_t value) {
  if (state->writeI4) state->writeI4(state->writeData, &value, 1);
}

void put_fp(const HostSaveState *state, double value) {
  const float narrowed = static_cast<float>(value);
  if (state->writeFP) state->writeFP(state->writeData, &narrowed, 1);
}

void put_uv_name(const HostSaveState *state, char *name, int32_t *length) {
  if (!name) *length = 0;
  const size_t n = name ? strlen(name) : 0;
  // The real length is written, so that a reader asking for length plus one
  // bytes gets the whole name (names are kept up to kUvMapNameMax bytes).
  put_i4(state, static_cast<int32_t>(n));
  if (n > 0 && state->writeStr) state->writeStr(state->writeData, name);
}

// One parameter record: the parameter's own data, then its "ZV_TEX%d"
// block. A host of major version 6 or earlier writes the texture into the
// block itself, the parameter's data without it.
HostError save_param(ShaderInstance *inst, const EnvParamRef &ref, HostVParmID handle,
                     const HostSaveState *state, bool old_host) {
  const HostVParmFuncs *vp = shader_handler_services.vparm_funcs;
  const HostTextureFuncs *tf = shader_handler_services.texture_funcs;
  const unsigned int st = vp->getState ? vp->getState(handle) : 0u;
  const bool textured = (st & HOST_VPSF_TEXTURE) && vp->getTex && vp->getTex(handle);
  HostError error = nullptr;
  if (old_host && textured && vp->setState) {
    HostTextureID texture = vp->getTex(handle);
    HostTextureID aside = nullptr;
    if (tf && tf->create && tf->copy) {
      aside = tf->create(env_param_texture_return_type(ref.desc), "",
                         env_param_context(inst, ref.desc),
                         tf->userData ? tf->userData(texture) : inst);
      if (aside) tf->copy(aside, texture);
    }
    vp->setState(handle, st & ~HOST_VPSF_TEXTURE);
    error = vp->save(handle, state);
    vp->setState(handle, st);
    HostTextureID back = vp->getTex(handle);
    if (aside) {
      if (back) tf->copy(back, aside);
      if (tf->destroy) tf->destroy(aside);
    }
  } else {
    error = vp->save(handle, state);
  }
  if (error) return error;

  char token[16];
  const HostBlockIdent block = param_block(env_param_persist_index(ref.desc, ref.layer), token,
                                           sizeof(token));
  state->beginBlock(state->writeData, &block, 0);
  put_i4(state, textured ? 1 : 0);
  if (textured) {
    HostTextureID texture = vp->getTex(handle);
    shader_image_texture_list_write(texture, state);
    if (old_host && tf && tf->save) error = tf->save(texture, state);
  }
  state->endBlock(state->writeData);
  return error;
}

// The plain settings in record order.
void save_plain(ShaderInstance *inst, const HostSaveState *state) {
  PlainSettingRef order[kPlainSettingCount];
  plain_setting_record_order(order);
  for (const PlainSettingRef &ref : order) {
    void *at = plain_setting_address(inst, ref.desc, ref.layer);
    switch (ref.desc->type) {
      case PLAIN_FP:
        put_fp(state, *static_cast<const double *>(at));
        break;
      case PLAIN_UV_NAME:
        put_uv_name(state, *static_cast<char **>(at),
                    plain_setting_length(inst, ref.desc, ref.layer));
        break;
      case PLAIN_VOLUME_USE:
        put_i4(state, *static_cast<const int32_t *>(at));
        put_i4(state, inst->*kVolumeSlotFields[ref.desc->volume_slot].texture ? 1 : 0);
        break;
      default:
        put_i4(state, *static_cast<const int32_t *>(at));
        break;
    }
  }
}

HostError save_body(ShaderInstance *inst, const HostSaveState *state) {
  const ShaderHandlerServices &s = shader_handler_services;
  const int host = host_services_host_major();
  put_i4(state, kShaderVersion);
  put_i4(state, host);
  save_plain(inst, state);

  shader_image_list_write(inst, state);

  const HostVParmFuncs *vp = s.vparm_funcs;
  EnvParamRef order[kEnvParamCount];
  persist_order(order);
  for (const EnvParamRef &ref : order) {
    HostVParmID handle = *env_param_handle(inst, ref.desc, ref.layer);
    if (!handle || !vp || !vp->save) break;
    if (HostError error = save_param(inst, ref, handle, state, host <= 6)) return error;
  }

  const HostTextureFuncs *tf = s.texture_funcs;
  for (const VolumeBlock &vb : kVolumeBlocks) {
    HostTextureID texture = inst->*kVolumeSlotFields[vb.slot].texture;
    if (!texture) continue;
    state->beginBlock(state->writeData, &vb.ident, 0);
    shader_image_texture_list_write(texture, state);
    HostError error = tf && tf->save ? tf->save(texture, state) : nullptr;
    state->endBlock(state->writeData);
    if (error) return error;
  }
  return nullptr;
}

// ---------------------------------------------------------------- load

struct Load {
  ShaderInstance *inst;
  const HostLoadState *state;
  SceneReader rd;
  int version;
  int host;
  ShaderImageTable images;
  ShaderImageIds ids;  // the texture image list being read
  bool params_stopped;
};

HostError read_uv_name(Load &L, char **name, int32_t *length) {
  int32_t stored = 0;
  if (!scene_read_i4(&L.rd, &stored)) return SHADER_ERROR_DAMAGED;
  if (stored == 0) return nullptr;
  if (stored < 0 || stored > kUvMapNameMax) return SHADER_ERROR_DAMAGED;
  // The buffer takes at least the longest name of the older records rather
  // than the stored length plus one, so that a stored length that disagrees
  // with its string still yields the whole string; the length is then its
  // real one.
  const int size = (stored > kShaderUvNameShort ? stored : kShaderUvNameShort) + 1;
  char *buf = static_cast<char *>(calloc(static_cast<size_t>(size), 1));
  if (!buf) return SHADER_ERROR_MEMORY;
  HostError error = nullptr;
  if (scene_read_string(&L.rd, buf, size) < 0)
    error = SHADER_ERROR_DAMAGED;
  else if (!uv_map_name_assign(name, length, buf))
    error = SHADER_ERROR_MEMORY;
  free(buf);
  return error;
}

// Gives a parameter a value without reading it: the setting and the host
// parameter's constant value.
void set_param(Load &L, const EnvParamRef &ref, const double value[3]) {
  double *v = env_param_value(L.inst, ref.desc, ref.layer);
  memcpy(v, value, sizeof(double[3]));
  HostVParmID handle = *env_param_handle(L.inst, ref.desc, ref.layer);
  const HostVParmFuncs *vp = shader_handler_services.vparm_funcs;
  if (handle && vp && vp->setVal) vp->setVal(handle, v);
}

// Remaps a loaded parameter texture's images, then rebuilds it so that it
// belongs to the parameter's own input set.
void rebuild_param_texture(Load &L, const EnvParamRef &ref, HostVParmID handle,
                           HostTextureID texture) {
  const HostVParmFuncs *vp = shader_handler_services.vparm_funcs;
  const HostTextureFuncs *tf = shader_handler_services.texture_funcs;
  shader_image_remap_layers(texture, &L.ids, &L.images);
  if (!tf || !tf->create || !tf->copy || !tf->destroy || !vp->setState || !vp->getState) return;
  HostTextureID fresh =
      tf->create(env_param_texture_return_type(ref.desc), texture_group_name(tf, texture),
                 env_param_context(L.inst, ref.desc), tf->userData ? tf->userData(texture) : nullptr);
  if (!fresh) return;
  if (!tf->copy(fresh, texture)) {
    const unsigned int st = vp->getState(handle);
    vp->setState(handle, st & ~HOST_VPSF_TEXTURE);
    vp->setState(handle, st | HOST_VPSF_TEXTURE);
    HostTextureID attached = vp->getTex ? vp->getTex(handle) : nullptr;
    if (attached) {
      tf->copy(attached, fresh);
      if (tf->newTime) tf->newTime(attached, L.inst->frame_time, L.inst->frame_number);
    }
  }
  tf->destroy(fresh);
}

// The "ZV_TEX%d" block after a parameter's data, if there is one.
HostError read_param_block(Load &L, const EnvParamRef &ref, HostVParmID handle) {
  const HostLoadState *state = L.state;
  if (!state->findBlock || !state->endBlock) return nullptr;
  const HostVParmFuncs *vp = shader_handler_services.vparm_funcs;
  const HostTextureFuncs *tf = shader_handler_services.texture_funcs;
  char token[16];
  const HostBlockIdent wanted[] = {
      param_block(env_param_persist_index(ref.desc, ref.layer), token, sizeof(token)),
      {0, nullptr}};
  if (state->findBlock(state->readData, wanted) != wanted[0].id) return nullptr;

  SceneReader rd = scene_reader_make(state);
  HostError error = nullptr;
  int32_t flag = 0;
  shader_image_ids_free(&L.ids);
  if (!scene_read_i4(&rd, &flag)) {
    error = SHADER_ERROR_DAMAGED;
  } else if (flag == 1) {
    if (L.version >= 125) error = shader_image_texture_list_read(&rd, &L.ids);
    HostTextureID texture = nullptr;
    if (!error && L.host <= 6) {
      // The texture was saved here, detached from the parameter's data.
      if (vp->setState && vp->getState) vp->setState(handle, vp->getState(handle) | HOST_VPSF_TEXTURE);
      texture = vp->getTex ? vp->getTex(handle) : nullptr;
      if (texture && tf && tf->load)
        error = tf->load(texture, state);
      else
        texture = nullptr;  // leaving the block skips the data
    } else if (!error && vp->getState && (vp->getState(handle) & HOST_VPSF_TEXTURE)) {
      texture = vp->getTex ? vp->getTex(handle) : nullptr;
    }
    if (!error && texture && L.version >= 125) rebuild_param_texture(L, ref, handle, texture);
  }
  state->endBlock(state->readData);
  return error;
}

// One parameter record: the parameter's own data, its value at time 0 into
// the setting, then (when the record has one) its block.
HostError read_param(Load &L, const EnvParamRef &ref, bool with_block) {
  if (L.params_stopped) return nullptr;
  const HostVParmFuncs *vp = shader_handler_services.vparm_funcs;
  HostVParmID handle = *env_param_handle(L.inst, ref.desc, ref.layer);
  if (!handle || !vp || !vp->load) {
    L.params_stopped = true;
    return nullptr;
  }
  if (HostError error = vp->load(handle, L.state)) return error;
  double *value = env_param_value(L.inst, ref.desc, ref.layer);
  if (vp->getVal) {
    double v[3] = {value[0], value[1], value[2]};
    vp->getVal(handle, 0.0, nullptr, v);
    memcpy(value, v, sizeof(v));
  }
  if (!with_block) return nullptr;
  if (L.host <= 6 || L.version >= 125) return read_param_block(L, ref, handle);
  return nullptr;
}

enum ParamRule { PARAM_READ, PARAM_SET, PARAM_KEEP, PARAM_LATER };

// What a record of version V holds of the parameter with scene index
// `index`; for PARAM_SET the value it gets instead.
ParamRule param_rule(const Load &L, int index, double out[3]) {
  const int v = L.version;
  out[0] = out[1] = out[2] = 0.0;
  if (index >= 100 && index < 100 * (kSpecularLayers + 1)) {
    const int layer = index / 100, k = index % 100;
    if (layer >= 2 && v < 113) {
      // Layers 2-6 did not exist: a plain, inactive layer.
      if (k == kLayerDirectionU || k == kLayerDirectionV) return PARAM_KEEP;
      if (k == 1) out[0] = 0.5;
      if (k == kLayerLightFilter) out[0] = out[1] = out[2] = 1.0;
      if (k == kLayerHighlight) out[0] = 1.0;
      return PARAM_SET;
    }
    if (k >= kLayerLightFilter && k <= kLayerGlossOffset && v < 113) {
      if (k == kLayerLightFilter) out[0] = out[1] = out[2] = 1.0;
      if (k == kLayerHighlight || k == kLayerGain) out[0] = 1.0;
      return PARAM_SET;
    }
    if (k == kLayerAmountCurve && v < 118) return PARAM_SET;
    if ((k == kLayerDirectionU || k == kLayerDirectionV) && v < 124) return PARAM_LATER;
    return PARAM_READ;
  }
  switch (index) {
    case kTranslucencyFilter:
      if (v >= 105) return PARAM_READ;
      out[0] = out[1] = out[2] = 1.0;
      return PARAM_SET;
    case kTranslucencyRange:
      if (v >= 117) return PARAM_READ;
      out[0] = -L.inst->diffuse_range.value[0];
      return PARAM_SET;
    case kShadowQuality:
    case kInsideSoftness:
    case kAmbientGain: {
      const int since = index == kShadowQuality ? 120 : index == kInsideSoftness ? 126 : 128;
      if (v >= since) return PARAM_READ;
      out[0] = 1.0;
      return PARAM_SET;
    }
    default:
      return PARAM_READ;
  }
}

HostError read_params(Load &L) {
  EnvParamRef order[kEnvParamCount];
  persist_order(order);
  for (const EnvParamRef &ref : order) {
    const int index = env_param_persist_index(ref.desc, ref.layer);
    double value[3];
    switch (param_rule(L, index, value)) {
      case PARAM_READ:
        if (HostError error = read_param(L, ref, true)) return error;
        break;
      case PARAM_SET:
        set_param(L, ref, value);
        break;
      default:
        break;
    }
    if (index == kTranslucencyCurve && L.version < 124) {
      // Before 124 the direction deltas followed here, without blocks.
      const EnvParamDesc *u = layer_row(kLayerDirectionU), *dv = layer_row(kLayerDirectionV);
      const int layers = L.version >= 113 ? kSpecularLayers : 1;
      for (int layer = 0; layer < layers && u && dv; ++layer) {
        if (HostError error = read_param(L, {u, layer}, false)) return error;
        if (HostError error = read_param(L, {dv, layer}, false)) return error;
      }
    }
  }
  return nullptr;
}

// Replaces a loaded volumetric texture by a fresh one in the slot's own
// input set, its images remapped; the loaded one is destroyed and its
// bounding-box record moves to the fresh one.
HostTextureID rebuild_volume_texture(Load &L, int slot, HostTextureID loaded) {
  const HostTextureFuncs *tf = shader_handler_services.texture_funcs;
  shader_image_remap_layers(loaded, &L.ids, &L.images);
  if (!tf->create || !tf->copy || !tf->destroy) return loaded;
  const VolumeSlotInfo &info = kVolumeSlotInfo[slot];
  HostTextureID fresh = tf->create(info.return_type, texture_group_name(tf, loaded),
                                   L.inst->volume_input_sets[info.input_set],
                                   tf->userData ? tf->userData(loaded) : nullptr);
  if (!fresh) return loaded;
  if (tf->copy(fresh, loaded)) {
    tf->destroy(fresh);
    return loaded;
  }
  if (tf->setEnvGroup) tf->setEnvGroup(fresh, L.inst->channel_group);
  if (tf->newTime) tf->newTime(fresh, L.inst->frame_time, L.inst->frame_number);
  tf->destroy(loaded);
  return fresh;
}

// Puts a loaded volumetric texture into its slot; an editor showing the
// slot's former texture is moved to the new one.
void install_volume_texture(Load &L, int slot, HostTextureID texture) {
  const ShaderHandlerServices &s = shader_handler_services;
  HostTextureID &field = L.inst->*kVolumeSlotFields[slot].texture;
  HostTxtrEditorID editor = L.inst->*kVolumeSlotFields[slot].editor;
  if (editor && s.txtr_editor && s.txtr_editor->setTexture)
    s.txtr_editor->setTexture(editor, texture, kVolumeSlotInfo[slot].editor_title);
  volume_textures_release(s.texture_funcs, field);
  field = texture;
}

HostError read_volume_block(Load &L, const VolumeBlock &vb) {
  const HostLoadState *state = L.state;
  const HostTextureFuncs *tf = shader_handler_services.texture_funcs;
  if (!state->findBlock || !state->endBlock) return nullptr;
  const HostBlockIdent wanted[] = {vb.ident, {0, nullptr}};
  if (state->findBlock(state->readData, wanted) != vb.ident.id) return nullptr;
  SceneReader rd = scene_reader_make(state);
  HostError error = nullptr;
  shader_image_ids_free(&L.ids);
  if (L.version >= 125) error = shader_image_texture_list_read(&rd, &L.ids);
  HostTextureID texture = nullptr;
  if (!error && tf) {
    texture = volume_textures_create(tf, L.inst, vb.slot, kVolumeSlotInfo[vb.slot].copy_name);
    if (texture && tf->load) error = tf->load(texture, state);
    if (error) {
      volume_textures_release(tf, texture);
      texture = nullptr;
    }
  }
  if (texture && L.version >= 125) texture = rebuild_volume_texture(L, vb.slot, texture);
  state->endBlock(state->readData);
  if (texture) install_volume_texture(L, vb.slot, texture);
  return error;
}

// Before 126 "Collection mode" was two switches, "Course fitting" and "AGC".
void read_collection_switches(Load &L, int32_t *mode) {
  int32_t fitting = 0, agc = 0;
  if (scene_read_i4(&L.rd, &fitting) && scene_read_i4(&L.rd, &agc))
    *mode = (fitting ? 2 : 0) + (agc ? 1 : 0);
}

// The plain settings in record order; a setting the record's version does
// not hold gets the value that version behaved with. The existence flags of
// the volumetric textures come with their use flags.
HostError load_plain(Load &L, int32_t exists[kVolumeTextureSlots]) {
  PlainSettingRef order[kPlainSettingCount];
  plain_setting_record_order(order);
  for (const PlainSettingRef &ref : order) {
    const PlainSettingDesc *d = ref.desc;
    void *at = plain_setting_address(L.inst, d, ref.layer);
    if (d->type == PLAIN_UV_NAME) {
      // The names are read with their own error checks; what came before
      // them must have arrived.
      if (L.rd.failed) return SHADER_ERROR_DAMAGED;
      char **name = static_cast<char **>(at);
      int32_t *length = plain_setting_length(L.inst, d, ref.layer);
      uv_map_name_clear(name, length);
      if (ref.layer > 0 && L.version < kPlainLayersSince) continue;
      if (HostError error = read_uv_name(L, name, length)) return error;
      continue;
    }
    const bool held = L.version >= d->since && (ref.layer == 0 || L.version >= kPlainLayersSince);
    if (!held) {
      if (d->old_form == PLAIN_OLD_SWITCHES)
        read_collection_switches(L, static_cast<int32_t *>(at));
      else if (d->old_form == PLAIN_OLD_VALUE)
        plain_setting_assign(L.inst, d, ref.layer, d->before);
      continue;
    }
    if (d->type == PLAIN_FP) {
      scene_read_fp(&L.rd, static_cast<double *>(at));
    } else {
      scene_read_i4(&L.rd, static_cast<int32_t *>(at));
      if (d->type == PLAIN_VOLUME_USE) scene_read_i4(&L.rd, &exists[d->volume_slot]);
    }
  }
  return nullptr;
}

HostError load_body(Load &L) {
  ShaderInstance *in = L.inst;
  SceneReader *rd = &L.rd;
  const int v = L.version;

  int32_t host = 7;
  if (v >= 124) scene_read_i4(rd, &host);
  L.host = host;
  int32_t exists[kVolumeTextureSlots] = {0, 0, 0, 0};
  if (HostError error = load_plain(L, exists)) return error;
  if (rd->failed) return SHADER_ERROR_DAMAGED;
  in->color_band_count = shader_color_bands(in->color_bands);

  if (v >= 125)
    if (HostError error = shader_image_table_read(&L.images, L.state)) return error;
  if (HostError error = read_params(L)) return error;
  for (const VolumeBlock &vb : kVolumeBlocks) {
    if (exists[vb.slot] != 1) continue;
    if (HostError error = read_volume_block(L, vb)) return error;
  }

  // Records before 110 had no reserved words in use (108 and 109 wrote one
  // that meant nothing).
  if (v < 110) in->reserved[0] = in->reserved[1] = 0;
  in->version = kShaderVersion;
  shader_free_runtime(in);
  return nullptr;
}

}  // namespace

HostError shader_save(void *instance, const HostSaveState *state) noexcept {
  auto *inst = static_cast<ShaderInstance *>(instance);
  if (!inst || !state || !state->beginBlock || !state->endBlock) return nullptr;
  const PanelMark mark = panel_mark(inst);
  HostError error = save_body(inst, state);
  panel_unmark(mark);
  return error;
}

HostError shader_load(void *instance, const HostLoadState *state) noexcept {
  auto *inst = static_cast<ShaderInstance *>(instance);
  if (!inst || !state) return nullptr;
  Load L{};
  L.inst = inst;
  L.state = state;
  L.rd = scene_reader_make(state);
  int32_t version = 0;
  if (!scene_read_i4(&L.rd, &version)) return SHADER_ERROR_DAMAGED;
  inst->version = version;
  if (version > kShaderVersion) return SHADER_ERROR_VERSION;
  if (version < kShaderOldestVersion) return nullptr;
  L.version = version;
  const PanelMark mark = panel_mark(inst);
  HostError error = load_body(L);
  panel_unmark(mark);
  shader_image_table_free(&L.images);
  shader_image_ids_free(&L.ids);
  return error;
}

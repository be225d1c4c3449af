// Straight sequences of lookups with mode 0; nothing is retried, a missing
// service stays null.
#include "services/host_services.h"

#include "host/host_values.h"
#include "host/service_names.h"

// Fills two module-wide sets of host services by name through the lookup function the host passes
// in, and answers two questions about the host from the stored words. Both sets have static
// storage, so every pointer is null and both words are 0 until an acquire call runs. The acquire
// functions overwrite the sets in place without locking. The two host queries read only the
// handler set, so acquiring the panel set alone does not make them meaningful.
ShaderHandlerServices shader_handler_services;
ShaderPanelServices shader_panel_services;
HostGlobalFunc shader_handler_global;

namespace {

// The cast from the untyped result is unchecked, so T must be the record type that belongs to the
// service name.
template <typename T>
T *lookup(HostGlobalFunc global, const char *name) noexcept {
  return static_cast<T *>(global(name, HOST_GLOBAL_TRANSIENT));
}

// "Instance Update" and "Color Picker" are answered with the function itself.
template <typename F>
F lookup_func(HostGlobalFunc global, const char *name) noexcept {
  // A static_cast cannot turn an object pointer into a function pointer, hence the
  // reinterpret_cast. A null answer stays null.
  return reinterpret_cast<F>(global(name, HOST_GLOBAL_TRANSIENT));
}

// "Product Info" and "System ID" are answered with the word as the pointer's
// integer value.
uint32_t lookup_word(HostGlobalFunc global, const char *name) noexcept {
  // The pointer goes through uintptr_t because it may be wider than 32 bits; the narrowing then
  // keeps the low 32 bits. A null answer becomes 0.
  return static_cast<uint32_t>(
      reinterpret_cast<uintptr_t>(global(name, HOST_GLOBAL_TRANSIENT)));
}

}  // namespace

void host_services_acquire_shader_handler(HostGlobalFunc global) noexcept {
  // Stored before the null test, so a null lookup function replaces the previous one while the
  // services already in the set keep their old values.
  shader_handler_global = global;
  if (!global) return;
  ShaderHandlerServices &s = shader_handler_services;
  s.scene_info = lookup<HostSceneInfo>(global, HOST_SCENEINFO);
  s.image_util = lookup<HostImageUtil>(global, HOST_IMAGEUTIL);
  s.image_list = lookup<HostImageList>(global, HOST_IMAGELIST);
  s.item_info = lookup<HostItemInfo>(global, HOST_ITEMINFO);
  s.light_info = lookup<HostLightInfo>(global, HOST_LIGHTINFO);
  s.object_info = lookup<HostObjectInfo>(global, HOST_OBJECTINFO);
  s.surface_funcs = lookup<HostSurfaceFuncs>(global, HOST_SURFACEFUNCS);
  s.channel_groups = lookup<HostChannelGroupFuncs>(global, HOST_CHANNELGROUPS);
  s.vparm_funcs = lookup<HostVParmFuncs>(global, HOST_VPARMFUNCS);
  // The field is an untyped pointer, so the result is stored without a cast.
  s.dir_info = global(HOST_DIRINFO, HOST_GLOBAL_TRANSIENT);
  s.mt_util = lookup<HostMTUtilFuncs>(global, HOST_MTUTIL);
  s.texture_funcs = lookup<HostTextureFuncs>(global, HOST_TEXTUREFUNCS);
  s.txtr_editor = lookup<HostTxtrEditorFuncs>(global, HOST_TXTREDITOR);
  s.channel_info = lookup<HostChannelInfo>(global, HOST_CHANNELINFO);
  s.inst_update = lookup_func<HostInstUpdateFunc>(global, HOST_INSTUPDATE);
  s.xpanel = lookup<HostXPanelFuncs>(global, HOST_XPANEL);
  s.panel_services = global(HOST_PANELSERVICES, HOST_GLOBAL_TRANSIENT);
  s.render_memory = lookup<HostGlobalPool>(global, HOST_RENDERMEMORY);
  s.global_memory = lookup<HostGlobalPool>(global, HOST_GLOBALMEMORY);
  s.mervo = lookup<HostMervoService>(global, HOST_MERVO);
  s.light_passes = lookup<HostLightPasses>(global, HOST_LIGHTPASSES);
  s.ray_effects = lookup<HostRayEffects>(global, HOST_RAYEFFECTS);
  s.product_word = lookup_word(global, HOST_PRODUCTINFO);
  s.system_word = lookup_word(global, HOST_SYSTEMID);
}

void host_services_acquire_shader_panel(HostGlobalFunc global) noexcept {
  // With a null lookup function the panel set keeps what an earlier call stored.
  if (!global) return;
  ShaderPanelServices &s = shader_panel_services;
  s.color_picker = lookup_func<HostColorPickFunc>(global, HOST_COLORPICKER);
  s.inst_update = lookup_func<HostInstUpdateFunc>(global, HOST_INSTUPDATE);
  s.xpanel = lookup<HostXPanelFuncs>(global, HOST_XPANEL);
  s.vparm_funcs = lookup<HostVParmFuncs>(global, HOST_VPARMFUNCS);
  s.scene_objects = lookup<HostSceneObjects>(global, HOST_SCENEOBJECTS);
  s.txtr_editor = lookup<HostTxtrEditorFuncs>(global, HOST_TXTREDITOR);
  s.texture_funcs = lookup<HostTextureFuncs>(global, HOST_TEXTUREFUNCS);
  s.surface_funcs = lookup<HostSurfaceFuncs>(global, HOST_SURFACEFUNCS);
  s.item_info = lookup<HostItemInfo>(global, HOST_ITEMINFO);
  s.state_query = lookup<HostStateQuery>(global, HOST_STATEQUERY);
  s.object_info = lookup<HostObjectInfo>(global, HOST_OBJECTINFO);
  s.light_info = lookup<HostLightInfo>(global, HOST_LIGHTINFO);
  s.surfed_funcs = global(HOST_SURFEDFUNCS, HOST_GLOBAL_TRANSIENT);
  s.channel_info = lookup<HostChannelInfo>(global, HOST_CHANNELINFO);
  s.channel_groups = lookup<HostChannelGroupFuncs>(global, HOST_CHANNELGROUPS);
}

int host_services_host_major() noexcept {
  // A word of 0x00900000 gives 9. A word of 0, as before the first acquire or when the lookup
  // answered null, gives 0.
  return HOST_PRODUCT_MAJOR(shader_handler_services.product_word);
}

bool host_services_in_modeler() noexcept {
  // Only the type bits are compared, so other bits in the word do not affect the answer. A word of
  // 0 gives false.
  return (shader_handler_services.system_word & HOST_SYSTEM_TYPE_MASK) ==
         HOST_SYSTEM_TYPE_MODELER;
}

// One straight run of lookups; nothing is retried.
#include "services/sorvik_services.h"

#include "host/service_names.h"

// Zeroed at program start, so the pointers are null until the first acquire call.
SorvikServices sorvik_services;

namespace {

template <typename T>
T *lookup(HostGlobalFunc global, const char *name) noexcept {
  // Nothing checks that T matches the name; each call below must pair a service name with its own
  // record type.
  return static_cast<T *>(global(name, HOST_GLOBAL_TRANSIENT));
}

}  // namespace

void sorvik_services_acquire(HostGlobalFunc global) noexcept {
  // Without a lookup function the set from an earlier call stays in place.
  if (!global) return;
  SorvikServices &s = sorvik_services;
  // From here on each answer replaces the old pointer, null included, so the set reflects the
  // latest lookup alone.
  s.item_info = lookup<HostItemInfo>(global, HOST_ITEMINFO);
  s.object_info = lookup<HostObjectInfo>(global, HOST_OBJECTINFO);
  s.scene_objects = lookup<HostSceneObjects>(global, HOST_SCENEOBJECTS);
  s.channel_groups = lookup<HostChannelGroupFuncs>(global, HOST_CHANNELGROUPS);
  s.vparm_funcs = lookup<HostVParmFuncs>(global, HOST_VPARMFUNCS);
  s.render_memory = lookup<HostGlobalPool>(global, HOST_RENDERMEMORY);
  s.particle_funcs = lookup<HostParticleFuncs>(global, HOST_PARTICLEFUNCS);
  s.texture_funcs = lookup<HostTextureFuncs>(global, HOST_TEXTUREFUNCS);
  s.xpanel = lookup<HostXPanelFuncs>(global, HOST_XPANEL);
  // "Instance Update" is answered with the function itself.
  s.inst_update = reinterpret_cast<HostInstUpdateFunc>(global(HOST_INSTUPDATE, HOST_GLOBAL_TRANSIENT));
}

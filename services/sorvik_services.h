// The host services of the "ZEL_Sorvik" custom object, kept in one
// module-wide set. Every CustomObjHandler activate call and every
// CustomObjInterface activate call looks them all up again and overwrites
// the set. Any pointer may be null; the object tests each before use.
#pragma once

#include "host/channel_funcs.h"
#include "host/global_lookup.h"
#include "host/item_info.h"
#include "host/memory_funcs.h"
#include "host/object_info.h"
#include "host/panel_services.h"
#include "host/scene_objects.h"
#include "host/texture_funcs.h"
#include "host/vparm_funcs.h"
#include "host/xpanel.h"

struct SorvikServices {
  HostItemInfo *item_info;
  HostObjectInfo *object_info;
  HostSceneObjects *scene_objects;
  HostChannelGroupFuncs *channel_groups;
  HostVParmFuncs *vparm_funcs;
  HostGlobalPool *render_memory;
  HostParticleFuncs *particle_funcs;
  HostTextureFuncs *texture_funcs;
  HostXPanelFuncs *xpanel;
  HostInstUpdateFunc inst_update;
};

extern SorvikServices sorvik_services;

// Looks every service up with mode 0; a missing one is kept as null.
void sorvik_services_acquire(HostGlobalFunc global) noexcept;

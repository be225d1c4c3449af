// The host services the "ZEL_Vireon" shader works with, kept in module-wide
// pointers.
//
// The shader has two sets: the handler set, filled by every ShaderHandler
// activate call, and the panel set, filled by the ShaderInterface activate
// call and again at the end of every ShaderHandler activate call, so that
// texture editors and gradient inputs find their services even when the
// host never activates the interface. Every pointer may be null; each use
// tests it and skips only the work that needs it. The pointers are
// overwritten by later activate calls and never released.
#pragma once

#include <stdint.h>

#include "host/channel_funcs.h"
#include "host/global_lookup.h"
#include "host/image_list.h"
#include "host/item_info.h"
#include "host/light_info.h"
#include "host/light_passes.h"
#include "host/ray_effects.h"
#include "host/memory_funcs.h"
#include "host/mt_util.h"
#include "host/object_info.h"
#include "host/panel_services.h"
#include "host/scene_info.h"
#include "host/scene_objects.h"
#include "host/surface_funcs.h"
#include "host/texture_funcs.h"
#include "host/vparm_funcs.h"
#include "host/xpanel.h"

// Acquired in this order at every ShaderHandler activate call.
struct ShaderHandlerServices {
  HostSceneInfo *scene_info;
  HostImageUtil *image_util;        // only its presence is tested
  HostImageList *image_list;
  HostItemInfo *item_info;
  HostLightInfo *light_info;
  HostObjectInfo *object_info;
  HostSurfaceFuncs *surface_funcs;
  HostChannelGroupFuncs *channel_groups;
  HostVParmFuncs *vparm_funcs;
  void *dir_info;                   // acquired, never used
  HostMTUtilFuncs *mt_util;
  HostTextureFuncs *texture_funcs;
  HostTxtrEditorFuncs *txtr_editor;
  HostChannelInfo *channel_info;
  HostInstUpdateFunc inst_update;   // acquired, never used on this side
  HostXPanelFuncs *xpanel;
  void *panel_services;             // acquired, never used
  HostGlobalPool *render_memory;
  HostGlobalPool *global_memory;
  HostMervoService *mervo;
  HostLightPasses *light_passes;    // hosts that keep lighting passes
  HostRayEffects *ray_effects;      // hosts that count rays by effect
  uint32_t product_word;            // "Product Info": a value, not a record
  uint32_t system_word;             // "System ID": a value, not a record
};

// Acquired in this order by the ShaderInterface activate call and at the end
// of every ShaderHandler activate call.
struct ShaderPanelServices {
  HostColorPickFunc color_picker;
  HostInstUpdateFunc inst_update;
  HostXPanelFuncs *xpanel;
  HostVParmFuncs *vparm_funcs;
  HostSceneObjects *scene_objects;
  HostTxtrEditorFuncs *txtr_editor;
  HostTextureFuncs *texture_funcs;
  HostSurfaceFuncs *surface_funcs;
  HostItemInfo *item_info;
  HostStateQuery *state_query;
  HostObjectInfo *object_info;
  HostLightInfo *light_info;
  void *surfed_funcs;               // acquired, not used by the panel side
  HostChannelInfo *channel_info;
  HostChannelGroupFuncs *channel_groups;  // acquired, not used either
};

extern ShaderHandlerServices shader_handler_services;
extern ShaderPanelServices shader_panel_services;
// The lookup function of the last ShaderHandler activate call; create reads
// the host version words through it.
extern HostGlobalFunc shader_handler_global;

void host_services_acquire_shader_handler(HostGlobalFunc global) noexcept;
void host_services_acquire_shader_panel(HostGlobalFunc global) noexcept;

// The host's major version (bits 20 to 23 of "Product Info").
int host_services_host_major() noexcept;
// True inside the modelling application ("System ID" type 1).
bool host_services_in_modeler() noexcept;

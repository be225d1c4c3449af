// The shader handler hands the host its instance, render, evaluate and flags
// functions and acquires both service sets (the handler set first, so that
// both exist once the handler has been activated even if the interface
// never is). The interface acquires the panel set and builds the panel.
#include "module/shader_servers.h"

#include "host/handler_records.h"
#include "host/module_descriptor.h"
#include "services/host_services.h"
#include "shader/pipeline/shader_evaluate.h"
#include "shader/settings/shader_lifecycle.h"
#include "shader/settings/shader_persistence.h"
#include "shader/settings/shader_render_prep.h"
#include "shader/ui/shader_panel.h"

int shader_handler_activate(int version, HostGlobalFunc global, void *local,
                            void * /*serverData*/) noexcept {
  if (version != HOST_SERVER_VERSION) return HOST_AFUNC_BADVERSION;
  auto *handler = static_cast<HostShaderHandler *>(local);
  if (!handler) return HOST_AFUNC_BADGLOBAL;
  // The private-data field and the item functions stay as the host set them.
  if (LWInstanceFuncs *inst = handler->inst) {
    inst->create = shader_create;
    inst->destroy = shader_destroy;
    inst->copy = shader_copy;
    inst->load = shader_load;
    inst->save = shader_save;
    inst->descln = shader_describe;
  }
  if (LWRenderFuncs *rend = handler->rend) {
    rend->init = shader_init;
    rend->cleanup = shader_cleanup;
    rend->newTime = shader_new_time;
  }
  handler->evaluate = shader_evaluate;
  handler->flags = shader_flags;
  if (global) {
    host_services_acquire_shader_handler(global);
    host_services_acquire_shader_panel(global);
  }
  return HOST_AFUNC_OK;
}

int shader_interface_activate(int version, HostGlobalFunc global, void *local,
                              void * /*serverData*/) noexcept {
  if (version != HOST_SERVER_VERSION) return HOST_AFUNC_BADVERSION;
  auto *record = static_cast<HostInterfaceRecord *>(local);
  if (!record || !global) return HOST_AFUNC_BADGLOBAL;
  host_services_acquire_shader_panel(global);
  if (!shader_panel_services.inst_update || !shader_panel_services.xpanel)
    return HOST_AFUNC_BADGLOBAL;
  HostXPanelID panel = shader_panel_build(static_cast<ShaderInstance *>(record->inst));
  record->panel = panel;
  record->options = nullptr;
  record->command = nullptr;
  return panel ? HOST_AFUNC_OK : HOST_AFUNC_BADGLOBAL;
}

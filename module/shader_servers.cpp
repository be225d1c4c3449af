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

namespace {

// The instance functions the host calls, with the panel kept in step: the
// panel forgets an instance before it is freed and shows what was copied
// into the one it shows.
void shader_server_destroy(void *instance) noexcept {
  shader_panel_forget(static_cast<ShaderInstance *>(instance));
  shader_destroy(instance);
}

HostError shader_server_copy(void *to, void *from) noexcept {
  HostError err = shader_copy(to, from);
  if (!err && to && from && to != from) shader_panel_show_copy(static_cast<ShaderInstance *>(to));
  return err;
}

}  // namespace

int shader_handler_activate(int version, HostGlobalFunc global, void *local,
                            void * /*serverData*/) noexcept {
  if (version != HOST_SERVER_VERSION) return HOST_AFUNC_BADVERSION;
  auto *handler = static_cast<HostShaderHandler *>(local);
  if (!handler) return HOST_AFUNC_BADGLOBAL;
  // The private-data field and the item functions stay as the host set them.
  if (LWInstanceFuncs *inst = handler->inst) {
    inst->create = shader_create;
    inst->destroy = shader_server_destroy;
    inst->copy = shader_server_copy;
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

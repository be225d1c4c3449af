// Both filter handlers store the host's lookup in the private-data field so
// that create receives it (the noise-reduction handler keeps it module-wide
// as well) and always write their render functions; they leave the item
// functions alone. The noise-reduction interface needs "LWXPanel" and
// builds a form panel for the host's instance.
#include "module/filter_servers.h"

#include "filters/buffer_recover/br_filter.h"
#include "filters/noise_reduction/nr_filter.h"
#include "filters/noise_reduction/nr_panel.h"
#include "filters/noise_reduction/nr_process.h"
#include "host/handler_records.h"
#include "host/module_descriptor.h"
#include "host/service_names.h"

int nr_handler_activate(int version, HostGlobalFunc global, void *local, void * /*serverData*/) noexcept {
  if (version != HOST_SERVER_VERSION) return HOST_AFUNC_BADVERSION;
  auto *handler = static_cast<HostPixelFilterHandler *>(local);
  if (!handler) return HOST_AFUNC_BADGLOBAL;
  if (LWInstanceFuncs *inst = handler->inst) {
    inst->priv = reinterpret_cast<void *>(global);
    inst->create = nr_create;
    inst->destroy = nr_destroy;
    inst->copy = nr_copy;
    inst->load = nr_load;
    inst->save = nr_save;
    inst->descln = nr_describe;
  }
  nr_host_global = global;
  if (LWRenderFuncs *rend = handler->rend) {
    rend->init = nr_init;
    rend->cleanup = nr_cleanup;
    rend->newTime = nr_new_time;
  }
  handler->evaluate = nr_process;
  handler->flags = nr_flags;
  return HOST_AFUNC_OK;
}

int nr_interface_activate(int version, HostGlobalFunc global, void *local, void * /*serverData*/) noexcept {
  if (version != HOST_SERVER_VERSION) return HOST_AFUNC_BADVERSION;
  auto *record = static_cast<HostInterfaceRecord *>(local);
  if (!record || !global) return HOST_AFUNC_BADGLOBAL;
  nr_panel_xpanel = static_cast<HostXPanelFuncs *>(global(HOST_XPANEL, HOST_GLOBAL_TRANSIENT));
  if (!nr_panel_xpanel) return HOST_AFUNC_BADGLOBAL;
  HostXPanelID panel = nr_panel_build(static_cast<NoiseReductionFilter *>(record->inst));
  record->panel = panel;
  record->options = nullptr;
  record->command = nullptr;
  return panel ? HOST_AFUNC_OK : HOST_AFUNC_BADGLOBAL;
}

int br_handler_activate(int version, HostGlobalFunc global, void *local, void * /*serverData*/) noexcept {
  if (version != HOST_SERVER_VERSION) return HOST_AFUNC_BADVERSION;
  auto *handler = static_cast<HostPixelFilterHandler *>(local);
  if (!handler) return HOST_AFUNC_BADGLOBAL;
  if (LWInstanceFuncs *inst = handler->inst) {
    inst->priv = reinterpret_cast<void *>(global);
    inst->create = br_create;
    inst->destroy = nr_destroy;  // the same function as the noise-reduction filter's
    inst->copy = br_copy;
    inst->load = br_load;
    inst->save = br_save;
    inst->descln = br_describe;
  }
  if (LWRenderFuncs *rend = handler->rend) {
    rend->init = br_init;
    rend->cleanup = br_cleanup;
    rend->newTime = br_new_time;
  }
  handler->evaluate = br_process;
  handler->flags = br_flags;
  return HOST_AFUNC_OK;
}

// The handler leaves the private-data field as the host set it and writes
// the item and render functions only into records the host supplied; both
// activate calls look the object's services up again. The interface needs
// "LWXPanel" and a panel.
#include "module/sorvik_servers.h"

#include "extralight/extra_light_object.h"
#include "extralight/sorvik_drawing.h"
#include "extralight/sorvik_lifecycle.h"
#include "extralight/sorvik_panel.h"
#include "extralight/sorvik_persistence.h"
#include "host/handler_records.h"
#include "host/module_descriptor.h"
#include "host/service_names.h"
#include "services/sorvik_services.h"

int sorvik_handler_activate(int version, HostGlobalFunc global, void *local, void * /*serverData*/) noexcept {
  if (version != HOST_SERVER_VERSION) return HOST_AFUNC_BADVERSION;
  auto *handler = static_cast<HostCustomObjHandler *>(local);
  if (!handler) return HOST_AFUNC_BADGLOBAL;
  if (LWInstanceFuncs *inst = handler->inst) {
    inst->create = sorvik_create;
    inst->destroy = sorvik_destroy;
    inst->copy = sorvik_copy;
    inst->load = sorvik_load;
    inst->save = sorvik_save;
    inst->descln = sorvik_describe;
  }
  if (HostItemFuncs *items = handler->item) {
    items->useItems = sorvik_use_items;
    items->changeID = sorvik_change_id;
  }
  if (LWRenderFuncs *rend = handler->rend) {
    rend->init = sorvik_init;
    rend->cleanup = sorvik_cleanup;
    rend->newTime = sorvik_new_time;
  }
  handler->evaluate = sorvik_draw;
  handler->flags = sorvik_flags;
  sorvik_services_acquire(global);
  return HOST_AFUNC_OK;
}

int sorvik_interface_activate(int version, HostGlobalFunc global, void *local, void * /*serverData*/) noexcept {
  if (version != HOST_SERVER_VERSION) return HOST_AFUNC_BADVERSION;
  auto *record = static_cast<HostInterfaceRecord *>(local);
  if (!record || !global) return HOST_AFUNC_BADGLOBAL;
  if (!global(HOST_XPANEL, HOST_GLOBAL_TRANSIENT)) return HOST_AFUNC_BADGLOBAL;
  sorvik_services_acquire(global);
  HostXPanelID panel = sorvik_panel_build(static_cast<ExtraLightObject *>(record->inst));
  record->panel = panel;
  record->options = nullptr;
  record->command = nullptr;
  return panel ? HOST_AFUNC_OK : HOST_AFUNC_BADGLOBAL;
}

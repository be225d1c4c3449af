/*
 * Adapts the plug-in's C calls to Panel's C++ methods. The operations on an existing panel go
 * through on_panel(), which looks the handle up anew on every call, while create and destroy call
 * Panel's static functions under their own catch. panel_services_install() gives the registry the
 * same static record that xpanel_funcs() returns.
 */
#include "refhost/panel/xpanel_service.h"

#include <exception>

#include "host/service_names.h"
#include "refhost/panel/panel.h"
#include "refhost/services/service_registry.h"

namespace refhost {

namespace {

// Runs an operation on a live panel; unknown handles and failures inside the
// model do nothing (the plug-in has no way to receive an exception).
template <typename Op>
void on_panel(HostXPanelID id, Op op) {
  try {
    if (Panel *panel = Panel::lookup(id)) op(*panel);
  } catch (const std::exception &) {
  }
}

HostXPanelID xp_create(int type, const HostXPanelControl *controls) {
  try {
    return Panel::create(type, controls);
  } catch (const std::exception &) {
    // A null handle is how a failed creation reaches the plug-in.
    return nullptr;
  }
}

void xp_destroy(HostXPanelID id) {
  try {
    // Goes by handle and not through on_panel: the call ends the Panel's life, so no reference to
    // it is held here.
    Panel::destroy(id);
  } catch (const std::exception &) {
  }
}

void xp_describe(HostXPanelID id, const HostXPanelData *data,
                 HostXPanelGetFunc get, HostXPanelSetFunc set) {
  on_panel(id, [&](Panel &p) { p.describe(data, get, set); });
}

void xp_hint(HostXPanelID id, const HostXPanelHint *hints) {
  on_panel(id, [&](Panel &p) { p.hint(hints); });
}

void xp_view_inst(HostXPanelID id, void *instance) {
  on_panel(id, [&](Panel &p) { p.view_instance(instance); });
}

void xp_set_user_data(HostXPanelID id, void *data) {
  on_panel(id, [&](Panel &p) { p.set_user_data(data); });
}

void *xp_get_user_data(HostXPanelID id) {
  // The preset null is the answer when the handle is unknown or the operation throws, as on_panel
  // reports neither.
  void *data = nullptr;
  on_panel(id, [&](Panel &p) { data = p.user_data(); });
  return data;
}

void xp_view_refresh(HostXPanelID id) {
  on_panel(id, [&](Panel &p) { p.refresh(); });
}

void xp_form_set(HostXPanelID id, unsigned int cid, const void *value) {
  on_panel(id, [&](Panel &p) { p.form_set(cid, value); });
}

void *xp_form_get(HostXPanelID id, unsigned int cid) {
  void *value = nullptr;
  on_panel(id, [&](Panel &p) { value = p.form_get(cid); });
  return value;
}

const HostXPanelFuncs kFuncs = {
    .version = 1,
    .create = xp_create,
    .destroy = xp_destroy,
    .describe = xp_describe,
    .hint = xp_hint,
    .viewInst = xp_view_inst,
    .setUserData = xp_set_user_data,
    .getUserData = xp_get_user_data,
    .viewRefresh = xp_view_refresh,
    .formSet = xp_form_set,
    .formGet = xp_form_get,
};

}  // namespace

const HostXPanelFuncs *xpanel_funcs() { return &kFuncs; }

void panel_services_install() {
  // The cast only fits the registry's parameter: the record is defined const, so writing through
  // the registered pointer would be undefined behaviour.
  ServiceRegistry::instance().add(HOST_XPANEL, const_cast<HostXPanelFuncs *>(&kFuncs));
}

}  // namespace refhost

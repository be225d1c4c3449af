// The two pixel filters' load targets differ only in the handler they
// activate and the settings of their second starting input: this is the
// rest (see fuzz_support.h for the round trip they are held to; both
// filters promise that a refused load leaves the instance as it was).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/handler_records.h"
#include "host/module_descriptor.h"
#include "refhost/panel/xpanel_service.h"
#include "refhost/services/core_services.h"
#include "refhost/services/service_registry.h"
#include "tests/fuzz/fuzz_support.h"

namespace zelfuzz {

using FilterActivate = int (*)(int version, HostGlobalFunc global, void *local, void *serverData) noexcept;

inline LWInstanceFuncs filter_inst{};
inline HostItemFuncs filter_item{};
inline LWRenderFuncs filter_rend{};
inline HostPixelFilterHandler filter_handler{&filter_inst, &filter_item, &filter_rend, nullptr, nullptr};

inline const PluginState kFilter{
    [] {
      HostError error = nullptr;
      return filter_inst.create(filter_inst.priv, nullptr, &error);
    },
    [](void *i, const HostLoadState *s) { return filter_inst.load(i, s); },
    [](void *i, const HostSaveState *s) { return filter_inst.save(i, s); },
    [](void *i) { filter_inst.destroy(i); }, true};

// Activates the handler; with seeds asked for, writes a fresh instance's
// state and that of one `edit` changed.
template <class Edit>
void filter_setup(FilterActivate activate, Edit edit) {
  refhost::ServiceRegistry::instance().enable_all();
  refhost::core_services_install();
  refhost::panel_services_install();
  if (activate(HOST_SERVER_VERSION, refhost::global_lookup, &filter_handler, nullptr) != HOST_AFUNC_OK)
    __builtin_trap();
  if (!writing_seeds()) return;
  void *instance = kFilter.create();
  plugin_state_seeds(kFilter, instance, "default");
  edit(instance);
  plugin_state_seeds(kFilter, instance, "edited");
  kFilter.destroy(instance);
}

}  // namespace zelfuzz

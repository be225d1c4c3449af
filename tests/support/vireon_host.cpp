/*
 * Stands in for the host around a test: it fills the service registry, activates the shader
 * handler through its entry point, and then makes and frees instances through the function tables
 * that activation filled in. Panels come from a separate activate call, which returns them in a
 * record. The registry, the UV map names and the shader's panel and handoff state outlive a
 * fixture object, so set-up and teardown reset them between tests. Instances made through create()
 * are tracked and destroyed at teardown.
 */
#include "tests/support/vireon_host.h"

#include <algorithm>

#include "host/module_descriptor.h"
#include "host/service_names.h"
#include "services/host_services.h"
#include "module/shader_servers.h"
#include "refhost/anim/anim_services.h"
#include "refhost/anim/channel_groups.h"
#include "refhost/panel/panel.h"
#include "refhost/panel/xpanel_service.h"
#include "refhost/services/color_picker_service.h"
#include "refhost/services/core_services.h"
#include "refhost/services/instance_update_service.h"
#include "refhost/services/memory_pool.h"
#include "refhost/services/service_registry.h"
#include "refhost/texture/texture_service.h"
#include "shader/core/handoff_table.h"
#include "shader/settings/shader_lifecycle.h"
#include "shader/settings/shader_render_prep.h"
#include "shader/ui/shader_panel.h"

namespace zeltest {

namespace {

// At file scope because the callbacks below are plain functions and get no pointer to the fixture.
// The names handed out point into these strings, so they hold only until the list is next changed.
std::vector<std::string> uv_maps;

int num_vmaps(uint32_t type) {
  return type == HOST_ID4('T', 'X', 'U', 'V') ? static_cast<int>(uv_maps.size()) : 0;
}

const char *vmap_name(uint32_t type, int index) {
  if (type != HOST_ID4('T', 'X', 'U', 'V') || index < 0 ||
      index >= static_cast<int>(uv_maps.size()))
    return nullptr;
  return uv_maps[static_cast<size_t>(index)].c_str();
}

HostSceneObjects scene_objects{num_vmaps, vmap_name};

}  // namespace

void vireon_set_uv_maps(const std::vector<std::string> &names) { uv_maps = names; }

void VireonHost::SetUp() {
  refhost::ServiceRegistry &registry = refhost::ServiceRegistry::instance();
  registry.enable_all();
  registry.set_host_major(11);
  registry.set_system_word(0);
  refhost::core_services_install();
  refhost::anim_services_install();
  refhost::texture_services_install();
  refhost::panel_services_install();
  registry.add(HOST_SCENEOBJECTS, &scene_objects);
  uv_maps.clear();
  refhost::instance_updates_clear();
  refhost::color_picker_reset();
  handler_.inst = &inst_funcs_;
  handler_.item = &item_funcs_;
  handler_.rend = &rend_funcs_;
  // Comes last, since the handler looks its services up in the registry filled above.
  ASSERT_EQ(activate_handler(), HOST_AFUNC_OK);
}

void VireonHost::TearDown() {
  // Through the handler's destroy, as the host calls it: the panel forgets
  // the instance before it is freed.
  for (ShaderInstance *inst : created_) inst_funcs_.destroy(inst);
  created_.clear();
  for (HostXPanelID panel : refhost::Panel::live()) refhost::Panel::destroy(panel);
  shader_panel_state = {};
  // By now the tracked instances are gone, so a shared table that still exists is dealt with by a
  // cleanup call that names no instance.
  if (handoff_shared.table) shader_cleanup(nullptr);
  refhost::global_memory_reset();
  refhost::render_memory_reset();
  refhost::ServiceRegistry &registry = refhost::ServiceRegistry::instance();
  registry.enable_all();
  registry.set_host_major(11);
  registry.set_system_word(0);
}

int VireonHost::activate_handler() {
  return shader_handler_activate(HOST_SERVER_VERSION, refhost::global_lookup, &handler_,
                                 reinterpret_cast<void *>(4));
}

HostXPanelID VireonHost::open_panel(ShaderInstance *inst) {
  HostInterfaceRecord record{};
  record.inst = inst;
  if (shader_interface_activate(HOST_SERVER_VERSION, refhost::global_lookup, &record,
                                reinterpret_cast<void *>(4)) != HOST_AFUNC_OK)
    return nullptr;
  return record.panel;
}

ShaderInstance *VireonHost::create(HostSurfaceID surface) {
  HostError error = nullptr;
  auto *inst = static_cast<ShaderInstance *>(inst_funcs_.create(inst_funcs_.priv, surface, &error));
  EXPECT_EQ(error, nullptr);
  if (inst) created_.push_back(inst);
  return inst;
}

void VireonHost::destroy(ShaderInstance *inst) {
  // Forgotten first, so teardown does not destroy it a second time.
  created_.erase(std::remove(created_.begin(), created_.end(), inst), created_.end());
  inst_funcs_.destroy(inst);
}

}  // namespace zeltest

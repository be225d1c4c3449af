// Test fixture for the "ZEL_Sorvik" custom object linked statically: the
// reference host's core, animation, texture, panel and scene services in
// the registry, a scene built in the test and made current, and the
// handler activated through its activate call as a host would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "extralight/extra_light_object.h"
#include "extralight/extra_light_records.h"
#include "extralight/sorvik_lifecycle.h"
#include "host/handler_records.h"
#include "host/module_descriptor.h"
#include "module/sorvik_servers.h"
#include "services/sorvik_services.h"
#include "refhost/anim/anim_services.h"
#include "refhost/panel/panel.h"
#include "refhost/panel/xpanel_service.h"
#include "refhost/scene/scene.h"
#include "refhost/scene/scene_services.h"
#include "refhost/services/core_services.h"
#include "refhost/services/instance_update_service.h"
#include "refhost/services/memory_pool.h"
#include "refhost/services/service_registry.h"
#include "refhost/texture/texture_service.h"

namespace zeltest {

// An object of the test scene from base positions.
inline refhost::Object &sorvik_add_object(refhost::Scene &scene, const std::string &name,
                                          std::vector<std::array<float, 3>> points,
                                          const refhost::Vec3 &position = {0, 0, 0}) {
  refhost::Object o;
  o.item.type = refhost::ItemType::Object;
  o.item.name = name;
  for (int c = 0; c < 3; ++c) o.item.position[c].value = position[c];
  o.mesh.points = std::move(points);
  scene.objects.push_back(std::move(o));
  // Refers to the object inside the scene, so rotations, maps and particles added through it
  // before use_scene take effect.
  return scene.objects.back();
}

// A map of `dim` components with the same value at every point.
inline refhost::VMap sorvik_colour_map(const std::string &name, int dim, size_t points,
                                       std::vector<float> value) {
  refhost::VMap map;
  map.type = HOST_ID4('R', 'G', 'B', ' ');
  map.name = name;
  map.dim = dim;
  // Copies the first dim numbers of value for each point, so value needs at least that many. With
  // dim 2, {0.2, 0.4, 0.8} gives 0.2 and 0.4 per point.
  for (size_t p = 0; p < points; ++p)
    map.point_values.insert(map.point_values.end(), value.begin(), value.begin() + dim);
  // Marks every point as having a value in the map.
  map.point_set.assign(points, 1);
  return map;
}

// Derived fixtures run this SetUp first, then fill scene_, call use_scene and create instances.
// Those instances belong to the fixture until destroy or TearDown releases them.
class SorvikHost : public ::testing::Test {
 protected:
  void SetUp() override {
    refhost::ServiceRegistry &registry = refhost::ServiceRegistry::instance();
    // The registry is shared by the tests of the program, so a service that one of them switched
    // off must be back before activation looks it up.
    registry.enable_all();
    refhost::core_services_install();
    refhost::anim_services_install();
    refhost::texture_services_install();
    refhost::panel_services_install();
    refhost::scene_services_install();
    refhost::render_memory_reset();
    refhost::instance_updates_clear();
    // The handler record points at the fixture's own function tables. Activation fills them, and
    // the tests then call the handler through them.
    handler_ = HostCustomObjHandler{&inst_funcs_, &item_funcs_, &rend_funcs_, nullptr, nullptr};
    ASSERT_EQ(activate(), HOST_AFUNC_OK);
  }
  void TearDown() override {
    // Panels go first, because they may have been opened on instances that are destroyed next.
    for (HostXPanelID panel : refhost::Panel::live()) refhost::Panel::destroy(panel);
    // Calls sorvik_destroy directly, since the fixture's destroy would erase from created_ while
    // this loop walks it.
    for (ExtraLightObject *inst : created_) sorvik_destroy(inst);
    created_.clear();
    // The services hold a pointer to scene_, which ends with the fixture.
    refhost::scene_services_set_scene(nullptr);
    refhost::render_memory_reset();
    refhost::ServiceRegistry::instance().enable_all();
  }

  int activate() {
    return sorvik_handler_activate(HOST_SERVER_VERSION, refhost::global_lookup, &handler_,
                                   reinterpret_cast<void *>(4));
  }

  // Numbers the scene's items and makes it current.
  void use_scene() {
    // Ids come first because item() builds its handles from them.
    refhost::scene_assign_ids(scene_);
    refhost::scene_services_set_scene(&scene_);
  }
  HostItemID item(const std::string &name) const {
    // The name must exist in scene_, as the result of the search is used without a check.
    return refhost::item_handle(refhost::scene_find_item(scene_, name)->id);
  }

  ExtraLightObject *create(HostItemID item) {
    HostError error = nullptr;
    auto *inst = static_cast<ExtraLightObject *>(inst_funcs_.create(inst_funcs_.priv, item, &error));
    EXPECT_EQ(error, nullptr);
    // Only instances that were really created are listed, so a failed create leaves nothing for
    // TearDown.
    if (inst) created_.push_back(inst);
    return inst;
  }
  void destroy(ExtraLightObject *inst) {
    // Taken off the list before it is destroyed, so that TearDown cannot destroy it a second time.
    created_.erase(std::remove(created_.begin(), created_.end(), inst), created_.end());
    inst_funcs_.destroy(inst);
  }

  // The published block of an item, or null.
  static ExtraLightBlock *block(HostItemID item) {
    char name[16];
    sorvik_block_name(item, name);
    return static_cast<ExtraLightBlock *>(refhost::render_memory().find(name));
  }

  // Opens the instance's panel as a host would and returns null if the activation is refused. The
  // caller need not close it: TearDown destroys the panels that are still live.
  HostXPanelID open_panel(ExtraLightObject *inst) {
    HostInterfaceRecord record{};
    record.inst = inst;
    if (sorvik_interface_activate(HOST_SERVER_VERSION, refhost::global_lookup, &record,
                                  reinterpret_cast<void *>(4)) != HOST_AFUNC_OK)
      return nullptr;
    return record.panel;
  }

  refhost::Scene scene_;
  LWInstanceFuncs inst_funcs_{};
  HostItemFuncs item_funcs_{};
  LWRenderFuncs rend_funcs_{};
  HostCustomObjHandler handler_{};

 private:
  std::vector<ExtraLightObject *> created_;
};

}  // namespace zeltest

// Fuzzes the "ZEL_Sorvik" extra-light object's scene load through both
// state encodings (see fuzz_support.h for the round trip it is held to).
// The handler is activated as a host does, with the reference host's
// services and a one-object scene whose object carries the instances.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "extralight/extra_light_object.h"
#include "host/handler_records.h"
#include "host/module_descriptor.h"
#include "host/vparm_funcs.h"
#include "module/sorvik_servers.h"
#include "services/sorvik_services.h"
#include "refhost/anim/anim_services.h"
#include "refhost/panel/xpanel_service.h"
#include "refhost/scene/scene.h"
#include "refhost/scene/scene_services.h"
#include "refhost/services/core_services.h"
#include "refhost/services/service_registry.h"
#include "refhost/texture/texture_service.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Lives at file scope because the scene services are given its address once and g_lamp is taken
// from one of its items, and both are used for every later input.
refhost::Scene g_scene;
LWInstanceFuncs g_inst{};
HostItemFuncs g_item{};
LWRenderFuncs g_rend{};
// Activation fills the three tables through these pointers, so g_inst has no callbacks to call
// until sorvik_handler_activate has succeeded.
HostCustomObjHandler g_handler{&g_inst, &g_item, &g_rend, nullptr, nullptr};
HostItemID g_lamp = nullptr;

void *create() {
  HostError error = nullptr;
  return g_inst.create(g_inst.priv, g_lamp, &error);
}

// The lambdas read g_inst when called, not when this constant is built; at that point the table is
// still zeroed.
const zelfuzz::PluginState kSorvik{create, [](void *i, const HostLoadState *s) { return g_inst.load(i, s); },
                                   [](void *i, const HostSaveState *s) { return g_inst.save(i, s); },
                                   [](void *i) { g_inst.destroy(i); }, false};

// Every plain setting, the name and each parameter away from its default.
void *rich() {
  auto *inst = static_cast<ExtraLightObject *>(create());
  inst->objectSampling = 5;
  inst->objectQuality = 2;
  inst->vertexFalloff = 1;
  inst->vertexDensity = 0.375;
  inst->vertexSSS = inst->particleCaustics = 1;
  // The name is a heap copy, and the length beside it counts its five letters without the
  // terminator, so the two must change together.
  inst->vertexMapName = strdup("Paint");
  inst->vertexMapNameLength = 5;
  // Steps by 1.0 per parameter so that no two share a value: the first gets 0.5, 0.75, 1.0 and the
  // second 1.5, 1.75, 2.0.
  double x = 0.5;
  for (const SorvikParamDesc &d : kSorvikParamTable) {
    const double v[3] = {x, x + 0.25, x + 0.5};
    sorvik_services.vparm_funcs->setVal((inst->*d.field).parm, v);
    x += 1.0;
  }
  // Comes after the loop, so the key is added to a parameter that already has its plain value.
  sorvik_services.vparm_funcs->setKey(inst->objectIntensity.parm, 0, 1.0, 2.0, 0);
  return inst;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
  refhost::ServiceRegistry::instance().enable_all();
  refhost::core_services_install();
  refhost::anim_services_install();
  refhost::texture_services_install();
  refhost::panel_services_install();
  refhost::scene_services_install();
  refhost::Object lamp;
  lamp.item.type = refhost::ItemType::Object;
  lamp.item.name = "Lamp";
  lamp.mesh.points = {{0, 0, 0}, {1, 0, 0}};
  g_scene.objects.push_back(lamp);
  // Must follow push_back, which copies the lamp: the ids go to the scene's own copy, the one
  // looked up below for g_lamp.
  refhost::scene_assign_ids(g_scene);
  refhost::scene_services_set_scene(&g_scene);
  g_lamp = refhost::item_handle(refhost::scene_find_item(g_scene, "Lamp")->id);
  // Needs the services installed above, since the handler finds them through global_lookup.
  if (sorvik_handler_activate(HOST_SERVER_VERSION, refhost::global_lookup, &g_handler, nullptr) != HOST_AFUNC_OK)
    __builtin_trap();
  if (zelfuzz::writing_seeds()) {
    void *plain = create();
    zelfuzz::plugin_state_seeds(kSorvik, plain, "default");
    g_inst.destroy(plain);
    void *full = rich();
    zelfuzz::plugin_state_seeds(kSorvik, full, "rich");
    g_inst.destroy(full);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zelfuzz::plugin_state_input(kSorvik, data, size);
  return 0;
}

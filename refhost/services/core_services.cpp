#include "refhost/services/core_services.h"

#include "host/service_names.h"
#include "refhost/services/color_picker_service.h"
#include "refhost/services/instance_update_service.h"
#include "refhost/services/memory_pool.h"
#include "refhost/services/mervo_service.h"
#include "refhost/services/mutex_service.h"
#include "refhost/services/scene_info_service.h"
#include "refhost/services/service_registry.h"

namespace refhost {

namespace {

// "Directory Info" and "LWPanelServices" are acquired by the module and
// never used: the records only need distinct non-null addresses.
struct OpaqueService {
  int unused;
};
OpaqueService directory_info{0};
OpaqueService panel_services{0};

// Function-typed services are handed out as the function's address.
template <typename F>
void *function_record(F *function) {
  return reinterpret_cast<void *>(function);
}

}  // namespace

void core_services_install() {
  ServiceRegistry &registry = ServiceRegistry::instance();
  registry.add(HOST_GLOBALMEMORY, global_memory_record());
  registry.add(HOST_RENDERMEMORY, render_memory_record());
  registry.add(HOST_MTUTIL, mutex_service_record());
  registry.add(HOST_INSTUPDATE, function_record(instance_update_func()));
  registry.add(HOST_COLORPICKER, function_record(color_picker_func()));
  registry.add(HOST_MERVO, mervo_service_record());
  registry.add(HOST_SCENEINFO, &scene_info());
  registry.add(HOST_DIRINFO, &directory_info);
  registry.add(HOST_PANELSERVICES, &panel_services);
}

}  // namespace refhost

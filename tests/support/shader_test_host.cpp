/*
 * Swaps the module's global service pointers for a small set, brings one instance up on them, and
 * later tears it down and puts the saved pointers back.
 */
#include "tests/support/shader_test_host.h"

#include <cstring>

#include "refhost/services/mutex_service.h"
#include "shader/settings/shader_lifecycle.h"
#include "shader/settings/shader_render_prep.h"

namespace zeltest {

ShaderInstance *ShaderTestHost::start() {
  saved_ = shader_handler_services;
  started_ = true;
  std::memset(&shader_handler_services, 0, sizeof shader_handler_services);
  scene.recursionDepth = 16;
  scene.numThreads = 1;
  shader_handler_services.scene_info = &scene;
  shader_handler_services.mt_util = refhost::mutex_service_record();
  shader_handler_services.product_word = 11u << 20;
  HostError err = nullptr;
  inst = static_cast<ShaderInstance *>(
      shader_create(nullptr, reinterpret_cast<HostSurfaceID>(5), &err));
  if (!inst) return nullptr;
  if (shader_init(inst, 1) || shader_new_time(inst, 0, 0.0)) {
    stop();
    return nullptr;
  }
  return inst;
}

void ShaderTestHost::stop() {
  if (inst) {
    // Cleanup and destroy run while the test services are still in place; restoring first would
    // leave the instance tearing down against services it was not made with.
    shader_cleanup(inst);
    shader_destroy(inst);
    inst = nullptr;
  }
  if (started_) shader_handler_services = saved_;
  started_ = false;
}

}  // namespace zeltest

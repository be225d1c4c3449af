// A minimal host for driving the shader's stages directly: scene
// information (recursion limit 16, one render thread), the reference
// host's mutex sets and host major version 11 in the module's service
// pointers, and one instance on surface 5, created, initialised and
// prepared for frame 0. Other services stay null unless a test sets them.
// stop() releases the instance and restores the services as they were.
#pragma once

#include "host/scene_info.h"
#include "services/host_services.h"
#include "shader/core/shader_instance.h"

namespace zeltest {

class ShaderTestHost {
 public:
  // The prepared instance, or null when it could not be made.
  ShaderInstance *start();
  void stop();

  HostSceneInfo scene{};
  ShaderInstance *inst = nullptr;

 private:
  ShaderHandlerServices saved_{};
  bool started_ = false;
};

}  // namespace zeltest

#include "shader/settings/param_texture_events.h"

#include "services/host_services.h"
#include "shader/core/shader_instance.h"
#include "shader/settings/panel_instance.h"

void param_texture_event(void * /*user_data*/, HostTextureID texture, int event) noexcept {
  ShaderInstance *inst = shader_panel_state.instance;
  if (!inst || !inst->surface) return;
  const ShaderPanelServices &s = shader_panel_services;
  switch (event) {
    case 7:
      if (s.texture_funcs && s.texture_funcs->setEnvGroup)
        s.texture_funcs->setEnvGroup(texture, inst->channel_group);
      break;
    case 1:
    case 4:
    case 6:
    case 8:
      if (s.inst_update) s.inst_update("ShaderHandler", inst);
      break;
    default:
      // Event 2 asks for the bounding box; the seam's callback carries no
      // data record to fill, so there is nothing to answer.
      break;
  }
}

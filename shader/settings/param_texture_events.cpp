/*
 * Answers the host's texture events for the instance held in shader_panel_state, since the
 * callback's own user data is ignored. Depending on the event it gives the texture the instance's
 * channel group, reports the instance as changed, or fills in a bounding box. Without an instance
 * or its surface nothing happens.
 */
#include "shader/settings/param_texture_events.h"

#include "host/vparm_funcs.h"
#include "services/host_services.h"
#include "shader/core/shader_instance.h"
#include "shader/settings/panel_instance.h"
#include "shader/textures/volume_textures.h"

void param_texture_event(void * /*user_data*/, HostTextureID texture, int event,
                         void *event_data) noexcept {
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
    case HOST_TXEVENT_BOUNDING_BOX:
      if (event_data) {
        // The box goes straight into the host's buffer; the centre is not used here.
        double center[3];
        volume_textures_bounding_box(inst->surface, static_cast<double *>(event_data), center);
      }
      break;
    default: break;
  }
}

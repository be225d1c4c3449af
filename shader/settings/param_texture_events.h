// The texture event callback given to every textured enveloped parameter.
// The host raises its events while the panel instance (panel_instance.h) is
// the one being edited, loaded or saved.
#pragma once

#include "host/host_types.h"

// Event 2 fills `event_data` (six doubles) with the bounding box of the
// object that carries the instance's surface.
void param_texture_event(void *user_data, HostTextureID texture, int event,
                         void *event_data) noexcept;

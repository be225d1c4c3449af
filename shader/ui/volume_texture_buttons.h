// The four "Edit ... texture" buttons of the settings panel: each opens the
// editor of one volumetric texture of the panel's instance.
#pragma once

#include "host/xpanel.h"

// The button handler; `cid` names the slot.
void volume_textures_button(HostXPanelID panel, unsigned int cid) noexcept;

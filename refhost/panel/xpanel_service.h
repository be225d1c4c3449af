// The reference host's "LWXPanel" service: the C record that plug-ins call,
// answered by the headless panel model (refhost::Panel).
//
// Every operation takes a panel handle; handles of panels that no longer
// exist (or never did) are ignored, and nothing thrown inside the model
// crosses back into the plug-in.
#pragma once

#include "host/xpanel.h"

namespace refhost {

// The record registered as "LWXPanel".
const HostXPanelFuncs *xpanel_funcs();

// Registers "LWXPanel" in the service registry.
void panel_services_install();

}  // namespace refhost

// The panel instance: the one shader instance the host is showing in the
// settings panel, or is loading or saving (the host raises texture events
// for that instance). Load and save mark their instance here while they
// run; the panel and the texture-event callback read it.
#pragma once

#include "host/xpanel.h"

struct ShaderInstance;

struct ShaderPanelState {
  ShaderInstance *instance;  // the panel instance
  HostXPanelID panel;        // the module's panel, or null
  int refresh;               // re-read every control after the next change
};

extern ShaderPanelState shader_panel_state;

// The "ZEL_NoiseReduction" interface panel: a form panel titled
// "ZEL_NoiseReduction" with, in one group, "Use Smooth angle", "Do
// indirect", "Reduction type" ("3X3" "5X5" "7X7" "9X9") and "Reduction
// percent" (0 to 1). The panel holds the values; they are set from the
// instance when it is built, and a value event copies the changed control's
// value back into the instance (found through the panel's user data).
#pragma once

#include "filters/noise_reduction/nr_filter.h"
#include "host/xpanel.h"

// Control identifiers.
enum NrPanelControl : unsigned {
  kNrCtlUseSmoothAngle = 0x8001,
  kNrCtlDoIndirect = 0x8002,
  kNrCtlReductionType = 0x8003,
  kNrCtlReductionPercent = 0x8004,
};

// "LWXPanel" as acquired by the interface's activate call.
extern HostXPanelFuncs *nr_panel_xpanel;

// Builds the panel for `inst` through nr_panel_xpanel, or null.
HostXPanelID nr_panel_build(NoiseReductionFilter *inst) noexcept;
// The change notification (exposed for the host's tests).
void nr_panel_changed(HostXPanelID panel, unsigned int cid, unsigned int vid, int event) noexcept;

// The "ZEL_Sorvik" interface panel: a view panel titled "Sorvik" with
// "Enable" above a tab set whose pages depend on the object: only
// "Particle light" for an object without points, "Object light" and
// "Vertex light" for one with points, and all three when it also has
// particle systems. Values are read and written in the instance through the
// get and set callbacks; enveloped controls hand over the parameter handle.
#pragma once

#include "extralight/extra_light_object.h"
#include "host/xpanel.h"

// Control identifiers.
enum SorvikControlId : unsigned {
  kSorvikGroupOuter = 0x8001,
  kSorvikGroupTabs = 0x8002,
  kSorvikGroupObject = 0x8003,
  kSorvikGroupVertex = 0x8004,
  kSorvikGroupParticle = 0x8005,
  kSorvikEnable = 0x8006,
  kSorvikVertexMap = 0x801a,
  kSorvikFirstControl = 0x8006,
  kSorvikLastControl = 0x8026,
};

// The most vertex colour maps the "Vertex color" pop-up lists.
constexpr int kSorvikMaxVertexMaps = 62;

// Builds the panel of the instance's variant; null without "LWXPanel" or
// when the host makes no panel.
HostXPanelID sorvik_panel_build(ExtraLightObject *inst) noexcept;

// The panel's callbacks.
void *sorvik_panel_get(void *instance, unsigned int id);
int sorvik_panel_set(void *instance, unsigned int id, void *value);
void sorvik_panel_changed(HostXPanelID panel, unsigned int cid, unsigned int vid, int event);

// Rebuilds the shared "Vertex color" list from the scene's RGB maps and
// returns it ("(none)" first, null-terminated).
const char *const *sorvik_panel_vertex_maps() noexcept;

// The "ZEL_Vireon" settings panel: the control and data-description lists
// (built from the settings tables), the hint tables, the get and set
// callbacks, the change and close notifications, the colour-picker hooks,
// the dynamic UV-map pop-ups and the shared "Specular layer" choice.
//
// One panel exists at a time (panel_instance.h keeps it and the instance it
// shows). The servers call the two panel hooks below after an instance is
// destroyed or copied into.
#pragma once

#include "host/xpanel.h"
#include "shader/core/shader_instance.h"
#include "shader/settings/panel_instance.h"

constexpr int kUvListEntries = 64;
constexpr int kUvListMaps = 62;  // "(none)", at most 62 names, then nulls
// The two module-wide UV-map lists ("Direction UV-map", "Norm. control
// UV-map"), rebuilt at every get of their value.
extern const char *shader_panel_direction_uv_list[kUvListEntries];
extern const char *shader_panel_norm_uv_list[kUvListEntries];

extern const HostXPanelHint kShaderPanelLayout[];

// Builds the panel for `inst`: creates it, applies the hints, describes the
// data, binds the instance, stores it as user data and records panel and
// instance. Null when the panel could not be created.
HostXPanelID shader_panel_build(ShaderInstance *inst) noexcept;

void *shader_panel_get(void *instance, unsigned int id) noexcept;
int shader_panel_set(void *instance, unsigned int id, void *value) noexcept;
void shader_panel_changed(HostXPanelID panel, unsigned int cid, unsigned int vid,
                          int event) noexcept;
void shader_panel_closed(void *panel_data) noexcept;
void shader_panel_pick_color(HostXPanelID panel, unsigned int cid) noexcept;

// Before `inst` is destroyed: a panel showing it is unbound and its user
// data cleared, so that no notification or hook reaches freed memory.
void shader_panel_forget(ShaderInstance *inst) noexcept;
// After a copy into `dst`: a panel showing it shows the copied values
// (hosts 7 and later).
void shader_panel_show_copy(ShaderInstance *dst) noexcept;

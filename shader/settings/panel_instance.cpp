/*
 * Defines the single shared panel state, which starts out all null.
 */
#include "shader/settings/panel_instance.h"

ShaderPanelState shader_panel_state;

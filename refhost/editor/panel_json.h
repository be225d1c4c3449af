// The panels of a scene's plug-in instances as the editor page draws them:
// the panel's layout (tab rows, their pages, groups, controls in layout
// order) with what every control shows now, read from the headless panel
// as the host's panel would show it.
//
// Controls on the pages of a shared choice (the specular layers) carry the
// value they show under each of its entries, so the page can switch the
// choice without asking again; envelope controls with keys carry the keys.
#pragma once

#include <nlohmann/json.hpp>

#include "refhost/plugins/plugin_host.h"

namespace refhost {

// [{"place", "server", "kind", "owner", "description", "panel" (title or
// null), "layout": [node], "choices": [{"control", "entries"}]}], one per
// place in the scene file (a surface used by several objects is one). A
// node is {"group", "label", "tabs", "members": [node]} or a control:
// {"control" (id), "name", "label", "class", "type", "unit", "min", "max",
// "choices", "value", "entry", "keys", "per", "values"}.
nlohmann::ordered_json panel_json(const PluginHost &host);

// One instance's entry of that list.
nlohmann::ordered_json panel_json_instance(const PluginInstance &instance);

}  // namespace refhost

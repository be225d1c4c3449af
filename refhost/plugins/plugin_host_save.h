// Saving a whole scene with every plug-in instance's own data: the scene
// file as scene_save writes it, each plug-in entry carrying the "data" its
// handler's save wrote (in the chosen encoding) instead of panel values, so
// that loading the file gives back the instances exactly as they were, not
// as a replay of what a user typed.
//
// Instances are matched to the scene's plug-in entries in the plug-in
// host's order (custom objects, shaders by surface, filters). A plug-in
// without a save function keeps its values. A failing save, or a save that
// misuses the state (ends a block it did not begin, leaves blocks open), is
// a std::runtime_error naming the instance.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "refhost/plugins/plugin_host.h"
#include "refhost/scene/scene.h"

namespace refhost {

// One instance's saved data, or data.present == false when it has no save.
PluginData plugin_host_save_instance(const PluginInstance &pi, PluginDataEncoding encoding);

// The scene as JSON with paths relative to `folder` and every instance's
// data. `host` must have been made over `scene`.
nlohmann::ordered_json plugin_host_save_json(const PluginHost &host, const Scene &scene,
                                             const std::string &folder,
                                             PluginDataEncoding encoding);

// Writes that JSON to `path` (relative paths against its folder).
void plugin_host_save_scene(const PluginHost &host, const Scene &scene, const std::string &path,
                            PluginDataEncoding encoding);

}  // namespace refhost

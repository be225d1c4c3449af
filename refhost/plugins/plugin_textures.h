// Textures that a scene puts on a plug-in's enveloped controls: the control
// is switched to its texture (created empty in the control's texture
// context when it has none), the texture's layers are replaced by the
// scene's gradients, and each gradient gets its input (by name in the
// context's list), the item its input measures from (by the item's name in
// the scene) and the weight map it reads, as a user picks them in the
// gradient editor.
#pragma once

#include <functional>
#include <string>

#include "refhost/scene/scene.h"

namespace refhost {

class Panel;

// `fail(place, what)` reports an error and does not return.
using PluginTextureFail = std::function<void(const std::string &, const std::string &)>;

// The control is named as in a plug-in's values ("Layer-2/Specular gain"
// puts the texture on layer 2 whichever layer the pop-up shows). Returns the
// control's name as it stays right whatever the pop-ups show when the
// scene is loaded again (panel_setting_lasting_name).
std::string apply_plugin_texture(Panel &panel, const Scene &scene, const PluginTexture &texture,
                                 const PluginTextureFail &fail);

}  // namespace refhost

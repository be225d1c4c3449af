// Light a scene holds that renders as seen but lights nothing, which the
// renderer warns about before it starts.
//
// The host itself lights nothing with an environment image or luminous
// surfaces: only a shader gathering radiosity (a panel with "Radiosity
// quality" and "Radiosity addition" above 0), or an extra-light object's
// object light on the luminous object, carries their light to other
// surfaces.
//
// An extra-light object's object light is as bright as the surface its
// rays hit on the object: the hit's luminosity times "Light intensity".
// On an object none of whose surfaces is luminous it gives no light at
// all, however high its intensity.
#pragma once

#include <string>
#include <vector>

#include "refhost/plugins/plugin_host.h"
#include "refhost/scene/scene.h"

namespace refhost {

// The radiosity warning's text, or "" when nothing is lost.
std::string radiosity_warning(const Scene &scene, const PluginHost &host);

// One text per enabled object light on an object without a luminous
// surface.
std::vector<std::string> object_light_warnings(const Scene &scene, const PluginHost &host);

}  // namespace refhost

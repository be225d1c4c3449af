// The host itself lights nothing with an environment image or luminous
// surfaces: only a shader gathering radiosity carries their light to other
// surfaces. A scene that has either and no surface whose shader gathers
// radiosity (a panel with "Radiosity quality" and "Radiosity addition"
// above 0) renders them as seen but lighting nothing; this says so.
#pragma once

#include <string>

#include "refhost/plugins/plugin_host.h"
#include "refhost/scene/scene.h"

namespace refhost {

// The warning's text, or "" when nothing is lost.
std::string radiosity_warning(const Scene &scene, const PluginHost &host);

}  // namespace refhost

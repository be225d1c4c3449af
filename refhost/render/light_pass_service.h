// The host's "ZEL_Light_Passes" service: what a shader reports for the
// camera sample being shaded lands in that render thread's state, from
// where the camera sample puts it into the light-pass planes.
#pragma once

#include "host/light_passes.h"

namespace refhost {

HostLightPasses *light_pass_service_record();

}  // namespace refhost

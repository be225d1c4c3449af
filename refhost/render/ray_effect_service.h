// The host's "ZEL_Ray_Effects" service: a shader's marks of where each
// stage of an effect begins and ends move the render thread's current
// effect (RenderThread::effects), under which the thread's rays and time
// are counted.
#pragma once

#include "host/ray_effects.h"

namespace refhost {

HostRayEffects *ray_effect_service_record();

}  // namespace refhost

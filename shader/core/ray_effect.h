// The stretches of shading that belong to one effect, marked for a host
// that counts its rays and time by effect (host/ray_effects.h). Without
// the host's service both marks do nothing.
#pragma once

#include "services/host_services.h"

inline void ray_effect_begin(int effect) {
  const HostRayEffects *e = shader_handler_services.ray_effects;
  if (e && e->begin) e->begin(effect);
}

inline void ray_effect_end(int effect) {
  const HostRayEffects *e = shader_handler_services.ray_effects;
  if (e && e->end) e->end(effect);
}

#include "shader/engines/radiosity.h"

// The radiosity engine arrives with the sampling patterns and caches.
bool radiosity_conditions_hold(const ShaderInstance *, const ShadePoint *,
                               const LWShaderAccess *) {
  return false;
}

void compute_radiosity(ShaderInstance *, ShadePoint *, LWShaderAccess *) {}

#include "shader/pipeline/specular_layers.h"

// The layered specular model is not built yet: no specular light.
double specular_layers(ShaderInstance *, ShadePoint *, LWShaderAccess *, const double *,
                       const double *, const double *, double *, const double *, double,
                       double) {
  return 0.0;
}

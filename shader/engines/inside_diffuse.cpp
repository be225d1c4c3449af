#include "shader/engines/inside_diffuse.h"

// The sub-surface engine is not built yet: the gate in evaluate then keeps
// all diffuse light on the surface.
bool inside_diffuse(ShaderInstance *, ShadePoint *, LWShaderAccess *, double) {
  return false;
}

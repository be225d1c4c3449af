#include "shader/pipeline/undercoat_normal.h"

#include "host/shader_access.h"
#include "shader/pipeline/vector_helpers.h"

// The UV-driven stages arrive with the specular layers; until then the
// base colour is the surface colour and the normal stays as it is.
void read_layer_uvs(ShaderInstance *, RayContext *, LWShaderAccess *) {}

void undercoat_and_normal(ShaderInstance *, ShadePoint *, LWShaderAccess *sa,
                          double base[3]) {
  vec_copy(base, sa->color);
}

void undercoat_blend(ShaderInstance *, ShadePoint *, LWShaderAccess *, double *) {}

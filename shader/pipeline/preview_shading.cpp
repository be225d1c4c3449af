/*
 * Tells cube from sphere by the zero components of the normal, then measures size from the origin:
 * half the edge or the radius.
 */
#include "shader/pipeline/preview_shading.h"

#include <cmath>

#include "host/shader_access.h"
#include "shader/pipeline/shade_point.h"
#include "shader/pipeline/vector_helpers.h"

void preview_recognise(ShadePoint *pt, const LWShaderAccess *sa) {
  const double *g = sa->gNorm, *p = sa->wPos;
  if (g[0] == 0.0 && g[1] == 0.0) {
    pt->preview_mode = 2;
    // Normal (0, 0, 1) at z = -1.5 gives 1.5.
    pt->preview_size = std::fabs(p[2]);
  } else if (g[0] == 0.0 && g[2] == 0.0) {
    pt->preview_mode = 2;
    pt->preview_size = std::fabs(p[1]);
  } else if (g[1] == 0.0 && g[2] == 0.0) {
    pt->preview_mode = 2;
    pt->preview_size = std::fabs(p[0]);
  } else {
    pt->preview_mode = 1;
    pt->preview_size = vec_length(p);
  }
}
